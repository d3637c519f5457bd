/*
 * Steps the triangle at a rate low enough to list its values by hand, then checks the limits on
 * rev and what a reset restores.
 */
#include "sorvix_dsp/lfo.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<double> run(sorvix::TriSawLFO& lfo, int n) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(lfo.next());
    return v;
}

// 1 Hz at 8 Hz sample rate: eight steps per period.
TEST(TriSawLFO, RisesOverRevAndFallsOverTheRest) {
    sorvix::TriSawLFO lfo;
    lfo.set_sample_rate(8.0);
    lfo.set(1.0, 0.5);
    const std::vector<double> tri = run(lfo, 9);
    const std::vector<double> want = {0.0, 0.25, 0.5, 0.75, 1.0, 0.75, 0.5, 0.25, 0.0};
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(tri[i], want[i], 1e-12) << i;

    sorvix::TriSawLFO saw;
    saw.set_sample_rate(8.0);
    saw.set(1.0, 0.25);
    const std::vector<double> bent = run(saw, 4);
    EXPECT_NEAR(bent[1], 0.5, 1e-12);
    EXPECT_NEAR(bent[2], 1.0, 1e-12);
    // Phase 0.375 is past rev 0.25, so the value is (1 - 0.375) / 0.75 = 5/6.
    EXPECT_NEAR(bent[3], 5.0 / 6.0, 1e-12);
}

TEST(TriSawLFO, RevIsLimitedAndResetRestoresTheInitialPhase) {
    sorvix::TriSawLFO lfo(0.25);
    lfo.set(2.0, 1.0);
    EXPECT_EQ(lfo.rev(), 0.999);
    lfo.set(2.0, -1.0);
    EXPECT_EQ(lfo.rev(), 0.0001);
    // Moves the phase off 0.25 so that the reset has something to restore; rev also goes from
    // 0.0001 back to 0.5.
    run(lfo, 100);
    lfo.reset();
    EXPECT_EQ(lfo.phase(), 0.25);
    EXPECT_EQ(lfo.rev(), 0.5);
}

}  // namespace
