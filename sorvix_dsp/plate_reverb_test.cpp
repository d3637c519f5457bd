#include "sorvix_dsp/plate_reverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "testkit/rt_probe.h"

namespace {

struct Params : sorvix::DattorroReverbParams {
    double predly = 0.0, scale = 0.25, ihp = 0.0, ilp = 22000.0, rhp = 0.0, rlp = 22000.0;
    double speed = 0.0, depth = 0.0, shape = 0.5, dmix = 1.0, dif = 0.7, dcy = 0.5;
    std::vector<std::string>* log = nullptr;

    double note(const char* name, double v) {
        if (log) log->push_back(name);
        return v;
    }
    double pre_delay_time_ms() override { return note("pre_delay_time_ms", predly); }
    double time_scale() override { return note("time_scale", scale); }
    double input_high_cutoff_hz() override { return note("input_high_cutoff_hz", ihp); }
    double input_low_cutoff_hz() override { return note("input_low_cutoff_hz", ilp); }
    double reverb_high_cutoff_hz() override { return note("reverb_high_cutoff_hz", rhp); }
    double reverb_low_cutoff_hz() override { return note("reverb_low_cutoff_hz", rlp); }
    double mod_speed() override { return note("mod_speed", speed); }
    double mod_depth() override { return note("mod_depth", depth); }
    double mod_shape() override { return note("mod_shape", shape); }
    double input_diffusion_mix() override { return note("input_diffusion_mix", dmix); }
    double diffusion() override { return note("diffusion", dif); }
    double decay() override { return note("decay", dcy); }
};

// One reverb for all tests: each holds about 100 MB of lines.
sorvix::DattorroReverb& fresh_reverb() {
    static sorvix::DattorroReverb* r = nullptr;
    delete r;
    r = new sorvix::DattorroReverb();
    return *r;
}

TEST(DattorroReverb, QueriesItsParametersInTheFixedOrder) {
    auto& r = fresh_reverb();
    std::vector<std::string> log;
    Params p;
    p.log = &log;
    const std::vector<std::string> four_shapes(4, "mod_shape");
    auto expected = [&](bool with_predelay) {
        std::vector<std::string> e = {
            "time_scale",           "reverb_high_cutoff_hz", "reverb_high_cutoff_hz",
            "reverb_low_cutoff_hz", "reverb_low_cutoff_hz",  "mod_speed"};
        for (int i = 0; i < 4; ++i) e.push_back("mod_shape");
        for (int i = 0; i < 4; ++i) e.push_back("diffusion");
        for (int i = 0; i < 4; ++i) e.push_back("mod_depth");
        e.push_back("input_low_cutoff_hz");
        e.push_back("input_high_cutoff_hz");
        e.push_back("pre_delay_time_ms");
        if (with_predelay) e.push_back("pre_delay_time_ms");
        e.push_back("input_diffusion_mix");
        e.push_back("decay");
        return e;
    };
    r.process(p, 0.0, 0.0);
    EXPECT_EQ(log, expected(false));
    log.clear();
    p.predly = 0.1;
    r.process(p, 0.0, 0.0);
    EXPECT_EQ(log, expected(true));
}

// With the pre-delay bypassed, an impulse reaches the left output through the shortest left tap
// (8.94 ms of the left first delay, 394 frames at 44.1 kHz) and the right one through 11.86 ms
// of the right first delay (523 frames); the taps do not follow the time scale.
TEST(DattorroReverb, ImpulseArrivesAtTheShortestTaps) {
    for (double scale : {0.0, 1.0}) {
        auto& r = fresh_reverb();
        Params p;
        p.scale = scale;
        int first_l = -1, first_r = -1;
        for (int i = 0; i < 600; ++i) {
            const auto [l, rr] = r.process(p, i == 0 ? 1.0 : 0.0, 0.0);
            if (first_l < 0 && l != 0.0) first_l = i;
            if (first_r < 0 && rr != 0.0) first_r = i;
        }
        EXPECT_EQ(first_l, 394) << scale;
        EXPECT_EQ(first_r, 523) << scale;
    }
}

TEST(DattorroReverb, PreDelayPostponesTheInput) {
    auto& r = fresh_reverb();
    Params p;
    p.predly = 10.0;  // 441 frames; the read happens before the feed, so one more
    int first_l = -1;
    for (int i = 0; i < 1000 && first_l < 0; ++i) {
        if (r.process(p, i == 0 ? 1.0 : 0.0, 0.0).first != 0.0) first_l = i;
    }
    EXPECT_EQ(first_l, 394 + 442);
}

double energy(sorvix::DattorroReverb& r, Params& p, int frames, bool impulse) {
    double e = 0.0;
    for (int i = 0; i < frames; ++i) {
        const auto [l, rr] = r.process(p, impulse && i == 0 ? 1.0 : 0.0, 0.0);
        e += l * l + rr * rr;
    }
    return e;
}

TEST(DattorroReverb, DecaySetsHowLongTheTailRings) {
    auto tail_ratio = [](double dcy) {
        auto& r = fresh_reverb();
        Params p;
        p.dcy = dcy;
        const double early = energy(r, p, 22050, true);
        const double late = energy(r, p, 22050, false) + 1e-300;
        return late / early;
    };
    const double short_tail = tail_ratio(0.0);  // decay limited to 0.1: loop gain 0.19
    const double mid_tail = tail_ratio(0.5);
    const double long_tail = tail_ratio(1.0);  // loop gain 1 - 1e-8
    // Energy of the second half second over the first.
    EXPECT_LT(short_tail, 0.01);
    EXPECT_GT(mid_tail, 0.05);
    EXPECT_LT(mid_tail, 0.6);
    EXPECT_GT(long_tail, 0.8);
    EXPECT_LT(long_tail, 1.0);
}

TEST(DattorroReverb, ConstantInputLeavesNoOffset) {
    for (double sr : {44100.0, 96000.0, 192000.0}) {
        auto& r = fresh_reverb();
        r.set_sample_rate(sr);
        Params p;
        p.dcy = 0.5;
        p.predly = 20.0;
        const int frames = static_cast<int>(sr * 6.0);
        double sum_l = 0.0, sum_r = 0.0;
        const int window = static_cast<int>(sr * 0.5);
        for (int i = 0; i < frames; ++i) {
            const auto [l, rr] = r.process(p, 0.8, 0.8);
            if (i >= frames - window) {
                sum_l += l;
                sum_r += rr;
            }
        }
        EXPECT_LT(std::fabs(sum_l / window), 1e-4) << sr;
        EXPECT_LT(std::fabs(sum_r / window), 1e-4) << sr;
    }
}

TEST(DattorroReverb, ProcessNeitherAllocatesNorLocks) {
    auto& r = fresh_reverb();
    Params p;
    p.predly = 30.0;
    p.depth = 1.0;
    p.speed = 0.5;
    testkit::RtProbe probe;
    for (int i = 0; i < 512; ++i) {
        p.rlp = 5000.0 + i;  // cutoff changes recompute coefficients in place
        (void)r.process(p, 0.1, -0.1);
    }
    r.set_sample_rate(48000.0);
    EXPECT_TRUE(probe.counts().clean());
}

} // namespace
