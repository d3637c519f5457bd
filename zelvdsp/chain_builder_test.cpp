/*
 * Builds chains with the fluent calls, places them into fresh test matrices and reads the result
 * back. Cells are compared right after place, but the edge lists only after sync. Further cases
 * cover chains that leave the grid, naming errors, the numbering of repeated node types, and
 * values as the matrix and its observer see them.
 */
#include "zelvdsp/chain_builder.h"

#include <gtest/gtest.h>

#include "zelvdsp/matrix.h"
#include "zelvdsp/testing/fake_matrix_recorder.h"
#include "zelvdsp/testing/test_engine.h"

namespace {

using zelv::Cell;
using zelv::CellDir;
using zelv::ChainError;
using zelv::MatrixCellChain;
using zelv::NodeId;
using zelv::NodeType;

constexpr auto kNone = std::nullopt;

const NodeId kSin(NodeType::Sin);
const NodeId kAmp(NodeType::Amp);
const NodeId kOut(NodeType::Out);

// Names the nodes from the signal's source, which suits output directions only; along an input
// direction the same order would turn the ports away from each other.
MatrixCellChain sine_amp_out(CellDir dir) {
    MatrixCellChain chain(dir);
    chain.node_out("sin", "sig").node_io("amp", "inp", "sig").node_inp("out", "ch1");
    return chain;
}

TEST(MatrixCellChain, AlongAnOutputDirectionSignalRunsFirstToLast) {
    zelv::Matrix m = zelv::test::new_matrix();
    auto chain = sine_amp_out(CellDir::B);
    ASSERT_TRUE(chain.place(m, 0, 1));
    // The third output slot is B and the first input slot is T, so each cell's lower edge meets
    // the upper edge of the next. The zeros there are port indices.
    EXPECT_EQ(*m.get(0, 1), Cell::empty_at(kSin, 0, 1).out(kNone, kNone, 0));
    EXPECT_EQ(*m.get(0, 2), Cell::empty_at(kAmp, 0, 2).out(kNone, kNone, 0).input(0, kNone, kNone));
    EXPECT_EQ(*m.get(0, 3), Cell::empty_at(kOut, 0, 3).input(0, kNone, kNone));
    ASSERT_TRUE(m.sync());
    EXPECT_EQ(m.edges(), (std::vector<zelv::Edge>{{kSin, 0, kAmp, 0}, {kAmp, 0, kOut, 0}}));
}

// The chain climbs from row 5 to row 3, so the signal's end is named first. Each output sits on B,
// facing the link placed before it.
TEST(MatrixCellChain, AlongAnInputDirectionSignalRunsLastToFirst) {
    zelv::Matrix m = zelv::test::new_matrix();
    MatrixCellChain chain(CellDir::T);
    chain.node_inp("out", "ch1").node_io("amp", "inp", "sig").node_out("sin", "sig");
    ASSERT_TRUE(chain.place(m, 0, 5));
    EXPECT_EQ(m.get(0, 5)->node_id, kOut);
    EXPECT_EQ(m.get(0, 5)->in1, 0);
    EXPECT_EQ(m.get(0, 4)->node_id, kAmp);
    EXPECT_EQ(m.get(0, 4)->out3, 0);
    EXPECT_EQ(m.get(0, 4)->in1, 0);
    EXPECT_EQ(m.get(0, 3)->node_id, kSin);
    EXPECT_EQ(m.get(0, 3)->out3, 0);
    ASSERT_TRUE(m.sync());
    EXPECT_EQ(m.edges().size(), 2u);
}

TEST(MatrixCellChain, DiagonalStepsFollowTheColumnOffsets) {
    struct Case {
        CellDir dir;
        int64_t x, y;
        std::vector<zelv::CellPos> cells;
    };
    // Along TR the even column 0 goes up a row to (1, 3), and the odd column 1 keeps its row to
    // reach (2, 3). Along BL the odd column 3 goes down to (2, 1), and the even column 2 keeps its
    // row to reach (1, 1).
    const Case cases[] = {
        {CellDir::TR, 0, 4, {{0, 4}, {1, 3}, {2, 3}}},
        {CellDir::BR, 0, 0, {{0, 0}, {1, 0}, {2, 1}}},
        {CellDir::BL, 3, 0, {{3, 0}, {2, 1}, {1, 1}}},
        {CellDir::TL, 4, 4, {{4, 4}, {3, 3}, {2, 3}}},
    };
    for (const Case& c : cases) {
        zelv::Matrix m = zelv::test::new_matrix();
        // Along an input direction the chain is named from the signal's end.
        MatrixCellChain chain(c.dir);
        if (c.dir.is_output()) {
            chain = sine_amp_out(c.dir);
        } else {
            chain.node_inp("out", "ch1").node_io("amp", "inp", "sig").node_out("sin", "sig");
        }
        ASSERT_TRUE(chain.place(m, c.x, c.y));
        const NodeId ids[] = {c.dir.is_output() ? kSin : kOut, kAmp,
                              c.dir.is_output() ? kOut : kSin};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(m.get(c.cells[i].x, c.cells[i].y)->node_id, ids[i]) << c.dir.name() << i;
        }
        // Each neighbour pair is wired.
        ASSERT_TRUE(m.sync()) << c.dir.name();
        // Three cells give two edges only if both pairs of ports face each other, which comparing
        // node ids alone would not show.
        EXPECT_EQ(m.edges().size(), 2u) << c.dir.name();
    }
}

