#include "sorvix_dsp/plate_reverb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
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

// Blocks' outputs against those of single frames, bit for bit, and a tail that still rings.
void expect_same_frames(const std::vector<double>& one_l, const std::vector<double>& one_r,
                        const std::vector<double>& out_l, const std::vector<double>& out_r,
                        double sr) {
    for (size_t i = 0; i < one_l.size(); ++i) {
        ASSERT_EQ(std::bit_cast<uint64_t>(one_l[i]), std::bit_cast<uint64_t>(out_l[i]))
            << sr << " Hz, frame " << i;
        ASSERT_EQ(std::bit_cast<uint64_t>(one_r[i]), std::bit_cast<uint64_t>(out_r[i]))
            << sr << " Hz, frame " << i;
    }
    EXPECT_GT(std::fabs(one_l.back()), 0.0);
}

// Blocks run their lines a stretch of frames at a time; the results must be those of the same
// frames one by one, bit for bit, through changes of every parameter (the time scale included)
// within blocks, blocks longer than a pass and, at 8 kHz, diffusers shorter than a block.
TEST(DattorroReverb, BlocksGiveTheResultsOfSingleFrames) {
    auto& r = fresh_reverb();
    auto params_at = [](size_t i) {
        Params p;
        const double t = static_cast<double>(i);
        p.predly = (i / 700) % 2 ? 12.5 : 0.0;
        // A tenth of the tank's times, then a tenth to a third.
        p.scale = i < 900 ? 0.0 : 0.03 + 0.03 * std::sin(t * 0.01);
        p.rlp = 9000.0 + (i / 50) * 10.0;
        p.rhp = (i / 400) * 20.0;
        p.ilp = 15000.0;
        p.ihp = 30.0;
        p.speed = 0.4;
        p.depth = (i / 300) % 2 ? 1.0 : 0.3;
        p.shape = 0.3;
        p.dmix = 0.8;
        p.dif = 0.5 + 0.001 * static_cast<double>(i % 97);
        p.dcy = 0.85;
        return p;
    };
    auto input = [](size_t i) { return i % 611 == 3 ? 1.0 : 0.2 * std::sin(0.05 * i); };
    constexpr size_t kFrames = 2600;
    const size_t block_sizes[] = {1, 7, 128, 300, 64, 33, 2, 127};
    for (const double sr : {8000.0, 48000.0}) {
        r.reset();
        r.set_sample_rate(sr);
        std::vector<double> one_l(kFrames), one_r(kFrames);
        for (size_t i = 0; i < kFrames; ++i) {
            Params p = params_at(i);
            std::tie(one_l[i], one_r[i]) = r.process(p, input(i), -input(i + 5));
        }
        r.reset();
        r.set_sample_rate(sr);
        std::vector<double> in_l(kFrames), in_r(kFrames), out_l(kFrames), out_r(kFrames);
        for (size_t i = 0; i < kFrames; ++i) {
            in_l[i] = input(i);
            in_r[i] = -input(i + 5);
        }
        for (size_t done = 0, k = 0; done < kFrames; ++k) {
            const size_t n = std::min(block_sizes[k % std::size(block_sizes)], kFrames - done);
            Params p;
            r.process_block(
                [&](size_t j) -> Params& {
                    p = params_at(done + j);
                    return p;
                },
                &in_l[done], &in_r[done], &out_l[done], &out_r[done], n);
            done += n;
        }
        expect_same_frames(one_l, one_r, out_l, out_r, sr);
    }
}

// Parameters that hold over a block take effect once for it; the results must still be those of
// single frames, bit for bit: for blocks with new values (the time scale, a pre-delay switched on
// and off, longer and shorter than a block, the filters), blocks keeping the last ones, and at
// 8 kHz, where the modulated allpasses' reads come within a block of their feeds.
TEST(DattorroReverb, HeldParametersGiveTheResultsOfSingleFrames) {
    auto& r = fresh_reverb();
    // The parameters of block k.
    auto params_of = [](size_t k) {
        Params p;
        p.predly = std::array{0.0, 12.5, 0.05, 1.0, 30.0}[k % 5];
        p.scale = k % 4 == 3 ? 0.0 : 0.02 * static_cast<double>(k % 7);
        p.rlp = 6000.0 + 500.0 * static_cast<double>(k % 3);
        p.rhp = 10.0 * static_cast<double>(k % 2);
        p.ilp = 15000.0 - 1000.0 * static_cast<double>(k % 4);
        p.ihp = 30.0;
        p.speed = 0.9;
        p.depth = k % 2 ? 1.0 : 0.3;
        p.shape = 0.1 * static_cast<double>(k % 9);
        p.dmix = 0.8;
        p.dif = 0.5 + 0.05 * static_cast<double>(k % 5);
        p.dcy = 0.7 + 0.03 * static_cast<double>(k % 6);
        return p;
    };
    auto input = [](size_t i) { return i % 611 == 3 ? 1.0 : 0.2 * std::sin(0.05 * i); };
    const size_t block_sizes[] = {128, 7, 128, 300, 64, 1, 33, 127, 128};
    for (const double sr : {8000.0, 48000.0}) {
        std::vector<size_t> starts;
        size_t frames = 0;
        for (size_t k = 0; k < 40; ++k) {
            starts.push_back(frames);
            frames += block_sizes[k % std::size(block_sizes)];
        }
        starts.push_back(frames);
        r.reset();
        r.set_sample_rate(sr);
        std::vector<double> one_l(frames), one_r(frames);
        for (size_t k = 0; k + 1 < starts.size(); ++k) {
            Params p = params_of(k / 2);  // every other block keeps the values
            for (size_t i = starts[k]; i < starts[k + 1]; ++i) {
                std::tie(one_l[i], one_r[i]) = r.process(p, input(i), -input(i + 5));
            }
        }
        r.reset();
        r.set_sample_rate(sr);
        std::vector<double> in_l(frames), in_r(frames), out_l(frames), out_r(frames);
        for (size_t i = 0; i < frames; ++i) {
            in_l[i] = input(i);
            in_r[i] = -input(i + 5);
        }
        for (size_t k = 0; k + 1 < starts.size(); ++k) {
            Params p = params_of(k / 2);
            const size_t at = starts[k];
            r.process_block_held(p, &in_l[at], &in_r[at], &out_l[at], &out_r[at],
                                 starts[k + 1] - at);
        }
        expect_same_frames(one_l, one_r, out_l, out_r, sr);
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

}  // namespace
