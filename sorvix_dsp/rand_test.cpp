#include "sorvix_dsp/rand.h"

#include <gtest/gtest.h>

namespace {

TEST(SplitMix64, KnownSequence) {
    // Reference outputs of SplitMix64 seeded with 0.
    sorvix::SplitMix64 g(0);
    EXPECT_EQ(g.next_u64(), 0xe220a8397b1dcdafu);
    EXPECT_EQ(g.next_u64(), 0x6e789e6aa1b965f4u);
    EXPECT_EQ(g.next_u64(), 0x06c45d188009454fu);
}

TEST(SplitMix64, TimeSeedUsesWholeSeconds) {
    using namespace std::chrono;
    auto at = system_clock::time_point(seconds(1700000000) + milliseconds(999));
    EXPECT_EQ(sorvix::SplitMix64::new_time_seed(at).state(), 1700000000u);
    auto before = system_clock::time_point(seconds(-5));
    EXPECT_EQ(sorvix::SplitMix64::new_time_seed(before).state(), 123456789u);
}

TEST(SplitMix64, OpenUnitInterval) {
    EXPECT_GT(sorvix::u64_to_open01(0), 0.0);
    EXPECT_LT(sorvix::u64_to_open01(UINT64_MAX), 1.0);
    EXPECT_EQ(sorvix::u64_to_open01(0), 1.1102230246251565e-16);
    EXPECT_EQ(sorvix::u64_to_open01(UINT64_MAX), 1.0 - 1.1102230246251565e-16);
}

TEST(Rng, StartsFromItsFixedSeed) {
    sorvix::Rng a;
    sorvix::Rng b;
    EXPECT_EQ(a.next(), 0.7496210932731628f);
    EXPECT_EQ(b.next(), 0.7496210932731628f);
    a.seed(0);
    b.seed(0);
    for (int i = 0; i < 5; ++i) {
        const float v = a.next();
        EXPECT_EQ(v, b.next());
        EXPECT_GT(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
}

TEST(GlobalRng, IsOneGeneratorPerThread) {
    const float first = sorvix::with_global_rng([](sorvix::Rng& r) { return r.next(); });
    const float second = sorvix::with_global_rng([](sorvix::Rng& r) { return r.next(); });
    sorvix::Rng fresh;
    EXPECT_EQ(first, fresh.next());
    EXPECT_EQ(second, fresh.next());
}

TEST(GlobalRngDeathTest, NestedUseStopsTheProgram) {
    EXPECT_DEATH(sorvix::with_global_rng([](sorvix::Rng&) {
                     sorvix::with_global_rng([](sorvix::Rng& r) { return r.next(); });
                 }),
                 "GLOBAL_RNG already in use");
}

} // namespace
