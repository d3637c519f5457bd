// Replays the pattern fuzz entry points over seed patterns and seeded random edits of them, so
// that every build (under AddressSanitizer too) checks what the fuzzer checks.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "testkit/fuzz_seeds.h"

// The entry points have no header, so these declarations must agree with their definitions. Each
// returns 0 when its checks hold and -1 when one is broken.
int fuzz_pattern_parser(std::string_view text);
int fuzz_pattern_matcher(std::string_view input);
int fuzz_selector(std::string_view text);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using namespace std::string_literals;

// Each seed is a pattern, a zero byte and a subject. The s suffix keeps the full length; a plain C
// string would end at the zero byte.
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

// The corpus a fuzzer run starts from: a first byte choosing the entry point, then its input.
TEST(PatternFuzz, CorpusRunsClean) {
    const std::vector<std::string> corpus = testkit::read_fuzz_seeds(ZELVORA_FUZZ_CORPUS);
    for (const std::string& s : corpus) {
        EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size()), 0)
            << s;
    }
    // An empty or missing corpus would let the loop above pass without checking anything.
    EXPECT_GE(corpus.size(), 3u);
}

TEST(PatternFuzz, SeedsParseAndMatch) {
    for (const std::string& s : kSeeds) {
        // A seed without a zero byte gives npos here, and the whole seed is then the pattern.
        const std::string_view pattern = std::string_view(s).substr(0, s.find('\0'));
        EXPECT_EQ(fuzz_pattern_parser(pattern), 0) << s;
        EXPECT_EQ(fuzz_pattern_matcher(s), 0) << s;
    }
}

TEST(PatternFuzz, EditedSeedsNeitherCrashNorHang) {
    // The last two pieces are a cut-off sequence and a byte that UTF-8 does not use, so edits also
    // produce malformed text.
    const char* const pieces[] = {"$",  "*",        "+",        "?",        "<",   "=", "!",  "^",
                                  "&L", "&U",       "(",        "(^",       ")",   "[", "[^", "]",
                                  "-",  "|",        "\\",       "\\x",      "s",   "S", " ",  "#",
                                  "a",  "\xC3\x9F", "\xC4\xB0", "\xE2\x82", "\xFF"};
    // The parser gets the whole edited string, zero byte and subject included. If an edit removes
    // the zero byte, the matcher runs with an empty subject.
    testkit::for_edited_seeds(kSeeds, pieces, 0x9a77, [](const std::string& s) {
        ASSERT_EQ(fuzz_pattern_parser(s), 0) << s;
        ASSERT_EQ(fuzz_pattern_matcher(s), 0) << s;
    });
}

// These seeds are selectors alone, because fuzz_selector builds its own data to run them over.
const std::vector<std::string> kSelectorSeeds = {
    "a/0",
    "*:type=map",
    "**!key=x*:(name)",
    "^a/b:{x=1,y=2}",
    "a:!str=b&:(c)|:{0=*}",
    "**=:type=vector/^*:str=$&L?*",
    "1*/^**/name",
    "^^b/*/0",
};

TEST(SelectorFuzz, SeedsReadAndSelect) {
    // EXPECT lets the remaining seeds run after one has failed.
    for (const std::string& s : kSelectorSeeds) EXPECT_EQ(fuzz_selector(s), 0) << s;
}

TEST(SelectorFuzz, EditedSeedsNeitherCrashNorHang) {
    const char* const pieces[] = {
        "/", "*", "**", "^",    ":",     "!", "key=", "=", "&", "|",  "(", ")",
        "{", "}", ",",  "str=", "type=", "0", "9",    "$", "[", "\\", " ", "\xC3\xA4"};
    testkit::for_edited_seeds(kSelectorSeeds, pieces, 0x5e1e,
                              [](const std::string& s) { ASSERT_EQ(fuzz_selector(s), 0) << s; });
}

}  // namespace
