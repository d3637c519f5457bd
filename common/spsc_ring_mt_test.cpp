/*
 * One producer thread and the test thread as consumer pass 200000 numbers through 64 slots, so
 * slots are reused throughout.
 */
#include "common/spsc_ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace {

TEST(SpscRingThreads, EveryElementArrivesOnceInOrder) {
    constexpr uint64_t kCount = 200000;
    zv::SpscRing<uint64_t> ring(64);
    std::thread producer([&] {
        // The counter advances only when a push is accepted, so a refused number is offered again.
        for (uint64_t i = 0; i < kCount;) {
            if (ring.push(i))
                ++i;
            else
                std::this_thread::yield();
        }
    });
    uint64_t expected = 0;
    while (expected < kCount) {
        if (auto v = ring.pop()) {
            ASSERT_EQ(*v, expected);
            ++expected;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_TRUE(ring.empty());
}

}  // namespace
