/*
 * Feeds short known sequences into delay lines and compares what comes back at whole, fractional,
 * over-long and invalid delays. The filter tests send in a single impulse instead and read gain
 * and echo spacing from the response. Each test builds its own objects, so no state passes between
 * them.
 */
#include "sorvix_dsp/delay.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DelayBuffer, ZeroDelayReadsTheSampleFedLast) {
    sorvix::DelayBuffer<float> d(16);
    d.feed(0.25f);
    d.feed(0.75f);
    EXPECT_EQ(d.at(0), 0.75f);
    EXPECT_EQ(d.at(1), 0.25f);
    EXPECT_EQ(d.cubic_interpolate_at(0.0f), 0.75f);
}

TEST(DelayBuffer, CubicReadAtWholeDelaysEqualsTheWholeSampleRead) {
    sorvix::DelayBuffer<double> d(32);
    // Forty feeds exceed the length of 32, so the oldest samples have been overwritten before the
    // reads.
    for (int i = 0; i < 40; ++i) d.feed(static_cast<double>(i * i % 7));
    for (size_t t = 0; t < 20; ++t) {
        EXPECT_DOUBLE_EQ(d.cubic_interpolate_at(static_cast<double>(t)), d.at(t)) << t;
    }
}

TEST(DelayBuffer, CubicReadFollowsALineBetweenSamples) {
    sorvix::DelayBuffer<float> d(64);
    for (int i = 0; i < 20; ++i) d.feed(static_cast<float>(i));
    // A ramp is reproduced exactly by the Hermite curve: delay 2.5 lies between 17 and 16.
    EXPECT_FLOAT_EQ(d.cubic_interpolate_at(2.5f), 16.5f);
    EXPECT_FLOAT_EQ(d.cubic_interpolate_at(3.25f), 15.75f);
}

TEST(DelayBuffer, LongDelaysWrapAroundTheLine) {
    sorvix::DelayBuffer<float> d(8);
    for (int i = 0; i < 8; ++i) d.feed(static_cast<float>(i));
    // The feeds 0 to 7 leave 4 at delay 3; delay 11 is one whole line of 8 further and lands on
    // the same sample.
    EXPECT_EQ(d.at(8 + 3), d.at(3));
    EXPECT_EQ(d.cubic_interpolate_at(11.0f), d.at(3));
}

TEST(DelayBuffer, NegativeAndNotANumberDelaysStayInsideTheLine) {
    sorvix::DelayBuffer<float> d(8);
    d.feed(1.0f);
    (void)d.cubic_interpolate_at(-3.5f);
    (void)d.cubic_interpolate_at(std::nanf(""));
    SUCCEED();
}

TEST(DelayBuffer, MillisecondsBecomeSamplesAtTheLineRate) {
    sorvix::DelayBuffer<float> d(8);
    EXPECT_FLOAT_EQ(d.ms_to_samples(10.0f), 441.0f);
    d.set_sample_rate(48000.0f);
    EXPECT_FLOAT_EQ(d.ms_to_samples(10.0f), 480.0f);
}

TEST(DelayBufferDeathTest, ZeroLengthStopsTheProgram) {
    EXPECT_DEATH(sorvix::DelayBuffer<float>(0), "length 0");
}

// At 1000 Hz a time in ms is a count of samples; a read before the feed adds one frame.
TEST(AllPass, KeepsTheEnergyOfAnImpulse) {
    sorvix::AllPass ap(1000);
    ap.set_sample_rate(1000.0);
    double energy = 0.0;
    std::vector<double> out;
    for (int i = 0; i < 400; ++i) {
        const double y = ap.next(5.0, 0.5, i == 0 ? 1.0 : 0.0);
        out.push_back(y);
        energy += y * y;
    }
    EXPECT_DOUBLE_EQ(out[0], 0.5);
    // The first echo comes after 5 + 1 = 6 samples with gain 1 - 0.5² = 0.75. Each later one is
    // half as large, so the energy sums to 0.25 + 0.5625 / (1 - 0.25) = 1.
    EXPECT_DOUBLE_EQ(out[6], 0.75);
    EXPECT_NEAR(energy, 1.0, 1e-9);
}

TEST(Comb, FeedforwardAndFeedbackEchoes) {
    sorvix::Comb ff;
    ff.set_sample_rate(1000.0f);
    sorvix::Comb fb;
    fb.set_sample_rate(1000.0f);
    std::vector<float> yff, yfb;
    for (int i = 0; i < 13; ++i) {
        const float x = i == 0 ? 1.0f : 0.0f;
        yff.push_back(ff.next_feedforward(3.0f, 0.5f, x));
        yfb.push_back(fb.next_feedback(3.0f, 0.5f, x));
    }
    EXPECT_EQ(yff, (std::vector<float>{1, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Echoes are 3 + 1 = 4 samples apart; feedback halves each one again, and 13 samples just
    // reach the third at index 12.
    EXPECT_EQ(yfb, (std::vector<float>{1, 0, 0, 0, 0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f}));
}

}  // namespace
