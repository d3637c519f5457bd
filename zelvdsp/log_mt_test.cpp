/*
 * Follows the shared logger thread through its life: two handles keep it running, another thread
 * queues lines while it drains, and dropping both handles stops it. The log file is polled while
 * the logger thread runs and read directly once it has been joined. The log path is process-wide,
 * so it is set before the first handle and put back at the end.
 */
#include "zelvdsp/log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(LoggerThread, OneSharedThreadWritesWhileAnyEngineLives) {
    const std::string dir = ::testing::TempDir() + "zv_logmt_" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/zelvora.log";
    zelv::set_log_path(path);

    // The temporary handle gives up its count when moved from, so each pointer ends up holding one
    // reference.
    auto first = std::make_unique<zelv::LoggerThreadRef>(zelv::LogReceiver::spawn_global_logger());
    auto second = std::make_unique<zelv::LoggerThreadRef>(zelv::LogReceiver::spawn_global_logger());
    EXPECT_TRUE(zelv::logger_thread_running());

    // An audio-like thread logs while the logger thread drains.
    std::atomic<bool> done{false};
    std::thread audio([&] {
        ASSERT_TRUE(zelv::init_thread_logger("dsp"));
        zelv::rt_log("DSP thread logger initialized");
        // The opening message takes 30 bytes and these 1340, end bytes included, so even an
        // undrained ring loses none.
        for (int i = 0; i < 50; ++i) {  // well within one 4096-byte ring
            zelv::rt_log("[dbg] Create node index={}", i);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (read_file(path).find("dsp/DSP thread logger initialized\n") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_NE(read_file(path).find("dsp/DSP thread logger initialized\n"), std::string::npos);
    // After the join the last message is queued, so the final pass is sure to find it.
    audio.join();

    first.reset();
    EXPECT_TRUE(zelv::logger_thread_running());
    // The last one stops the thread promptly, after a final pass.
    zelv::rt_log("never registered here");
    const auto start = std::chrono::steady_clock::now();
    // Returns only after the join; the notification cuts the thread's 100 ms wait short.
    second.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_FALSE(zelv::logger_thread_running());
    EXPECT_NE(read_file(path).find("dsp/[dbg] Create node index=49\n"), std::string::npos);

    // A later engine starts a new one.
    {
        auto again = zelv::LogReceiver::spawn_global_logger();
        EXPECT_TRUE(zelv::logger_thread_running());
    }
    EXPECT_FALSE(zelv::logger_thread_running());
    zelv::set_log_path(zelv::kDefaultLogPath);
    std::filesystem::remove_all(dir);
}

}  // namespace
