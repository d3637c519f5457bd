// The node graph of a patch with its topological sort: which node feeds which, and the order in
// which the node program runs them.
#pragma once

#include <cstddef>
#include <optional>
#include <unordered_map>
#include <vector>

#include "zelvdsp/dsp/node_id.h"

namespace zelv {

inline constexpr size_t kMaxGraphNodes = 256;

namespace node_graph_ordering {

struct Node {
    std::vector<size_t> edges;  // record indices of the fed nodes, each once
    NodeId node_id;
};

}  // namespace node_graph_ordering

class NodeGraphOrdering {
public:
    NodeGraphOrdering();

    void clear();
    size_t node_count() const { return node_count_; }

    // The node's record index, adding a record when the node is new; none once the graph holds
    // 256 nodes (the matrix refuses such patches before it builds the graph).
    std::optional<size_t> add_node(NodeId id);
    // Adds `to` when new and records the edge once; an unknown `from` records nothing.
    void add_edge(NodeId from, NodeId to);

    // Kahn's algorithm with a FIFO queue seeded in record order, so a grid always gives the same
    // order. False and an empty list when the graph has a cycle.
    bool calculate_order(std::vector<NodeId>& out);

private:
    std::unordered_map<NodeId, size_t> node2idx_;
    size_t node_count_ = 0;
    std::vector<node_graph_ordering::Node> nodes_;
    std::vector<size_t> in_degree_;
    std::vector<size_t> queue_;
};

}  // namespace zelv
