// Modulation sources: envelope timings and shapes, LFO periods and slopes, the random walk's
// limits and slew, and the tracker sequencer's clock modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "zelvdsp/dsp/node_curves.h"
#include "zelvdsp/dsp/tracker.h"
#include "zelvdsp/testing/node_rig.h"

namespace {

using zelv::NodeId;
using zelv::NodeRig;
using zelv::NodeType;

// The normalised value of a square-law time input for `ms` of its `max_ms`.
float sq_time(float ms, float max_ms) { return std::sqrt(ms / max_ms); }

NodeRig envelope(float atk_ms, float dcy_ms) {
    NodeRig rig{NodeId(NodeType::Ad)};
    rig.set("inp", 1.0f).set("atk", sq_time(atk_ms, 1000.0f)).set("dcy", sq_time(dcy_ms, 1000.0f));
    rig.set("ashp", 0.5f).set("dshp", 0.5f);
    return rig;
}

TEST(AdNode, ZeroTimesGiveOneFramePeakAndAnEndPulse) {
    NodeRig rig = envelope(0.0f, 0.0f);
    rig.input("trig")[5] = 1.0f;
    rig.run(128);
    const auto sig = rig.out("sig");
    const auto eoet = rig.out("eoet");
    for (size_t i = 0; i < 128; ++i) EXPECT_EQ(sig[i], i == 5 ? 1.0f : 0.0f) << i;
    for (size_t i = 0; i < 128; ++i) EXPECT_EQ(eoet[i], i >= 6 && i < 6 + 89 ? 1.0f : 0.0f) << i;
    EXPECT_EQ(rig.led(), 0.0f);
}

TEST(AdNode, AttackAndDecayTakeTheirTimes) {
    // 10 ms attack and 20 ms decay at 44.1 kHz: 441 and 882 frames.
    NodeRig rig = envelope(10.0f, 20.0f);
    rig.input("trig")[0] = 1.0f;
    rig.run(1);
    rig.input("trig")[0] = 0.0f;
    std::vector<float> env = {rig.out("sig")[0]};
    const auto rest = rig.render("sig", 2000);
    env.insert(env.end(), rest.begin(), rest.end());
    const auto peak = std::max_element(env.begin(), env.end()) - env.begin();
    EXPECT_NEAR(static_cast<double>(peak), 440.0, 1.0);
    EXPECT_EQ(env[peak], 1.0f);
    EXPECT_NEAR(env[220], 0.5f, 0.005f);
    const auto end = std::find(env.begin() + peak, env.end(), 0.0f) - env.begin();
    EXPECT_NEAR(static_cast<double>(end - peak), 882.0, 2.0);
    EXPECT_NEAR(env[peak + 441], 0.5f, 0.005f);
}

TEST(AdNode, TheMultiplierStretchesTheAttack) {
    NodeRig rig = envelope(1000.0f, 10.0f);
    rig.set_setting("mult", 2);
    rig.input("trig")[0] = 1.0f;
    rig.run(1);
    rig.input("trig")[0] = 0.0f;
    // A 100 s attack is a hundredth of the way up after one second.
    rig.render("sig", 44099);
    EXPECT_NEAR(rig.led(), 0.01f, 1e-5f);
}

TEST(AdNode, ARetriggerClimbsFromTheCurrentLevel) {
    NodeRig rig = envelope(10.0f, 100.0f);
    rig.input("trig")[0] = 1.0f;
    rig.run(1);
    rig.input("trig")[0] = 0.0f;
    rig.render("sig", 441 + 2205);  // half way down the decay
    const float level = rig.led();
    EXPECT_NEAR(level, 0.5f, 0.01f);
    rig.input("trig")[0] = 1.0f;
    rig.run(1);
    EXPECT_NEAR(rig.led(), level + 1.0f / 441.0f, 1e-4f);
}

TEST(AdNode, ShapesBendTheLevel) {
    struct Case {
        float x, s, want;
    };
    const Case cases[] =
        {
            {0.5f, 0.5f, 0.5f},     {0.5f, 0.0f, 0.0625f}, {0.5f, 0.25f, 0.25f},
            {0.25f, 0.75f, 0.5f},   {0.0625f, 1.0f, 0.5f}, {1.0f, 0.3f, 1.0f},
            {0.5f, 0.375f, 0.375f},  // halfway between x² and x
        };
    for (const Case& c : cases) {
        EXPECT_NEAR(zelv::ad_shape(c.x, c.s), c.want, 1e-6f) << c.x << " " << c.s;
    }
    NodeRig rig = envelope(10.0f, 10.0f);
    rig.set("ashp", 0.0f).set("inp", 0.5f);
    rig.input("trig")[0] = 1.0f;
    const auto sig = rig.render("sig", 221);
    // Level 221/441 in fourth power, times the input.
    EXPECT_NEAR(sig[220], 0.5f * std::pow(221.0f / 441.0f, 4.0f), 1e-4f);
}

TEST(TsLFONode, RunsATriangleOverItsPeriodAndBendsItIntoASaw) {
    NodeRig rig{NodeId(NodeType::TsLFO)};
    // time u: 0.1 (1 - u⁶) + 300000 u⁶ ms; 10 ms is u = (9.9 / 299999.9)^(1/6).
    const float u = std::pow(9.9f / 299999.9f, 1.0f / 6.0f);
    rig.set("time", u).set("rev", 0.5f);
    const auto tri = rig.render("sig", 441 * 2);
    EXPECT_NEAR(tri[0], 0.0f, 1e-6f);
    EXPECT_NEAR(tri[110], 0.5f, 0.01f);
    EXPECT_NEAR(tri[220], 1.0f, 0.01f);
    EXPECT_NEAR(tri[331], 0.5f, 0.01f);
    EXPECT_NEAR(tri[441], 0.0f, 0.01f);
    // rev 0 acts as 0.0001: the fall takes the whole period.
    NodeRig saw{NodeId(NodeType::TsLFO)};
    saw.set("time", u).set("rev", 0.0f);
    const auto s = saw.render("sig", 441);
    EXPECT_NEAR(s[1], 1.0f - 1.0f / 441.0f, 0.001f);
    EXPECT_NEAR(s[220], 0.5f, 0.01f);
    EXPECT_TRUE(std::is_sorted(s.rbegin(), s.rend() - 1));
}

TEST(TsLFONode, TimeEndsAreATenthOfAMillisecondAndFiveMinutes) {
    NodeRig fast{NodeId(NodeType::TsLFO)};
    fast.set("time", 0.0f).run(1);
    // 10 kHz: each frame moves the phase by 10000 / 44100.
    fast.run(1);
    EXPECT_NEAR(fast.out("sig")[0], (10000.0f / 44100.0f) * 2.0f, 1e-4f);
    NodeRig slow{NodeId(NodeType::TsLFO)};
    slow.set("time", 1.0f).set("rev", 0.5f);
    slow.render("sig", 44101);
    EXPECT_NEAR(slow.led(), 2.0f / 300.0f, 1e-5f);
}

TEST(TsLFONode, ATriggerRestartsThePeriod) {
    NodeRig rig{NodeId(NodeType::TsLFO)};
    rig.set("time", 0.3f).set("rev", 0.25f);
    rig.render("sig", 1000);
    rig.input("trig")[3] = 1.0f;
    rig.run(10);
    EXPECT_EQ(rig.out("sig")[3], 0.0f);
}

NodeRig walker() {
    NodeRig rig{NodeId(NodeType::RndWk)};
    rig.set("slew", 0.0f).set("min", 0.0f).set("max", 1.0f);
    return rig;
}

float step_once(NodeRig& rig) {
    rig.input("trig")[0] = 1.0f;
    rig.run(1);
    rig.input("trig")[0] = 0.0f;
    rig.run(1);
    return rig.out("sig")[0];
}

TEST(RndWkNode, ReflectsAtTheLimitsAndHoldsWithoutSteps) {
    NodeRig rig = walker();
    rig.node().get_if<zelv::node::RndWk>()->current = 0.4;
    rig.set("step", 0.0f).set("offs", 1.0f).set("max", 0.5f);
    // 1.4 is limited to 0.5 + 0.99 * 0.5 and reflected at 0.5.
    EXPECT_NEAR(step_once(rig), 0.005f, 1e-6f);
    rig.set("offs", 0.0f);
    EXPECT_NEAR(step_once(rig), 0.005f, 1e-6f);
    EXPECT_NEAR(step_once(rig), 0.005f, 1e-6f);
}

TEST(RndWkNode, StaysBetweenLimitsGivenInEitherOrder) {
    NodeRig rig = walker();
    rig.set("step", 1.0f).set("offs", 0.0f).set("min", 0.8f).set("max", 0.2f);
    for (int k = 0; k < 500; ++k) {
        const float v = step_once(rig);
        ASSERT_GE(v, 0.2f - 1e-6f) << k;
        ASSERT_LE(v, 0.8f + 1e-6f) << k;
    }
}

TEST(RndWkNode, SlewsTowardsTheTargetAtTheGivenRate) {
    NodeRig rig = walker();
    rig.node().get_if<zelv::node::RndWk>()->current = 0.0;
    // slew 1.0: 5000 ms from 0 to 1; the target 1.0 is reached in 220500 frames.
    rig.set("step", 0.0f).set("offs", 1.0f).set("max", 1.0f).set("min", 1.0f);
    rig.set("slew", 1.0f);
    rig.input("trig")[0] = 1.0f;
    rig.run(1);
    rig.input("trig")[0] = 0.0f;
    rig.render("sig", 44099);
    EXPECT_NEAR(rig.led(), 0.2f, 1e-4f);
}

struct Sequencer {
    Sequencer() : rig(NodeId(NodeType::TSeq)) {
        rig.node().get_if<zelv::node::TSeq>()->set_backend(tracker.get_backend());
    }
    // Step column 0 with row r holding r * 256, then everything sent over.
    void fill_rows(size_t rows) {
        {
            std::lock_guard lock(tracker.data()->mutex);
            auto& p = tracker.data()->data;
            p.set_rows(rows);
            p.set_col_step_type(0);
            for (size_t r = 0; r < rows; ++r)
                p.set_cell_value(r, 0, static_cast<uint16_t>(r * 256));
        }
        while (tracker.send_one_update()) rig.run(1);
    }
    zelv::Tracker tracker;
    NodeRig rig;
};

float row_value(size_t r) { return static_cast<float>(r * 256) / 4095.0f; }

TEST(TSeqNode, RowClockAdvancesOneRowPerPulse) {
    Sequencer seq;
    seq.fill_rows(16);
    NodeRig& rig = seq.rig;
    rig.set_setting("cmode", 0);
    std::vector<float> trk;
    // Pulses every 4410 frames; the clock knows its speed from the second one on, where a
    // restart puts the sequence at row 0.
    for (size_t frame = 0; frame < 4410 * 40; frame += 128) {
        for (size_t i = 0; i < 128; ++i) {
            rig.input("clock")[i] = (frame + i) % 4410 == 0;
            rig.input("trig")[i] = frame + i == 4410;
        }
        rig.run(128);
        trk.insert(trk.end(), rig.out("trk1").begin(), rig.out("trk1").end());
    }
    for (size_t pulse = 1; pulse < 39; ++pulse) {
        const size_t mid = pulse * 4410 + 2205;
        EXPECT_EQ(trk[mid], row_value((pulse - 1) % 16)) << pulse;
    }
    // A restart returns to row 0.
    rig.input("trig")[0] = 1.0f;
    rig.run(1);
    EXPECT_EQ(rig.out("trk1")[0], row_value(0));
}

TEST(TSeqNode, PhaseModePlaysTheClockAsPosition) {
    Sequencer seq;
    seq.fill_rows(4);
    NodeRig& rig = seq.rig;
    rig.set_setting("cmode", 2);
    struct Case {
        float clock;
        size_t row;  // floor(position * (4 - 0.00001))
    };
    for (Case c : {Case{1.25f, 0}, Case{-0.75f, 2}, Case{1.3f, 1}, Case{0.5f, 1}, Case{0.0f, 0},
                   Case{-1.0f, 0}}) {
        rig.set("clock", c.clock);
        rig.run(2);
        EXPECT_EQ(rig.out("trk1")[1], row_value(c.row)) << c.clock;
        EXPECT_FLOAT_EQ(rig.phase(), std::fabs(c.clock) - std::trunc(std::fabs(c.clock)));
        EXPECT_EQ(rig.led(), row_value(c.row));
        EXPECT_EQ(rig.out("gat1")[1], 1.0f);
    }
}

TEST(TSeqNode, PatternClockPlaysTheWholePatternPerPulse) {
    Sequencer seq;
    seq.fill_rows(4);
    NodeRig& rig = seq.rig;
    rig.set_setting("cmode", 1);
    std::vector<float> trk;
    for (size_t frame = 0; frame < 800 * 4; frame += 100) {
        for (size_t i = 0; i < 100; ++i) {
            rig.input("clock")[i] = (frame + i) % 800 == 0;
            rig.input("trig")[i] = frame + i == 800;
        }
        rig.run(100);
        trk.insert(trk.end(), rig.out("trk1").begin(), rig.out("trk1").end());
    }
    for (size_t r = 0; r < 4; ++r) EXPECT_EQ(trk[1600 + r * 200 + 100], row_value(r)) << r;
}

// trk1 of a sequencer whose clock pulses every `period` frames from frame `first`.
std::vector<float> clocked_rows(int64_t cmode, size_t rows, size_t first, size_t period,
                                size_t frames) {
    Sequencer seq;
    seq.fill_rows(rows);
    NodeRig& rig = seq.rig;
    rig.set_setting("cmode", cmode);
    std::vector<float> trk;
    for (size_t frame = 0; frame < frames; frame += 64) {
        for (size_t i = 0; i < 64; ++i) {
            const size_t f = frame + i;
            rig.input("clock")[i] = f >= first && (f - first) % period == 0;
        }
        rig.run(64);
        trk.insert(trk.end(), rig.out("trk1").begin(), rig.out("trk1").end());
    }
    return trk;
}

// The first pulse long after the node's creation must not set the speed: the first bar holds
// row 0, and from the second pulse on the sequence is the one of a clock that started with the
// node. The first pulses come a whole pattern's worth of rows before an exact period, where a
// speed guessed from the creation would end the first bar on row 0 too.
TEST(TSeqNode, TheFirstBarHoldsUntilTwoPulsesGiveTheSpeed) {
    struct Case {
        int64_t cmode;
        size_t rows;
        size_t first;  // frames from the creation to the first pulse
        size_t period;
    };
    for (Case c : {Case{1, 4, 128, 512}, Case{0, 8, 32, 256}, Case{0, 4, 1000, 256}}) {
        const size_t frames = c.first + 6 * c.period * (c.cmode == 0 ? c.rows : 1);
        const std::vector<float> late = clocked_rows(c.cmode, c.rows, c.first, c.period, frames);
        const std::vector<float> prompt = clocked_rows(c.cmode, c.rows, 0, c.period, frames);
        const size_t second = c.first + c.period;
        for (size_t f = 0; f < second; ++f) {
            ASSERT_EQ(late[f], row_value(0)) << c.cmode << " frame " << f;
        }
        for (size_t f = second; f < frames; ++f) {
            ASSERT_EQ(late[f], prompt[f - c.first]) << c.cmode << " frame " << f;
        }
    }
}

// An output that is read gives every frame, one that is not only its last frame (for the LED and
// the editor's arrows), whatever the column type; pattern mode at a clock that wraps in a block.
TEST(TSeqNode, OnlyTheColumnsOfReadOutputsAreRenderedWhole) {
    auto sequencer = [](uint64_t read) {
        auto seq = std::make_unique<Sequencer>();
        {
            std::lock_guard lock(seq->tracker.data()->mutex);
            auto& p = seq->tracker.data()->data;
            p.set_rows(8);
            p.set_col_note_type(1);
            p.set_col_step_type(2);
            p.set_col_gate_type(3);
            for (size_t r = 0; r < 8; ++r) {
                for (size_t c = 0; c < zelv::kPatternCols; ++c) {
                    // Gate cells: full probability, one pulse, half length; the rest values.
                    p.set_cell_value(r, c,
                                     c == 3 ? (r % 2 == 0 ? 0x0F07 : 0x1F07)
                                            : static_cast<uint16_t>((r * 977 + c * 311) % 4096));
                }
            }
        }
        while (seq->tracker.send_one_update()) seq->rig.run(1);
        seq->rig.set_setting("cmode", 1);
        seq->rig.ports().out_read = read;
        return seq;
    };
    const auto& outs = zelv::node_type_def(NodeType::TSeq).outputs;
    for (uint64_t read :
         {uint64_t{0}, uint64_t{1} << 2, uint64_t{1} << 9, uint64_t{0b100001000001}}) {
        auto all = sequencer(~uint64_t{0});
        auto some = sequencer(read);
        for (size_t block = 0; block < 40; ++block) {
            for (size_t i = 0; i < 100; ++i) {
                const float pulse = (block * 100 + i) % 1000 == 0 ? 1.0f : 0.0f;
                all->rig.input("clock")[i] = pulse;
                some->rig.input("clock")[i] = pulse;
            }
            all->rig.run(100);
            some->rig.run(100);
            for (size_t k = 0; k < outs.size(); ++k) {
                const bool whole = ((read >> k) | (read >> (k < 6 ? k + 6 : k - 6))) & 1;
                const auto a = all->rig.out(outs[k]);
                const auto b = some->rig.out(outs[k]);
                const size_t from = whole ? 0 : a.size() - 1;
                for (size_t i = from; i < a.size(); ++i) {
                    ASSERT_EQ(std::bit_cast<uint32_t>(a[i]), std::bit_cast<uint32_t>(b[i]))
                        << read << " " << outs[k] << " block " << block << " frame " << i;
                }
            }
            EXPECT_EQ(all->rig.led(), some->rig.led());
            EXPECT_EQ(all->rig.phase(), some->rig.phase());
        }
    }
}

TEST(TSeqNode, AnEmptyPatternAndAMissingBackendGiveSilence) {
    Sequencer seq;
    seq.fill_rows(0);
    NodeRig& rig = seq.rig;
    rig.set_setting("cmode", 2).set("clock", 0.3f);
    for (auto out : zelv::node_type_def(NodeType::TSeq).outputs) {
        std::fill_n(rig.out_buffer(out).begin(), 128, 5.0f);
    }
    rig.run(64);
    for (auto out : zelv::node_type_def(NodeType::TSeq).outputs) {
        EXPECT_TRUE(std::ranges::all_of(rig.out(out), [](float v) { return v == 0.0f; })) << out;
    }
    NodeRig lone{NodeId(NodeType::TSeq)};
    lone.set_led(0.7f);
    std::fill_n(lone.out_buffer("gat3").begin(), 128, 5.0f);
    lone.run(64);
    EXPECT_TRUE(std::ranges::all_of(lone.out("gat3"), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(lone.led(), 0.7f);
}

}  // namespace
