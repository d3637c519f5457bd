// Mixing, mapping and quantising nodes: their formulas on given inputs, the switch's selection
// rules and the quantisers' keys, change pulses and LED values.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "zelvdsp/testing/node_rig.h"

namespace {

using zelv::NodeId;
using zelv::NodeRig;
using zelv::NodeType;

// The signal of one frame with the inputs set as given.
float one_frame(NodeRig& rig) {
    rig.run(1);
    return rig.out("sig")[0];
}

TEST(AmpNode, AttenuatesBySquareLawAndCanRefuseNegativeAttenuation) {
    struct Case {
        int64_t neg_att;
        float att, gain, inp, want;
    };
    const Case cases[] = {
        {1, -0.5f, 0.5f, 0.8f, 0.0f},         // clipped to 0
        {0, -0.5f, 0.5f, 0.8f, 0.5f * 0.2f},  // att² = 0.25, gain 2·0.25
        {0, 0.5f, 0.5f, 0.8f, 0.5f * 0.2f},  {1, 1.0f, 1.0f, -0.3f, -0.6f},  // full: gain 2
        {7, -1.0f, 1.0f, 0.5f, 0.0f},  // any setting of at least 1 clips
    };
    for (const Case& c : cases) {
        NodeRig rig{NodeId(NodeType::Amp)};
        rig.set_setting("neg_att", c.neg_att).set("att", c.att).set("gain", c.gain);
        rig.set("inp", c.inp);
        EXPECT_FLOAT_EQ(one_frame(rig), c.want) << c.neg_att << " " << c.att;
    }
    NodeRig nan{NodeId(NodeType::Amp)};
    nan.set_setting("neg_att", 1).set("att", NAN).set("inp", 1.0f);
    EXPECT_EQ(one_frame(nan), 0.0f);
}

TEST(Mix3Node, MixesThreeChannelsWithSquareLawGains) {
    NodeRig rig{NodeId(NodeType::Mix3)};
    rig.set("ch1", 0.2f).set("ch2", -0.4f).set("ch3", 0.6f);
    for (auto g : {"gain1", "gain2", "gain3", "ogain"}) rig.set(g, 0.5f);
    EXPECT_FLOAT_EQ(one_frame(rig), (0.2f - 0.4f + 0.6f) * 0.25f);
    rig.set("gain2", 0.0f).set("ogain", 1.0f);
    EXPECT_FLOAT_EQ(one_frame(rig), (0.2f + 0.6f) * 0.5f * 2.0f);
}

NodeRig mux_with_inputs(int64_t in_cnt) {
    NodeRig rig{NodeId(NodeType::Mux9)};
    rig.set_setting("in_cnt", in_cnt);
    for (int k = 1; k <= 9; ++k) rig.set("in_" + std::to_string(k), 0.1f * static_cast<float>(k));
    return rig;
}

TEST(Mux9Node, AConnectedSelectorPicksTheInput) {
    struct Case {
        int64_t in_cnt;
        float slct;
        int want;  // input number
    };
    const Case cases[] = {
        {2, 0.99f, 3}, {2, 1.0f, 1},  {2, 0.0f, 1},   {8, 0.5f, 5}, {8, -3.0f, 1},
        {0, 0.7f, 1},  {3, 0.74f, 3}, {8, 300.0f, 4},  // floor(2700) is limited to 255; 255 modulo
                                                       // 9 is 3
    };
    for (const Case& c : cases) {
        NodeRig rig = mux_with_inputs(c.in_cnt);
        rig.set("slct", c.slct).connect("slct");
        EXPECT_FLOAT_EQ(one_frame(rig), 0.1f * static_cast<float>(c.want))
            << c.in_cnt << " " << c.slct;
    }
}

TEST(Mux9Node, TriggersStepTheSelectionWhenNoSelectorIsConnected) {
    NodeRig rig = mux_with_inputs(8);
    rig.set("slct", 0.9f);  // not connected: ignored
    EXPECT_FLOAT_EQ(one_frame(rig), 0.1f);
    // Down from in_1 wraps to in_9.
    rig.input("t_down")[0] = 1.0f;
    EXPECT_FLOAT_EQ(one_frame(rig), 0.9f);
    rig.input("t_down")[0] = 0.0f;
    for (int k = 0; k < 7; ++k) {
        rig.input("t_up")[0] = 1.0f;
        rig.run(1);
        rig.input("t_up")[0] = 0.0f;
        rig.run(1);
    }
    EXPECT_FLOAT_EQ(rig.out("sig")[0], 0.7f);
    // Fewer inputs fold the selection into range: 6 modulo 3 is in_1.
    rig.set_setting("in_cnt", 2);
    EXPECT_FLOAT_EQ(one_frame(rig), 0.1f);
    // Reset, up and down in one frame all apply, in that order.
    rig.input("t_rst")[0] = 1.0f;
    rig.input("t_up")[0] = 1.0f;
    rig.input("t_down")[0] = 1.0f;
    EXPECT_FLOAT_EQ(one_frame(rig), 0.1f);
}

TEST(SMapNode, MapsByModeAndClip) {
    struct Case {
        int64_t mode, clip;
        float inp, min, max, want;
    };
    const Case cases[] = {
        {0, 0, 0.5f, -1.0f, 1.0f, 0.0f},  {0, 0, 1.5f, 0.0f, 1.0f, 1.5f},
        {0, 1, 1.5f, 0.0f, 1.0f, 1.0f},   {1, 0, 0.0f, 0.0f, 2.0f, 1.0f},
        {1, 1, 2.0f, -1.0f, 1.0f, 1.0f},  {1, 0, 2.0f, -1.0f, 1.0f, 2.0f},
        {2, 0, 0.25f, 0.0f, 1.0f, 0.75f}, {2, 1, -0.5f, 0.0f, 1.0f, 1.0f},
        {3, 0, 1.0f, 0.0f, 1.0f, 0.0f},   {3, 1, -3.0f, 0.0f, 1.0f, 1.0f},
        {0, 0, 0.5f, 1.0f, -1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        NodeRig rig{NodeId(NodeType::SMap)};
        rig.set_setting("mode", c.mode).set_setting("clip", c.clip);
        rig.set("inp", c.inp).set("min", c.min).set("max", c.max);
        EXPECT_FLOAT_EQ(one_frame(rig), c.want) << c.mode << " " << c.clip << " " << c.inp;
    }
}

TEST(MapNode, MapsTheInputRangeOntoTheOutputRange) {
    struct Case {
        float inp, atv, offs, imin, imax, min, max;
        int64_t clip;
        float want, led;
    };
    const Case cases[] = {
        {0.25f, 1.0f, 0.0f, 0.0f, 1.0f, -1.0f, 1.0f, 0, -0.5f, 0.25f},
        {-0.5f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0, 0.5f, 0.5f},  // absolute ratio
        {0.3f, 1.0f, 0.0f, 0.2f, 0.2f, -1.0f, 0.7f, 0, 0.7f, 1.0f},  // empty input range
        {0.5f, 2.0f, 0.5f, 0.0f, 1.0f, 0.0f, 1.0f, 0, 1.5f, 1.5f},
        {0.5f, 2.0f, 0.5f, 0.0f, 1.0f, 0.0f, 1.0f, 1, 1.0f, 1.5f},
        {0.5f, 2.0f, 0.5f, 0.0f, 1.0f, 1.0f, 0.0f, 1, 0.0f, 1.5f},  // reversed limits
    };
    for (const Case& c : cases) {
        NodeRig rig{NodeId(NodeType::Map)};
        rig.set("inp", c.inp).set("atv", c.atv).set("offs", c.offs).set("imin", c.imin);
        rig.set("imax", c.imax).set("min", c.min).set("max", c.max).set_setting("clip", c.clip);
        EXPECT_FLOAT_EQ(one_frame(rig), c.want) << c.inp << " " << c.clip;
        EXPECT_FLOAT_EQ(rig.led(), c.led);
    }
}

TEST(QuantNode, SnapsToTheEnabledKeysAndShowsTheKey) {
    NodeRig rig{NodeId(NodeType::Quant)};
    // C major: C D E F G A B.
    rig.set_setting("keys", 0b101010110101).set("oct", 0.0f);
    // A quarter tone above C (3 semitones above A) lands on C: 3/120.
    rig.set("freq", 3.4f / 120.0f);
    EXPECT_FLOAT_EQ(one_frame(rig), 3.0f / 120.0f);
    EXPECT_FLOAT_EQ(rig.phase(), 0.0f / 120.0f * 10.0f + 0.0001f);
    EXPECT_FLOAT_EQ(rig.led(), -1.0f);
    // A# is not in the scale and as far from A as from B: the lower key wins. The octave input
    // adds on top.
    rig.set("freq", 1.2f / 120.0f).set("oct", 0.1f);
    EXPECT_FLOAT_EQ(one_frame(rig), 0.1f);
    EXPECT_FLOAT_EQ(rig.phase(), 9.0f / 120.0f * 10.0f + 0.0001f);
    EXPECT_FLOAT_EQ(rig.led(), (9.0f / 12.0f - 0.5f) * 2.0f);
    rig.set("freq", 1.6f / 120.0f).set("oct", 0.0f);
    EXPECT_FLOAT_EQ(one_frame(rig), 2.0f / 120.0f);
    EXPECT_FLOAT_EQ(rig.phase(), 11.0f / 120.0f * 10.0f + 0.0001f);
}

TEST(QuantNode, PulsesOnEveryChangeStartingWithTheFirstValue) {
    for (NodeType t : {NodeType::Quant, NodeType::CQnt}) {
        NodeRig rig{NodeId(t)};
        const auto pulse = rig.render("t", 300);
        for (size_t i = 0; i < 300; ++i) ASSERT_EQ(pulse[i], i < 89 ? 1.0f : 0.0f) << i;
        rig.set(t == NodeType::Quant ? "freq" : "inp", 0.5f);
        const auto again = rig.render("t", 100);
        EXPECT_EQ(again[0], 1.0f);
        EXPECT_EQ(again[88], 1.0f);
        EXPECT_EQ(again[89], 0.0f);
    }
    NodeRig fast(NodeId(NodeType::Quant), 48000.0f);
    const auto p = fast.render("t", 100);
    EXPECT_EQ(p[95], 1.0f);
    EXPECT_EQ(p[96], 0.0f);
}

TEST(CQntNode, SpreadsTheControlRangeOverTheKeysAndOctaves) {
    NodeRig rig{NodeId(NodeType::CQnt)};
    // Only A, one octave below and one above: -0.1, 0.0, 0.1.
    rig.set_setting("keys", 1 << 9).set_setting("omin", 1).set_setting("omax", 1);
    struct Case {
        float inp, want;
    };
    for (Case c : {Case{0.0f, -0.1f}, Case{0.4f, 0.0f}, Case{0.7f, 0.1f}, Case{1.0f, 0.1f},
                   Case{-2.0f, -0.1f}}) {
        rig.set("inp", c.inp);
        rig.run(1);
        EXPECT_FLOAT_EQ(rig.out("sig")[0], c.want) << c.inp;
    }
    // The key shown is A: 9 / 120.
    EXPECT_FLOAT_EQ(rig.phase(), 9.0f / 12.0f + 0.0001f);
    EXPECT_FLOAT_EQ(rig.led(), (9.0f / 12.0f - 0.5f) * 2.0f);
    rig.set("oct", -0.2f).set("inp", 0.5f);
    EXPECT_FLOAT_EQ(one_frame(rig), -0.2f);
}

TEST(CQntNode, ShowsTheKeyOfTheSelectedEntry) {
    NodeRig rig{NodeId(NodeType::CQnt)};
    // C and E over two octaves: C, E, C', E'.
    rig.set_setting("keys", 0b10001).set_setting("omin", 0).set_setting("omax", 1);
    rig.set("inp", 0.8f);
    EXPECT_FLOAT_EQ(one_frame(rig), -0.075f + 4.0f / 120.0f + 0.1f);
    EXPECT_FLOAT_EQ(rig.phase(), (4.0f / 120.0f) * 10.0f + 0.0001f);
}

}  // namespace
