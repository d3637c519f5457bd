// The editor's preview curves: which node types have one, and the values they draw.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "zelvdsp/dsp/node_id.h"
#include "zelvdsp/testing/fake_graph_atom_data.h"

namespace {

using zelv::FakeGraphAtomData;
using zelv::NodeId;
using zelv::NodeType;
using zelv::SAtom;

// One plot of `points` points: x from 0 to 1.
std::vector<float> plot(NodeId id, FakeGraphAtomData& data, size_t points) {
    auto fun = id.graph_fun();
    EXPECT_TRUE(fun.has_value());
    std::vector<float> ys;
    for (size_t i = 0; i < points; ++i) {
        const float x = static_cast<float>(i) / static_cast<float>(points - 1);
        const float xn = static_cast<float>(i + 1) / static_cast<float>(points - 1);
        ys.push_back((*fun)(data, i == 0, x, xn));
    }
    return ys;
}

TEST(GraphFun, ExactlyTheTypesWithAPreviewHaveACurve) {
    for (NodeId id : zelv::node_type_list()) {
        EXPECT_EQ(id.graph_fun().has_value(), id.has_graph_fun()) << id.name();
    }
    EXPECT_FALSE(NodeId::nop().graph_fun().has_value());
}

TEST(GraphFun, TestDrawsTheDiagonal) {
    FakeGraphAtomData data{NodeId(NodeType::Test)};
    const auto ys = plot(NodeId(NodeType::Test), data, 11);
    for (size_t i = 0; i < ys.size(); ++i) EXPECT_FLOAT_EQ(ys[i], static_cast<float>(i) / 10.0f);
}

TEST(GraphFun, BOscDrawsTwoPeriodsOfItsWave) {
    const NodeId id(NodeType::BOsc);
    FakeGraphAtomData sine(id);
    sine.set("wtype", SAtom::setting(0));
    const auto s = plot(id, sine, 128);
    EXPECT_NEAR(s[0], 0.5f, 1e-6f);
    EXPECT_NEAR(s[16], 0.95f, 1e-6f);
    EXPECT_NEAR(s[48], 0.05f, 1e-6f);
    EXPECT_NEAR(s[80], 0.95f, 1e-6f);
    // A second plot starts over.
    EXPECT_EQ(plot(id, sine, 128), s);

    FakeGraphAtomData square(id);
    square.set("wtype", SAtom::setting(3)).set("pw", SAtom::param(0.0f));
    const auto q = plot(id, square, 128);
    EXPECT_NEAR(q[10], 0.95f, 1e-6f);
    EXPECT_NEAR(q[40], 0.05f, 1e-6f);

    // The triangle is settled before the first point: both periods look nearly alike (the
    // leaky integrator has a few hundredths of its start left after four periods).
    FakeGraphAtomData tri(id);
    tri.set("wtype", SAtom::setting(1));
    const auto t = plot(id, tri, 128);
    for (size_t i = 0; i < 64; ++i) EXPECT_NEAR(t[i], t[i + 64], 0.01f) << i;
    EXPECT_GT(*std::max_element(t.begin(), t.end()), 0.9f);
}

TEST(GraphFun, VOscDrawsOnePeriodOfItsShape) {
    const NodeId id(NodeType::VOsc);
    FakeGraphAtomData data(id);
    data.set("d", SAtom::param(0.5f)).set("v", SAtom::param(0.5f)).set("vs", SAtom::param(0.0f));
    data.set("dist", SAtom::setting(0));
    const auto ys = plot(id, data, 128);
    // An unbent shape: (1 - cos) / 2 over the period.
    for (size_t i = 0; i < ys.size(); ++i) {
        const float want = (1.0f - std::cos(6.2831855f * static_cast<float>(i) / 128.0f)) * 0.5f;
        EXPECT_NEAR(ys[i], want, 1e-5f) << i;
    }
}

TEST(GraphFun, AdDrawsAttackAndDecayOverTheirShares) {
    const NodeId id(NodeType::Ad);
    FakeGraphAtomData zero(id);
    zero.set("atk", SAtom::param(0.0f)).set("dcy", SAtom::param(0.0f));
    const auto z = plot(id, zero, 64);
    EXPECT_EQ(z[0], 1.0f);
    for (size_t i = 1; i < z.size(); ++i) EXPECT_EQ(z[i], 0.0f) << i;

    // atk 0.4 and dcy 0.6 (normalised): the attack ends at x = 0.2, the decay at 0.5.
    FakeGraphAtomData lin(id);
    lin.set("atk", SAtom::param(0.4f)).set("dcy", SAtom::param(0.6f));
    lin.set("ashp", SAtom::param(0.5f)).set("dshp", SAtom::param(0.5f));
    const auto y = plot(id, lin, 101);
    EXPECT_NEAR(y[10], 0.5f, 1e-5f);
    EXPECT_NEAR(y[19], 0.95f, 1e-5f);
    EXPECT_EQ(y[20], 1.0f);  // the last point before the peak is drawn at the peak
    EXPECT_NEAR(y[35], 0.5f, 1e-5f);
    EXPECT_EQ(y[51], 0.0f);
    FakeGraphAtomData curved(id);
    curved.set("atk", SAtom::param(0.4f)).set("ashp", SAtom::param(0.0f));
    EXPECT_NEAR(plot(id, curved, 101)[10], 0.0625f, 1e-5f);
}

TEST(GraphFun, TsLFODrawsBetweenOneAndFivePeriods) {
    const NodeId id(NodeType::TsLFO);
    FakeGraphAtomData slow(id);
    slow.set("time", SAtom::param(1.0f)).set("rev", SAtom::param(0.5f));
    const auto s = plot(id, slow, 160);
    EXPECT_NEAR(s[0], 0.0f, 1e-6f);
    EXPECT_NEAR(s[40], 0.5f, 1e-5f);
    EXPECT_NEAR(s[80], 1.0f, 1e-5f);
    EXPECT_NEAR(s[120], 0.5f, 1e-5f);

    FakeGraphAtomData fast(id);
    fast.set("time", SAtom::param(0.0f)).set("rev", SAtom::param(0.0f));
    const auto f = plot(id, fast, 160);
    // Five falling saws of 32 points each.
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_NEAR(f[k * 32 + 16], 0.5f, 1e-3f) << k;
        EXPECT_GT(f[k * 32 + 1], 0.95f) << k;
    }
}

}  // namespace
