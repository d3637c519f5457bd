/*
 * Checks both hex grid models through the HexGridModel interface, without a widget: the matrix
 * model over the starter patch, and the fixed test grid. The matrix tests build their own shared
 * matrix and construct the model inside a stdout capture, because the constructor's property read
 * prints. Two helpers turn optional labels into strings, with "none" for a missing one, so a
 * single comparison covers presence and text. A label call is more than a read: it fills the cache
 * that the arrow queries consult, so the order of calls within a test matters.
 */
#include "zelvora/qoapi/models/grid_model.h"

#include <gtest/gtest.h>

#include "zelvora/qoapi/models/testing/starter_matrix.h"

namespace zelvora::qoapi {
namespace {

using zelv::Cell;
using zelv::NodeId;
using zelv::NodeType;
using zelvtk::HexDir;
using zelvtk::HexEdge;
using zelvtk::HexHLight;

using testing::starter_matrix;

// The label may point into buf, which ends with this call, so it is copied into a string. hl is
// written just when the cell has a label; otherwise the caller's value stays.
std::string label_of(const zelvtk::HexGridModel& g, size_t x, size_t y, HexHLight* hl = nullptr) {
    std::array<char, zelvtk::kHexLabelLen> buf{};
    auto c = g.cell_label(x, y, buf);
    if (!c) return "none";
    if (hl) *hl = c->hlight;
    return std::string(c->label);
}

std::string edge_label_of(const zelvtk::HexGridModel& g, size_t x, size_t y, HexDir d) {
    std::array<char, zelvtk::kHexLabelLen> buf{};
    auto l = g.cell_edge_label(x, y, d, buf);
    return l ? std::string(*l) : "none";
}

TEST(MatrixUIModel, SizeIsReadOnceAndCellsComeFromTheMatrix) {
    auto m = starter_matrix();
    ::testing::internal::CaptureStdout();
    MatrixUIModel g(m);
    // One bare line here; with "node_colors" set, a second line carrying its text follows, as the
    // colour test expects.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "SYNC FROM\n");
    EXPECT_EQ(g.width(), 16u);
    EXPECT_EQ(g.height(), 16u);
    EXPECT_TRUE(g.cell_visible(15, 15));
    EXPECT_FALSE(g.cell_visible(16, 0));
    EXPECT_FALSE(g.cell_empty(0, 1));
    EXPECT_TRUE(g.cell_empty(5, 5));
    // Coordinates outside the 16 x 16 cells answer as empty cells do, with no label and no LED
    // value.
    EXPECT_TRUE(g.cell_empty(99, 99));
    HexHLight hl{};
    EXPECT_EQ(label_of(g, 0, 1, &hl), "Sin 0");
    EXPECT_EQ(hl, HexHLight::Normal);
    EXPECT_EQ(label_of(g, 5, 5), "none");
    EXPECT_EQ(label_of(g, 16, 0), "none");
    EXPECT_EQ(g.cell_led(16, 0), std::nullopt);
    EXPECT_TRUE(g.cell_led(0, 1).has_value());
    EXPECT_EQ(g.get_generation(), m->matrix.get_generation());
}

TEST(MatrixUIModel, FocusCellIsHighlightedFromTheStart) {
    auto m = starter_matrix();
    // The focus starts at (0, 0), so that cell needs a node: without a label there would be no
    // highlight to read.
    m->matrix.place(0, 0, Cell::empty(NodeId(NodeType::Amp, 3)));
    ::testing::internal::CaptureStdout();
    MatrixUIModel g(m);
    ::testing::internal::GetCapturedStdout();
    HexHLight hl{};
    EXPECT_EQ(label_of(g, 0, 0, &hl), "Amp 3");
    EXPECT_EQ(hl, HexHLight::HLight);
    g.set_focus_cell(0, 1);
    // hl still holds HLight from the call above, so Normal shows that this call wrote it.
    label_of(g, 0, 0, &hl);
    EXPECT_EQ(hl, HexHLight::Normal);
    label_of(g, 0, 1, &hl);
    EXPECT_EQ(hl, HexHLight::HLight);
}

TEST(MatrixUIModel, NodeColoursFromThePropertyElseTheCategoryDefault) {
    auto m = starter_matrix();
    m->matrix.place(3, 3, Cell::empty(NodeId(NodeType::Sin, 1)));
    // Semicolons part the entries, commas the name, instance and colour. The empty entry after
    // "bogus" must leave Nop's colour alone: it comes later, and the 9 is still expected below.
    m->matrix.set_prop("node_colors", zelv::SAtom::str("sin,0,4;amp,x,y;bogus,0,9;;out,256,7"));
    ::testing::internal::CaptureStdout();
    MatrixUIModel g(m);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "SYNC FROM\nSYNC FROM sin,0,4;amp,x,y;bogus,0,9;;out,256,7\n");
    EXPECT_EQ(g.cell_color(0, 1), 4);  // Sin 0
    const uint8_t osc = zelv::default_color_idx(zelv::UICategory::Osc);
    EXPECT_EQ(g.cell_color(3, 3), osc);        // Sin 1: not in the property
    EXPECT_EQ(g.cell_color(1, 0), 0);          // "amp,x,y": instance and colour read as 0
    EXPECT_EQ(g.cell_color(2, 0), 7);          // instance 256 keeps its low 8 bits: Out 0
    EXPECT_EQ(g.color_for_node(NodeId()), 9);  // an unknown name reads as Nop
    EXPECT_EQ(g.cell_color(99, 0), 0);
}

TEST(MatrixUIModel, ArrowsShowForLabelledConnectedOutputsOfTheCurrentGeneration) {
    auto m = starter_matrix();
    ::testing::internal::CaptureStdout();
    MatrixUIModel g(m);
    ::testing::internal::GetCapturedStdout();
    // Sin (0, 1) feeds Amp (1, 0) through its TR edge.
    EXPECT_EQ(g.cell_edge(0, 1, HexDir::TR).kind, HexEdge::Kind::NoArrow);
    // This call records the edge in the model's cache. That alone turns NoArrow above into
    // ArrowValue below; the matrix has not changed.
    EXPECT_EQ(edge_label_of(g, 0, 1, HexDir::TR), "sig");
    EXPECT_EQ(g.cell_edge(0, 1, HexDir::TR).kind, HexEdge::Kind::ArrowValue);
    // An input edge is labelled but never carries an arrow.
    EXPECT_EQ(edge_label_of(g, 1, 0, HexDir::BL), "inp");
    EXPECT_EQ(g.cell_edge(1, 0, HexDir::BL).kind, HexEdge::Kind::NoArrow);
    EXPECT_EQ(edge_label_of(g, 0, 1, HexDir::B), "none");

    // Removing the Amp changes the generation: the next label call empties the cache.
    m->matrix.place(1, 0, Cell::empty(NodeId()));
    ASSERT_TRUE(m->matrix.sync());
    // Sin keeps its output name without a neighbour, so the label is still there, but the edge is
    // no longer connected and the earlier cache entry must not survive.
    EXPECT_EQ(edge_label_of(g, 0, 1, HexDir::TR), "sig");
    EXPECT_EQ(g.cell_edge(0, 1, HexDir::TR).kind, HexEdge::Kind::NoArrow);
}

TEST(TestGridModel, LabelsEveryCellWithItsPosition) {
    TestGridModel g;
    EXPECT_EQ(label_of(g, 3, 5), "3x5");
    EXPECT_EQ(label_of(g, 15, 15), "15x15");
    EXPECT_EQ(label_of(g, 16, 0), "none");
    EXPECT_EQ(edge_label_of(g, 0, 0, HexDir::TR), "TR");
    EXPECT_EQ(edge_label_of(g, 0, 0, HexDir::T), "T");
    EXPECT_EQ(edge_label_of(g, 0, 16, HexDir::T), "none");
    // No label was asked for first: in this model the arrow depends on the position, not on an
    // earlier call.
    EXPECT_EQ(g.cell_edge(2, 2, HexDir::B).kind, HexEdge::Kind::ArrowValue);
    EXPECT_EQ(g.cell_edge(2, 16, HexDir::B).kind, HexEdge::Kind::NoArrow);
    EXPECT_TRUE(g.cell_empty(16, 0));
    EXPECT_FALSE(g.cell_empty(15, 0));
    EXPECT_EQ(g.get_generation(), 1u);
}

}  // namespace
}  // namespace zelvora::qoapi
