#include "sorvix_dsp/oscillators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

}  // namespace
