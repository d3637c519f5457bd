// Replays a fuzz target's seeds in an ordinary test, so that every build (under the sanitizers
// too) runs the entry point the fuzzer runs. Linked into each NAME_FOO_fuzz_tests with the
// target's FOO_fuzz.cpp; ZELVORA_FUZZ_CORPUS names its seed folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/fuzz_seeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(FuzzCorpus, EverySeedRunsCleanly) {
    const std::vector<std::string> seeds = testkit::read_fuzz_seeds(ZELVORA_FUZZ_CORPUS);
    ASSERT_FALSE(seeds.empty()) << "no seeds in " << ZELVORA_FUZZ_CORPUS;
    for (size_t i = 0; i < seeds.size(); ++i) {
        const std::string& bytes = seeds[i];
        EXPECT_EQ(
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0)
            << "seed " << i << " of " << ZELVORA_FUZZ_CORPUS;
    }
}

// The fuzzer starts from nothing too.
TEST(FuzzCorpus, EmptyInputRunsCleanly) {
    const uint8_t none = 0;
    EXPECT_EQ(LLVMFuzzerTestOneInput(&none, 0), 0);
}

}  // namespace
