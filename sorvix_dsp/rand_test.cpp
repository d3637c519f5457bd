/*
 * Checks that generators in the same state give the same values, and that the thread's shared
 * generator carries on between calls but refuses nested use.
 */
#include "sorvix_dsp/rand.h"

#include <gtest/gtest.h>

namespace {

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
    // This holds only if nothing has drawn from this thread's generator before, because fresh
    // starts at the default seed.
    EXPECT_EQ(first, fresh.next());
    EXPECT_EQ(second, fresh.next());
}

TEST(GlobalRngDeathTest, NestedUseStopsTheProgram) {
    // The death test runs the statement in a child process, so the abort does not end the test
    // run.
    EXPECT_DEATH(sorvix::with_global_rng([](sorvix::Rng&) {
                     sorvix::with_global_rng([](sorvix::Rng& r) { return r.next(); });
                 }),
                 "GLOBAL_RNG already in use");
}

}  // namespace
