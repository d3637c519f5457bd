/*
 * Checks how the executor applies queued messages and what the program's buffers, ramps and flags
 * hold after each chunk. Exec pushes messages straight into the queue and reads input slots back,
 * so a test decides which message meets which chunk; tests that need a matrix, real nodes or
 * monitoring go through the test Engine instead. A message has no effect until
 * process_graph_updates takes it, so tests send first and then call run. Most ramp figures rest on
 * 10 ms at 44100 Hz, which is 441 frames.
 */
#include "zelvdsp/nodes/node_executor.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <thread>

#include "zelvdsp/nodes/node_configurator.h"
#include "zelvdsp/testing/test_engine.h"

namespace {

using zelv::GraphMessage;
using zelv::NodeProg;
using zelv::SAtom;

// An executor fed by the test directly through its queue.
struct Exec {
    Exec() {
        auto [c, shared] = zelv::NodeConfigurator::create();
        // The ring pointer has to be copied out before shared is moved into the executor below.
        ring = shared.graph_update_con;
        config.emplace(std::move(c));
        exec.emplace(std::move(shared));
    }

    // The queue must hold everything a test sends before its next update, 65 messages in the
    // largest case. A failed ASSERT here only leaves this helper, not the calling test.
    void send(GraphMessage m) { ASSERT_TRUE(ring->push(std::move(m))); }
    // Updates come before the chunk, so a message sent just before run already shapes that chunk.
    void run(size_t n = 128) {
        zelv::test::FpModeGuard fp;
        exec->process_graph_updates();
        chunk(n);
    }
    // Runs audio without touching the queue, which lets a test follow a ramp over several chunks.
    // n must stay within the 128 frames of out_l and out_r.
    void chunk(size_t n = 128) {
        zelv::AudioIoContext ctx;
        ctx.nframes = n;
        ctx.output[0] = std::span<float>(out_l.data(), n);
        ctx.output[1] = std::span<float>(out_r.data(), n);
        exec->process(ctx);
    }
    // A program of one node step at slot 0 (a Nop node) owning `inputs` input slots.
    void install(size_t inputs, size_t outputs = 1, bool copy = false) {
        // The constructor takes outputs before inputs. The program has two setting slots and no
        // modulation steps, so setting slot 2 and modulation step 0 are already out of range.
        NodeProg p(outputs, inputs, 2, 0);
        zelv::NodeOp op;
        op.idx = 0;
        op.in = {0, inputs};
        op.out = {0, outputs};
        p.prog.push_back(std::move(op));
        send(GraphMessage{GraphMessage::InstallProg{std::move(p), copy}});
    }
    // Reads the slot's own buffer, not cur_inp. Frames past the length of the last chunk show what
    // the buffer was filled with earlier.
    float inp(size_t slot, size_t frame) const { return exec->prog().inp[slot].read(frame); }

