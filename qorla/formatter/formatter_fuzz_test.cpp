// Replays the formatter's fuzz entry point over its seed corpus and seeded random edits of it,
// so that every build (under AddressSanitizer too) checks what the fuzzer checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    testkit::for_edited_seeds(seed_formats(), pieces, 0xf0a7,
                              [](const std::string& s) { ASSERT_EQ(run(s), 0) << s; });
}

}  // namespace