// From (0, 0) along TR the other two links fall on (1, -1) and (2, -1), above the grid, so only
// the sine is stored.
TEST(MatrixCellChain, CellsOutsideTheGridAreSkipped) {
    zelv::Matrix m = zelv::test::new_matrix();
    auto chain = sine_amp_out(CellDir::TR);
    // Index 2 is the out node, one of the skipped links. Its 0.5 is in the parameter's own units
    // and reads back as 0.25 normalised.
    chain.params_for_idx(2).set_denorm("gain", 0.5f);
    ASSERT_TRUE(chain.place(m, 0, 0));
    EXPECT_EQ(m.get(0, 0)->node_id, kSin);
    size_t occupied = 0;
    m.for_each([&](size_t, size_t, const Cell& c) { occupied += c.is_empty() ? 0 : 1; });
    EXPECT_EQ(occupied, 1u);
    // Values are applied all the same.
    EXPECT_EQ(m.get_param(*kOut.inp_param("gain")), zelv::SAtom::param(0.25f));
}

TEST(MatrixCellChain, NamingErrorsAreReportedByPlaceOnce) {
    zelv::Matrix m = zelv::test::new_matrix();
    MatrixCellChain chain(CellDir::B);
    chain.node_out("sin", "sig").node_io("ampp", "inp", "sig").node_inp("out", "ch1");
    const auto r = chain.place(m, 0, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), (ChainError{ChainError::UnknownNodeId{"ampp"}}));
    EXPECT_EQ(r.error().diagnostic(), "UnknownNodeId(\"ampp\")");
    // The error is returned before the first cell is written, so even the correctly named sine is
    // not there yet.
    EXPECT_TRUE(m.get(0, 0)->is_empty());
    // The error is taken; the links that were added go in, the misspelt one missing.
    ASSERT_TRUE(chain.place(m, 0, 0));
    EXPECT_EQ(m.get(0, 0)->node_id, kSin);
    // The dropped link takes up no step, so the out node lands in row 1 and not in row 2.
    EXPECT_EQ(m.get(0, 1)->node_id, kOut);
}

