/*
 * Feeds short sample sequences to the edge detectors, pulses, gates and clocks and compares what
 * comes out, sample by sample or by count. The objects keep their state between calls, so an
 * expectation often depends on the samples fed before it. Some tests use a rate of 1000 Hz, where
 * one sample is one millisecond and lengths can be counted by hand.
 */
#include "sorvix_dsp/trigger.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Trigger, FiresOnRisingEdgesWithHysteresis) {
    sorvix::Trigger t;
    std::vector<bool> fired;
    for (float x : {0.6f, 0.6f, 0.3f, 0.6f, 0.2f, 0.6f}) fired.push_back(t.check_trigger(x));
    // The 0.3 is still above 0.25 and does not re-arm, so the 0.6 after it is silent; 0.2 re-arms
    // for the last one.
    EXPECT_EQ(fired, (std::vector<bool>{true, false, false, false, false, true}));
}

TEST(Trigger, ArmedStartIgnoresAHighStart) {
    auto t = sorvix::Trigger::armed();
    EXPECT_FALSE(t.check_trigger(1.0f));
    EXPECT_FALSE(t.check_trigger(0.0f));
    EXPECT_TRUE(t.check_trigger(1.0f));
}

TEST(CustomTrigger, UsesItsThresholds) {
    sorvix::CustomTrigger t(0.1f, 0.2f);
    // The upper threshold itself does not fire, while the lower one, fed further down, does
    // re-arm.
    EXPECT_FALSE(t.check_trigger(0.2f));
    EXPECT_TRUE(t.check_trigger(0.21f));
    EXPECT_FALSE(t.check_trigger(0.15f));
    EXPECT_FALSE(t.check_trigger(0.3f));
    EXPECT_FALSE(t.check_trigger(0.1f));
    EXPECT_TRUE(t.check_trigger(0.3f));
}

int count_ones(auto& sig, int frames) {
    int n = 0;
    for (int i = 0; i < frames; ++i) n += sig.next() == 1.0f;
    return n;
}

TEST(TrigSignal, PulseLastsTwoMilliseconds) {
    sorvix::TrigSignal t;
    t.trigger();
    // The default length is 2 ms at 44100 Hz: 88.2 samples, rounded up to 89.
    EXPECT_EQ(count_ones(t, 200), 89);
    t.set_sample_rate(48000.0f);
    t.trigger();
    EXPECT_EQ(count_ones(t, 200), 96);
    EXPECT_EQ(sorvix::TrigSignal::pulse_length(-5.0f), 0u);
    EXPECT_EQ(sorvix::TrigSignal::pulse_length(1e30f), UINT32_MAX);
}

TEST(GateSignal, StaysOpenForTheGivenTime) {
    sorvix::GateSignal g;
    g.set_sample_rate(1000.0f);  // one millisecond per sample
    EXPECT_EQ(g.next(5.5f), 0.0f);
    g.trigger();
    std::vector<float> out;
    for (int i = 0; i < 8; ++i) out.push_back(g.next(5.5f));
    // The sixth call brings the timer to 6 ms, past 5.5, and closes the gate, but still returns 1
    // itself.
    EXPECT_EQ(out, (std::vector<float>{1, 1, 1, 1, 1, 1, 0, 0}));
}

TEST(ChangeTrig, PulsesOnEveryChangeOnly) {
    sorvix::ChangeTrig c;
    c.set_sample_rate(1000.0f);  // 2 samples per pulse
    std::vector<float> out;
    for (float v : {0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.5f, 0.5f, 0.5f + 1e-8f})
        out.push_back(c.next(v));
    // The first 0.0 counts as a change because the stored value starts at -100. The final 1e-8 is
    // lost in float rounding.
    EXPECT_EQ(out, (std::vector<float>{1, 1, 0, 0, 1, 1, 0, 0}));
}

TEST(TriggerSampleClock, MeasuresThePeriodBetweenTriggers) {
    sorvix::TriggerSampleClock clk;
    uint32_t period = 0;
    // High from the start: not a trigger.
    for (int i = 0; i < 5; ++i) period = clk.next(1.0f);
    EXPECT_EQ(period, 0u);
    for (int i = 0; i < 100; ++i) period = clk.next(i % 10 == 0 ? 1.0f : 0.0f);
    // The input is still high at i = 0, so the first trigger comes at i = 10 with a period of 15;
    // the later ones measure 10.
    EXPECT_EQ(period, 10u);
}

TEST(TriggerPhaseClock, StartsArmedAtPhaseZero) {
    sorvix::TriggerPhaseClock c;
    EXPECT_EQ(c.phase, 0.0);
    EXPECT_EQ(c.inc, 0.0);
    EXPECT_EQ(c.clock_samples, 0u);
    EXPECT_FALSE(c.trigger.check_trigger(1.0f));
}

}  // namespace
