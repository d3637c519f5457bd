/*
 * Checks the byte ring from a single thread: partial pushes, copies split at the end of the
 * storage, and repeated use under a probe. Each test plays both producer and consumer, so the
 * expected counts are exact.
 */
#include "common/byte_ring.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "testkit/rt_probe.h"

namespace {

std::vector<uint8_t> drain(zv::ByteRing& ring) {
    std::vector<uint8_t> out;
    while (auto b = ring.pop()) out.push_back(*b);
    return out;
}

TEST(ByteRing, PushTakesWhatFitsAndReportsIt) {
    zv::ByteRing ring(5);
    const std::array<uint8_t, 3> abc{1, 2, 3};
    EXPECT_EQ(ring.push(abc), 3u);
    EXPECT_EQ(ring.push(abc), 2u);
    EXPECT_EQ(ring.push(abc), 0u);
    EXPECT_EQ(drain(ring), (std::vector<uint8_t>{1, 2, 3, 1, 2}));
    EXPECT_TRUE(ring.empty());
}

TEST(ByteRing, WrapsAroundItsEnd) {
    zv::ByteRing ring(4);
    const std::array<uint8_t, 3> a{1, 2, 3};
    const std::array<uint8_t, 3> b{4, 5, 6};
    ASSERT_EQ(ring.push(a), 3u);
    std::array<uint8_t, 2> two{};
    ASSERT_EQ(ring.pop(two), 2u);
    EXPECT_EQ(two, (std::array<uint8_t, 2>{1, 2}));
    // Tail is 3 and head 2, so 4 goes to index 3 while 5 and 6 wrap to indexes 0 and 1.
    ASSERT_EQ(ring.push(b), 3u);
    std::array<uint8_t, 8> out{};
    ASSERT_EQ(ring.pop(out), 4u);
    EXPECT_EQ((std::vector<uint8_t>(out.begin(), out.begin() + 4)),
              (std::vector<uint8_t>{3, 4, 5, 6}));
}

TEST(ByteRing, PushAndPopNeitherAllocateNorLock) {
    zv::ByteRing ring(64);
    const std::array<uint8_t, 40> rec{};
    std::array<uint8_t, 16> out{};
    // The probe starts after the ring is built, because the constructor allocates.
    testkit::RtProbe probe;
    for (int i = 0; i < 10; ++i) {
        (void)ring.push(rec);
        (void)ring.pop(out);
        (void)ring.pop();
    }
    EXPECT_TRUE(probe.counts().clean());
}

}  // namespace
