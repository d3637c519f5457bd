// Patches synced through the matrix and rendered by the executor with the real node types.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <numbers>

#include "testkit/rt_probe.h"
#include "zelvdsp/matrix.h"
#include "zelvdsp/testing/fake_node_graph_atom_data.h"
#include "zelvdsp/testing/test_engine.h"

namespace {

using zelv::Cell;
using zelv::NodeId;
using zelv::NodeType;
using zelv::ParamId;
using zelv::SAtom;

constexpr auto kNone = std::nullopt;

const NodeId kSin(NodeType::Sin);
const NodeId kAmp(NodeType::Amp);
const NodeId kOut(NodeType::Out);
const NodeId kCode(NodeType::Code);

// The result is dereferenced without a check, so the name must be an input parameter of that node
// type.
ParamId param(NodeId id, std::string_view name) { return *id.inp_param(name); }

// Renders `blocks` blocks of 128 frames and keeps both channels.
struct Rendered {
    std::vector<float> l;
    std::vector<float> r;
};
// The engine keeps its state between calls: a second render continues where the first one stopped,
// and index 0 of its result is the first frame after the earlier blocks.
Rendered render(zelv::test::Engine& e, size_t blocks) {
    Rendered out;
    for (size_t b = 0; b < blocks; ++b) {
        e.run(128);
        out.l.insert(out.l.end(), e.out_l.begin(), e.out_l.end());
        out.r.insert(out.r.end(), e.out_r.begin(), e.out_r.end());
    }
    return out;
}

// The function's mutex is held for this one placement and released on return, before check_quietly
// compiles the blocks. A failed ASSERT_TRUE leaves only this helper, not the calling test.
void place_block(zelv::Matrix& m, size_t idx, int64_t x, int64_t y, std::string_view typ,
                 std::optional<std::string_view> input = std::nullopt) {
    auto fun = m.get_block_function(idx);
    std::lock_guard lock(fun->mutex);
    ASSERT_TRUE(fun->fun.instantiate_at(0, x, y, typ, input)) << typ;
}

// The block compiler prints its trees to standard output; capturing them keeps the test log
// readable, and the captured text is dropped.
std::expected<void, zelv::BlkJITCompileError> check_quietly(zelv::Matrix& m, size_t idx) {
    ::testing::internal::CaptureStdout();
    auto r = m.check_block_function(idx);
    (void)::testing::internal::GetCapturedStdout();
    return r;
}

TEST(EngineAudio, StarterPatchPlaysASineAtTheAmplifierGain) {
    zelv::test::Engine e;
    e.exec.set_sample_rate(44100.0f);
    zelv::place_starter_patch(e.matrix);
    ASSERT_TRUE(e.matrix.sync());
    // 40 blocks are 5120 frames, about 0.116 s or 51 periods of 440 Hz, so the loop meets many
    // crests and the peak check below is meaningful.
    const Rendered out = render(e, 40);
    float peak = 0.0f;
    for (size_t i = 0; i < out.l.size(); ++i) {
        const double t = double(i) / 44100.0;
        // The phase starts at zero with the very first frame, so the output can be compared sample
        // by sample with a plain sine at gain 0.06.
        const float expected = 0.06f * float(std::sin(2.0 * std::numbers::pi * 440.0 * t));
        ASSERT_NEAR(out.l[i], expected, 2e-4f) << i;
        peak = std::max(peak, std::abs(out.l[i]));
        // The starter patch feeds ch1 only, and the output node is in stereo mode.
        ASSERT_EQ(out.r[i], 0.0f) << i;
    }
    EXPECT_NEAR(peak, 0.06f, 1e-4f);

    // In mono mode both outputs carry it.
    e.matrix.set_param(param(kOut, "mono"), SAtom::setting(1));
    const Rendered mono = render(e, 4);
    for (size_t i = 0; i < mono.l.size(); ++i) ASSERT_EQ(mono.r[i], mono.l[i]) << i;
    // Equal channels alone would also hold for two silent ones.
    EXPECT_GT(*std::max_element(mono.r.begin(), mono.r.end()), 0.05f);
}

TEST(EngineAudio, GainChangeRampsOverTenMilliseconds) {
    zelv::test::Engine e;
    e.exec.set_sample_rate(44100.0f);
    // A constant into the amplifier: its input parameter at 0.5.
    e.matrix.place(1, 0, Cell::empty(kAmp).out(0, kNone, kNone));
    e.matrix.place(2, 0, Cell::empty(kOut).input(kNone, kNone, 0));
    e.matrix.set_param(param(kAmp, "inp"), SAtom::param(0.5f));
    const ParamId gain = param(kAmp, "gain");
    // Parameters are stored normalised, so norm turns the gain 1.0 into the value to set.
    e.matrix.set_param(gain, SAtom::param(gain.norm(1.0f)));
    ASSERT_TRUE(e.matrix.sync());
    render(e, 2);
    e.matrix.set_param(gain, SAtom::param(gain.norm(0.0f)));
    const Rendered out = render(e, 4);
    // 441 frames from 1.0 to 0.0 (square law on the normalised ramp).
    EXPECT_LT(out.l[0], 0.5f);
    // The input is 0.5, so the output is half the gain. At frame 200 a bit over half of the ramp
    // remains, about 0.54, whose square times 0.5 gives roughly 0.15; at frame 300 it is near
    // 0.05. Four blocks are 512 frames, enough to reach index 441, the first one after the ramp.
    EXPECT_GT(out.l[200], 0.0f);
    EXPECT_GT(out.l[200], out.l[300]);
    EXPECT_EQ(out.l[441], 0.0f);
}

TEST(EngineAudio, ModulationAmountScalesTheFeedingOutput) {
    zelv::test::Engine e;
    e.exec.set_sample_rate(44100.0f);
    zelv::place_starter_patch(e.matrix);
    const ParamId inp = param(kAmp, "inp");
    e.matrix.set_param(inp, SAtom::param(0.25f));
    ASSERT_TRUE(e.matrix.set_param_modamt(inp, 0.5f));
    render(e, 1);
    const auto* sin = e.matrix.config().program().node_instance(kSin);
    const auto* amp = e.matrix.config().program().node_instance(kAmp);
    const auto& prog = e.exec.prog();
    // cur_inp is indexed over the whole program: the amplifier's first input slot plus the
    // parameter's own index within the node.
    const auto modbuf = prog.cur_inp[amp->in.start + inp.inp()];
    for (size_t i = 0; i < 128; ++i) {
        // The input is the sine output times the amount plus the parameter's own value: an output
        // of 1.0 gives 0.75 and one of -1.0 gives -0.25. The comparison is exact, so the order of
        // the float operations matters.
        ASSERT_EQ(modbuf.read(i), prog.out[sin->out.start].read(i) * 0.5f + 0.25f) << i;
    }
}

TEST(EngineAudio, BlockFunctionZeroMakesACodeNodeSound) {
    zelv::test::Engine e;
    e.exec.set_sample_rate(44100.0f);
    // Code 0 at (0, 1) with sig on TR into the output at (1, 0).
    e.matrix.place(0, 1, Cell::empty(kCode).out(0, kNone, kNone));
    e.matrix.place(1, 0, Cell::empty(kOut).input(kNone, kNone, 0));
    ASSERT_TRUE(e.matrix.sync());
    // The Code node is connected but has no compiled function yet, so it gives silence.
    EXPECT_EQ(render(e, 1).l[127], 0.0f);

    place_block(e.matrix, 0, 0, 0, "value", "0.5");
    place_block(e.matrix, 0, 0, 1, "value", "0.25");
    // The set block stands next to the 0.25 and stores it in sig1; the 0.5 in row 0 becomes the
    // node's sig, which is what the output plays.
    place_block(e.matrix, 0, 1, 1, "set", "&sig1");
    ASSERT_TRUE(check_quietly(e.matrix, 0));
    const Rendered out = render(e, 2);
    // The new function is heard from the first frame of the next block, at full level.
    EXPECT_EQ(out.l[0], 0.5f);
    EXPECT_EQ(out.l[255], 0.5f);
    // LED is the last sig, phase the last sig1.
    EXPECT_EQ(e.matrix.led_value_for(kCode), 0.5f);
    EXPECT_EQ(e.matrix.phase_value_for(kCode), 0.25f);
}

TEST(EngineAudio, LedsAndOutputFeedbackReachTheEditor) {
    zelv::test::Engine e;
    e.exec.set_sample_rate(44100.0f);
    zelv::place_starter_patch(e.matrix);
    ASSERT_TRUE(e.matrix.sync());
    const Rendered out = render(e, 3);
    const float last = out.l.back();
    // A zero here would let the comparisons below pass on values that were never written.
    EXPECT_NE(last, 0.0f);
    // The amplifier's LED and its output feedback are its last frame; the output node's LED
    // is its ch1 input.
    EXPECT_EQ(e.matrix.led_value_for(kAmp), last);
    EXPECT_EQ(e.matrix.led_value_for(kOut), last);
    e.matrix.update_filters();
    const auto fb = e.matrix.config().output_fb_values();
    // The feedback values are indexed by output slot over the whole program, so the amplifier's
    // first output is at out.start.
    EXPECT_EQ(fb[e.matrix.config().program().node_instance(kAmp)->out.start], last);
    // A new display filter takes its first value in the frame after its first query.
    EXPECT_EQ(e.matrix.filtered_out_fb_for(kAmp, 0), (std::pair{0.0f, 0.0f}));
    e.matrix.update_filters();
    const auto peaks = e.matrix.filtered_out_fb_for(kAmp, 0);
    // The pair holds the negative and the positive peak, both as magnitudes: a last frame of -0.03
    // would show as 0.03 in first.
    EXPECT_EQ(last < 0.0f ? peaks.first : peaks.second, std::abs(last));
    // Output 1 is queried here for the first time, so its filter still reads zero, as output 0 did
    // above.
    EXPECT_EQ(e.matrix.filtered_out_fb_for(kAmp, 1), (std::pair{0.0f, 0.0f}));
}

TEST(EngineAudio, PreviewCurveReadsTheMatrix) {
    zelv::test::Engine e;
    const NodeId ad(NodeType::Ad);
    e.matrix.place(0, 0, Cell::empty(ad));
    ASSERT_TRUE(e.matrix.sync());
    e.matrix.set_param(param(ad, "atk"), SAtom::param(0.0f));
    e.matrix.set_param(param(ad, "dcy"), SAtom::param(0.0f));
    std::mutex mutex;
    zelv::FakeNodeGraphAtomData data(mutex, e.matrix, ad);
    auto curve = ad.graph_fun();
    ASSERT_TRUE(curve);
    // With attack and decay at their lowest setting the envelope is at 1.0 at the start of the
    // curve and back at 0.0 by the middle.
    EXPECT_EQ((*curve)(data, true, 0.0f, 0.1f), 1.0f);
    EXPECT_EQ((*curve)(data, false, 0.5f, 0.6f), 0.0f);
    // An index without a parameter gives no value, not a default one.
    EXPECT_EQ(data.get(99), std::nullopt);
    EXPECT_EQ(data.get_norm(param(ad, "atk").inp()), 0.0f);
}

TEST(EngineAudio, ProcessNeitherAllocatesNorLocksWithEveryNodeType) {
    zelv::test::Engine e;
    e.exec.set_sample_rate(48000.0f);
    zelv::test::place_every_node_type(e.matrix);
    ASSERT_TRUE(e.matrix.sync());
    place_block(e.matrix, 0, 0, 0, "value", "0.5");
    ASSERT_TRUE(check_quietly(e.matrix, 0));
    e.matrix.monitor_cell(*e.matrix.get_copy(0, 1));
    e.run(128);  // registers the audio thread's logger

    const ParamId freq = param(kSin, "freq");
    const ParamId mono = param(kOut, "mono");
    testkit::RtCounts total;
    for (size_t block = 0; block < 64; ++block) {
        // Editor side, outside the probe.
        e.matrix.set_param(freq, SAtom::param(float(block % 8) * 0.05f));
        e.matrix.set_param(mono, SAtom::setting(int64_t(block % 2)));
        // Blocks 0, 16, 32 and 48 set the amount to 0.0, 1.6, 3.2 and 4.8, so modulation changes
        // also reach the executor during the run.
        if (block % 16 == 0) {
            ASSERT_TRUE(e.matrix.set_param_modamt(freq, 0.1f * float(block)));
        }
        e.matrix.inject_midi_event(zelv::ZvTimedEvent::note_on(0, 0, 60, 1.0f).kind);
        e.matrix.update_filters();
        e.matrix.handle_graph_events();
        {
            // The inner scope ends the probe before the next pass returns to the editor-side
            // calls, which may allocate and lock.
            zelv::test::FpModeGuard fp;
            testkit::RtProbe probe;
            e.exec.process_graph_updates();
            // The lengths include a single frame, the full block of 128 and two sizes between
            // them, 320 frames per pass.
            for (size_t n : {1u, 127u, 64u, 128u}) e.chunk(n);
            total += probe.counts();
        }
    }
    EXPECT_TRUE(total.clean()) << total.text();
    // One program entry for each listed node type shows that the counts above cover the whole
    // list.
    EXPECT_EQ(e.exec.prog().prog.size(), zelv::node_type_list().size());
}

}  // namespace
