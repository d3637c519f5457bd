/*
 * Exercises the Matrix grid through its public calls: placing and reading cells, snapshots,
 * parameters, queued errors, connections, edge labels and the events passed to an observer. Tests
 * about events attach a FakeMatrixRecorder once their setup is done, then compare what it
 * recorded. Node lookups and edge labels depend on the engine knowing the nodes, so those tests
 * place cells, call sync() and ask afterwards. Positions are (column, row), and the default grid
 * under test is 16 by 16.
 */
#include "zelvdsp/matrix.h"

#include <gtest/gtest.h>

#include "zelvdsp/testing/fake_matrix_recorder.h"
#include "zelvdsp/testing/test_engine.h"

namespace {

using zelv::Cell;
using zelv::CellDir;
using zelv::FakeMatrixRecorder;
using zelv::Matrix;
using zelv::MatrixError;
using zelv::NodeId;
using zelv::NodeType;
using zelv::ParamId;
using zelv::SAtom;
using Kind = FakeMatrixRecorder::Kind;

constexpr auto kNone = std::nullopt;

const NodeId kSin(NodeType::Sin);
const NodeId kAmp(NodeType::Amp);
const NodeId kOut(NodeType::Out);

// The lookup result is dereferenced unchecked, so the name must be an input that the node's type
// really has.
ParamId param(NodeId id, std::string_view name) { return *id.inp_param(name); }

// Only what happens after this call can be recorded; calling it after the setup keeps the setup's
// own events out of the comparison.
std::shared_ptr<FakeMatrixRecorder> observe(Matrix& m) {
    auto rec = std::make_shared<FakeMatrixRecorder>();
    m.set_observer(rec);
    return rec;
}

TEST(Matrix, NewMatrixIsEmpty) {
    Matrix m = zelv::test::new_matrix();
    ASSERT_NE(m.get(15, 15), nullptr);
    EXPECT_TRUE(m.get(15, 15)->is_empty());
    // Valid indexes run from 0 to 15 on both axes, so 16 is the first one outside and gives a null
    // pointer instead of a cell.
    EXPECT_EQ(m.get(16, 0), nullptr);
    EXPECT_EQ(m.get(0, 16), nullptr);
    EXPECT_EQ(m.get_generation(), 0u);
    EXPECT_EQ(m.size(), (std::pair<size_t, size_t>{16, 16}));
    EXPECT_TRUE(m.monitored_cell().is_empty());
}

TEST(Matrix, PlaceStoresThePositionAndIgnoresOutside) {
    Matrix m = zelv::test::new_matrix();
    m.place(20, 3, Cell::empty(kSin));
    size_t occupied = 0;
    // Counting over the whole grid also catches a cell that was wrapped or clamped to some other
    // position instead of being dropped.
    m.for_each([&](size_t, size_t, const Cell& c) { occupied += c.is_empty() ? 0 : 1; });
    EXPECT_EQ(occupied, 0u);
    // The cell arrives claiming (9, 9), but the position given to place wins and is written into
    // the stored cell.
    m.place(3, 4, Cell::empty_at(kSin, 9, 9));
    EXPECT_EQ(m.get(3, 4)->pos(), (zelv::CellPos{3, 4}));
    // Stored empties keep (0, 0); the copy carries where it was read.
    EXPECT_EQ(m.get(5, 6)->pos(), (zelv::CellPos{0, 0}));
    EXPECT_EQ(m.get_copy(5, 6)->pos(), (zelv::CellPos{5, 6}));
    EXPECT_EQ(m.get_copy(16, 0), std::nullopt);
}

TEST(Matrix, ForEachWalksColumnsOuter) {
    // Two columns by three rows: with unequal sides, swapped axes or a swapped loop order would
    // change the expected sequence.
    Matrix m = zelv::test::new_matrix(2, 3);
    std::vector<std::pair<size_t, size_t>> seen;
    m.for_each([&](size_t x, size_t y, const Cell&) { seen.emplace_back(x, y); });
    EXPECT_EQ(seen, (std::vector<std::pair<size_t, size_t>>{
                        {0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}));
}

TEST(Matrix, PlaceMultipleStopsAtTheFirstBadCell) {
    Matrix m = zelv::test::new_matrix();
    m.place(2, 2, Cell::empty(kAmp));
    const std::vector<Cell> cells = {Cell::empty_at(kSin, 1, 1), Cell::empty_at(kOut, 2, 2)};
    const auto res = m.place_multiple(cells);
    ASSERT_FALSE(res);
    // The error carries the cell already sitting at (2, 2), the Amp, not the Out that was refused.
    EXPECT_EQ(res.error(), (MatrixError{MatrixError::NonEmptyCell{*m.get(2, 2)}}));
    // The cell ahead of the bad one stays placed: a failure in the middle of the list rolls
    // nothing back.
    EXPECT_EQ(m.get(1, 1)->node_id, kSin);
    EXPECT_EQ(m.get(2, 2)->node_id, kAmp);

    const std::vector<Cell> outside = {Cell::empty_at(kSin, 16, 0)};
    // A position outside the grid is an error here, whereas place drops such a cell silently.
    EXPECT_EQ(m.place_multiple(outside).error(), (MatrixError{MatrixError::PosOutOfRange{}}));
    const std::vector<Cell> fine = {Cell::empty_at(kOut, 5, 5)};
    EXPECT_TRUE(m.place_multiple(fine));
}

TEST(Matrix, ErrorDiagnostics) {
    EXPECT_EQ(MatrixError{MatrixError::CycleDetected{}}.diagnostic(), "CycleDetected");
    EXPECT_EQ(MatrixError{MatrixError::PosOutOfRange{}}.diagnostic(), "PosOutOfRange");
    EXPECT_EQ((MatrixError{MatrixError::TooManyNodes{NodeId(NodeType::Sin, 255), 3, 4, 256, 256}}
                   .diagnostic()),
              "TooManyNodes { node: Sin(255), cell: (3, 4), needed: 256, slots: 256 }");
    EXPECT_EQ((MatrixError{MatrixError::DuplicatedInput{{kSin, 0}, {NodeId(NodeType::Sin, 2), 1}}}
                   .diagnostic()),
              "DuplicatedInput { output1: (Sin(0), 0), output2: (Sin(2), 1) }");
    // Port 0 has to print as Some(0), distinct from the None of an unset port.
    EXPECT_EQ(
        (MatrixError{MatrixError::NonEmptyCell{Cell::empty_at(kAmp, 2, 2).input(0, kNone, kNone)}}
             .diagnostic()),
        "NonEmptyCell { cell: Cell { node_id: Amp(0), x: 2, y: 2, out1: None, out2: None, "
        "out3: None, in1: Some(0), in2: None, in3: None } }");
}

TEST(Matrix, RestoreBringsBackTheSnapshotOnce) {
    Matrix m = zelv::test::new_matrix();
    // With no snapshot saved yet, restoring leaves the matrix as it is.
    m.restore_matrix();
    EXPECT_TRUE(m.get(0, 0)->is_empty());
    m.place(1, 1, Cell::empty(kSin));
    m.save_matrix();
    m.place(1, 1, Cell::empty(kAmp));
    m.restore_matrix();
    EXPECT_EQ(m.get(1, 1)->node_id, kSin);
    m.place(1, 1, Cell::empty(kOut));
    // The first restore used up the snapshot, so this one changes nothing and the Out placed in
    // between survives.
    m.restore_matrix();
    EXPECT_EQ(m.get(1, 1)->node_id, kOut);
}

TEST(Matrix, SetParamRaisesTheGenerationAndReportsOnce) {
    Matrix m = zelv::test::new_matrix();
    auto rec = observe(m);
    const ParamId gain = param(kAmp, "gain");
    m.set_param(gain, SAtom::param(0.25f));
    EXPECT_EQ(m.get_generation(), 1u);
    const auto records = rec->take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, Kind::Param);
    EXPECT_EQ(records[0].param, gain);
    EXPECT_EQ(m.get_param(gain), SAtom::param(0.25f));
    // A parameter that was never set reads as nullopt, not as a default value.
    EXPECT_EQ(m.get_param(param(kSin, "freq")), std::nullopt);
}

TEST(Matrix, PopErrorGivesTheNewestFirst) {
    Matrix m = zelv::test::new_matrix();
    const ParamId sample = param(NodeId(NodeType::Sampl), "sample");
    m.set_param(sample, SAtom::audio_unloaded("/nonexistent/a.wav"));
    m.set_param(sample, SAtom::audio_unloaded("/nonexistent/b.wav"));
    const auto newest = m.pop_error();
    ASSERT_TRUE(newest);
    // rfind with start position 0 can match only at the very beginning, which makes this a prefix
    // check; the loader's own text after "LoadError(" is left open.
    EXPECT_EQ(newest->rfind("Sample Loading Error\nCouldn't load sample '/nonexistent/b.wav':\n"
                            "LoadError(",
                            0),
              0u)
        << *newest;
    // The older failure is still queued behind the newer one; each pop removes one entry until
    // nullopt marks the queue as empty.
    EXPECT_NE(m.pop_error()->find("a.wav"), std::string::npos);
    EXPECT_EQ(m.pop_error(), std::nullopt);
    // The setting is kept with its name and without data.
    EXPECT_EQ(m.get_param(sample), SAtom::audio_unloaded("/nonexistent/b.wav"));
}

TEST(Matrix, ClearReportsMonitorBeforeAll) {
    Matrix m = zelv::test::new_matrix();
    zelv::place_starter_patch(m);
    ASSERT_TRUE(m.sync());
    m.monitor_cell(*m.get_copy(1, 0));
    auto rec = observe(m);
    // The sync and the monitoring above may already have raised the generation, so the check below
    // is relative to this value.
    const size_t gen = m.get_generation();
    m.clear();
    // The whole sequence is compared, so both the order and the number of reports matter: two for
    // the monitor, one for the matrix, then the one for everything.
    EXPECT_EQ(rec->take_kinds(),
              (std::vector<Kind>{Kind::Monitor, Kind::Monitor, Kind::Matrix, Kind::All}));
    EXPECT_TRUE(m.monitored_cell().is_empty());
    EXPECT_EQ(m.monitored_cell().pos(), (zelv::CellPos{0, 0}));
    EXPECT_EQ(m.get_generation(), gen + 1);
    EXPECT_TRUE(m.get(1, 0)->is_empty());
    // Clearing reaches beyond the grid: the engine no longer knows the node, and its parameter
    // setting is gone too.
    EXPECT_FALSE(m.info_for(kAmp));
    EXPECT_EQ(m.get_param(param(kAmp, "gain")), std::nullopt);
}

TEST(Matrix, ConnectionsNeedPortsOnBothSides) {
    Matrix m = zelv::test::new_matrix();
    // Sin sends output 0 downwards and Amp lies directly below, but Amp has no input set on its
    // top edge, so adjacency alone makes no connection.
    m.place(0, 0, Cell::empty(kSin).out(kNone, kNone, 0));
    m.place(0, 1, Cell::empty(kAmp));
    EXPECT_TRUE(m.get_connections(0, 0)->empty());
    // Outside the grid the result is nullopt, which differs from the empty list of an unconnected
    // cell.
    EXPECT_EQ(m.get_connections(16, 0), std::nullopt);

    zelv::place_starter_patch(m);
    // The Amp at (1, 0) sits between Sin and Out. Its output edge TR is listed before its input
    // edge BL, and each entry names the neighbour's matching edge and port.
    const auto conns = *m.get_connections(1, 0);
    ASSERT_EQ(conns.size(), 2u);
    EXPECT_EQ(conns[0].dir, CellDir::TR);
    EXPECT_EQ(conns[0].other.node_id, kOut);
    EXPECT_EQ(conns[0].other_dir, CellDir::BL);
    EXPECT_EQ(conns[0].other_pos, (zelv::CellPos{2, 0}));
    EXPECT_EQ(conns[1].dir, CellDir::BL);
    EXPECT_EQ(conns[1].other.node_id, kSin);
    EXPECT_EQ(conns[1].other_port, 0);
}

TEST(Matrix, EdgeLabelsNameThePortAndTheConnection) {
    Matrix m = zelv::test::new_matrix();
    zelv::place_starter_patch(m);
    // This Amp has no neighbours: output 0 faces BR and input 1 faces T, so its labels must come
    // from the ports alone.
    m.place(5, 5, Cell::empty(kAmp).out(kNone, 0, kNone).input(1, kNone, kNone));
    char buf[32];
    // Unknown to the engine before the sync.
    EXPECT_EQ(m.edge_label(*m.get(1, 0), CellDir::TR, buf), std::nullopt);
    ASSERT_TRUE(m.sync());
    EXPECT_EQ(m.edge_label(*m.get(1, 0), CellDir::TR, buf),
              (std::pair{std::string_view("sig"), true}));
    // The flag stays false for an input even though Sin feeds it; in this patch the connected
    // output at TR is the one that reports true.
    EXPECT_EQ(m.edge_label(*m.get(1, 0), CellDir::BL, buf),
              (std::pair{std::string_view("inp"), false}));
    EXPECT_EQ(m.edge_label(*m.get(5, 5), CellDir::BR, buf),
              (std::pair{std::string_view("sig"), false}));
    EXPECT_EQ(m.edge_label(*m.get(5, 5), CellDir::T, buf),
              (std::pair{std::string_view("gain"), false}));
    // B has no port set and C is the cell's centre, not an edge, so neither has a label.
    EXPECT_EQ(m.edge_label(*m.get(5, 5), CellDir::B, buf), std::nullopt);
    EXPECT_EQ(m.edge_label(*m.get(5, 5), CellDir::C, buf), std::nullopt);
    char tiny[2];
    // "sig" needs three characters; a buffer of two gives no label instead of a shortened one.
    EXPECT_EQ(m.edge_label(*m.get(1, 0), CellDir::TR, tiny), std::nullopt);
}

TEST(Matrix, HandleGraphEventsDrainsWithoutAnObserver) {
    zelv::test::Engine e;
    const auto ev = zelv::ZvTimedEvent::note_on(0, 1, 60, 0.5f).kind;
    ASSERT_TRUE(e.exec.send_graph_event({zelv::GraphEvent::MidiInput{ev}}));
    e.matrix.handle_graph_events();
    auto rec = observe(e.matrix);
    // The call before this one consumed the event with nobody listening, so an observer attached
    // later must not receive it.
    e.matrix.handle_graph_events();
    EXPECT_TRUE(rec->take().empty());

    ASSERT_TRUE(e.exec.send_graph_event({zelv::GraphEvent::MidiInput{ev}}));
    const auto cc = zelv::ZvTimedEvent::cc(0, 2, 7, 0.25f).kind;
    ASSERT_TRUE(e.exec.send_graph_event({zelv::GraphEvent::MidiInput{cc}}));
    e.matrix.handle_graph_events();
    const auto records = rec->take();
    ASSERT_EQ(records.size(), 2u);
    // Events sent before a single drain reach the observer in the order they were sent.
    EXPECT_EQ(records[0].event, ev);
    EXPECT_EQ(records[1].event, cc);
}

}  // namespace
