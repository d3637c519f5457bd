/*
 * Runs the real monitor thread and checks what depends on it: blocks sent through the backend
 * reach the editor's histories, an inactive monitor's thread stays asleep until activation, and
 * destroying the Monitor ends the thread quickly. Each source yields one constant, so a folded
 * pair has equal minimum and maximum. The thread publishes at its own pace, so the tests poll
 * against a deadline before comparing.
 */
#include "zelvdsp/monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "testkit/threads.h"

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
    // Signal 5 is sent after signal 0 in each chunk, and a zero newest pair means that nothing has
    // been published for it yet.
    while (monitor.get_minmax_monitor_samples(5).at(159) == std::pair{0.0f, 0.0f} &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The loop may have ended on the first pair; this leaves time for several 10 ms polls to fold
    // the second.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto& in_hist = monitor.get_minmax_monitor_samples(0);
    EXPECT_EQ(in_hist.at(159), (std::pair{0.5f, 0.5f}));
    EXPECT_EQ(in_hist.at(158), (std::pair{0.5f, 0.5f}));
    // 20 * 128 = 2560 samples fill two windows and leave 760 over, so there is no third pair.
    EXPECT_EQ(in_hist.at(157), (std::pair{0.0f, 0.0f}));
    EXPECT_EQ(monitor.get_minmax_monitor_samples(5).at(159), (std::pair{-0.25f, -0.25f}));
    EXPECT_EQ(monitor.get_minmax_monitor_samples(1).at(159), (std::pair{0.0f, 0.0f}));
}

TEST(MonitorThread, AnInactiveMonitorsThreadSleepsUntilItIsActivatedAgain) {
    using namespace std::chrono_literals;
    auto [backend, monitor] = zelv::new_monitor_processor();
    monitor.set_active(false);
    std::this_thread::sleep_for(50ms);  // a poll under way ends
    const auto before = testkit::context_switches_of("zelv-monitor");
    ASSERT_TRUE(before.has_value()) << "no thread named zelv-monitor";
    // Blocks sent while nobody looks wait in the ring and wake nothing.
    const ConstSource in(0.5f);
    // Nothing is recycled here, but 20 of the 750 buffers are enough for every block.
    for (int chunk = 0; chunk < 20; ++chunk) backend.send_signal(0, in, 128);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(testkit::context_switches_of("zelv-monitor"), before) << "it woke while inactive";
    EXPECT_EQ(monitor.get_minmax_monitor_samples(0).at(159), (std::pair{0.0f, 0.0f}));

    monitor.set_active(true);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (monitor.get_minmax_monitor_samples(0).at(159) == std::pair{0.0f, 0.0f} &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(monitor.get_minmax_monitor_samples(0).at(159), (std::pair{0.5f, 0.5f}));
}

TEST(MonitorThread, DroppingTheMonitorJoinsItsThreadPromptly) {
    for (const bool active : {true, false}) {
        // Held by pointer so that reset() marks the exact moment of destruction for the timing.
        auto pair = std::make_unique<std::pair<zelv::MonitorBackend, zelv::Monitor>>(
            zelv::new_monitor_processor());
        // The inactive case stops the thread in its open-ended wait, the active one in its polling
        // loop.
        pair->second.set_active(active);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto start = std::chrono::steady_clock::now();
        pair.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500))
            << (active ? "active" : "inactive");
    }
}

}  // namespace
