// Node graph records and the topological sort of the node program.
#include "zelvdsp/nodes/node_graph_ordering.h"

#include <algorithm>

namespace zelv {

NodeGraphOrdering::NodeGraphOrdering() : nodes_(kMaxGraphNodes), in_degree_(kMaxGraphNodes) {
    // Each node usually feeds only a few others; a node shown in many cells may feed more.
    for (auto& n : nodes_) n.edges.reserve(64);
    queue_.reserve(kMaxGraphNodes);
}

void NodeGraphOrdering::clear() {
    node2idx_.clear();
    node_count_ = 0;
}

std::optional<size_t> NodeGraphOrdering::add_node(NodeId id) {
    if (auto it = node2idx_.find(id); it != node2idx_.end()) return it->second;
    if (node_count_ >= kMaxGraphNodes) return std::nullopt;
    const size_t idx = node_count_++;
    nodes_[idx].edges.clear();
    nodes_[idx].node_id = id;
    node2idx_.emplace(id, idx);
    return idx;
}

void NodeGraphOrdering::add_edge(NodeId from, NodeId to) {
    const auto to_idx = add_node(to);
    const auto from_it = node2idx_.find(from);
    if (!to_idx || from_it == node2idx_.end()) return;
    auto& edges = nodes_[from_it->second].edges;
    if (std::find(edges.begin(), edges.end(), *to_idx) == edges.end()) edges.push_back(*to_idx);
}

bool NodeGraphOrdering::calculate_order(std::vector<NodeId>& out) {
    out.clear();
    std::fill(in_degree_.begin(), in_degree_.end(), 0);
    for (size_t i = 0; i < node_count_; ++i) {
        for (size_t e : nodes_[i].edges) ++in_degree_[e];
    }
    queue_.clear();
    for (size_t i = 0; i < node_count_; ++i) {
        if (in_degree_[i] == 0) queue_.push_back(i);
    }
    // The queue only grows at the back, so a read index makes it FIFO.
    for (size_t head = 0; head < queue_.size(); ++head) {
        const size_t i = queue_[head];
        out.push_back(nodes_[i].node_id);
        for (size_t e : nodes_[i].edges) {
            if (--in_degree_[e] == 0) queue_.push_back(e);
        }
    }
    if (out.size() == node_count_) return true;
    out.clear();
    return false;
}

}  // namespace zelv
