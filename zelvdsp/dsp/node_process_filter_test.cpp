// Filters, delays and the reverb: frequency responses from impulse responses, filter state on
// type changes, cutoff limits, delay times and the reverb's routing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numeric>
#include <vector>

#include "zelvdsp/testing/node_rig.h"

namespace {

using zelv::NodeId;
using zelv::NodeRig;
using zelv::NodeType;

// The expected values are worked out for this rate. It turns hertz into radians per frame, so a
// rig running at another rate would be measured at shifted frequencies.
constexpr double kRate = 44100.0;

// The knob value is 0 at 440 Hz and moves by 0.1 for an octave: 880 Hz gives 0.1, 1000 Hz about
// 0.1184.
float pitch_norm(float hz) { return 0.1f * std::log2(hz / 440.0f); }

// |H(f)| of an impulse response.
double magnitude(const std::vector<float>& h, double hz) {
    // The response is summed against one rotating phasor, a Fourier transform at a single
    // frequency that need not fall on a bin. The response has to have died away by its last frame,
    // or the cut tail shifts the result.
    std::complex<double> sum = 0.0;
    const double w = -2.0 * M_PI * hz / kRate;
    for (size_t n = 0; n < h.size(); ++n) sum += static_cast<double>(h[n]) * std::polar(1.0, w * n);
    return std::abs(sum);
}

// The output for a unit impulse at frame 0, inputs otherwise as set.
std::vector<float> impulse_response(NodeRig& rig, size_t frames = 16384,
                                    std::string_view input = "inp", float height = 1.0f) {
    // The first block runs alone so that the impulse can be taken out before the second. The
    // caller must ask for at least kBlockLen frames, since the unsigned difference below would
    // wrap otherwise.
    rig.input(input)[0] = height;
    rig.run(zelv::kBlockLen);
    std::vector<float> h(rig.out("sig").begin(), rig.out("sig").end());
    // The input buffer keeps its values from run to run, so an impulse left here would strike
    // again in the later blocks.
    rig.input(input)[0] = 0.0f;
    const auto rest = rig.render("sig", frames - zelv::kBlockLen);
    h.insert(h.end(), rest.begin(), rest.end());
    if (height != 1.0f) {
        // Scaling back gives the response to a unit impulse, as long as the node is linear at that
        // height.
        for (float& v : h) v /= height;
    }
    return h;
}

// The input rests at 0, so the impulse a test adds is all that the filter hears.
NodeRig sfilter(int64_t type, float fc, float res) {
    NodeRig rig{NodeId(NodeType::SFilter)};
    rig.set_setting("ftype", type).set("inp", 0.0f).set("freq", pitch_norm(fc)).set("res", res);
    return rig;
}

// Magnitudes far below, at and far above a 1 kHz cutoff, by kind of filter.
TEST(SFilterNode, EveryTypeHasTheResponseOfItsKind) {
    enum Kind { LowPass, HighPass, BandPass, Notch, Peak };
    struct Case {
        int64_t type;
        Kind kind;
    };
    const Case cases[] = {
        {0, LowPass},   {1, LowPass},  {2, HighPass}, {3, HighPass}, {4, LowPass},
        {5, HighPass},  {6, BandPass}, {7, Notch},    {8, LowPass},  {9, HighPass},
        {10, BandPass}, {11, Notch},   {12, Peak},    {13, LowPass},
    };
    for (const Case& c : cases) {
        // The ladder's resonance takes away bass: it is measured without.
        NodeRig rig = sfilter(c.type, 1000.0f, c.type == 13 ? 0.0f : 0.5f);
        // The ladder clips its input at 1 and saturates: a small impulse keeps it linear.
        const auto h = impulse_response(rig, 16384, "inp", c.type == 13 ? 0.01f : 1.0f);
        // The probes lie over four octaves below and nearly four above the cutoff. A one-pole
        // slope leaves about 50 / 1000 = 0.05 or 1000 / 15000 = 0.067 there, so the limit of 0.1
        // fits gentle slopes too.
        const double lo = magnitude(h, 50.0);
        const double at = magnitude(h, 1000.0);
        const double hi = magnitude(h, 15000.0);
        switch (c.kind) {
            case LowPass:
                if (c.type == 13) {
                    // Each ladder stage passes 2p / (1 + k) of the bass.
                    const double f = 2.0 * 1000.0 / kRate;
                    // For 1 kHz, f is 0.0454, p is 0.0800 and k is -0.858. A stage then passes
                    // 0.1600 / 0.1424 = 1.124 of the bass and four in a row pass 1.59, so the
                    // ladder cannot be held to 1 like the other low passes.
                    const double p = f * (1.8 - 0.8 * f);
                    const double k = 2.0 * std::sin(f * M_PI * 0.5) - 1.0;
                    EXPECT_NEAR(lo, std::pow(2.0 * p / (1.0 + k), 4.0), 0.02);
                } else {
                    EXPECT_NEAR(lo, 1.0, 0.05) << c.type;
                }
                EXPECT_LT(hi, 0.1) << c.type;
                break;
            case HighPass:
                EXPECT_LT(lo, 0.1) << c.type;
                EXPECT_NEAR(hi, 1.0, 0.1) << c.type;
                break;
            case BandPass:
                EXPECT_LT(lo, 0.1) << c.type;
                EXPECT_LT(hi, 0.1) << c.type;
                // A silent filter would meet the two limits above; this one demands that the band
                // itself comes through.
                EXPECT_GT(at, 0.5) << c.type;
                break;
            case Notch:
                EXPECT_NEAR(lo, 1.0, 0.05) << c.type;
                EXPECT_NEAR(hi, 1.0, 0.1) << c.type;
                EXPECT_LT(at, 0.1) << c.type;
                break;
            case Peak:
                EXPECT_GT(at, 1.5) << c.type;
                // Comparing with both sides rules out a filter that is merely louder at all
                // frequencies.
                EXPECT_GT(at, 1.5 * lo) << c.type;
                EXPECT_GT(at, 1.5 * hi) << c.type;
                break;
        }
    }
}

TEST(SFilterNode, OnePoleLowPassesCrossMinusThreeDecibelsAtTheCutoff) {
    for (int64_t type : {0, 1}) {
        NodeRig rig = sfilter(type, 1000.0f, 0.0f);
        // Half the power is a magnitude of 0.707; the tolerance accepts 0.677 to 0.737.
        EXPECT_NEAR(magnitude(impulse_response(rig), 1000.0), std::sqrt(0.5), 0.03) << type;
    }
}

// One rig goes from type 8 to type 0 and back, then has to match a new rig of type 8. Both read
// the same input from frame 0 of the buffer, so leftover state is all that could set them apart.
TEST(SFilterNode, ChangingTheTypeStartsFromClearedMemories) {
    auto feed = [](NodeRig& rig) {
        for (size_t i = 0; i < zelv::kBlockLen; ++i) {
            rig.input("inp")[i] = std::sin(0.3f * static_cast<float>(i));
        }
    };
    NodeRig rig = sfilter(8, 500.0f, 0.7f);
    feed(rig);
    // These frames fill the memories of type 8 with something that would be heard later if it were
    // kept.
    rig.render("sig", 512);
    rig.set_setting("ftype", 0);
    // The detour has to be rendered: with no run in between, the node would never process a block
    // as type 0.
    rig.render("sig", 128);
    rig.set_setting("ftype", 8);
    rig.run(128);
    const std::vector<float> switched(rig.out("sig").begin(), rig.out("sig").end());
    NodeRig fresh = sfilter(8, 500.0f, 0.7f);
    feed(fresh);
    fresh.run(128);
    // The comparison is exact because equal state and equal input go through the same arithmetic.
    EXPECT_EQ(switched, std::vector<float>(fresh.out("sig").begin(), fresh.out("sig").end()));
}

TEST(SFilterNode, CutoffsStayWithinEachTypesLimits) {
    struct Case {
        int64_t type;
        float beyond;  // normalised cutoff past the limit
        float limit_hz;
    };
    // The knob value -1 means 440 / 1024 = 0.43 Hz, below the low limits, and 0.6 means 440 * 64 =
    // 28160 Hz, above the high ones. Either must sound like a cutoff set right at the limit.
    const Case cases[] = {
        {4, -1.0f, 2.0f},    {5, -1.0f, 1.0f},     {0, -1.0f, 1.0f},    {4, 0.6f, 16000.0f},
        {7, 0.6f, 16000.0f}, {13, 0.6f, 20000.0f}, {8, 0.6f, 22000.0f}, {2, 0.6f, 22000.0f},
    };
    for (const Case& c : cases) {
        NodeRig past = sfilter(c.type, 1000.0f, 0.3f);
        past.set("freq", c.beyond);
        const auto h_past = impulse_response(past, 1024, "inp", 0.01f);
        // pitch_norm does not round-trip to the last digit, hence the tolerance.
        NodeRig exact = sfilter(c.type, c.limit_hz, 0.3f);
        const auto h_exact = impulse_response(exact, 1024, "inp", 0.01f);
        // The tolerance is a share of the loudest frame, since the impulse is small and a very low
        // cutoff makes some responses smaller still.
        float peak = 0.0f;
        for (float v : h_exact) peak = std::fmax(peak, std::fabs(v));
        for (size_t i = 0; i < h_past.size(); ++i) {
            ASSERT_NEAR(h_past[i], h_exact[i], 1e-4f * peak) << c.type << " frame " << i;
        }
    }
}

TEST(SFilterNode, OnlyTheLadderClipsItsInput) {
    for (int64_t type : {8, 13}) {
        // With a constant input and a 20 kHz cutoff the output settles quickly, so the last of
        // 2000 frames shows the steady level.
        NodeRig big = sfilter(type, 20000.0f, 0.0f);
        big.set("inp", 4.0f);
        NodeRig one = sfilter(type, 20000.0f, 0.0f);
        one.set("inp", 1.0f);
        const float b = big.render("sig", 2000).back();
        const float o = one.render("sig", 2000).back();
        if (type == 13) {
            // After clipping at 1 both ladders receive the very same samples, hence exact
            // equality. The other type is linear, so four times the input gives four times the
            // output.
            EXPECT_EQ(b, o);
        } else {
            EXPECT_NEAR(b, 4.0f * o, 1e-3f);
        }
    }
}

NodeRig biqfilt(int64_t type, int64_t order, float fc, float q) {
    NodeRig rig{NodeId(NodeType::BiqFilt)};
    rig.set_setting("ftype", type).set_setting("order", order);
    rig.set("inp", 0.0f).set("freq", pitch_norm(fc)).set("q", q);
    return rig;
}

TEST(BiqFiltNode, ButterworthStagesCascadeToTheOrder) {
    // Each stage is a second-order Butterworth low pass: -3 dB at the cutoff, -12 dB an octave.
    for (int64_t order : {0, 1, 2, 3}) {
        // The setting counts from 0: order 0 is one stage and order 3 is four. At the cutoff four
        // stages leave 0.707 to the fourth power, which is 0.25.
        NodeRig rig = biqfilt(0, order, 1000.0f, 0.5f);
        const auto h = impulse_response(rig);
        const double stages = static_cast<double>(order + 1);
        EXPECT_NEAR(magnitude(h, 50.0), 1.0, 0.01) << order;
        EXPECT_NEAR(magnitude(h, 1000.0), std::pow(std::sqrt(0.5), stages), 0.01) << order;
        // Two octaves up, one stage leaves 1 / sqrt(257) = 0.0624. Four stages leave about
        // 0.000015, so the tolerance is 20 percent of the expected value; a fixed one would accept
        // anything near 0.
        const double at_4k = 1.0 / std::sqrt(1.0 + std::pow(4.0, 4.0));
        EXPECT_NEAR(magnitude(h, 4000.0), std::pow(at_4k, stages), 0.2 * std::pow(at_4k, stages))
            << order;
    }
}

TEST(BiqFiltNode, TheResonatorPeaksAtTheCutoffWithOneStageAtAnyOrder) {
    NodeRig one = biqfilt(1, 0, 2000.0f, 0.5f);
    NodeRig four = biqfilt(1, 3, 2000.0f, 0.5f);
    const auto h = impulse_response(one);
    // Exact equality shows that the order setting has no part in the resonator.
    EXPECT_EQ(h, impulse_response(four));
    const double peak = magnitude(h, 2000.0);
    // An octave to either side must be at least ten times, or 20 dB, weaker than the peak.
    EXPECT_GT(peak, 10.0 * magnitude(h, 1000.0));
    EXPECT_GT(peak, 10.0 * magnitude(h, 4000.0));
}

// A bandwidth below 0 once gave a block of NaN (whose sign bits followed the compiler's operand
// order); it counts as 0, which passes nothing.
TEST(BiqFiltNode, TheResonatorWithoutBandwidthIsSilentNotNaN) {
    for (float q : {0.0f, -0.0f, -1e-6f, -0.2f, std::nanf("")}) {
        NodeRig rig = biqfilt(1, 0, 2000.0f, q);
        for (size_t i = 0; i < zelv::kBlockLen; ++i) {
            // This square wave has no frame at 0, so a silent output can come only from the
            // missing bandwidth.
            rig.input("inp")[i] = (i % 16) < 8 ? 0.5f : -0.5f;
        }
        // Later blocks are checked too, since a NaN kept in the filter's memory could surface
        // after the first.
        for (int block = 0; block < 3; ++block) {
            rig.run(128);
            // A NaN fails this comparison, while a zero of either sign passes.
            for (float y : rig.out("sig")) ASSERT_EQ(y, 0.0f) << q;
        }
    }
}

TEST(BiqFiltNode, ReadsCutoffQAndGainAtTheFirstFrameOnly) {
    auto feed = [](NodeRig& rig) {
        for (size_t i = 0; i < zelv::kBlockLen; ++i) {
            rig.input("inp")[i] = (i % 16) < 8 ? 0.5f : -0.5f;
        }
    };
    NodeRig moved = biqfilt(0, 1, 1000.0f, 0.5f);
    NodeRig held = biqfilt(0, 1, 1000.0f, 0.5f);
    feed(moved);
    feed(held);
    // Frame 0 keeps the old values. From frame 1 on the moved rig asks for 440 * 8 = 3520 Hz and
    // another gain, which must change nothing in this block.
    for (size_t i = 1; i < zelv::kBlockLen; ++i) {
        moved.input("freq")[i] = 0.3f;
        moved.input("gain")[i] = 0.9f;
    }
    moved.run(128);
    held.run(128);
    EXPECT_EQ(std::vector<float>(moved.out("sig").begin(), moved.out("sig").end()),
              std::vector<float>(held.out("sig").begin(), held.out("sig").end()));
    // From the next block on the new cutoff counts.
    moved.input("freq")[0] = 0.3f;
    // Frame 0 of the gain is still the old one, so the difference comes from the cutoff alone.
    moved.run(128);
    held.run(128);
    EXPECT_NE(std::vector<float>(moved.out("sig").begin(), moved.out("sig").end()),
              std::vector<float>(held.out("sig").begin(), held.out("sig").end()));
}

// A mix of 1 leaves out the dry signal and no feedback means a single echo, so the response shows
// the delay by itself.
NodeRig delay(int64_t mode) {
    NodeRig rig{NodeId(NodeType::Delay)};
    rig.set_setting("mode", mode).set("inp", 0.0f).set("fb", 0.0f).set("mix", 1.0f);
    return rig;
}

TEST(DelayNode, TimeModeDelaysByTheSquaredTime) {
    NodeRig rig = delay(0);
    // time 0.1: 5000 * 0.01 + 0.5 * 0.99 = 50.495 ms = 2226.8 samples.
    rig.set("time", 0.1f);
    const auto h = impulse_response(rig, 4096);
    const auto peak = std::max_element(h.begin(), h.end()) - h.begin();
    // The delay falls between two frames, so frame 2227 or 2228 is accepted as the loudest.
    EXPECT_NEAR(static_cast<double>(peak), 50.495 * 44.1 + 1.0, 1.0);
    // Interpolation splits the impulse over neighbouring frames; its full level shows only in
    // their sum.
    EXPECT_NEAR(std::accumulate(h.begin(), h.end(), 0.0), 1.0, 1e-4);
}

TEST(DelayNode, FeedbackRepeatsAndMixBlendsTheDrySignal) {
    NodeRig rig = delay(0);
    rig.set("time", 0.0f).set("fb", 0.5f).set("mix", 0.5f);
    // 0.5 ms: 22.05 samples; each repeat half as loud.
    const auto h = impulse_response(rig, 256);
    EXPECT_EQ(h[0], 0.5f);
    // The windows part the echoes: the first lies near frame 22, the second near 44 and the third
    // near 66, past the end. At half mix they add up to 0.5 and 0.5 * 0.5 = 0.25.
    const double first = std::accumulate(h.begin() + 1, h.begin() + 35, 0.0);
    const double second = std::accumulate(h.begin() + 35, h.begin() + 58, 0.0);
    EXPECT_NEAR(first, 0.5, 1e-3);
    EXPECT_NEAR(second, 0.25, 1e-3);
}

TEST(DelayNode, SyncModeDelaysByTheTimeBetweenTriggers) {
    NodeRig rig = delay(1);
    auto ramp = [&](size_t block) {
        for (size_t i = 0; i < zelv::kBlockLen; ++i) {
            // A sample's value is its frame number, so the output tells directly how far back it
            // was read. Whole numbers this small are exact in a float.
            rig.input("inp")[i] = static_cast<float>(block * zelv::kBlockLen + i);
            // Clearing matters from the second block on, where the triggers of the first would
            // otherwise fire again.
            rig.input("trig")[i] = 0.0f;
        }
    };
    std::vector<float> out;
    for (size_t block = 0; block < 3; ++block) {
        ramp(block);
        if (block == 0) rig.input("trig")[10] = 1.0f;
        if (block == 0) rig.input("trig")[110] = 1.0f;
        rig.run(zelv::kBlockLen);
        out.insert(out.end(), rig.out("sig").begin(), rig.out("sig").end());
    }
    // No trigger yet: the previous frame.
    for (size_t i = 1; i < 10; ++i) EXPECT_EQ(out[i], static_cast<float>(i - 1)) << i;
    // The first trigger measures the 10 frames since creation, the second 100 frames.
    for (size_t i = 11; i < 110; ++i) EXPECT_EQ(out[i], static_cast<float>(i - 11)) << i;
    // The read lies one frame further back than the measured time: 101 frames for a distance of
    // 100, and 11 for 10.
    for (size_t i = 111; i < out.size(); ++i) EXPECT_EQ(out[i], static_cast<float>(i - 101)) << i;
}

TEST(AllPNode, PassesEveryFrequencyAtFullLevel) {
    NodeRig rig{NodeId(NodeType::AllP)};
    rig.set("inp", 0.0f).set("time", 0.1f).set("g", 0.7f);
    // The long response lets the recirculating echoes fade; a tail cut off early would show up as
    // a wrong level.
    const auto h = impulse_response(rig, 32768);
    // The interpolated read softens the top octaves; below them the level stays.
    for (double hz : {60.0, 440.0, 1234.0, 3000.0, 5000.0}) {
        EXPECT_NEAR(magnitude(h, hz), 1.0, 0.02) << hz;
    }
    // The first frame is the input scaled by g, before anything has come back from the delay.
    EXPECT_NEAR(h[0], 0.7f, 1e-6f);
}

TEST(CombNode, FeedbackWithFullGainRingsOnAndFeedforwardNeverFeedsBack) {
    NodeRig back{NodeId(NodeType::Comb)};
    back.set_setting("mode", 0).set("inp", 0.0f).set("time", 0.0f).set("g", 1.0f);
    // time 0: 0.1 ms = 4.41 samples; the impulse circulates without loss.
    const auto h = impulse_response(back, 8192);
    auto energy = [&](size_t from, size_t to) {
        return std::inner_product(h.begin() + from, h.begin() + to, h.begin() + from, 0.0);
    };
    // Both windows are 1192 frames long, so their energies compare directly. A late share above a
    // tenth shows that the loop still rings.
    EXPECT_GT(energy(7000, 8192), 0.1 * energy(100, 1292));
    NodeRig forw{NodeId(NodeType::Comb)};
    forw.set_setting("mode", 1).set("inp", 0.0f).set("time", 0.0f).set("g", 1.0f);
    const auto f = impulse_response(forw, 1024);
    // Feedforward gives the dry impulse and one echo, split around frame 5. Output fed back would
    // repeat it, so the frames from 10 on must be exactly 0.
    EXPECT_EQ(f[0], 1.0f);
    EXPECT_NEAR(std::accumulate(f.begin() + 1, f.begin() + 10, 0.0), 1.0, 1e-5);
    EXPECT_TRUE(std::all_of(f.begin() + 10, f.end(), [](float v) { return v == 0.0f; }));
}

TEST(PVerbNode, WithoutMixOutputsTheDryInputs) {
    NodeRig rig{NodeId(NodeType::PVerb)};
    rig.set("mix", 0.0f);
    for (size_t i = 0; i < zelv::kBlockLen; ++i) {
        // The two sides differ in sign and slope, so swapped or summed channels would be noticed.
        rig.input("in_l")[i] = 0.01f * static_cast<float>(i);
        rig.input("in_r")[i] = -0.02f * static_cast<float>(i);
    }
    rig.connect("in_l").connect("in_r").run(128);
    for (size_t i = 0; i < 128; ++i) {
        EXPECT_EQ(rig.out("sig_l")[i], 0.01f * static_cast<float>(i));
        EXPECT_EQ(rig.out("sig_r")[i], -0.02f * static_cast<float>(i));
    }
    EXPECT_EQ(rig.led(), rig.out("sig_l")[127] + rig.out("sig_r")[127]);
}

TEST(PVerbNode, ASingleConnectedInputFeedsBothSides) {
    // A value can be set without connecting its input, which is how the ignored side gets 0.9
    // below. The result holds 4096 frames of the left side, then the right side of the last run
    // only.
    auto run = [](bool left, bool right, float l, float r) {
        NodeRig rig{NodeId(NodeType::PVerb)};
        rig.set("mix", 1.0f).set("in_l", l).set("in_r", r);
        if (left) rig.connect("in_l");
        if (right) rig.connect("in_r");
        std::vector<float> out = rig.render("sig_l", 4096);
        const auto rr = rig.out("sig_r");
        out.insert(out.end(), rr.begin(), rr.end());
        return out;
    };
    // Only in_r connected: as if both sides carried the right input.
    EXPECT_EQ(run(false, true, 0.9f, 0.3f), run(true, true, 0.3f, 0.3f));
    EXPECT_EQ(run(true, false, 0.3f, 0.9f), run(true, true, 0.3f, 0.3f));
    // Neither connected: each side its own (parameter) value.
    EXPECT_EQ(run(false, false, 0.3f, 0.9f), run(true, true, 0.3f, 0.9f));
    // This guards the equalities above, which would also hold for a reverb that ignored its
    // inputs.
    EXPECT_NE(run(true, true, 0.3f, 0.9f), run(true, true, 0.3f, 0.3f));
}

}  // namespace

