// The engine's two halves on two threads: one plays the host's audio thread under the allocation
// and lock probe, the other edits the matrix under its mutex as the editor does.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include "testkit/rt_probe.h"
#include "zelvdsp/log.h"
#include "zelvdsp/matrix.h"
#include "zelvdsp/nodes/block_runner.h"
#include "zelvdsp/testing/test_engine.h"

namespace {

using zelv::Cell;
using zelv::NodeId;
using zelv::NodeType;
using zelv::SAtom;

constexpr auto kNone = std::nullopt;

TEST(EngineThreads, AudioThreadRunsCleanWhileTheMatrixIsEdited) {
    auto [config, exec] = zelv::new_node_engine();
    std::mutex matrix_mutex;
    zelv::Matrix matrix(std::move(config), 16, 16);
    {
        std::lock_guard lock(matrix_mutex);
        zelv::place_starter_patch(matrix);
        ASSERT_TRUE(matrix.sync());
    }
    exec.set_sample_rate(44100.0f);

    std::atomic<bool> stop{false};
    std::atomic<size_t> blocks{0};
    testkit::RtCounts counts;
    float peak = 0.0f;
    std::thread audio([&] {
        std::array<float, 512> l{};
        std::array<float, 512> r{};
        std::minstd_rand rng(7);
        auto block = [&] {
            const auto n = static_cast<uint32_t>(1 + rng() % 512);
            zelv::run_block(exec, zelv::PlanarBlock{{l.data(), r.data()}, {nullptr, nullptr}, n});
            for (size_t i = 0; i < n; ++i) peak = std::max(peak, std::abs(l[i]));
            blocks.fetch_add(1, std::memory_order_relaxed);
        };
        // The first block registers the audio thread's logger, the one lock it may take.
        block();
        while (!stop.load(std::memory_order_relaxed)) {
            {
                // Around the block alone: the pause between blocks is the test's.
                testkit::RtProbe probe;
                block();
                counts += probe.counts();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    std::minstd_rand rng(11);
    const zelv::ParamId gain = *NodeId(NodeType::Amp).inp_param("gain");
    const zelv::ParamId freq = *NodeId(NodeType::Sin).inp_param("freq");
    const zelv::ParamId mono = *NodeId(NodeType::Out).inp_param("mono");
    for (int i = 0; i < 150; ++i) {
        {
            std::lock_guard lock(matrix_mutex);
            switch (i % 6) {
                case 0: matrix.set_param(gain, SAtom::param(float(rng() % 100) / 100.0f)); break;
                case 1: (void)matrix.set_param_modamt(freq, (i / 6) % 2 ? 0.1f : 0.2f); break;
                case 2: {
                    const uint8_t inst = uint8_t(rng() % 4);
                    matrix.place(5, 5,
                                 Cell::empty(NodeId(NodeType::Sin, inst)).out(kNone, kNone, 0));
                    matrix.place(5, 6,
                                 Cell::empty(NodeId(NodeType::Amp, 1)).input(0, kNone, kNone));
                    (void)matrix.sync();
                    break;
                }
                case 3: matrix.monitor_cell(*matrix.get_copy(1, 0)); break;
                case 4: matrix.set_param(mono, SAtom::setting(i % 2)); break;
                case 5:
                    matrix.inject_midi_event(zelv::ZvTimedEvent::note_on(0, 0, 60, 1.0f).kind);
                    break;
            }
            matrix.update_filters();
            (void)matrix.filtered_out_fb_for(NodeId(NodeType::Sin), 0);
            (void)matrix.filtered_led_for(NodeId(NodeType::Amp));
            (void)matrix.get_minmax_monitor_samples(2);
            matrix.handle_graph_events();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    audio.join();
    EXPECT_GT(blocks.load(), 10u);
    EXPECT_TRUE(counts.clean()) << counts.text();
    EXPECT_TRUE(std::isfinite(peak));
}

TEST(EngineThreads, MonitoredCellReachesTheMinMaxHistories) {
    zelv::test::Engine e;
    e.exec.set_sample_rate(44100.0f);
    zelv::place_starter_patch(e.matrix);
    ASSERT_TRUE(e.matrix.sync());
    e.matrix.monitor_cell(*e.matrix.get_copy(1, 0));
    // Ten pairs' worth of the amplifier's input and output.
    for (int b = 0; b < 80; ++b) e.run(128);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::pair<float, float> out_pair{0.0f, 0.0f};
    std::pair<float, float> in_pair{0.0f, 0.0f};
    while (std::chrono::steady_clock::now() < deadline) {
        out_pair = e.matrix.get_minmax_monitor_samples(3).at(159);
        in_pair = e.matrix.get_minmax_monitor_samples(2).at(159);
        if (out_pair.second > 0.0f && in_pair.second > 0.0f) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Slot 2 is the input on BL (the sine), slot 3 the output on TR (the amplified sine).
    EXPECT_NEAR(in_pair.first, -1.0f, 0.01f);
    EXPECT_NEAR(in_pair.second, 1.0f, 0.01f);
    EXPECT_NEAR(out_pair.first, -0.06f, 0.001f);
    EXPECT_NEAR(out_pair.second, 0.06f, 0.001f);
    // Unused slots stay silent.
    EXPECT_EQ(e.matrix.get_minmax_monitor_samples(0).at(159), (std::pair{0.0f, 0.0f}));
}

TEST(EngineThreads, NewMonitorSelectionReplacesTheHistoriesWithinOneWindow) {
    zelv::test::Engine e;
    e.exec.set_sample_rate(44100.0f);
    zelv::place_starter_patch(e.matrix);
    ASSERT_TRUE(e.matrix.sync());
    auto wait_for = [&](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    };
    // The amplifier: its input history (slot 2) fills with the sine.
    e.matrix.monitor_cell(*e.matrix.get_copy(1, 0));
    for (int b = 0; b < 80; ++b) e.run(128);
    ASSERT_TRUE(
        wait_for([&] { return e.matrix.get_minmax_monitor_samples(2).at(159).second > 0.9f; }));

    // The sine's cell: output on TR (slot 3), no inputs. Eight blocks give one window.
    e.matrix.monitor_cell(*e.matrix.get_copy(0, 1));
    for (int b = 0; b < 8; ++b) e.run(128);
    ASSERT_TRUE(
        wait_for([&] { return e.matrix.get_minmax_monitor_samples(3).at(159).second > 0.9f; }));
    // Nothing of the amplifier is left: its input trace and its quiet output are gone.
    EXPECT_EQ(e.matrix.get_minmax_monitor_samples(2), zelv::MinMaxMonitorSamples{});
    EXPECT_EQ(e.matrix.get_minmax_monitor_samples(3).at(158), (std::pair{0.0f, 0.0f}));
    EXPECT_NEAR(e.matrix.get_minmax_monitor_samples(3).at(159).first, -1.0f, 0.01f);
}

}  // namespace
