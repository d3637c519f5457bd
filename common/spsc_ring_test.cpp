/*
 * Single-threaded checks of the ring's edges: exact capacity, a refused element returned intact,
 * leftovers destroyed with the ring, and no allocation or lock in push and pop.
 */
#include "common/spsc_ring.h"

#include <gtest/gtest.h>

#include <memory>

#include "testkit/rt_probe.h"

namespace {

TEST(SpscRing, HoldsExactlyItsCapacity) {
    zv::SpscRing<int> ring(3);
    EXPECT_TRUE(ring.push(1));
    EXPECT_TRUE(ring.push(2));
    EXPECT_TRUE(ring.push(3));
    auto refused = ring.push(4);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), 4);
    EXPECT_EQ(ring.size(), 3u);
    EXPECT_EQ(ring.pop(), 1);
    // The pop freed slot 0, so 5 goes there (tail 3, 3 % 3 = 0) while 2 and 3 still wait ahead of
    // it.
    EXPECT_TRUE(ring.push(5));
    EXPECT_EQ(ring.pop(), 2);
    EXPECT_EQ(ring.pop(), 3);
    EXPECT_EQ(ring.pop(), 5);
    EXPECT_EQ(ring.pop(), std::nullopt);
}

TEST(SpscRing, FullRingHandsTheMoveOnlyElementBack) {
    zv::SpscRing<std::unique_ptr<int>> ring(1);
    EXPECT_TRUE(ring.push(std::make_unique<int>(1)));
    auto refused = ring.push(std::make_unique<int>(2));
    ASSERT_FALSE(refused);
    ASSERT_TRUE(refused.error());
    EXPECT_EQ(*refused.error(), 2);
}

TEST(SpscRing, DropsWhatIsLeftInIt) {
    auto counted = std::make_shared<int>(0);
    {
        zv::SpscRing<std::shared_ptr<int>> ring(4);
        EXPECT_TRUE(ring.push(counted));
        EXPECT_TRUE(ring.push(counted));
        // One count for the local pointer and one for each of the two copies in the ring.
        EXPECT_EQ(counted.use_count(), 3);
    }
    EXPECT_EQ(counted.use_count(), 1);
}

TEST(SpscRing, PushAndPopNeitherAllocateNorLock) {
    zv::SpscRing<std::unique_ptr<int>> ring(2);
    auto a = std::make_unique<int>(1);
    // Declared after the ring and the integer, so their allocations come before it, and destroyed
    // before the ring frees what it holds.
    testkit::RtProbe probe;
    EXPECT_TRUE(ring.push(std::move(a)));
    auto back = ring.pop();
    EXPECT_TRUE(back.has_value());
    EXPECT_TRUE(ring.push(std::move(*back)));
    EXPECT_TRUE(probe.counts().clean());
    // Leave the element in the ring; its free happens outside the probe.
}

}  // namespace