namespace {

// One infinite or NaN sample (block code dividing 0 by 0) fed into a filter or the reverb: the
// state it left starts again silent, and the node plays on instead of giving NaN for good.
TEST(FilterNodes, PlayOnAfterANonFiniteSample) {
    struct Case {
        NodeType type;
        int64_t ftype;  // -1: the node has no type setting
        std::string_view input;
    };
    std::vector<Case> cases;
    // The 14 filter types, two biquad types and the reverb make 17 cases, run once with NaN and
    // once with infinity.
    for (int64_t t = 0; t <= 13; ++t) cases.push_back({NodeType::SFilter, t, "inp"});
    cases.push_back({NodeType::BiqFilt, 0, "inp"});
    cases.push_back({NodeType::BiqFilt, 1, "inp"});
    cases.push_back({NodeType::PVerb, -1, "in_l"});
    for (const float bad : {std::nanf(""), INFINITY}) {
        for (const Case& c : cases) {
            NodeRig rig{NodeId(c.type)};
            if (c.ftype >= 0) rig.set_setting("ftype", c.ftype);
            rig.connect(c.input);
            auto in = rig.input(c.input);
            for (size_t i = 0; i < zelv::kBlockLen; ++i) {
                in[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
            }
            in[10] = bad;
            rig.run(zelv::kBlockLen);
            // From here on the input is finite, so a bad output could come only from state the bad
            // sample left behind.
            in[10] = in[9];
            // Forty blocks give the cleared state time to build up again; just the last of them is
            // judged.
            for (int k = 0; k < 40; ++k) rig.run(zelv::kBlockLen);
            const auto out = rig.out(c.type == NodeType::PVerb ? "sig_l" : "sig");
            float peak = 0.0f;
            bool finite = true;
            for (float v : out) {
                // NaN needs its own flag, because std::max keeps the old peak when the new value
                // is NaN.
                finite = finite && std::isfinite(v);
                peak = std::max(peak, std::fabs(v));
            }
            EXPECT_TRUE(finite) << NodeId(c.type).label() << " type " << c.ftype << " after "
                                << bad;
            // A node that fell silent for good would pass the finite check, so some level is
            // demanded as well.
            EXPECT_GT(peak, 1e-4f)
                << NodeId(c.type).label() << " type " << c.ftype << " after " << bad;
        }
    }
}

}  // namespace
