#include "zelvdsp/monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

struct ConstSource : zelv::MonitorSource {
    float v;
    explicit ConstSource(float value) : v(value) {}
    void copy_to(size_t n, std::span<float> dst) const override {
        for (size_t i = 0; i < n; ++i) dst[i] = v;
    }
};

TEST(MonitorThread, MonitoredBlocksReachTheEditorsHistories) {
    auto [backend, monitor] = zelv::new_monitor_processor();
    std::thread audio([&backend] {
        const ConstSource in(0.5f);
        const ConstSource out(-0.25f);
        // 20 chunks of 128 frames: two full windows of 900 samples each.
        for (int chunk = 0; chunk < 20; ++chunk) {
            backend.check_recycle();
            backend.send_signal(0, in, 128);
            backend.send_signal(5, out, 128);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    audio.join();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (monitor.get_minmax_monitor_samples(5).at(159) == std::pair{0.0f, 0.0f} &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto& in_hist = monitor.get_minmax_monitor_samples(0);
    EXPECT_EQ(in_hist.at(159), (std::pair{0.5f, 0.5f}));
    EXPECT_EQ(in_hist.at(158), (std::pair{0.5f, 0.5f}));
    EXPECT_EQ(in_hist.at(157), (std::pair{0.0f, 0.0f}));
    EXPECT_EQ(monitor.get_minmax_monitor_samples(5).at(159), (std::pair{-0.25f, -0.25f}));
    EXPECT_EQ(monitor.get_minmax_monitor_samples(1).at(159), (std::pair{0.0f, 0.0f}));
}

TEST(MonitorThread, DroppingTheMonitorJoinsItsThreadPromptly) {
    auto pair = std::make_unique<std::pair<zelv::MonitorBackend, zelv::Monitor>>(
        zelv::new_monitor_processor());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto start = std::chrono::steady_clock::now();
    pair.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

}  // namespace