    std::optional<zelv::NodeConfigurator> config;
    std::optional<zelv::NodeExecutor> exec;
    std::shared_ptr<zelv::GraphMessageRing> ring;
    std::array<float, 128> out_l{};
    std::array<float, 128> out_r{};
};

// 150 frames at 48000 Hz are 3.125 ms. At 44100 Hz that gives 137.8, so the expected 138 shows
// that the delay is not simply truncated.
TEST(NodeExecutor, SampleRateRetunesFeedbackDelaysAndRamps) {
    Exec e;
    e.exec->set_sample_rate(48000.0f);
    EXPECT_EQ(e.exec->exec_ctx().feedback_delay_buffers[0].write_pos, 150u);
    EXPECT_EQ(e.exec->exec_ctx().feedback_delay_buffers[255].write_pos, 150u);
    for (const auto& s : e.exec->smoothers()) EXPECT_EQ(s.ramp_len, 480u);
    e.exec->set_sample_rate(44100.0f);
    EXPECT_EQ(e.exec->exec_ctx().feedback_delay_buffers[7].write_pos, 138u);
    EXPECT_EQ(e.exec->smoothers()[39].ramp_len, 441u);
}

// Without a set_sample_rate call the ramps keep their initial length of 0 frames, so the value
// must fill the chunk from frame 0.
TEST(NodeExecutor, ParamBeforeAnySampleRateTakesEffectAtOnce) {
    Exec e;
    e.install(2);
    e.send(GraphMessage{GraphMessage::SetParam{1, 0.5f}});
    e.run(16);
    EXPECT_EQ(e.inp(1, 0), 0.5f);
    EXPECT_EQ(e.inp(1, 15), 0.5f);
    EXPECT_EQ(e.exec->prog().params[1], 0.5f);
}

TEST(NodeExecutor, ParamRampsOverTenMilliseconds) {
    Exec e;
    e.exec->set_sample_rate(44100.0f);
    e.install(1);
    e.send(GraphMessage{GraphMessage::SetParam{0, 1.0f}});
    e.run(128);
    EXPECT_NEAR(e.inp(0, 0), 1.0f / 441.0f, 1e-6f);
    EXPECT_NEAR(e.inp(0, 127), 128.0f / 441.0f, 1e-5f);
    // 441 frames minus the 128 just run.
    EXPECT_EQ(e.exec->smoothers()[0].remaining, 313u);
    const float held = e.exec->prog().params[0];
    EXPECT_EQ(held, e.inp(0, 127));

    // The next chunk starts from a buffer filled with the value reached.
    e.chunk(1);
    // Only frame 0 belongs to this chunk. The later frames show the refill with the held value,
    // while frame 0 has moved one step on.
    EXPECT_EQ(e.inp(0, 1), held);
    EXPECT_EQ(e.inp(0, 127), held);
    EXPECT_GT(e.inp(0, 0), held);

    // 312 frames remain here, so the ramp ends 56 frames into the third of these chunks and the
    // fourth holds the target throughout. The exact comparison demands that the ramp lands on the
    // target itself, not on a rounded sum of steps.
    for (int i = 0; i < 4; ++i) e.chunk(128);
    EXPECT_EQ(e.inp(0, 127), 1.0f);
    EXPECT_TRUE(e.exec->smoothers()[0].done);
    EXPECT_EQ(e.exec->prog().params[0], 1.0f);
}

TEST(NodeExecutor, SecondUpdateRestartsTheRampFromWhereItIs) {
    Exec e;
    e.exec->set_sample_rate(44100.0f);
    e.install(1);
    e.send(GraphMessage{GraphMessage::SetParam{0, 1.0f}});
    e.run(100);
    const float reached = e.exec->prog().params[0];
    e.send(GraphMessage{GraphMessage::SetParam{0, 0.0f}});
    e.run(1);
    const auto& s = e.exec->smoothers()[0];
    // A restart takes the full 441 frames again, of which one has run. The step is the distance
    // from the value reached, about 100/441, down to 0, divided by 441.
    EXPECT_EQ(s.remaining, 440u);
    EXPECT_EQ(s.target, 0.0f);
    EXPECT_NEAR(e.inp(0, 0), reached - reached / 441.0f, 1e-6f);
    // The same slot must reuse its ramp; a second ramp on it would have two writers for one
    // buffer.
    EXPECT_TRUE(e.exec->smoothers()[1].done);
}

TEST(NodeExecutor, UpdateFindingEveryRampBusyIsAppliedAtOnce) {
    Exec e;
    e.exec->set_sample_rate(44100.0f);
    // One input more than the 40 ramps, so slots 0 to 39 take them all and slot 40 finds none
    // free.
    e.install(41);
    e.run(1);
    for (size_t slot = 0; slot < 41; ++slot) {
        e.send(GraphMessage{GraphMessage::SetParam{slot, 1.0f}});
    }
    e.run(8);
    EXPECT_NEAR(e.inp(0, 7), 8.0f / 441.0f, 1e-6f);
    EXPECT_EQ(e.inp(40, 0), 1.0f);
    EXPECT_EQ(e.inp(40, 127), 1.0f);
    EXPECT_EQ(e.exec->prog().params[40], 1.0f);
    // A refill left over for that slot does not bring the old value back.
    e.send(GraphMessage{GraphMessage::SetParam{40, 0.25f}});
    // Only 9 of the 441 frames have passed by the end of this run, so the ramps are still busy and
    // slot 40 is again set directly. The second run gives a pending refill the chance to show.
    e.run(1);
    e.run(1);
    EXPECT_EQ(e.inp(40, 5), 0.25f);
}

TEST(NodeExecutor, OutOfRangeSlotsAreIgnored) {
    Exec e;
    e.exec->set_sample_rate(44100.0f);
    e.install(2);
    e.send(GraphMessage{GraphMessage::SetParam{0, 1.0f}});
    e.run(4);
    // Each index is the first one past its list or further out: two inputs, two settings, no
    // modulation steps, one output. Getting through the run without a crash is the check.
    e.send(GraphMessage{GraphMessage::SetParam{2, 1.0f}});
    e.send(GraphMessage{GraphMessage::SetAtom{2, SAtom::str("lost")}});
    e.send(GraphMessage{GraphMessage::SetModAmount{0, 1.0f}});
    e.send(GraphMessage{GraphMessage::SetMonitorBuffers{{0, 5, 99999, 99999, 99999, 7}}});
    e.run(4);
    // The running ramp's slot is gone in a smaller program: the ramp ends.
    e.install(0);
    e.run(4);
    EXPECT_TRUE(e.exec->smoothers()[0].done);
    e.send(GraphMessage{GraphMessage::SetMonitorBuffers{{0, 5, 99999, 99999, 99999, 7}}});
    e.run(4);
}

TEST(NodeExecutor, SettingsAreSwappedIn) {
    Exec e;
    e.install(1);
    e.send(GraphMessage{GraphMessage::SetAtom{1, SAtom::setting(3)}});
    e.run(1);
    EXPECT_EQ(e.exec->prog().atoms[1], SAtom::setting(3));
    EXPECT_EQ(e.exec->prog().atoms[0], SAtom::setting(0));
}

TEST(NodeExecutor, CopyFlagCarriesTheOutputSignalsOver) {
    Exec e;
    e.install(1, 3);
    e.run(1);
    // prog() gives only const access, so the cast is needed to plant a recognisable signal in an
    // output buffer.
    const_cast<NodeProg&>(e.exec->prog()).out[1].fill(0.75f);
    // The new program has more outputs than the old one: the first three carry over and the last
    // two keep their fresh buffers.
    e.install(1, 5, true);
    e.run(1);
    EXPECT_EQ(e.exec->prog().out.size(), 5u);
    EXPECT_EQ(e.exec->prog().out[1].read(100), 0.75f);
    e.install(1, 5, false);
    e.run(1);
    EXPECT_EQ(e.exec->prog().out[1].read(100), 0.0f);
}

TEST(NodeExecutor, ClearGraphEmptiesEverySlot) {
    zelv::test::Engine e;
    zelv::place_starter_patch(e.matrix);
    ASSERT_TRUE(e.matrix.sync());
    e.matrix.monitor_cell(*e.matrix.get_copy(1, 0));
    e.run();
    // Makes sure a node was really installed, or the emptiness checked below would prove nothing.
    EXPECT_FALSE(e.exec.node(1).is_nop());
    e.matrix.clear();
    e.run();
    for (size_t i = 0; i < zelv::kMaxNodeSlots; ++i) ASSERT_TRUE(e.exec.node(i).is_nop()) << i;
    EXPECT_TRUE(e.exec.prog().prog.empty());
    for (size_t b : e.exec.monitor_bufs()) EXPECT_EQ(b, zelv::kUnusedSlot);
}

// A sequencer output that feeds nothing may carry only its last frame; once its cell is
// monitored it carries every frame. (The matrix monitors the cell at 0, 0 after a sync.)
TEST(NodeExecutor, MonitoredOutputsCountAsRead) {
    zelv::test::Engine e;
    const zelv::NodeId seq(zelv::NodeType::TSeq);
    e.matrix.place(1, 1, zelv::Cell::empty(seq).out(0, std::nullopt, std::nullopt));
    e.matrix.set_param(*seq.inp_param("cmode"), SAtom::setting(2));
    {
        auto pd = e.matrix.get_pattern_data(0);
        // The lock ends with this block, so it is released before sync and check_pattern_data run.
        std::lock_guard lock(pd->mutex);
        pd->data.set_rows(4);
        pd->data.set_col_step_type(0);
        for (size_t row = 0; row < 4; ++row) pd->data.set_cell_value(row, 0, 4095);
    }
    ASSERT_TRUE(e.matrix.sync());
    for (size_t col = 0; col < 8; ++col) {
        e.matrix.check_pattern_data(0);
        e.run();
    }
    ASSERT_EQ(e.exec.prog().prog.size(), 1u);
    const size_t trk1 = e.exec.prog().prog[0].out.start;
    // A copied handle refers to the same buffer, so the reads after the next run see the new
    // samples.
    const zelv::ProcBuf out = e.exec.prog().out[trk1];
    EXPECT_EQ(out.read(127), 1.0f);
    // Frame 127 has the value while frame 0 is still zero: only the last frame was written.
    EXPECT_EQ(out.read(0), 0.0f);
    e.matrix.monitor_cell(*e.matrix.get_copy(1, 1));
    e.run();
    for (size_t i = 0; i < 128; ++i) ASSERT_EQ(out.read(i), 1.0f) << i;
}

// The mask nodes take as "holds one value" without looking: a connected or modulated input, or
// one a ramp wrote in the chunk, is never in it; every input in it holds one value.
TEST(NodeExecutor, HeldInputsLeaveOutConnectionsAndRamps) {
    Exec e;
    e.exec->set_sample_rate(44100.0f);
    NodeProg p(1, 4, 0, 1);
    zelv::NodeOp src;
    src.idx = 0;
    src.out = {0, 1};
    zelv::NodeOp dst;
    // append_edge finds its step by idx, so the two steps need different ones and must be in prog
    // before the edges are added.
    dst.idx = 1;
    dst.in = {0, 4};
    dst.mod = {0, 1};
    p.prog.push_back(src);
    p.prog.push_back(dst);
    // Input 1 reads output 0 directly and input 2 reads it through modulation step 0. Input 0
    // stays free, and input 3 is left for the ramp.
    p.append_edge(p.prog[1], 1, 0, std::nullopt);
    p.append_edge(p.prog[1], 2, 0, 0);
    p.params = {0.1f, 0.2f, 0.3f, 0.4f};
    e.send(GraphMessage{GraphMessage::InstallProg{std::move(p), false}});
    e.send(GraphMessage{GraphMessage::SetParam{3, 1.0f}});
    // Refers to the executor's own member, so it shows the new program once run has installed it.
    const auto& prog = e.exec->prog();
    auto held = [&] { return e.exec->inputs_held(prog.prog[1]); };
    auto holds_one_value = [&](size_t slot, size_t n) {
        for (size_t i = 1; i < n; ++i) {
            if (prog.cur_inp[slot].read(i) != prog.cur_inp[slot].read(0)) return false;
        }
        return true;
    };
    e.run(100);
    EXPECT_EQ(held(), 0b0001u);
    EXPECT_EQ(e.exec->inputs_held(prog.prog[0]), 0u);
    // 100 + 3 x 113 = 439 frames, which leaves 2 of the 441 for the next chunk.
    for (int i = 0; i < 3; ++i) e.chunk(113);
    EXPECT_EQ(held(), 0b0001u);
    // The ramp (441 frames) ends inside this chunk, whose buffer still moves.
    e.chunk(77);
    EXPECT_EQ(held(), 0b0001u);
    EXPECT_FALSE(holds_one_value(3, 77));
    e.chunk(77);
    // Bit 3 joins bit 0 only now, in the first chunk that no ramp wrote to.
    EXPECT_EQ(held(), 0b1001u);
    for (size_t k = 0; k < 4; ++k) {
        if ((held() >> k) & 1) {
            EXPECT_TRUE(holds_one_value(k, 77)) << k;
        }
    }
    EXPECT_EQ(prog.cur_inp[3].read(0), 1.0f);
}

TEST(NodeExecutor, SaysWhetherAnOutNodeWroteTheOutputs) {
    zelv::test::Engine e;
    e.run();
    EXPECT_FALSE(e.exec.wrote_outputs());
    zelv::place_starter_patch(e.matrix);
    ASSERT_TRUE(e.matrix.sync());
    e.run();
    EXPECT_TRUE(e.exec.wrote_outputs());
    // Replaces the cell that held the Out node. Other steps still run, so the flag must follow the
    // Out node and not merely a non-empty program.
    e.matrix.place(2, 0, zelv::Cell::empty(zelv::NodeId::nop()));
    ASSERT_TRUE(e.matrix.sync());
    e.run();
    EXPECT_FALSE(e.exec.prog().prog.empty());
    EXPECT_FALSE(e.exec.wrote_outputs());
}

TEST(NodeExecutor, InjectedEventsStopAt64) {
    Exec e;
    for (uint8_t i = 0; i < 65; ++i) {
        e.send(GraphMessage{
            GraphMessage::InjectMidiEvent{zelv::ZvTimedEvent::note_on(0, 0, i, 1.0f).kind}});
    }
    e.exec->process_graph_updates();
    ASSERT_EQ(e.exec->injected_midi().size(), 64u);
    // Entry 63 is note 63, so the first 64 events are kept and the 65th is refused.
    EXPECT_EQ(e.exec->injected_midi().items()[63],
              zelv::ZvTimedEvent::note_on(0, 0, 63, 1.0f).kind);
}

TEST(NodeExecutor, InstallingAProgramSetsFlushToZero) {
    Exec e;
    e.install(1);
    unsigned csr = 0;
    // The flush-to-zero bit, 0x8000 in MXCSR, belongs to a thread, so the update and the read must
    // happen on the same one. A thread of its own keeps the change away from the other tests, and
    // join comes before csr is read.
    std::thread audio([&] {
        e.exec->process_graph_updates();
        csr = _mm_getcsr();
    });
    audio.join();
    EXPECT_NE(csr & 0x8000u, 0u);
}

}  // namespace
