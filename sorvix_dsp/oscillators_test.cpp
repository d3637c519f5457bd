#include "sorvix_dsp/oscillators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

TEST(PolyBlep, CorrectsOnlyNearTheStep) {
    EXPECT_EQ(sorvix::poly_blep(0.0f, 0.01f), -1.0f);
    EXPECT_EQ(sorvix::poly_blep(0.5f, 0.01f), 0.0f);
    EXPECT_NEAR(sorvix::poly_blep(0.995f, 0.01f), 0.25f, 1e-4f);
}

struct Wave {
    const char* name;
    float (*step)(sorvix::PolyBlepOscillator&);
};

// 441 Hz at 44100 Hz: exactly 100 samples per period.
TEST(PolyBlepOscillator, WaveformsAreBipolarAndPeriodic) {
    const Wave waves[] = {
        {"sin", [](sorvix::PolyBlepOscillator& o) { return o.next_sin(441.0f, 1.0f / 44100.0f); }},
        {"saw", [](sorvix::PolyBlepOscillator& o) { return o.next_saw(441.0f, 1.0f / 44100.0f); }},
        {"pulse",
         [](sorvix::PolyBlepOscillator& o) { return o.next_pulse(441.0f, 1.0f / 44100.0f, 0.0f); }},
        {"tri", [](sorvix::PolyBlepOscillator& o) { return o.next_tri(441.0f, 1.0f / 44100.0f); }},
    };
    for (const Wave& w : waves) {
        sorvix::PolyBlepOscillator osc(0.3f);
        std::vector<float> v;
        for (int i = 0; i < 2000; ++i) v.push_back(w.step(osc));
        // Skip the triangle integrator's settling, then look at one period.
        const auto begin = v.begin() + 1800;
        const auto end = v.begin() + 1900;
        double mean = 0.0;
        for (auto it = begin; it != end; ++it) mean += *it;
        mean /= 100.0;
        EXPECT_NEAR(mean, 0.0, 0.05) << w.name;
        EXPECT_NEAR(*std::max_element(begin, end), 1.0f, 0.1f) << w.name;
        EXPECT_NEAR(*std::min_element(begin, end), -1.0f, 0.1f) << w.name;
        EXPECT_NEAR(v[1850], v[1950], 2e-3f) << w.name;
    }
}

TEST(PolyBlepOscillator, RunningPhaseStartsAtZeroAndWraps) {
    sorvix::PolyBlepOscillator osc(0.7f);
    EXPECT_EQ(osc.init_phase(), 0.7f);
    const float expected[] = {0.0f, 1.0f, 0.0f, -1.0f, 0.0f};
    for (float e : expected) EXPECT_NEAR(osc.next_sin(0.25f, 1.0f), e, 1e-6f);
    EXPECT_EQ(osc.phase(), 0.25f);
}

TEST(VPSOscillator, PlainPhaseGivesANegatedCosine) {
    // d = v = 0.5 leaves the phase unbent.
    sorvix::VPSOscillator osc(0.0f);
    EXPECT_EQ(osc.next(0.25f, 1.0f, 0.5f, 0.5f), -1.0f);
    EXPECT_NEAR(osc.next(0.25f, 1.0f, 0.5f, 0.5f), 0.0f, 1e-6f);
    EXPECT_EQ(osc.next(0.25f, 1.0f, 0.5f, 0.5f), 1.0f);
}

TEST(VPSOscillator, BendingPointMovesTheHalfCycle) {
    // With v = 0.5 the bent phase reaches 0.5 (the cosine's peak) at p = d.
    sorvix::VPSOscillator osc(0.0f);
    osc.next(0.2f, 1.0f, 0.2f, 0.5f);
    EXPECT_EQ(osc.next(0.2f, 1.0f, 0.2f, 0.5f), 1.0f);
}

// The table cosine against the library's cosine of the same bent phase, over the whole range the
// node gives it: bending point d 0..1, vertical point v 0..21 (v with its stretch), every phase.
// The difference stays below 4e-5 of full scale, 88 dB below the signal.
TEST(VPSOscillator, StaysWithinItsToleranceOfTheLibraryCosine) {
    constexpr float kTolerance = 4e-5f;
    constexpr float kStep = 1.0f / 1999.0f;
    float worst = 0.0f;
    for (int di = 0; di <= 40; ++di) {
        const float d = static_cast<float>(di) / 40.0f;
        for (int vi = 0; vi <= 84; ++vi) {
            const float v = static_cast<float>(vi) * 0.25f;
            sorvix::VPSOscillator osc(0.0f);
            float p = 0.0f;
            for (int k = 0; k < 2100; ++k) {
                const float phi = d > p ? v * p / d : (1.0f - v) * (p - d) / (1.0f - d) + v;
                const float want = -std::cos(6.2831855f * phi);
                const float got = osc.next(kStep, 1.0f, d, v);
                worst = std::max(worst, std::fabs(got - want));
                ASSERT_NEAR(got, want, kTolerance) << "d " << d << " v " << v << " phase " << p;
                p = sorvix::detail::frac(p + kStep * 1.0f);
            }
        }
    }
    EXPECT_GT(worst, 0.0f);  // the table is in use
}

TEST(FastCosTurns, FollowsTheLibraryCosineOverManyTurns) {
    for (int k = 0; k <= 320000; ++k) {
        const float x = static_cast<float>(k) * 0.0001f;
        ASSERT_NEAR(sorvix::fast_cos_turns(x), std::cos(6.2831855f * x), 4e-5f) << x;
    }
    EXPECT_EQ(sorvix::fast_cos_turns(-0.25f), std::cos(6.2831855f * -0.25f));
}

// The lookup as it was first written: the fraction of x, then scaled to the table.
float cos_turns_by_fraction(float x) {
    if (!(x >= 0.0f && x < 8388608.0f)) return std::cos(6.2831855f * x);
    const float r = x - static_cast<float>(static_cast<uint32_t>(x));
    const float t = r * 512.0f;
    const auto k = static_cast<uint32_t>(t);
    const float a = sorvix::FAST_COS_TAB[k];
    return a + (sorvix::FAST_COS_TAB[k + 1] - a) * (t - static_cast<float>(k));
}

TEST(FastCosTurns, GivesTheSameBitsAsTheFractionFirstLookup) {
    const auto same = [](float x) {
        const float want = cos_turns_by_fraction(x);
        const float got = sorvix::fast_cos_turns(x);
        return std::isnan(want) ? std::isnan(got)
                                : std::bit_cast<uint32_t>(got) == std::bit_cast<uint32_t>(want);
    };
    // Bit patterns spread over all non-negative floats below 2^23 (the table's domain), the
    // neighbours of whole turns and of the domain's ends, then values outside it.
    for (uint32_t bits = 0; bits < 0x4b000000u; bits += 97) {
        const float x = std::bit_cast<float>(bits);
        ASSERT_TRUE(same(x)) << x;
    }
    for (float w : {0.0f, 1.0f, 2.0f, 20.0f, 21.0f, 4096.0f, 8388607.0f, 8388608.0f}) {
        for (float x : {w, std::nextafter(w, 0.0f), std::nextafter(w, 1e30f)}) {
            ASSERT_TRUE(same(x)) << x;
        }
    }
    for (float x : {-0.0f, -1e-30f, -0.25f, 1e30f, INFINITY, -INFINITY, NAN}) {
        ASSERT_TRUE(same(x)) << x;
    }
}

}  // namespace
