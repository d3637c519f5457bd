#include "common/byte_ring.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>

namespace {

// Records of varying length, each a run of one byte value ending in 0xFF, as the logger uses.
TEST(ByteRingThreads, RecordsArriveWholeAndInOrder) {
    constexpr int kRecords = 20000;
    zv::ByteRing ring(97);
    std::thread producer([&] {
        std::array<uint8_t, 24> rec{};
        for (int i = 0; i < kRecords;) {
            const size_t len = 1 + static_cast<size_t>(i % 23);
            for (size_t k = 0; k < len; ++k) rec[k] = static_cast<uint8_t>(i % 200);
            rec[len] = 0xFF;
            const std::span<const uint8_t> whole(rec.data(), len + 1);
            // Only whole records, so the consumer can check every one.
            if (ring.capacity() - ring.size() >= whole.size()) {
                ASSERT_EQ(ring.push(whole), whole.size());
                ++i;
            } else {
                std::this_thread::yield();
            }
        }
    });
    int seen = 0;
    size_t len = 0;
    std::array<uint8_t, 13> chunk{};
    while (seen < kRecords) {
        const size_t n = ring.pop(chunk);
        if (n == 0) {
            std::this_thread::yield();
            continue;
        }
        for (size_t k = 0; k < n; ++k) {
            if (chunk[k] == 0xFF) {
                ASSERT_EQ(len, 1 + static_cast<size_t>(seen % 23));
                ++seen;
                len = 0;
            } else {
                ASSERT_EQ(chunk[k], seen % 200);
                ++len;
            }
        }
    }
    producer.join();
    EXPECT_TRUE(ring.empty());
}

}  // namespace
