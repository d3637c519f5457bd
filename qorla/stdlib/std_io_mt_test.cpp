// Safe writes from several threads onto one path: each call writes a temporary file of its own,
// so whatever a reader finds after a successful call is one call's content, whole.
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"
#include "testkit/temp_dir.h"

namespace qorla {
namespace {

TEST(StdIoMt, ConcurrentSafeWritesPublishWholeContent) {
    testkit::TempCwd cwd;
    constexpr int kWriters = 4;
    constexpr int kRounds = 40;
    constexpr size_t kSize = 65536;
    std::atomic<int> running{kWriters};
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            testing::ScriptContext sc;
            const std::string letter(1, static_cast<char>('a' + w));
            const std::string code = "std:io:file:write_safe \"target\" ~ std:str:pad_end " +
                                     std::to_string(kSize) + " \"" + letter + "\" \"\"";
            for (int i = 0; i < kRounds; ++i) {
                if (sc.run(code) != "$true") failures.fetch_add(1);
            }
            running.fetch_sub(1);
        });
    }
    int torn = 0;
    int reads = 0;
    while (running.load() > 0) {
        if (!std::filesystem::exists("target")) continue;
        const std::string got = testkit::read_file("target");
        ++reads;
        if (got.size() != kSize || got.find_first_not_of(got[0]) != std::string::npos) ++torn;
    }
    for (std::thread& t : writers) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    const std::string last = testkit::read_file("target");
    EXPECT_EQ(last.size(), kSize);
    // No temporary file stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1);
}

}  // namespace
}  // namespace qorla
