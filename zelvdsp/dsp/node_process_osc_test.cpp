// The sound sources: pitch and shape of the oscillators, the bowed string, the sample player's
// modes and the noise and formant generators.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

#include "sorvix_dsp/testing/biquad_cascade.h"
#include "testkit/signal.h"
#include "zelvdsp/dsp/node_curves.h"
#include "zelvdsp/testing/node_rig.h"

namespace {

using zelv::NodeId;
using zelv::NodeRig;
using zelv::NodeType;

float pitch_norm(float hz) { return 0.1f * std::log2(hz / 440.0f); }

TEST(SinNode, PlaysFourHundredFortyHertzAtZero) {
    NodeRig rig{NodeId(NodeType::Sin)};
    rig.set("freq", 0.0f).set("det", 0.0f);
    const auto s = rig.render("sig", 44100);
    EXPECT_NEAR(testkit::rising_crossing_hz(s, 44100.0), 440.0, 0.01);
    EXPECT_NEAR(s[0], 0.0f, 1e-6f);
    EXPECT_EQ(rig.led(), s.back());
}

TEST(SinNode, AddsDetuneBeforeTheExponentAndClampsIt) {
    NodeRig rig{NodeId(NodeType::Sin)};
    rig.set("freq", 0.05f).set("det", 0.05f);
    EXPECT_NEAR(testkit::rising_crossing_hz(rig.render("sig", 44100), 44100.0), 880.0, 0.02);
    // At 1.0 the exponent stops at 10 and the phase simply wraps.
    NodeRig top{NodeId(NodeType::Sin)};
    top.set("freq", 1.0f).set("det", 0.5f);
    top.run(1);
    const float inc = 450560.0f * (1.0f / 44100.0f);
    EXPECT_FLOAT_EQ(top.node().get_if<zelv::node::Sin>()->phase, inc - std::trunc(inc));
}

TEST(BOscNode, EveryWaveTypePlaysThePitch) {
    for (int64_t wtype : {0, 1, 2, 3}) {
        NodeRig rig{NodeId(NodeType::BOsc)};
        rig.set_setting("wtype", wtype).set("freq", pitch_norm(220.0f)).set("pw", 0.3f);
        auto s = rig.render("sig", 44100);
        // The saw crosses zero mid-ramp; its reset edge is a falling one.
        EXPECT_NEAR(testkit::rising_crossing_hz(s, 44100.0), 220.0, 0.1) << wtype;
        const auto [lo, hi] = std::minmax_element(s.begin() + 4410, s.end());
        EXPECT_GT(*hi, 0.8f) << wtype;
        EXPECT_LT(*lo, -0.8f) << wtype;
    }
}

TEST(BOscNode, PulseWidthRunsFromSquareToATenthAndUnknownTypesPlayThePulse) {
    struct Case {
        int64_t wtype;
        float pw;
        double duty;
    };
    for (Case c :
         {Case{3, 0.0f, 0.5}, Case{3, 1.0f, 0.1}, Case{3, 0.5f, 0.3}, Case{9, 1.0f, 0.1}}) {
        NodeRig rig{NodeId(NodeType::BOsc)};
        rig.set_setting("wtype", c.wtype).set("freq", pitch_norm(100.0f)).set("pw", c.pw);
        const auto s = rig.render("sig", 44100);
        const double high = static_cast<double>(std::count_if(s.begin(), s.end(),
                                                              [](float v) { return v > 0.0f; })) /
                            static_cast<double>(s.size());
        EXPECT_NEAR(high, c.duty, 0.005) << c.wtype << " " << c.pw;
    }
}

TEST(VOscNode, OversamplingKeepsThePitch) {
    for (int64_t over : {0, 1}) {
        // Folding adds crossings of its own; the other distortions keep them.
        for (int64_t dist : {0, 1, 2}) {
            NodeRig rig{NodeId(NodeType::VOsc)};
            rig.set_setting("ovrsmpl", over).set_setting("dist", dist).set("damt", 0.3f);
            rig.set("freq", pitch_norm(330.0f));
            EXPECT_NEAR(testkit::rising_crossing_hz(rig.render("sig", 44100), 44100.0), 330.0, 0.2)
                << over << " " << dist;
        }
    }
}

TEST(VOscNode, UnbentShapeIsANegatedCosine) {
    NodeRig rig{NodeId(NodeType::VOsc)};
    rig.set_setting("ovrsmpl", 0).set("d", 0.5f).set("v", 0.5f).set("vs", 0.0f);
    const auto s = rig.render("sig", 100);
    float p = 0.0f;
    const float inc = 440.0f * (4.0f * (1.0f / (4.0f * 44100.0f)));
    for (size_t i = 0; i < s.size(); ++i) {
        // Within the table cosine's tolerance (sorvix_dsp/oscillators_test.cpp).
        ASSERT_NEAR(s[i], -std::cos(6.2831855f * p), 4e-5f) << i;
        p += inc;
        p -= std::trunc(p);
    }
}

TEST(VOscNode, VerticalPointAvoidsTheKinksAtTheEdges) {
    struct Case {
        float d, v, vs, want;
    };
    const Case cases[] = {
        {0.0f, 0.7f, 0.0f, 0.50025f},  // 1 - e with e = 0.49975
        {0.0f, 1.2f, 0.0f, 1.49975f},  // 1 + e
        {0.0f, 0.3f, 0.0f, 0.3f},      // below 1 - e: unchanged
        {1.0f, 0.2f, 0.0f, 0.49975f},  // near d = 1 limited to e .. 1
        {0.3f, 0.7f, 0.5f, 1.2f},      // far from the edges: v + vs
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(zelv::vosc_vertical_point(c.d, c.v, c.vs), c.want, 1e-6f) << c.d << " " << c.v;
    }
}

// VOsc as first written: every control mapped on every frame, the distortion chosen per sample.
// Each frame gives what the node's downsampler makes of the four samples and what four direct
// form I biquads make of them.
class VOscReference {
public:
    explicit VOscReference(float srate) : israte_(1.0f / (4.0f * srate)), former_(srate) {
        os_.set_sample_rate(srate);
    }

