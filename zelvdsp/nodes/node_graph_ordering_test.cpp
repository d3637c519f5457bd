/*
 * Checks the order, cycle handling and size limit of the node graph. Tests add nodes and edges,
 * then compare the sorted list with one worked out by hand; since ties follow record order, the
 * sequence of add calls is part of each expectation.
 */
#include "zelvdsp/nodes/node_graph_ordering.h"

#include <gtest/gtest.h>

namespace {

using zelv::NodeGraphOrdering;
using zelv::NodeId;
using zelv::NodeType;

const NodeId kSin(NodeType::Sin);
const NodeId kAmp(NodeType::Amp);
const NodeId kOut(NodeType::Out);
const NodeId kMix(NodeType::Mix3);

TEST(NodeGraphOrdering, OrdersFeedersFirstWithTiesInInsertionOrder) {
    NodeGraphOrdering g;
    g.add_node(kOut);
    g.add_node(kAmp);
    g.add_node(kSin);
    g.add_edge(kSin, kAmp);
    g.add_edge(kAmp, kOut);
    g.add_node(kMix);
    std::vector<NodeId> order;
    ASSERT_TRUE(g.calculate_order(order));
    // Sin and Mix3 have no feeders and start the queue in record order. Amp becomes free only when
    // Sin is taken, so it lands behind Mix3, and Out follows Amp.
    EXPECT_EQ(order, (std::vector<NodeId>{kSin, kMix, kAmp, kOut}));
}

TEST(NodeGraphOrdering, CycleGivesFalseAndAnEmptyList) {
    NodeGraphOrdering g;
    g.add_node(kSin);
    g.add_edge(kSin, kAmp);
    g.add_edge(kAmp, kSin);
    // Out is outside the cycle and does get sorted, so the empty list shows that a partial result
    // is discarded too, along with the old kMix entry.
    g.add_node(kOut);
    std::vector<NodeId> order{kMix};
    EXPECT_FALSE(g.calculate_order(order));
    EXPECT_TRUE(order.empty());
}

TEST(NodeGraphOrdering, EdgesAreRecordedOnceAndNeedAKnownSource) {
    NodeGraphOrdering g;
    g.add_node(kSin);
    g.add_edge(kSin, kAmp);
    g.add_edge(kSin, kAmp);
    g.add_edge(kMix, kOut);  // unknown source: only the target is added
    EXPECT_EQ(g.node_count(), 3u);
    std::vector<NodeId> order;
    ASSERT_TRUE(g.calculate_order(order));
    EXPECT_EQ(order, (std::vector<NodeId>{kSin, kOut, kAmp}));
}

TEST(NodeGraphOrdering, OneNodeFeedingMoreThan64Others) {
    NodeGraphOrdering g;
    g.add_node(kSin);
    for (size_t i = 0; i < 100; ++i) g.add_edge(kSin, NodeId(NodeType::Amp, uint8_t(i)));
    std::vector<NodeId> order;
    ASSERT_TRUE(g.calculate_order(order));
    ASSERT_EQ(order.size(), 101u);
    EXPECT_EQ(order.front(), kSin);
    EXPECT_EQ(order.back(), NodeId(NodeType::Amp, 99));
}

TEST(NodeGraphOrdering, HoldsAtMost256Nodes) {
    NodeGraphOrdering g;
    for (size_t i = 0; i < 256; ++i) ASSERT_EQ(g.add_node(NodeId(NodeType::Amp, uint8_t(i))), i);
    EXPECT_EQ(g.add_node(kSin), std::nullopt);
    // A full graph still finds nodes it already has.
    EXPECT_EQ(g.add_node(NodeId(NodeType::Amp, 7)), 7u);
    g.clear();
    EXPECT_EQ(g.add_node(kSin), 0u);
}

}  // namespace
