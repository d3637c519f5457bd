// Replays the markup parser's fuzz entry point over its seed corpus and seeded random edits of
// it, so that every build (under AddressSanitizer too) checks what the fuzzer checks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/splitmix64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int run(const std::string& s) {
    return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

std::vector<std::string> seeds() {
    std::vector<std::string> out;
    const auto dir = std::filesystem::path(ZELVORA_SOURCE_DIR) / "fuzz_corpus";
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream f(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        out.push_back(ss.str());
    }
    return out;
}

TEST(GlimTextMarkupFuzz, SeedsParse) {
    const auto all = seeds();
    ASSERT_GE(all.size(), 4u);
    for (const std::string& s : all) EXPECT_EQ(run(s), 0) << s;
}

TEST(GlimTextMarkupFuzz, EditedSeedsParseWithinBounds) {
    const char* const pieces[] = {"[", "]", "[[", "]]",    ":",    "\n",       "\r",  " ",
                                  "c", "t", "f9", "w",     "h",    "a",        "R",   "Lm",
                                  "v", "g", "I",  "99999", "\xE9", "\xC3\xA4", "\xFF"};
    const auto all = seeds();
    zv::SplitMix64 rng(0x617e);
    auto below = [&](size_t n) { return static_cast<size_t>(rng.next_u64() % n); };
    for (int round = 0; round < 5000; ++round) {
        std::string s = all[below(all.size())];
        for (size_t edits = 1 + below(6); edits > 0; --edits) {
            const size_t at = below(s.size() + 1);
            switch (below(4)) {
                case 0: s.insert(at, pieces[below(std::size(pieces))]); break;
                case 1: s.erase(at, 1 + below(6)); break;
                case 2: s.insert(at, 1, static_cast<char>(below(256))); break;
                default: s.resize(at); break;
            }
        }
        ASSERT_EQ(run(s), 0) << s;
    }
}

}  // namespace
