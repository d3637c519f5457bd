#include "zelvdsp/monitor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "testkit/rt_probe.h"

namespace {

struct Rings {
    std::shared_ptr<zelv::MonitorRing> to_monitor = std::make_shared<zelv::MonitorRing>(750);
    std::shared_ptr<zelv::MonitorRing> recycle = std::make_shared<zelv::MonitorRing>(750);
};

struct VecSource : zelv::MonitorSource {
    std::vector<float> v;
    void copy_to(size_t n, std::span<float> dst) const override {
        std::copy(v.begin(), v.begin() + static_cast<ptrdiff_t>(n), dst.begin());
    }
};

// Sends `count` samples of value v (in blocks of up to 128) for signal k.
void feed(zelv::MonitorBackend& b, size_t k, size_t count, float v) {
    VecSource src;
    src.v.assign(128, v);
    while (count > 0) {
        const size_t n = std::min<size_t>(count, 128);
        b.check_recycle();
        ASSERT_TRUE(b.send_signal(k, src, n));
        count -= n;
    }
}

TEST(MonitorProcessor, FoldsEvery900SamplesIntoOnePair) {
    Rings r;
    zelv::MonitorBackend b(r.to_monitor, r.recycle, 750);
    zelv::MonitorProcessor p(r.to_monitor, r.recycle);
    feed(b, 4, 899, 0.5f);
    EXPECT_FALSE(p.process());
    feed(b, 4, 1, 0.5f);
    EXPECT_TRUE(p.process());
    const auto& h = p.signals()[4].history;
    EXPECT_EQ(h.samples[0], (std::pair{0.5f, 0.5f}));
    EXPECT_EQ(h.at(159), (std::pair{0.5f, 0.5f}));
    EXPECT_EQ(h.at(0), (std::pair{0.0f, 0.0f}));
    // The other signals saw nothing.
    EXPECT_EQ(p.signals()[3].count, 0u);
}

TEST(MonitorProcessor, PairsHoldTheWindowsExtremes) {
    Rings r;
    zelv::MonitorBackend b(r.to_monitor, r.recycle, 750);
    zelv::MonitorProcessor p(r.to_monitor, r.recycle);
    feed(b, 0, 900, 250.0f);  // above 100: the minimum stays at its start value
    feed(b, 1, 300, -0.5f);
    feed(b, 1, 300, std::nanf(""));
    feed(b, 1, 300, 0.75f);
    EXPECT_TRUE(p.process());
    EXPECT_EQ(p.signals()[0].history.at(159), (std::pair{100.0f, 250.0f}));
    EXPECT_EQ(p.signals()[1].history.at(159), (std::pair{-0.5f, 0.75f}));
}

TEST(MonitorProcessor, HistoryKeepsThe160NewestPairs) {
    Rings r;
    zelv::MonitorBackend b(r.to_monitor, r.recycle, 750);
    zelv::MonitorProcessor p(r.to_monitor, r.recycle);
    for (int i = 0; i < 170; ++i) {
        feed(b, 2, 900, static_cast<float>(i) * 0.25f);
        p.process();
    }
    const auto& h = p.signals()[2].history;
    EXPECT_EQ(h.at(0), (std::pair{2.5f, 2.5f}));
    EXPECT_EQ(h.at(159), (std::pair{42.25f, 42.25f}));
}

TEST(MonitorProcessor, NewSelectionClearsTheHistoriesWhenItsFirstBlockArrives) {
    Rings r;
    zelv::MonitorBackend b(r.to_monitor, r.recycle, 750);
    zelv::MonitorProcessor p(r.to_monitor, r.recycle);
    // The first cell: a full history on slot 0 and a half-filled window on slot 3.
    for (int i = 0; i < 160; ++i) {
        feed(b, 0, 900, 0.5f);
        EXPECT_TRUE(p.process());
    }
    feed(b, 3, 450, 0.75f);
    EXPECT_FALSE(p.process());

    b.new_selection();
    // Blocks of the old selection still waiting are folded before the switch.
    EXPECT_FALSE(p.process());
    EXPECT_EQ(p.signals()[0].history.at(0), (std::pair{0.5f, 0.5f}));
    // The new cell's first block clears everything: even a process call that writes no pair
    // publishes the flat histories, so the old trace is gone on the next frame.
    feed(b, 0, 128, -0.25f);
    EXPECT_TRUE(p.process());
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(p.signals()[k].history, zelv::MinMaxMonitorSamples{}) << k;
    }
    // One window later the new signal is the newest pair, the old one appears nowhere.
    feed(b, 0, 900 - 128, -0.25f);
    feed(b, 3, 900, 0.125f);
    EXPECT_TRUE(p.process());
    EXPECT_EQ(p.signals()[0].history.at(159), (std::pair{-0.25f, -0.25f}));
    EXPECT_EQ(p.signals()[0].history.at(158), (std::pair{0.0f, 0.0f}));
    // Slot 3's window restarted: its pair holds none of the old 0.75 samples.
    EXPECT_EQ(p.signals()[3].history.at(159), (std::pair{0.125f, 0.125f}));
    EXPECT_EQ(p.signals()[3].count, 0u);
}

TEST(MonitorBackend, BuffersCirculateThroughTheFreeList) {
    Rings r;
    zelv::MonitorBackend b(r.to_monitor, r.recycle, 3);
    zelv::MonitorProcessor p(r.to_monitor, r.recycle);
    zelv::MonitorBuf* last = nullptr;
    {
        auto buf = b.get_unused_mon_buf();
        last = buf.get();
        b.send_mon_buf(std::move(buf));
    }
    EXPECT_EQ(b.free_count(), 2u);
    p.process();
    b.check_recycle();
    EXPECT_EQ(b.free_count(), 3u);
    // The most recently freed buffer comes first.
    EXPECT_EQ(b.get_unused_mon_buf().get(), last);
}

TEST(MonitorBackend, NoFreeBufferDropsTheBlock) {
    Rings r;
    zelv::MonitorBackend b(r.to_monitor, r.recycle, 2);
    VecSource src;
    src.v.assign(128, 1.0f);
    EXPECT_TRUE(b.send_signal(0, src, 128));
    EXPECT_TRUE(b.send_signal(1, src, 128));
    EXPECT_FALSE(b.send_signal(2, src, 128));
    EXPECT_EQ(b.get_unused_mon_buf(), nullptr);
}

TEST(MonitorBackend, FullMonitorRingReturnsTheBufferToTheFreeList) {
    auto to_monitor = std::make_shared<zelv::MonitorRing>(1);
    auto recycle = std::make_shared<zelv::MonitorRing>(1);
    zelv::MonitorBackend b(to_monitor, recycle, 3);
    VecSource src;
    src.v.assign(128, 1.0f);
    EXPECT_TRUE(b.send_signal(0, src, 10));
    EXPECT_TRUE(b.send_signal(0, src, 10));
    EXPECT_EQ(b.free_count(), 2u);
}

TEST(MonitorBackend, AudioSideNeitherAllocatesNorFrees) {
    Rings r;
    zelv::MonitorBackend b(r.to_monitor, r.recycle, 750);
    zelv::MonitorProcessor p(r.to_monitor, r.recycle);
    VecSource src;
    src.v.assign(128, 0.25f);
    for (int i = 0; i < 20; ++i) b.send_signal(3, src, 128);
    p.process();
    testkit::RtProbe probe;
    for (int chunk = 0; chunk < 50; ++chunk) {
        b.check_recycle();
        for (size_t k = 0; k < 6; ++k) b.send_signal(k, src, 64);
    }
    EXPECT_TRUE(probe.counts().clean());
}

}  // namespace
