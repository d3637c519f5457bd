// The node table and program building.
#include "zelvdsp/nodes/program_builder.h"

#include <algorithm>

#include "zelvdsp/nodes/node_executor.h"

namespace zelv {

namespace {

NodeInfo nop_info() { return NodeInfo::from_node_id(NodeId::nop()); }

}  // namespace

// The table gets its full size here and is not resized later: install and clear overwrite entries
// in place. A slot number therefore stays a valid index, and entry pointers keep their address
// while the content may change.
ProgramBuilder::ProgramBuilder() {
    nodes_.reserve(kMaxNodeSlots);
    for (size_t i = 0; i < kMaxNodeSlots; ++i) nodes_.push_back({nop_info(), std::nullopt});
}

const ProgramBuilder::NodeEntry* ProgramBuilder::entry(NodeId id) const {
    const auto it = node2idx_.find(id);
    return it == node2idx_.end() ? nullptr : &nodes_[it->second];
}

const NodeInfo* ProgramBuilder::node_info(NodeId id) const {
    const NodeEntry* e = entry(id);
    return e ? &e->info : nullptr;
}

const NodeInstance* ProgramBuilder::node_instance(NodeId id) const {
    const NodeEntry* e = entry(id);
    // A node that was installed after the last build has no instance yet and gives null.
    return e && e->instance ? &*e->instance : nullptr;
}

std::optional<size_t> ProgramBuilder::slot_of(NodeId id) const {
    const auto it = node2idx_.find(id);
    return it == node2idx_.end() ? std::nullopt : std::optional(it->second);
}

std::optional<size_t> ProgramBuilder::free_slot() const {
    // Slot numbers are 8 bits wide on the audio side: the table never grows past 256 entries.
    const auto it = std::find_if(nodes_.begin(), nodes_.end(),
                                 [](const NodeEntry& e) { return e.info.id.is_nop(); });
    if (it == nodes_.end()) return std::nullopt;
    return static_cast<size_t>(it - nodes_.begin());
}

// Expects an id that is not in the table yet, because emplace keeps the slot already recorded for
// a known id. The instance stays empty until rebuild_node_ports reaches the slot.
void ProgramBuilder::install(size_t slot, NodeId id, NodeInfo info) {
    node2idx_.emplace(id, slot);
    nodes_[slot] = {std::move(info), std::nullopt};
}

void ProgramBuilder::clear() {
    node2idx_.clear();
    for (auto& e : nodes_) e = {nop_info(), std::nullopt};
}

std::optional<NodeId> ProgramBuilder::unused_instance_node_id(NodeId id) const {
    NodeId cur = id;
    // 256 tries visit each instance once: from 250 the search goes to 255 and then through 0 to
    // 249. An id that is not in the table counts as unused, so the result may still need
    // installing.
    for (size_t tries = 0; tries < 256; ++tries) {
        const NodeInstance* inst = node_instance(cur);
        if (inst == nullptr || !inst->in_use) return cur;
        cur = cur.to_instance(cur.instance() + 1);
    }
    return std::nullopt;
}

// Hands out slots as running sums over the table. A node with 3 outputs and 3 inputs followed by
// one with 2 and 5 gets outputs {0, 3} and {3, 5}, inputs {0, 3} and {3, 8}, and a program with 5
// outputs and 8 inputs. The program has no steps yet; add_prog_node appends them.
NodeProg ProgramBuilder::rebuild_node_ports(ParamStore& params) {
    params.unbind();
    size_t outs = 0;
    size_t ins = 0;
    size_t ats = 0;
    size_t mods = 0;
    for (size_t i = 0; i < nodes_.size(); ++i) {
        NodeEntry& e = nodes_[i];
        const NodeId id = e.info.id;
        // The first empty slot ends the table. free_slot gives out the lowest one and only clear
        // empties slots, so nodes placed through it have no gap before them.
        if (id.is_nop()) break;
        // Starting from a new instance resets in_use and the modulation map, so neither carries
        // over from the previous program.
        NodeInstance inst;
        inst.idx = static_cast<uint8_t>(i);
        inst.id = id;
        inst.out = {outs, outs + e.info.out_count()};
        inst.in = {ins, ins + e.info.in_count()};
        inst.at = {ats, ats + e.info.at_count()};

        const size_t mod_start = mods;
        for (size_t k = 0; k < e.info.in_count(); ++k) {
            const auto p = id.inp_param_by_idx(k);
            if (!p) continue;
            std::optional<std::pair<size_t, float>> modamt;
            // in2mod_map has kMaxNodeInputs entries, so an input with k of 32 or more gets no
            // modulation step even if an amount is stored.
            if (const auto amt = params.param_modamt(*p); amt && k < kMaxNodeInputs) {
                inst.in2mod_map[k] = mods;
                modamt = std::pair{mods, *amt};
                ++mods;
            }
            params.bind_input(*p, ins + k, modamt);
        }
        // The counter moves only while this node's inputs are visited, so its steps form one
        // contiguous range.
        inst.mod = {mod_start, mods};

        for (size_t k = 0; k < e.info.at_count(); ++k) {
            if (const auto p = id.atom_param_by_idx(k)) params.bind_setting(*p, ats + k);
        }

        outs = inst.out.end;
        ins = inst.in.end;
        ats = inst.at.end;
        e.instance = inst;
    }
    return NodeProg(outs, ins, ats, mods);
}

void ProgramBuilder::add_prog_node(NodeProg& prog, NodeId id) {
    const auto it = node2idx_.find(id);
    if (it == node2idx_.end() || !nodes_[it->second].instance) return;
    NodeInstance& inst = *nodes_[it->second].instance;
    // Set even when the step is already there; unused_instance_node_id reads it.
    inst.in_use = true;
    const bool present = std::any_of(prog.prog.begin(), prog.prog.end(),
                                     [&](const NodeOp& op) { return op.idx == inst.idx; });
    if (present) return;
    NodeOp op;
    op.idx = inst.idx;
    op.out = inst.out;
    op.in = inst.in;
    op.at = inst.at;
    op.mod = inst.mod;
    prog.prog.push_back(std::move(op));
}

// Turns port numbers counted within a node into program-wide slots: input 2 of a node with inputs
// {3, 8} becomes slot 5. An edge naming an unknown node, a node without an instance or a port the
// node lacks is dropped.
void ProgramBuilder::set_prog_node_exec_connection(NodeProg& prog, std::pair<NodeId, uint8_t> to,
                                                   std::pair<NodeId, uint8_t> from) {
    const auto to_it = node2idx_.find(to.first);
    const auto from_it = node2idx_.find(from.first);
    if (to_it == node2idx_.end() || from_it == node2idx_.end()) return;
    auto& to_inst = nodes_[to_it->second].instance;
    const auto& from_inst = nodes_[from_it->second].instance;
    if (!to_inst || !from_inst) return;
    // An unchecked port would reach into the neighbour's range: input 5 of {3, 8} would be slot 8,
    // the next node's first input.
    if (from.second >= from_inst->out.len() || to.second >= to_inst->in.len()) return;
    const size_t out_slot = from_inst->out.start + from.second;
    const size_t in_slot = to_inst->in.start + to.second;
    to_inst->in_use = true;
    const std::optional<size_t> mod =
        to.second < kMaxNodeInputs ? to_inst->in2mod_map[to.second] : std::nullopt;
    NodeOp op;
    op.idx = to_inst->idx;
    op.out = to_inst->out;
    op.in = to_inst->in;
    op.at = to_inst->at;
    op.mod = to_inst->mod;
    prog.append_edge(op, in_slot, out_slot, mod);
}

NodeProg ProgramBuilder::build(ParamStore& params, std::span<const NodeId> order,
                               std::span<const Edge> edges) {
    NodeProg prog = rebuild_node_ports(params);
    for (NodeId id : order) add_prog_node(prog, id);
    // Edges come after the nodes because append_edge records only the output side for a receiving
    // node that has no step yet.
    for (const Edge& e : edges) {
        set_prog_node_exec_connection(prog, {e.to, e.to_in}, {e.from, e.from_out});
    }
    return prog;
}

}  // namespace zelv
