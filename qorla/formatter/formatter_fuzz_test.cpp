// Replays the formatter's fuzz entry point over its seed corpus and seeded random edits of it,
// so that every build (under AddressSanitizer too) checks what the fuzzer checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/splitmix64.h"
#include "qorla/formatter/formatter.h"
#include "testkit/fuzz_seeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int run(const std::string& s) {
    return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

std::vector<std::string> seed_formats() { return testkit::read_fuzz_seeds(ZELVORA_FUZZ_CORPUS); }

TEST(FormatterFuzz, SeedsCompile) {
    const auto seeds = seed_formats();
    ASSERT_GE(seeds.size(), 4u);
    for (const std::string& s : seeds) {
        EXPECT_TRUE(qorla::create_formatter_fun(qorla::VVal::new_str(s))) << s;
        EXPECT_EQ(run(s), 0) << s;
    }
}

TEST(FormatterFuzz, EditedSeedsNeitherCrashNorHang) {
    // Pieces of the format language, spliced in at random places.
    const char* const pieces[] = {"{",  "}",  "{{", "}}", ":",  "$",  ".",    "*",        "!",
                                  "!i", "!f", "!w", "<",  "^",  ">",  "0",    "9",        "#",
                                  "+",  "x",  "b",  "{:", "{}", ".*", "\xE9", "\xC3\xA4", "\xFF"};
    const auto seeds = seed_formats();
    zv::SplitMix64 rng(0xf0a7);
    auto below = [&](size_t n) { return static_cast<size_t>(rng.next_u64() % n); };
    for (int round = 0; round < 20000; ++round) {
        std::string s = seeds[below(seeds.size())];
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
