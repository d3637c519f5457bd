// Replays a fuzz target's seeds in an ordinary test, so that every build (under the sanitizers
// too) runs the entry point the fuzzer runs. Linked into each NAME_FOO_fuzz_tests with the
// target's FOO_fuzz.cpp; ZELVORA_FUZZ_CORPUS names its seed folder.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(FuzzCorpus, EverySeedRunsCleanly) {
    std::vector<std::filesystem::path> seeds;
    for (const auto& e : std::filesystem::directory_iterator(ZELVORA_FUZZ_CORPUS)) {
        if (e.is_regular_file()) seeds.push_back(e.path());
    }
    ASSERT_FALSE(seeds.empty()) << "no seeds in " << ZELVORA_FUZZ_CORPUS;
    for (const auto& path : seeds) {
        std::ifstream f(path, std::ios::binary);
        ASSERT_TRUE(f) << path;
        const std::string bytes{std::istreambuf_iterator<char>(f),
                                std::istreambuf_iterator<char>()};
        EXPECT_EQ(
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0)
            << path;
    }
}

// The fuzzer starts from nothing too.
TEST(FuzzCorpus, EmptyInputRunsCleanly) {
    const uint8_t none = 0;
    EXPECT_EQ(LLVMFuzzerTestOneInput(&none, 0), 0);
}

}  // namespace
