/*
 * Checks the models against a small starter matrix in which no audio block is run, so the expected
 * values follow from what a test writes itself. Buffers are filled with 9 beforehand where a test
 * must show that read() overwrote them. Texts are compared character by character, which pins the
 * padding and the number of decimals.
 */
#include "zelvora/qoapi/models/graph_models.h"

#include <gtest/gtest.h>

#include <cmath>

#include "zelvora/qoapi/models/testing/starter_matrix.h"

namespace zelvora::qoapi {
namespace {

using zelv::Cell;
using zelv::NodeId;
using zelv::NodeType;

using testing::starter_matrix;

// Covers both branches of f(): Ad has a graph function, Sin has none and yields exactly 0.
TEST(NodeGraphModel, CurvesComeFromTheNodeTypesGraphFunction) {
    auto m = starter_matrix();
    m->matrix.place(4, 4, Cell::empty(NodeId(NodeType::Ad)));
    ASSERT_TRUE(m->matrix.sync());
    NodeGraphModel ad(m, NodeId(NodeType::Ad));
    EXPECT_EQ(ad.vline1_pos(), std::nullopt);
    EXPECT_EQ(ad.vline2_pos(), std::nullopt);
    EXPECT_EQ(ad.get_generation(), m->matrix.get_generation());
    // The curve's values lie on the plot; a type without a curve draws a flat zero.
    double top = 0.0;
    // Walks the plot in 64 steps as a widget would, with init set for the first point alone and
    // x_next equal to the following x.
    for (int i = 0; i < 64; ++i) top = std::max(top, ad.f(i == 0, i / 64.0, (i + 1) / 64.0));
    EXPECT_GT(top, 0.0);
    NodeGraphModel sin(m, NodeId(NodeType::Sin));
    EXPECT_EQ(sin.f(true, 0.5, 0.6), 0.0);
}

// The stored value is the normalised one, so get_norm returns 0.5 unchanged and get_denorm must
// agree with the parameter's own conversion. Index 200 belongs to no parameter: get gives nullopt
// and get_norm turns that into 0.
TEST(NodeGraphAtomData, ReadsTheNodesParametersFromTheMatrix) {
    auto m = starter_matrix();
    const NodeId amp(NodeType::Amp);
    const zelv::ParamId gain = *amp.inp_param("gain");
    m->matrix.set_param(gain, zelv::SAtom(0.5f));
    NodeGraphAtomData d(m, amp);
    const size_t idx = gain.inp();
    EXPECT_EQ(d.get_norm(idx), 0.5f);
    EXPECT_EQ(d.get_denorm(idx), gain.denorm(0.5f));
    EXPECT_EQ(d.get(200), std::nullopt);
    EXPECT_EQ(d.get_norm(200), 0.0f);
}

TEST(MonitorMinMaxData, ReadsTheMonitorRingOfItsEdge) {
    auto m = starter_matrix();
    MonitorMinMaxData in_bl(m, 2);   // the Amp's input on BL
    MonitorMinMaxData out_tr(m, 3);  // its output on TR
    MonitorMinMaxData out_b(m, 5);   // no port there
    std::vector<std::pair<float, float>> buf(160, {9.0f, 9.0f});
    m->matrix.monitor_cell(*m->matrix.get_copy(1, 0));

    // Nothing has run: all pairs are (0, 0).
    EXPECT_TRUE(in_bl.read(buf));
    EXPECT_EQ(buf[159], (std::pair{0.0f, 0.0f}));
    char text[64];
    // fmt_val writes no terminator that the test relies on; the returned length bounds the string.
    std::string t(text, in_bl.fmt_val(std::span<char>(text)));
    EXPECT_EQ(t, " 0.000| 0.000| 0.000| 0.000");
    // Four fields of six characters and three bars make 4 * 6 + 3 = 27.
    EXPECT_EQ(t.size(), 27u);

    // An edge without a port: no signal and no text.
    std::fill(buf.begin(), buf.end(), std::pair{9.0f, 9.0f});
    EXPECT_FALSE(out_b.read(buf));
    EXPECT_EQ(buf[0], (std::pair{0.0f, 0.0f}));
    EXPECT_EQ(out_b.fmt_val(std::span<char>(text)), 0u);

    // An empty span still counts as a read on a live edge. The loop does not run, so minimum and
    // maximum fall back to 0 while the average becomes 0 / 0.
    out_tr.read(std::span<std::pair<float, float>>(buf.data(), 0));
    t.assign(text, out_tr.fmt_val(std::span<char>(text)));
    EXPECT_EQ(t, " 0.000| 0.000|   NaN| 0.000");  // no pairs: the average is not a number
    char tiny[5];
    // A buffer shorter than the text gets a cut copy, and the result is the number of characters
    // that fitted.
    EXPECT_EQ(out_tr.fmt_val(std::span<char>(tiny)), 5u);
    EXPECT_EQ(out_tr.get_generation(), 0u);
}

// The model shares the handle with the matrix, so a sample written through h0 after construction
// shows up in the model at once.
TEST(ScopeData, FallsBackToInstanceZerosHandleAndFormatsItsRange) {
    auto m = starter_matrix();
    ScopeData s(m, NodeId(NodeType::Scope, 200));  // no such handle
    std::shared_ptr<zelv::ScopeHandle> h0 = m->matrix.get_scope_handle(0);
    h0->write(0, 10, {0.5f, -0.25f});
    EXPECT_EQ(s.get(0, 10), (std::pair{0.5f, -0.25f}));
    EXPECT_EQ(s.signal_count(), 3u);
    EXPECT_EQ(s.signal_len(), 512u);
    char buf[128];
    const std::string t(buf, s.fmt_val(0, std::span<char>(buf)));
    // The written pair is (max, min), hence the range 0.5 - (-0.25) = 0.75. The samples not
    // written do not widen it.
    EXPECT_EQ(t, "in1 min: -0.250 max:  0.500 rng:  0.750");
    s.set_node_id(NodeId(NodeType::Scope, 1));
    m->matrix.get_scope_handle(1)->write(0, 10, {0.125f, 0.125f});
    EXPECT_EQ(s.get(0, 10), (std::pair{0.125f, 0.125f}));
}

// The mask goes through the model and is read back both directly from the matrix and through
// key_mask(). The generation must grow as well, since that is how a widget can notice the change.
TEST(OctaveKeysNodeData, KeyMaskIsTheSettingsValue) {
    auto m = starter_matrix();
    // A node whose setting is edited as a key mask.
    zelv::ParamId keys = *NodeId(NodeType::Quant).inp_param("keys");
    m->matrix.place(5, 5, Cell::empty(NodeId(NodeType::Quant)));
    ASSERT_TRUE(m->matrix.sync());
    OctaveKeysNodeData k(m, keys);
    const uint64_t gen = k.get_generation();
    k.change(0b101);
    EXPECT_EQ(m->matrix.get_param(keys)->i(), 0b101);
    EXPECT_EQ(k.key_mask(), 0b101u);
    EXPECT_GT(k.get_generation(), gen);
}

}  // namespace
}  // namespace zelvora::qoapi