    struct Frame {
        float sig, former;
    };

    Frame frame(const float (&in)[6], int64_t dist, bool over) {
        const zelv::NodeTypeDef& def = zelv::node_type_def(NodeType::VOsc);
        const float f = zelv::denorm_pitch(in[0] + in[1]);
        const float d = zelv::clampf(in[2], 0.0f, 1.0f);
        const float v = zelv::clampf(in[3], 0.0f, 1.0f);
        const float vs =
            zelv::clampf(zelv::denorm_linear(def.inputs[4].a, def.inputs[4].b, in[4]), 0.0f, 20.0f);
        const float a = zelv::clampf(in[5], 0.0f, 1.0f);
        const float vp = zelv::vosc_vertical_point(d, v, vs);
        if (!over) {
            const float s = zelv::vosc_sample(osc_, f, 4.0f * israte_, d, vp, dist, a);
            return {s, s};
        }
        for (float& s : os_.resample_buffer()) {
            s = zelv::vosc_sample(osc_, f, israte_, d, vp, dist, a);
        }
        const float former = former_.downsample(os_.resample_buffer());
        return {os_.downsample(), former};
    }

private:
    float israte_;
    sorvix::VPSOscillator osc_{0.0f};
    sorvix::Oversampling os_;
    sorvix::testing::BiquadCascade former_;
};

TEST(VOscNode, ControlsHeldForTheBlockRenderWhatPerFrameMappingRenders) {
    // Inputs held for each block (mapped once), all moving, and one moving among held ones, over
    // the whole range of every control and beyond its clamps, for every distortion and both
    // oversampling settings: the same bits, and within the downsampler's tolerance of the
    // direct form I cascade.
    enum class Mode { Held, Moving, OneMoving };
    constexpr size_t kBlocks[] = {128, 37, 1, 128, 64, 128, 100, 128};
    const char* const names[6] = {"freq", "det", "d", "v", "vs", "damt"};
    const auto value = [](size_t k, size_t t) {
        const double x = static_cast<double>(t);
        const double kd = static_cast<double>(k);
        const double wave = std::sin(0.0013 * x * (kd + 1.0) + kd) + 0.2 * std::sin(0.29 * x + kd);
        if (k == 0) return static_cast<float>(0.5 * wave);   // about 10 Hz .. 28 kHz
        if (k == 1) return static_cast<float>(0.05 * wave);  // detune
        return static_cast<float>(0.5 + 0.6 * wave);         // below 0 .. above 1
    };
    for (Mode mode : {Mode::Held, Mode::Moving, Mode::OneMoving}) {
        for (int64_t over : {0, 1}) {
            for (int64_t dist : {0, 1, 2, 3}) {
                NodeRig rig{NodeId(NodeType::VOsc)};
                rig.set_setting("dist", dist).set_setting("ovrsmpl", over);
                for (const char* name : names) rig.connect(name);
                VOscReference ref(44100.0f);
                size_t t = 0;
                for (size_t blk = 0; blk < std::size(kBlocks); ++blk) {
                    const size_t n = kBlocks[blk];
                    for (size_t k = 0; k < 6; ++k) {
                        const bool moves =
                            mode == Mode::Moving || (mode == Mode::OneMoving && k == blk % 6);
                        for (size_t i = 0; i < zelv::kBlockLen; ++i) {
                            rig.input(names[k])[i] = value(k, moves ? t + i : 97 * t);
                        }
                    }
                    rig.run(n);
                    const auto got = rig.out("sig");
                    for (size_t i = 0; i < n; ++i) {
                        float in[6];
                        for (size_t k = 0; k < 6; ++k) in[k] = rig.input(names[k])[i];
                        const VOscReference::Frame want = ref.frame(in, dist, over == 1);
                        ASSERT_EQ(std::bit_cast<uint32_t>(got[i]),
                                  std::bit_cast<uint32_t>(want.sig))
                            << "mode " << static_cast<int>(mode) << " over " << over << " dist "
                            << dist << " frame " << t + i;
                        // The downsampler's stated tolerance (sorvix_dsp/biquad_test.cpp).
                        ASSERT_NEAR(got[i], want.former, 3e-6f)
                            << "mode " << static_cast<int>(mode) << " dist " << dist << " frame "
                            << t + i;
                    }
                    t += n;
                }
            }
        }
    }
}

TEST(VOscNode, DistortionsStayBounded) {
    for (int64_t dist : {1, 2, 3}) {
        for (float a : {0.0f, 0.5f, 1.0f}) {
            for (float s = -1.0f; s <= 1.0f; s += 0.125f) {
                const float y = zelv::vosc_distort(dist, a, s);
                EXPECT_LE(std::fabs(y), 1.0001f) << dist << " " << a << " " << s;
            }
        }
    }
    // Fold with no amount passes the signal through.
    EXPECT_EQ(zelv::vosc_distort(3, 0.0f, 0.4f), 0.4f);
}

TEST(BowStriNode, SoundsNearItsPitchWhileBowedAndFadesWhenTheBowStops) {
    NodeRig rig{NodeId(NodeType::BowStri)};
    rig.set("freq", 0.0f).set("vel", 1.0f).set("force", 0.5f);
    const auto bowed = rig.render("sig", 44100);
    const std::vector<float> tail(bowed.end() - 22050, bowed.end());
    // The tuned length L = 44100 / 447.4 Hz; the loop adds a sample per line (read before write)
    // and the loss filter's delay p / (1 - p).
    const double loop = 44100.0 / 447.4 + 2.0 + 0.65 / 0.35;
    EXPECT_NEAR(testkit::rising_crossing_hz(tail, 44100.0), 44100.0 / loop, 3.0);
    auto energy = [](const std::vector<float>& s) {
        return std::inner_product(s.begin(), s.end(), s.begin(), 0.0);
    };
    const double bowing = energy(tail);
    EXPECT_GT(bowing, 1e-3);
    rig.set("vel", 0.0f);
    rig.render("sig", 44100);
    EXPECT_LT(energy(rig.render("sig", 22050)), bowing * 1e-4);
}

// A sample whose frame k holds (k + 1) / 100, at the engine's rate.
zelv::SAtom ramp_sample(size_t frames, float rate = 44100.0f) {
    std::vector<float> data = {rate};
    for (size_t k = 0; k < frames; ++k) data.push_back(static_cast<float>(k + 1) / 100.0f);
    return zelv::SAtom::audio("ramp.wav", std::make_shared<const std::vector<float>>(data));
}

NodeRig sampler(zelv::SAtom sample) {
    NodeRig rig{NodeId(NodeType::Sampl)};
    rig.set_atom("sample", std::move(sample)).set_setting("dclick", 0);
    rig.set("freq", 0.0f).set("det", 0.0f);
    return rig;
}

TEST(SamplNode, IsSilentWithoutLoadedFrames) {
    const zelv::SAtom none[] = {
        zelv::SAtom::audio_unloaded("missing.wav"),
        zelv::SAtom::setting(3),
        zelv::SAtom::audio("one.wav", std::make_shared<const std::vector<float>>(
                                          std::vector<float>{44100.0f, 0.5f})),
    };
    for (const auto& a : none) {
        NodeRig rig = sampler(a);
        rig.input("trig")[0] = 1.0f;
        const auto s = rig.render("sig", 256);
        EXPECT_TRUE(std::ranges::all_of(s, [](float v) { return v == 0.0f; }));
        EXPECT_EQ(rig.led(), 0.0f);
    }
}

TEST(SamplNode, LoopModePlaysTheWindowOverAndOver) {
    NodeRig rig = sampler(ramp_sample(10));
    const auto s = rig.render("sig", 25);
    for (size_t i = 0; i < s.size(); ++i) {
        ASSERT_FLOAT_EQ(s[i], static_cast<float>(i % 10 + 1) / 100.0f) << i;
    }
}

TEST(SamplNode, OneShotWaitsForATriggerAndStopsWhereThePositionWraps) {
    NodeRig rig = sampler(ramp_sample(10));
    rig.set_setting("pmode", 1);
    auto before = rig.render("sig", 40);
    EXPECT_TRUE(std::ranges::all_of(before, [](float v) { return v == 0.0f; }));
    rig.input("trig")[3] = 1.0f;
    rig.run(20);
    const auto s = rig.out("sig");
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(s[i], 0.0f);
    for (size_t i = 3; i < 13; ++i) EXPECT_FLOAT_EQ(s[i], static_cast<float>(i - 2) / 100.0f);
    // The frame in which the position wraps is still played.
    EXPECT_FLOAT_EQ(s[13], 0.01f);
    for (size_t i = 14; i < 20; ++i) EXPECT_EQ(s[i], 0.0f) << i;
}

TEST(SamplNode, OffsetAndLengthChooseTheWindow) {
    NodeRig rig = sampler(ramp_sample(10));
    rig.set("offs", 0.5f).set("len", 1.0f);
    const auto s = rig.render("sig", 12);
    // The window is limited to what follows the start: frames 5 .. 9.
    for (size_t i = 0; i < s.size(); ++i) {
        ASSERT_FLOAT_EQ(s[i], static_cast<float>(i % 5 + 6) / 100.0f) << i;
    }
    NodeRig half = sampler(ramp_sample(10));
    half.set("offs", 0.0f).set("len", 0.3f);
    const auto h = half.render("sig", 6);
    EXPECT_FLOAT_EQ(h[3], 0.01f);
}

TEST(SamplNode, ReverseWalksTheWindowBackwards) {
    NodeRig rig = sampler(ramp_sample(10));
    rig.set_setting("dir", 1);
    const auto s = rig.render("sig", 11);
    // Position j reads the frame after the mirrored one, 1.0 into its interval.
    const float want[] = {0.01f, 0.10f, 0.09f, 0.08f, 0.07f, 0.06f,
                          0.05f, 0.04f, 0.03f, 0.02f, 0.01f};
    for (size_t i = 0; i < 11; ++i) EXPECT_NEAR(s[i], want[i], 1e-6f) << i;
}

TEST(SamplNode, PlaysAtTheSampleRateOfTheFileAndThePitch) {
    // A file at half the engine's rate played an octave up moves one file frame per frame.
    NodeRig rig = sampler(ramp_sample(100, 22050.0f));
    rig.set("freq", 0.1f);
    const auto s = rig.render("sig", 8);
    for (size_t i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(s[i], static_cast<float>(i + 1) / 100.0f);
    NodeRig slow = sampler(ramp_sample(100, 22050.0f));
    const auto h = slow.render("sig", 5);
    // Half speed: every second frame falls halfway between two file frames.
    EXPECT_FLOAT_EQ(h[2], 0.02f);
    EXPECT_NEAR(h[3], 0.025f, 1e-6f);
}

TEST(SamplNode, DeclickRampsTheWindowEdges) {
    NodeRig rig{NodeId(NodeType::Sampl)};
    std::vector<float> data(1 + 4410, 0.5f);
    data[0] = 44100.0f;
    rig.set_atom("sample",
                 zelv::SAtom::audio("flat.wav", std::make_shared<const std::vector<float>>(data)));
    rig.set("freq", 0.0f).set("det", 0.0f).set_setting("dclick", 1);
    // dcms 0.2 gives 50 * 0.04 = 2 ms: 89 frames of ramp at both ends.
    rig.set("dcms", 0.2f);
    const auto s = rig.render("sig", 4410);
    EXPECT_EQ(s[0], 0.0f);
    EXPECT_NEAR(s[44], 0.5f * 44.0f / 88.2f, 1e-4f);
    EXPECT_EQ(s[2000], 0.5f);
    EXPECT_NEAR(s[4410 - 44], 0.5f * 44.0f / 88.2f, 1e-4f);
}

TEST(NoiseNode, ScalesAndOffsetsEitherPolarity) {
    NodeRig uni{NodeId(NodeType::Noise)};
    uni.set_setting("mode", 1).set("atv", 1.0f).set("offs", 0.0f);
    const auto u = uni.render("sig", 20000);
    EXPECT_TRUE(std::ranges::all_of(u, [](float v) { return v > 0.0f && v < 1.0f; }));
    NodeRig bi{NodeId(NodeType::Noise)};
    bi.set_setting("mode", 0).set("atv", 0.5f).set("offs", 0.25f);
    const auto b = bi.render("sig", 20000);
    const auto [lo, hi] = std::minmax_element(b.begin(), b.end());
    EXPECT_LT(*lo, -0.24f);
    EXPECT_GT(*hi, 0.74f);
    EXPECT_GE(*lo, -0.25f);
    EXPECT_LE(*hi, 0.75f);
    const double mean = std::accumulate(b.begin(), b.end(), 0.0) / static_cast<double>(b.size());
    EXPECT_NEAR(mean, 0.25, 0.01);
}

TEST(RiduRENode, AFormantBelowTheFundamentalUsesTheUpperHarmonicOnly) {
    NodeRig rig{NodeId(NodeType::RiduRE)};
    // ratio 0.5: n = 0, c = 0.5; peak 1 takes the window out.
    rig.set("freq", 0.0f).set("det", 0.0f).set("form", pitch_norm(220.0f)).set("peak", 1.0f);
    const auto s = rig.render("sig", 200);
    float p = 0.0f;
    for (size_t i = 0; i < s.size(); ++i) {
        ASSERT_NEAR(s[i], 0.5f * std::cos(6.2831855f * p), 2e-5f) << i;
        p += 440.0f * (1.0f / 44100.0f);
        p -= std::trunc(p);
    }
}

TEST(RiduRENode, FormantsAboveBlendNeighbouringHarmonics) {
    NodeRig rig{NodeId(NodeType::RiduRE)};
    rig.set("freq", pitch_norm(100.0f)).set("det", 0.0f).set("form", pitch_norm(250.0f));
    rig.set("peak", 1.0f);
    // Harmonics 2 and 3 of 100 Hz in equal parts.
    const auto s = rig.render("sig", 441);
    EXPECT_NEAR(s[0], 1.0f, 1e-6f);
    const float p = 100.0f * (1.0f / 44100.0f) * 100.0f;
    EXPECT_NEAR(s[100],
                0.5f * std::cos(6.2831855f * p * 3.0f) + 0.5f * std::cos(6.2831855f * p * 2.0f),
                1e-3f);
}

}  // namespace
