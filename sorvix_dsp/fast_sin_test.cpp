/*
 * Compares the table sine with the library's across one turn and pins the table's end values, its
 * refill and its abort.
 */
#include "sorvix_dsp/fast_sin.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(FastSin, HitsTheTableAtItsKnots) {
    sorvix::init_cos_tab();
    EXPECT_NEAR(sorvix::fast_sin(0.0f), 0.0f, 1e-7f);
    EXPECT_EQ(sorvix::fast_sin(1.5707964f), 1.0f);
    EXPECT_EQ(sorvix::FAST_COS_TAB[0], 1.0f);
    EXPECT_EQ(sorvix::FAST_COS_TAB[512], 1.0f);
}

TEST(FastSin, FollowsTheSineOverTheOscillatorRange) {
    for (int k = 0; k <= 1000; ++k) {
        const float x = 6.2831855f * static_cast<float>(k) / 1000.0f;
        EXPECT_NEAR(sorvix::fast_sin(x), std::sin(x), 1e-4f) << x;
    }
}

TEST(FastSin, RefillingKeepsTheValues) {
    const float before = sorvix::FAST_COS_TAB[77];
    sorvix::init_cos_tab();
    EXPECT_EQ(sorvix::FAST_COS_TAB[77], before);
    EXPECT_EQ(before, std::cos(77.0f * 0.012271847f));
}

TEST(FastSinDeathTest, ArgumentsBeyondTheTableStopTheProgram) {
    // Here t is about (10 - 1.5708) × 81.5 = 687, past the table's end at 512, so fast_sin prints
    // its name and aborts.
    EXPECT_DEATH(sorvix::fast_sin(10.0f), "fast_sin");
}

}  // namespace
