// Replays the markup parser's fuzz entry point over its seed corpus and seeded random edits of
// it, so that every build (under AddressSanitizer too) checks what the fuzzer checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/fuzz_seeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int run(const std::string& s) {
    return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

std::vector<std::string> seeds() { return testkit::read_fuzz_seeds(ZELVORA_FUZZ_CORPUS); }

TEST(GlimTextMarkupFuzz, SeedsParse) {
    const auto all = seeds();
    ASSERT_GE(all.size(), 4u);
    for (const std::string& s : all) EXPECT_EQ(run(s), 0) << s;
}

TEST(GlimTextMarkupFuzz, EditedSeedsParseWithinBounds) {
    const char* const pieces[] = {"[", "]", "[[", "]]",    ":",    "\n",       "\r",  " ",
                                  "c", "t", "f9", "w",     "h",    "a",        "R",   "Lm",
                                  "v", "g", "I",  "99999", "\xE9", "\xC3\xA4", "\xFF"};
    testkit::for_edited_seeds(
        seeds(), pieces, 0x617e, [](const std::string& s) { ASSERT_EQ(run(s), 0) << s; }, 5000);
}

}  // namespace
