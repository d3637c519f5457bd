// Replays the pattern fuzz entry points over seed patterns and seeded random edits of them, so
// that every build (under AddressSanitizer too) checks what the fuzzer checks.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/splitmix64.h"

int fuzz_pattern_parser(std::string_view text);
int fuzz_pattern_matcher(std::string_view input);

namespace {

using namespace std::string_literals;

const std::vector<std::string> kSeeds = {
    "*.wav$$\0sample.wav"s,
    "$^-(^$*?)$$\0-abc"s,
    "$+(ab|a)c\0abac"s,
    "(^a)|(^b)\0xb"s,
    "$&L(^ä)$+[a-z]\0x\xC3\x84\xC3\x9F\xC4\xB0Zz"s,
    "$&U$<*(^S)$?s\0\xC3\x9F\xC3\x9F s"s,
    "[^a-c\\]]$s$S$=x$!y\0d xz"s,
    "$*a\0baaab"s,
    "\0\xC3\xA4\xFF\x80"s,
    "#c\n$<+?b|(^$*?)\0\xE2\x82\xAC\xE2\x82"s,
};

TEST(PatternFuzz, SeedsParseAndMatch) {
    for (const std::string& s : kSeeds) {
        const std::string_view pattern = std::string_view(s).substr(0, s.find('\0'));
        EXPECT_EQ(fuzz_pattern_parser(pattern), 0) << s;
        EXPECT_EQ(fuzz_pattern_matcher(s), 0) << s;
    }
}

TEST(PatternFuzz, EditedSeedsNeitherCrashNorHang) {
    const char* const pieces[] = {"$",  "*",        "+",        "?",        "<",   "=", "!",  "^",
                                  "&L", "&U",       "(",        "(^",       ")",   "[", "[^", "]",
                                  "-",  "|",        "\\",       "\\x",      "s",   "S", " ",  "#",
                                  "a",  "\xC3\x9F", "\xC4\xB0", "\xE2\x82", "\xFF"};
    zv::SplitMix64 rng(0x9a77);
    auto below = [&](size_t n) { return static_cast<size_t>(rng.next_u64() % n); };
    for (int round = 0; round < 20000; ++round) {
        std::string s = kSeeds[below(kSeeds.size())];
        for (size_t edits = 1 + below(6); edits > 0; --edits) {
            const size_t at = below(s.size() + 1);
            switch (below(4)) {
                case 0: s.insert(at, pieces[below(std::size(pieces))]); break;
                case 1: s.erase(at, 1 + below(4)); break;
                case 2: s.insert(at, 1, static_cast<char>(below(256))); break;
                default: s.resize(at); break;
            }
        }
        ASSERT_EQ(fuzz_pattern_parser(s), 0) << s;
        ASSERT_EQ(fuzz_pattern_matcher(s), 0) << s;
    }
}

}  // namespace