// Each new error replaces the last one, which is why error() reads differently after every faulty
// call. A wrong parameter name is reported as an unknown input.
TEST(MatrixCellChain, UnknownPortsAndParametersKeepTheLink) {
    MatrixCellChain chain(CellDir::B);
    chain.node_out("sin", "sigg");
    EXPECT_EQ(chain.error(), (ChainError{ChainError::UnknownOutput{kSin, "sigg"}}));
    chain.node_inp("amp", "in");
    EXPECT_EQ(chain.error()->diagnostic(), "UnknownInput(Amp(0), \"in\")");
    chain.params_for_idx(0).set_denorm("nope", 1.0f);
    EXPECT_EQ(chain.error(), (ChainError{ChainError::UnknownInput{kSin, "nope"}}));
    ASSERT_EQ(chain.links().size(), 2u);
    // Along B the output would have been put in out3.
    EXPECT_FALSE(chain.links()[0].cell.out3);
    EXPECT_TRUE(chain.links()[0].params.empty());
    // Without a selected link a value has no node and is ignored.
    chain.params_for_idx(9).set_denorm("freq", 440.0f);
    EXPECT_TRUE(chain.links()[1].params.empty());
}

// One chain is placed into two matrices, which works because place leaves its links unchanged. In
// the second matrix instance 0 is taken by the cell at (9, 9), so the first link gets 1 and the
// second counts on to 2.
TEST(MatrixCellChain, SecondLinkOfATypeTakesTheNextInstance) {
    zelv::Matrix m = zelv::test::new_matrix();
    MatrixCellChain chain(CellDir::B);
    chain.node_out("sin", "sig").node_inp("sin", "freq");
    ASSERT_TRUE(chain.place(m, 0, 0));
    EXPECT_EQ(m.get(0, 0)->node_id, NodeId(NodeType::Sin, 0));
    EXPECT_EQ(m.get(0, 1)->node_id, NodeId(NodeType::Sin, 1));

    zelv::Matrix n = zelv::test::new_matrix();
    n.place(9, 9, Cell::empty(kSin));
    ASSERT_TRUE(n.sync());
    ASSERT_TRUE(chain.place(n, 0, 0));
    EXPECT_EQ(n.get(0, 0)->node_id, NodeId(NodeType::Sin, 1));
    EXPECT_EQ(n.get(0, 1)->node_id, NodeId(NodeType::Sin, 2));
}

TEST(MatrixCellChain, NopLinkWritesAnEmptyCell) {
    zelv::Matrix m = zelv::test::new_matrix();
    // The amp is put there first, so that an empty cell afterwards proves the nop link overwrites
    // instead of skipping. It also takes a step, which puts the out node in row 2.
    m.place(0, 1, Cell::empty(kAmp));
    MatrixCellChain chain(CellDir::B);
    chain.node_out("sin", "sig").node("nop").node_inp("out", "ch1");
    ASSERT_TRUE(chain.place(m, 0, 0));
    EXPECT_TRUE(m.get(0, 1)->is_empty());
    EXPECT_EQ(m.get(0, 2)->node_id, kOut);
}

TEST(MatrixCellChain, ValuesAreStoredNormalisedAndReported) {
    zelv::Matrix m = zelv::test::new_matrix();
    auto rec = std::make_shared<zelv::FakeMatrixRecorder>();
    // The observer is attached before place, since the values are reported while they are applied.
    // The test keeps its own pointer to read the records.
    m.set_observer(rec);
    MatrixCellChain chain(CellDir::B);
    // Both values go to the sine because it is the newest link until the next node call.
    chain.node_out("sin", "sig").set_denorm("freq", 440.0f).set_denorm("det", 12.0f);
    chain.node_inp("out", "ch1").set_atom("mono", zelv::SAtom::setting(1));
    const size_t gen = m.get_generation();
    ASSERT_TRUE(chain.place(m, 0, 0));
    const auto freq = *kSin.inp_param("freq");
    EXPECT_EQ(m.get_param(freq), zelv::SAtom::param(freq.norm(440.0f)));
    EXPECT_EQ(m.get_param(*kOut.inp_param("mono")), zelv::SAtom::setting(1));
    // The generation rises by three, one for each value, although two cells were placed as well.
    EXPECT_EQ(m.get_generation(), gen + 3);
    const auto records = rec->take();
    ASSERT_EQ(records.size(), 3u);
    // Records arrive in the order the values were set on the chain.
    EXPECT_EQ(records[0].param, freq);
    EXPECT_EQ(records[1].param, *kSin.inp_param("det"));
}

}  // namespace
