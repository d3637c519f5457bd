/*
 * A writer thread publishes sets 1 to 100000 while the test thread reads, checking that each set
 * taken is whole and newer than the last, and that the final one arrives.
 */
#include "common/triple_buffer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>

namespace {

// Every published set has all entries equal; a torn read would mix two sets.
TEST(TripleBufferThreads, ReaderOnlySeesCompleteIncreasingSets) {
    constexpr uint64_t kSets = 100000;
    auto [w, r] = zv::make_triple_buffer(std::array<uint64_t, 16>{});
    std::atomic<bool> done{false};
    std::thread writer([&, w = std::move(w)]() mutable {
        for (uint64_t v = 1; v <= kSets; ++v) {
            w.input().fill(v);
            w.publish();
        }
        done.store(true, std::memory_order_release);
    });
    uint64_t last = 0;
    for (;;) {
        // Read before update(): if it is already true, every publish came earlier, so finding
        // nothing new afterwards proves the last set was taken.
        const bool finished = done.load(std::memory_order_acquire);
        if (r.update()) {
            const auto& set = r.output();
            for (uint64_t v : set) ASSERT_EQ(v, set[0]);
            ASSERT_GT(set[0], last);
            last = set[0];
        }
        if (finished && !r.updated()) break;
    }
    writer.join();
    EXPECT_EQ(last, kSets);
}

}  // namespace
