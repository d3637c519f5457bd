/*
 * Pins the generator's output, its time seeding and the ends of the open unit interval to exact
 * values.
 */
#include "common/splitmix64.h"

#include <gtest/gtest.h>

namespace {

TEST(SplitMix64, KnownSequence) {
    // Reference outputs of SplitMix64 seeded with 0.
    zv::SplitMix64 g(0);
    EXPECT_EQ(g.next_u64(), 0xe220a8397b1dcdafu);
    EXPECT_EQ(g.next_u64(), 0x6e789e6aa1b965f4u);
    EXPECT_EQ(g.next_u64(), 0x06c45d188009454fu);
}

TEST(SplitMix64, TimeSeedUsesWholeSeconds) {
    using namespace std::chrono;
    auto at = system_clock::time_point(seconds(1700000000) + milliseconds(999));
    EXPECT_EQ(zv::SplitMix64::new_time_seed(at).state(), 1700000000u);
    // Before the epoch the seconds count is -5, so the fixed fallback seed applies.
    auto before = system_clock::time_point(seconds(-5));
    EXPECT_EQ(zv::SplitMix64::new_time_seed(before).state(), 123456789u);
}

TEST(SplitMix64, OpenUnitInterval) {
    EXPECT_GT(zv::u64_to_open01(0), 0.0);
    EXPECT_LT(zv::u64_to_open01(UINT64_MAX), 1.0);
    // Input 0 gives 1.0 - (1 - 2^-53) = 2^-53, the smallest result; the largest mirrors it at 1 -
    // 2^-53.
    EXPECT_EQ(zv::u64_to_open01(0), 1.1102230246251565e-16);
    EXPECT_EQ(zv::u64_to_open01(UINT64_MAX), 1.0 - 1.1102230246251565e-16);
}

}  // namespace
