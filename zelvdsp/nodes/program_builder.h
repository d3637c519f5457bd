// The node table (which slot holds which node, and where each node sits in the last built
// program) and the building of node programs from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zelvdsp/dsp/node_id.h"
#include "zelvdsp/dsp/node_info.h"
#include "zelvdsp/nodes/graph_edge.h"
#include "zelvdsp/nodes/node_prog.h"
#include "zelvdsp/nodes/param_store.h"

namespace zelv {

inline constexpr size_t kMaxNodeInputs = 32;

// Where one node sits in the last built program.
struct NodeInstance {
    uint8_t idx = 0;
    NodeId id;
    SlotRange out;
    SlotRange in;
    SlotRange at;
    SlotRange mod;
    std::array<std::optional<size_t>, kMaxNodeInputs> in2mod_map{};
    bool in_use = false;
};

class ProgramBuilder {
public:
    // Every slot empty.
    ProgramBuilder();

    bool knows(NodeId id) const { return node2idx_.contains(id); }
    // Nodes in the table (each holds one of the 256 audio-side slots).
    size_t node_count() const { return node2idx_.size(); }
    const NodeInfo* node_info(NodeId id) const;
    const NodeInstance* node_instance(NodeId id) const;
    std::optional<size_t> slot_of(NodeId id) const;
    // The first empty slot; none when all are taken.
    std::optional<size_t> free_slot() const;
    // Puts a node into an empty slot; it gets its program position at the next build.
    void install(size_t slot, NodeId id, NodeInfo info);
    // Empties every slot.
    void clear();

    // The same type with the first instance, counting up from the given one (past 255 on from
    // 0), that did not go into the last program; none when all 256 are in use.
    std::optional<NodeId> unused_instance_node_id(NodeId id) const;

    // A program sized for every node in the table, with fresh slot numbers; binds the stored
    // values to them.
    NodeProg rebuild_node_ports(ParamStore& params);
    void add_prog_node(NodeProg& prog, NodeId id);
    void set_prog_node_exec_connection(NodeProg& prog, std::pair<NodeId, uint8_t> to,
                                       std::pair<NodeId, uint8_t> from);
    // The program of a graph in one go: rebuild_node_ports, the nodes in their execution order,
    // then every edge.
    NodeProg build(ParamStore& params, std::span<const NodeId> order, std::span<const Edge> edges);

private:
    struct NodeEntry {
        NodeInfo info;
        std::optional<NodeInstance> instance;
    };

    const NodeEntry* entry(NodeId id) const;

    std::vector<NodeEntry> nodes_;
    std::unordered_map<NodeId, size_t> node2idx_;
};

}  // namespace zelv
