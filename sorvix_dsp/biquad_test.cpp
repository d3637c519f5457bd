/*
 * Checks the filter coefficients, the biquad and one-pole recurrences, and the oversampler's
 * downsampling. Coefficients are compared with closed-form values, and filters are also driven
 * with sines whose settled peak is read as the gain. The oversampler is tested for its effect on a
 * constant and on a tone above the base Nyquist frequency, then sample by sample against a
 * reference cascade fed the same sub-samples.
 */
#include "sorvix_dsp/biquad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "sorvix_dsp/oversampling.h"
#include "sorvix_dsp/rand.h"
#include "sorvix_dsp/testing/biquad_cascade.h"

namespace {

// Feeds a sine of amplitude 1, so the output peak is the gain. The first 15001 samples are skipped
// to let the transient die away. The filter's memories are left as they end, so callers reset it
// between measurements.
float steady_gain(sorvix::Biquad& f, float freq, float sr) {
    float peak = 0.0f;
    for (int i = 0; i < 20000; ++i) {
        const float y = f.tick(std::sin(6.2831855f * freq * static_cast<float>(i) / sr));
        if (i > 15000) peak = std::max(peak, std::fabs(y));
    }
    return peak;
}

TEST(BiquadCoefs, CascadedButterworthQ) {
    // Order 8, stage 4 gives the angle 15π/16, whose cosine is about -0.9808, hence 1 / 1.9616 =
    // 0.5098.
    EXPECT_NEAR(sorvix::BiquadCoefs::calc_cascaded_butter_q(8, 4), 0.5098f, 1e-4f);
    EXPECT_NEAR(sorvix::BiquadCoefs::calc_cascaded_butter_q(8, 1), 2.5629f, 1e-4f);
    EXPECT_NEAR(sorvix::BiquadCoefs::calc_cascaded_butter_q(2, 1), 0.70710677f, 1e-6f);
}

TEST(BiquadCoefs, ButterworthLowpassPassesDcAndHalvesPowerAtCutoff) {
    const auto c = sorvix::BiquadCoefs::butter_lowpass(44100.0f, 1000.0f, 0.70710677f);
    // At DC z is 1, so the transfer function reduces to the sum of the b coefficients over 1 + a1
    // + a2.
    EXPECT_NEAR((c.b0 + c.b1 + c.b2) / (1.0f + c.a1 + c.a2), 1.0f, 1e-5f);
    sorvix::Biquad f(c);
    EXPECT_NEAR(steady_gain(f, 1000.0f, 44100.0f), 0.70710677f, 0.01f);
    f.reset();
    EXPECT_LT(steady_gain(f, 10000.0f, 44100.0f), 0.02f);
}

TEST(BiquadCoefs, ResonatorPeaksAtItsFrequency) {
    const auto c = sorvix::BiquadCoefs::resonator(44100.0f, 2000.0f, 50.0f);
    EXPECT_EQ(c.b1, 0.0f);
    EXPECT_EQ(c.b2, -c.b0);
    sorvix::Biquad f(c);
    const float at = steady_gain(f, 2000.0f, 44100.0f);
    f.reset();
    const float off = steady_gain(f, 3000.0f, 44100.0f);
    // 3000 Hz lies 1000 Hz from the centre, twenty times the 50 Hz bandwidth, so the response
    // there must be far below the peak.
    EXPECT_GT(at, 5.0f * off);
}

TEST(Biquad, ResetClearsMemoriesButKeepsCoefficients) {
    // In the order a1, a2, b0, b1, b2 this is y = x + previous x. The 3 fed before the reset would
    // therefore show up in the next output if x1_ survived, and the final 2 shows that b0 did.
    sorvix::Biquad f(sorvix::BiquadCoefs{0.0f, 0.0f, 1.0f, 1.0f, 0.0f});
    EXPECT_EQ(f.tick(1.0f), 1.0f);
    EXPECT_EQ(f.tick(0.0f), 1.0f);
    f.tick(3.0f);
    f.reset();
    EXPECT_EQ(f.tick(0.0f), 0.0f);
    EXPECT_EQ(f.tick(2.0f), 2.0f);
}

TEST(FixedOnePole, ScalesByGainAndOneMinusThePole) {
    sorvix::FixedOnePole p(0.65f, 0.9f);
    const float b0 = 1.0f - 0.65f;
    const float y0 = p.process(1.0f);
    EXPECT_FLOAT_EQ(y0, 0.9f * b0);
    EXPECT_FLOAT_EQ(p.process(0.0f), 0.65f * y0);
    // The input scale uses the pole's magnitude: -0.5 gives 1 - 0.5 = 0.5, where 1 - pole would
    // give 1.5.
    sorvix::FixedOnePole neg(-0.5f, 1.0f);
    EXPECT_FLOAT_EQ(neg.process(1.0f), 0.5f);
}

TEST(Oversampling, PassesDcAndRemovesWhatLiesAboveTheBaseNyquist) {
    sorvix::Oversampling os;
    os.set_sample_rate(44100.0f);
    float dc = 0.0f;
    for (int i = 0; i < 2000; ++i) {
        os.resample_buffer().fill(0.5f);
        dc = os.downsample();
    }
    EXPECT_NEAR(dc, 0.5f, 1e-4f);

    // 60 kHz lies far above the base rate's 22 kHz Nyquist frequency.
    sorvix::Oversampling hi;
    hi.set_sample_rate(44100.0f);
    float peak = 0.0f;
    for (int i = 0; i < 8000; ++i) {
        for (int k = 0; k < 4; ++k) {
            // Time advances in quarter frames, since four sub-samples make one output. At 176.4
            // kHz the 60 kHz tone is still representable; taking one sub-sample in four without
            // filtering would fold it to 15.9 kHz.
            const float t = static_cast<float>(4 * i + k) / (4.0f * 44100.0f);
            hi.resample_buffer()[static_cast<size_t>(k)] = std::sin(6.2831855f * 60000.0f * t);
        }
        const float y = hi.downsample();
        if (i > 4000) peak = std::max(peak, std::fabs(y));
    }
    EXPECT_LT(peak, 0.01f);
}

TEST(Oversampling, StaysWithinItsToleranceOfFourDirectFormBiquads) {
    // Full-scale signals of every kind the oscillator feeds it: noise, squares and pulses (its
    // hardest distortions), sines up to the oversampled Nyquist frequency, steps, and silence
    // after loud input.
    // Of full scale: 110 dB below it (the largest difference seen is about 1.2e-6).
    constexpr float kTolerance = 3e-6f;
    sorvix::Rng rng;
    // A fixed seed makes the noise repeatable between runs. The generator is captured by reference
    // and runs on, so each rate gets a different stretch of it.
    rng.seed(7);
    struct Signal {
        const char* name;
        std::function<float(size_t)> at;  // sub-sample n
    };
    // The frequencies in the names hold for a 44.1 kHz base rate: 1764 sub-samples per half cycle
    // at 176.4 kHz is 50 Hz. The signals depend on the sub-sample index alone, so higher rates
    // shift them up.
    const Signal signals[] = {
        {"noise", [&](size_t) { return 2.0f * rng.next() - 1.0f; }},
        {"square 50 Hz", [](size_t n) { return (n / 1764) % 2 ? 1.0f : -1.0f; }},
        {"square 3 kHz", [](size_t n) { return (n / 29) % 2 ? 1.0f : -1.0f; }},
        {"pulse", [](size_t n) { return n % 313 < 3 ? 1.0f : -1.0f; }},
        {"alternating", [](size_t n) { return n % 2 ? 1.0f : -1.0f; }},
        {"sweep",
         [](size_t n) {
             // The phase grows to about 125,000 radians, where neighbouring floats are almost
             // 0.008 apart, so it is computed in double. Its frequency is 40000·t, reaching 40 kHz
             // after one second.
             const double t = static_cast<double>(n) / 176400.0;
             return static_cast<float>(std::sin(6.283185307179586 * 20000.0 * t * t));
         }},
        {"step then silence", [](size_t n) { return n < 20000 ? 1.0f : 0.0f; }},
    };
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        for (const Signal& sig : signals) {
            // Both filters are new for each signal, so no state carries over from the one before.
            sorvix::Oversampling os;
            os.set_sample_rate(rate);
            sorvix::testing::BiquadCascade ref(rate);
            float worst = 0.0f;
            for (size_t i = 0; i < 44100; ++i) {
                for (size_t k = 0; k < 4; ++k) os.resample_buffer()[k] = sig.at(4 * i + k);
                // The reference reads the buffer first, so it sees the sub-samples exactly as
                // written above.
                const float want = ref.downsample(os.resample_buffer());
                worst = std::max(worst, std::fabs(os.downsample() - want));
            }
            EXPECT_LT(worst, kTolerance) << sig.name << " at " << rate;
        }
    }
}

}  // namespace
