/*
 * Checks how a grid of cells becomes a program and how the executor takes it over. Tests place
 * cells on the matrix, call sync(), and can read errors, edges, node instances and the generation
 * from the matrix straight away. What the executor holds is read only after run(), so a test that
 * looks at e.exec needs the order place, sync, run. Refused syncs are checked from both sides: the
 * matrix must keep its state and the executor its running program.
 */
#include <gtest/gtest.h>

#include "zelvdsp/matrix.h"
#include "zelvdsp/testing/fake_matrix_recorder.h"
#include "zelvdsp/testing/test_engine.h"

namespace {

using zelv::Cell;
using zelv::FakeMatrixRecorder;
using zelv::MatrixError;
using zelv::NodeId;
using zelv::NodeType;
using zelv::ParamId;
using zelv::SAtom;
using Kind = FakeMatrixRecorder::Kind;

constexpr auto kNone = std::nullopt;

// Without an instance number, a NodeId means instance 0. These three make up the starter patch and
// are the only nodes running_order() can report.
const NodeId kSin(NodeType::Sin);
const NodeId kAmp(NodeType::Amp);
const NodeId kOut(NodeType::Out);

// The node order of the running program, by the ids the executor's slots hold.
std::vector<NodeId> running_order(zelv::test::Engine& e) {
    std::vector<NodeId> ids;
    for (const auto& op : e.exec.prog().prog) {
        for (NodeId id : {kSin, kAmp, kOut}) {
            // Slot numbers are turned back into ids through the matrix's program, so the result
            // holds only while matrix and executor agree on the numbering. A node that was never
            // created gives null and is skipped, and a step belonging to any other node is left
            // out silently.
            if (const auto* inst = e.matrix.config().program().node_instance(id);
                inst && inst->idx == op.idx) {
                ids.push_back(id);
            }
        }
    }
    return ids;
}

TEST(MatrixSync, EmptyGridSyncsToAnEmptyProgram) {
    zelv::test::Engine e;
    ASSERT_TRUE(e.matrix.sync());
    // A successful sync counts as a generation even when the grid is empty.
    EXPECT_EQ(e.matrix.get_generation(), 1u);
    e.run();
    EXPECT_TRUE(e.exec.prog().prog.empty());
}

TEST(MatrixSync, StarterPatchRunsInCellOrder) {
    zelv::test::Engine e;
    zelv::place_starter_patch(e.matrix);
    auto rec = std::make_shared<FakeMatrixRecorder>();
    // Attached after the patch is placed, so the recording starts with what sync() reports.
    e.matrix.set_observer(rec);
    ASSERT_TRUE(e.matrix.sync());
    EXPECT_EQ(e.matrix.edges(), (std::vector<zelv::Edge>{{kSin, 0, kAmp, 0}, {kAmp, 0, kOut, 0}}));
    e.run();
    EXPECT_EQ(running_order(e), (std::vector<NodeId>{kSin, kAmp, kOut}));
    // The monitored cell at (0, 0) is re-sent, then the graph change.
    EXPECT_EQ(rec->take_kinds(), (std::vector<Kind>{Kind::Monitor, Kind::Matrix}));

    EXPECT_TRUE(e.matrix.param_input_is_used(*kAmp.inp_param("inp")));
    EXPECT_FALSE(e.matrix.param_input_is_used(*kAmp.inp_param("gain")));
    EXPECT_TRUE(e.matrix.param_input_is_used(*kOut.inp_param("ch1")));
    EXPECT_FALSE(e.matrix.param_input_is_used(*kOut.inp_param("ch2")));

    const auto& prog = e.exec.prog();
    const auto* amp = e.matrix.config().program().node_instance(kAmp);
    const auto* sin = e.matrix.config().program().node_instance(kSin);
    ASSERT_TRUE(amp && sin);
    // The edge is realised by sharing: Amp's first input refers to the same buffer as Sin's first
    // output.
    EXPECT_EQ(prog.cur_inp[amp->in.start], prog.out[sin->out.start]);
    const ParamId gain = *kAmp.inp_param("gain");
    // Parameters sit at the node's input start plus the input's number, and are stored normalised,
    // so the expected 0.06 has to pass through norm() first.
    EXPECT_EQ(prog.params[amp->in.start + gain.inp()], gain.norm(0.06f));
}

TEST(MatrixSync, HigherInstanceCreatesTheLowerOnesFirst) {
    zelv::test::Engine e;
    e.matrix.place(3, 3, Cell::empty(NodeId(NodeType::Amp, 2)));
    ASSERT_TRUE(e.matrix.sync());
    for (uint8_t i = 0; i < 3; ++i) {
        const auto* inst = e.matrix.config().program().node_instance(NodeId(NodeType::Amp, i));
        ASSERT_NE(inst, nullptr);
        EXPECT_EQ(inst->idx, i);
        // Instances 0 and 1 exist only to fill the numbering. They take slots but are not in use,
        // which is why the program below has one step and not three.
        EXPECT_EQ(inst->in_use, i == 2);
    }
    e.run();
    EXPECT_EQ(e.exec.node(2).to_id(2), NodeId(NodeType::Amp, 2));
    EXPECT_EQ(e.exec.prog().prog.size(), 1u);
}

TEST(MatrixSync, CycleLeavesProgramRunning) {
    zelv::test::Engine e;
    zelv::place_starter_patch(e.matrix);
    ASSERT_TRUE(e.matrix.sync());
    e.run();
    const auto steps = running_order(e);
    const auto first_out = e.exec.prog().out[0];

    // Sin 1 and Amp 1 feed each other through two pairs of linked cells.
    const NodeId sin1(NodeType::Sin, 1);
    const NodeId amp1(NodeType::Amp, 1);
    // The first output of (6, 1) meets the third input of (7, 0), one column on and one row number
    // lower, giving Sin 1 to Amp 1. Cells (10, 1) and (11, 0) add the way back in the same manner.
    e.matrix.place(6, 1, Cell::empty(sin1).out(0, kNone, kNone));
    e.matrix.place(7, 0, Cell::empty(amp1).input(kNone, kNone, 0));
    e.matrix.place(10, 1, Cell::empty(amp1).out(0, kNone, kNone));
    e.matrix.place(11, 0, Cell::empty(sin1).input(kNone, kNone, 0));
    const size_t gen = e.matrix.get_generation();
    const MatrixError cycle{MatrixError::CycleDetected{}};
    EXPECT_EQ(e.matrix.check().error(), cycle);
    EXPECT_EQ(e.matrix.sync().error(), cycle);
    EXPECT_EQ(e.matrix.get_generation(), gen);
    // Gives the executor the chance to pick up a program; without this run the comparisons below
    // would hold even if the failed sync had sent one.
    e.run();
    EXPECT_EQ(running_order(e), steps);
    // No program arrived: the running one keeps its own buffers.
    EXPECT_EQ(e.exec.prog().out[0], first_out);
}

TEST(MatrixSync, SameOutputIntoSameInputTwiceIsADuplicateForCheckOnly) {
    zelv::test::Engine e;
    // Two linked copies of both nodes, each pair connected the same way.
    for (size_t x : {0, 4}) {
        e.matrix.place(x, 1, Cell::empty(kSin).out(0, kNone, kNone));
        e.matrix.place(x + 1, 0, Cell::empty(kAmp).input(kNone, kNone, 0));
    }
    const auto res = e.matrix.check();
    ASSERT_FALSE(res);
    // Both entries name a source, not the input they share, so here they are identical.
    EXPECT_EQ(res.error(), (MatrixError{MatrixError::DuplicatedInput{{kSin, 0}, {kSin, 0}}}));
    ASSERT_TRUE(e.matrix.sync());
    e.run();
    // A node shown in two cells runs once.
    EXPECT_EQ(running_order(e), (std::vector<NodeId>{kSin, kAmp}));
}

TEST(MatrixSync, DuplicateNamesTheEarlierEdgeFirst) {
    zelv::test::Engine e;
    const NodeId sin1(NodeType::Sin, 1);
    e.matrix.place(0, 1, Cell::empty(kSin).out(0, kNone, kNone));
    e.matrix.place(1, 0, Cell::empty(kAmp).input(kNone, kNone, 0));
    e.matrix.place(4, 1, Cell::empty(sin1).out(0, kNone, kNone));
    e.matrix.place(5, 0, Cell::empty(kAmp).input(kNone, kNone, 0));
    // Two different sources reach Amp's input 0. The one from column 0 is listed before the one
    // from column 4.
    EXPECT_EQ(e.matrix.check().error(),
              (MatrixError{MatrixError::DuplicatedInput{{kSin, 0}, {sin1, 0}}}));
}

TEST(MatrixSync, TooManyNodesIsRefusedBeforeAnythingIsCreated) {
    zelv::test::Engine e;
    zelv::place_starter_patch(e.matrix);
    ASSERT_TRUE(e.matrix.sync());
    e.run();
    // Instance 255 needs 256 slots of its own; three are taken.
    e.matrix.place(8, 8, Cell::empty(NodeId(NodeType::BowStri, 255)));
    // The needed count includes nodes that already exist: 3 + 256 = 259, against 256 slots.
    const MatrixError too_many{
        MatrixError::TooManyNodes{NodeId(NodeType::BowStri, 255), 8, 8, 259, 256}};
    EXPECT_EQ(e.matrix.check().error(), too_many);
    EXPECT_EQ(too_many.diagnostic(),
              "TooManyNodes { node: BowStri(255), cell: (8, 8), needed: 259, slots: 256 }");
    EXPECT_EQ(e.matrix.sync().error(), too_many);
    EXPECT_EQ(e.matrix.config().program().node_count(), 3u);
    // Lower instances are created first, so a refusal that came midway would leave instance 0
    // behind.
    EXPECT_FALSE(e.matrix.config().program().knows(NodeId(NodeType::BowStri, 0)));
    e.run();
    EXPECT_EQ(e.exec.prog().prog.size(), 3u);
    // Slot 3 is the first one after the starter patch, where a node created too early would show
    // up.
    EXPECT_TRUE(e.exec.node(3).is_nop());

    // 256 nodes in all still fit: Sin 0 exists, Sin 1 to 253 are new.
    e.matrix.place(8, 8, Cell::empty(NodeId(NodeType::Sin, 253)));
    // The new cell replaces the refused one at (8, 8). The total is now 3 + 253 = 256, exactly the
    // limit.
    EXPECT_TRUE(e.matrix.check());
    ASSERT_TRUE(e.matrix.sync());
    EXPECT_EQ(e.matrix.config().program().node_count(), 256u);
}

TEST(MatrixSync, InstanceNumbersThatFitInAFreshEngine) {
    zelv::test::Engine e;
    e.matrix.place(0, 0, Cell::empty(NodeId(NodeType::Sin, 255)));
    ASSERT_TRUE(e.matrix.sync());
    EXPECT_EQ(e.matrix.config().program().node_count(), 256u);
    e.matrix.place(0, 1, Cell::empty(kAmp));
    // Sin 0 to 255 already fill the 256 slots, so Amp would be the 257th node.
    EXPECT_FALSE(e.matrix.sync());
}

TEST(MatrixSync, MonitoredCellFollowsItsPosition) {
    zelv::test::Engine e;
    zelv::place_starter_patch(e.matrix);
    ASSERT_TRUE(e.matrix.sync());
    e.matrix.monitor_cell(*e.matrix.get_copy(1, 0));
    e.run();
    const auto* amp = e.matrix.config().program().node_instance(kAmp);
    // Entry 2 is the cell's third input and entry 3 its first output, each holding a program-wide
    // index. Entry 0, an unconnected input, holds kUnusedSlot.
    EXPECT_EQ(e.exec.monitor_bufs()[2], amp->in.start);
    EXPECT_EQ(e.exec.monitor_bufs()[3], amp->out.start);
    EXPECT_EQ(e.exec.monitor_bufs()[0], zelv::kUnusedSlot);

    // A new program resets the audio side's selection; the sync sends it again.
    ASSERT_TRUE(e.matrix.sync());
    e.run();
    EXPECT_EQ(e.exec.monitor_bufs()[2], amp->in.start);

    // Emptying the cell keeps its position monitored.
    e.matrix.place(1, 0, Cell::empty(NodeId::nop()));
    ASSERT_TRUE(e.matrix.sync());
    EXPECT_EQ(e.matrix.monitored_cell().pos(), (zelv::CellPos{1, 0}));
    EXPECT_TRUE(e.matrix.monitored_cell().is_empty());
    e.run();
    EXPECT_EQ(e.exec.monitor_bufs()[2], zelv::kUnusedSlot);
}

TEST(MatrixSync, NewModulationAmountRebuildsWithoutTellingTheObserverOfAGraphChange) {
    zelv::test::Engine e;
    zelv::place_starter_patch(e.matrix);
    ASSERT_TRUE(e.matrix.sync());
    // Attached after the first sync, so its monitor and graph messages stay out of the recording.
    auto rec = std::make_shared<FakeMatrixRecorder>();
    e.matrix.set_observer(rec);
    const ParamId inp = *kAmp.inp_param("inp");
    const size_t gen = e.matrix.get_generation();

    ASSERT_TRUE(e.matrix.set_param_modamt(inp, 0.5f));
    EXPECT_EQ(e.matrix.get_generation(), gen + 1);
    EXPECT_EQ(rec->take_kinds(), (std::vector<Kind>{Kind::Param}));
    EXPECT_EQ(e.matrix.observer(), rec);
    e.run();
    const auto* amp = e.matrix.config().program().node_instance(kAmp);
    ASSERT_EQ(e.exec.prog().modops.size(), 1u);
    EXPECT_EQ(e.exec.prog().modops[0].amt, 0.5f);
    // With an amount set, Amp reads the modulation step's buffer instead of Sin's output directly.
    EXPECT_EQ(e.exec.prog().cur_inp[amp->in.start], e.exec.prog().modops[0].modbuf);

    // Another amount keeps the program.
    ASSERT_TRUE(e.matrix.set_param_modamt(inp, -0.25f));
    // The generation also rises when only the amount changes, so it does not count rebuilt
    // programs.
    EXPECT_EQ(e.matrix.get_generation(), gen + 2);
    EXPECT_TRUE(rec->take().empty());
    e.run();
    EXPECT_EQ(e.exec.prog().modops[0].amt, -0.25f);
    EXPECT_EQ(e.matrix.get_param_modamt(inp), -0.25f);

    // None removes the step again.
    ASSERT_TRUE(e.matrix.set_param_modamt(inp, std::nullopt));
    e.run();
    EXPECT_TRUE(e.exec.prog().modops.empty());
    EXPECT_EQ(e.exec.prog().cur_inp[amp->in.start],
              e.exec.prog().out[e.matrix.config().program().node_instance(kSin)->out.start]);

    // Settings have no modulation.
    const ParamId mono = *kOut.inp_param("mono");
    // The call succeeds for a setting, but no amount is kept, as reading it back shows.
    ASSERT_TRUE(e.matrix.set_param_modamt(mono, 0.5f));
    EXPECT_EQ(e.matrix.get_param_modamt(mono), std::nullopt);
}

}  // namespace
