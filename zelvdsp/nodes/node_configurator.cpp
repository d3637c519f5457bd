// Node table, stored values, program building and the messages to the audio thread.
#include "zelvdsp/nodes/node_configurator.h"

#include <algorithm>
#include <utility>

#include "sorvix_dsp/fast_sin.h"
#include "zelvdsp/velmor/block2jit_compiler.h"
#include "zelvdsp/velmor/dsp_block_set.h"

namespace zelv {

namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

NodeInfo nop_info() { return NodeInfo::from_node_id(NodeId::nop()); }

template <typename T>
bool holds(const GraphMessage& m) {
    return std::holds_alternative<T>(m.msg);
}

}  // namespace

std::pair<NodeConfigurator, SharedNodeExec> NodeConfigurator::create() {
    auto updates = std::make_shared<GraphMessageRing>(kEngineQueueCapacity);
    auto drops = std::make_shared<DropRing>(kEngineQueueCapacity);
    auto events = std::make_shared<GraphEventRing>(kEngineQueueCapacity);
    auto ctx_values = std::make_shared<NodeCtxValues>();
    auto [backend, monitor] = new_monitor_processor();
    SharedNodeExec exec{ctx_values, updates, drops, events, std::move(backend)};
    SharedNodeConf conf{ctx_values, updates, events, std::move(monitor), DropThread(drops)};
    return {NodeConfigurator(std::move(conf)), std::move(exec)};
}

NodeConfigurator::NodeConfigurator(SharedNodeConf shared) : shared_(std::move(shared)) {
    nodes_.reserve(kMaxNodeSlots);
    for (size_t i = 0; i < kMaxNodeSlots; ++i) nodes_.push_back({nop_info(), std::nullopt});
    trackers_.resize(kTrackerCount);
    for (auto& s : scopes_) s = ScopeHandle::new_shared();
    code_engines_.reserve(kCodeEngineCount);
    code_engines_.push_back(sorvix::jit::CodeEngine::new_stdlib());
    for (size_t i = 1; i < kCodeEngineCount; ++i) {
        code_engines_.push_back(code_engines_[0].clone());
    }
    block_language_ = setup_zvdsp_block_language(code_engines_[0].get_lib());
    for (auto& bf : block_functions_) bf.fun = std::make_shared<SharedBlockFun>(block_language_);
}

std::pair<NodeConfigurator, NodeExecutor> new_node_engine() {
    auto [config, shared_exec] = NodeConfigurator::create();
    NodeExecutor exec(std::move(shared_exec));
    sorvix::init_cos_tab();
    return {std::move(config), std::move(exec)};
}

const NodeConfigurator::NodeEntry* NodeConfigurator::entry(NodeId id) const {
    const auto it = node2idx_.find(id);
    return it == node2idx_.end() ? nullptr : &nodes_[it->second];
}

const NodeInfo* NodeConfigurator::node_info(NodeId id) const {
    const NodeEntry* e = entry(id);
    return e ? &e->info : nullptr;
}

const NodeInstance* NodeConfigurator::node_instance(NodeId id) const {
    const NodeEntry* e = entry(id);
    return e && e->instance ? &*e->instance : nullptr;
}

std::optional<size_t> NodeConfigurator::create_node(NodeId id) {
    if (const auto it = node2idx_.find(id); it != node2idx_.end()) return it->second;
    if (id.is_nop()) return std::nullopt;
    // Slot numbers are 8 bits wide on the audio side: the table never grows past 256 entries.
    const auto free_it = std::find_if(nodes_.begin(), nodes_.end(),
                                      [](const NodeEntry& e) { return e.info.id.is_nop(); });
    if (free_it == nodes_.end()) return std::nullopt;
    auto made = node_factory(id);
    if (!made) return std::nullopt;
    auto& [info, node] = *made;

    const size_t n = id.instance();
    switch (id.type()) {
        case NodeType::TSeq:
            if (n < kTrackerCount)
                node.get_if<node::TSeq>()->set_backend(trackers_[n].get_backend());
            break;
        case NodeType::Code:
            if (n < kCodeEngineCount) {
                node.get_if<node::Code>()->set_backend(code_engines_[n].get_backend());
                // The new back end has lost whatever was uploaded before.
                block_functions_[n].compiled_gen.reset();
            }
            break;
        case NodeType::Scope:
            if (n < kScopeCount) node.get_if<node::Scope>()->set_handle(scopes_[n]);
            break;
        default: break;
    }

    const size_t idx = static_cast<size_t>(free_it - nodes_.begin());
    node2idx_.emplace(id, idx);
    free_it->info = std::move(info);
    free_it->instance.reset();
    send(GraphMessage{GraphMessage::InstallNode{static_cast<uint8_t>(idx), std::move(node)}});
    return idx;
}

void NodeConfigurator::delete_nodes() {
    node2idx_.clear();
    for (auto& e : nodes_) e = {nop_info(), std::nullopt};
    params_.clear();
    param_values_.clear();
    param_modamt_.clear();
    atoms_.clear();
    atom_values_.clear();
    send(GraphMessage{GraphMessage::ClearGraph{NodeProg::empty()}});
}

std::optional<NodeId> NodeConfigurator::unused_instance_node_id(NodeId id) const {
    NodeId cur = id;
    for (size_t tries = 0; tries < 256; ++tries) {
        const NodeInstance* inst = node_instance(cur);
        if (inst == nullptr || !inst->in_use) return cur;
        cur = cur.to_instance(cur.instance() + 1);
    }
    return std::nullopt;
}

void NodeConfigurator::set_param(ParamId param, SAtom value) {
    if (param.is_atom()) {
        if (const auto* a = value.audio_value(); a && !a->data && !a->name.empty()) {
            const std::string name = a->name;
            if (auto loaded = sample_lib_.load(name)) {
                value = loaded->get();
            } else {
                errors_.push_back("Sample Loading Error\nCouldn't load sample '" + name + "':\n" +
                                  loaded.error().diagnostic());
            }
        }
        atom_values_.insert_or_assign(param, value);
        if (auto it = atoms_.find(param); it != atoms_.end()) {
            it->second.value = value;
            send(GraphMessage{GraphMessage::SetAtom{it->second.at_idx, std::move(value)}});
        }
        return;
    }
    const float v = value.f();
    param_values_.insert_or_assign(param, v);
    if (auto it = params_.find(param); it != params_.end()) {
        it->second.value = v;
        send(GraphMessage{GraphMessage::SetParam{it->second.input_idx, v}});
    }
}

bool NodeConfigurator::set_param_modamt(ParamId param, std::optional<float> amount) {
    if (param.is_atom()) return false;
    std::optional<size_t> step;
    if (auto it = params_.find(param); it != params_.end() && it->second.modamt) {
        it->second.modamt->second = amount.value_or(0.0f);
        step = it->second.modamt->first;
    }
    if (auto it = param_modamt_.find(param);
        it != param_modamt_.end() && it->second.has_value() && amount) {
        it->second = amount;
        if (step) send(GraphMessage{GraphMessage::SetModAmount{*step, *amount}});
        return false;
    }
    param_modamt_.insert_or_assign(param, amount);
    return true;
}

std::optional<float> NodeConfigurator::param_value(ParamId param) const {
    const auto it = param_values_.find(param);
    return it == param_values_.end() ? std::nullopt : std::optional(it->second);
}

std::optional<SAtom> NodeConfigurator::atom_value(ParamId param) const {
    const auto it = atom_values_.find(param);
    return it == atom_values_.end() ? std::nullopt : std::optional(it->second);
}

std::optional<float> NodeConfigurator::param_modamt(ParamId param) const {
    const auto it = param_modamt_.find(param);
    return it == param_modamt_.end() ? std::nullopt : it->second;
}

DumpedParams NodeConfigurator::dump_param_values() const {
    DumpedParams out;
    for (const auto& [param, v] : param_values_) {
        out.inputs.push_back({param, param.denorm(v), param_modamt(param)});
    }
    for (const auto& [param, v] : atom_values_) out.settings.push_back({param, v});
    return out;
}

void NodeConfigurator::load_dumped_param_values(const DumpedParams& params, bool normalize) {
    for (const auto& in : params.inputs) {
        const float v = normalize ? in.param.norm(in.value) : in.value;
        set_param(in.param, SAtom::param(v));
        set_param_modamt(in.param, in.modamt);
    }
    for (const auto& at : params.settings) set_param(at.param, at.value);
}

float NodeConfigurator::phase_value_for(NodeId id) const {
    const auto it = node2idx_.find(id);
    if (it == node2idx_.end()) return 0.0f;
    return (*shared_.node_ctx_values)[2 * it->second + 1].get();
}

float NodeConfigurator::led_value_for(NodeId id) const {
    const auto it = node2idx_.find(id);
    if (it == node2idx_.end()) return 0.0f;
    return (*shared_.node_ctx_values)[2 * it->second].get();
}

void NodeConfigurator::update_filters() {
    if (output_fb_cons_.valid()) {
        output_fb_cons_.update();
        const OutFeedback& set = output_fb_cons_.output();
        output_fb_values_.assign(set.begin(), set.end());
    }
    feedback_filter_.trigger_recalc();
}

std::pair<float, float> NodeConfigurator::filtered_led_for(NodeId id) {
    return feedback_filter_.get_led(id, led_value_for(id));
}

std::pair<float, float> NodeConfigurator::filtered_out_fb_for(NodeId id, size_t out) {
    float value = 0.0f;
    if (const NodeInstance* inst = node_instance(id)) {
        const size_t slot = inst->out.start + out;
        if (out < inst->out.len() && slot < output_fb_values_.size()) {
            value = output_fb_values_[slot];
        }
    }
    return feedback_filter_.get_out(id, out, value);
}

void NodeConfigurator::monitor(NodeId id, std::array<std::optional<uint8_t>, 3> inputs,
                               std::array<std::optional<uint8_t>, 3> outputs) {
    std::array<size_t, 6> bufs;
    bufs.fill(kUnusedSlot);
    const NodeInstance* inst = node_instance(id);
    if (inst == nullptr) return;
    for (size_t k = 0; k < 3; ++k) {
        if (inputs[k] && *inputs[k] < inst->in.len()) bufs[k] = inst->in.start + *inputs[k];
        if (outputs[k] && *outputs[k] < inst->out.len()) {
            bufs[3 + k] = inst->out.start + *outputs[k];
        }
    }
    send(GraphMessage{GraphMessage::SetMonitorBuffers{bufs}});
}

NodeProg NodeConfigurator::rebuild_node_ports() {
    params_.clear();
    atoms_.clear();
    size_t outs = 0;
    size_t ins = 0;
    size_t ats = 0;
    size_t mods = 0;
    for (size_t i = 0; i < nodes_.size(); ++i) {
        NodeEntry& e = nodes_[i];
        const NodeId id = e.info.id;
        if (id.is_nop()) break;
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
            const auto stored = param_values_.find(*p);
            const float value = stored != param_values_.end() ? stored->second : p->norm_def();
            std::optional<std::pair<size_t, float>> modamt;
            if (const auto amt = param_modamt(*p); amt && k < kMaxNodeInputs) {
                inst.in2mod_map[k] = mods;
                modamt = std::pair{mods, *amt};
                ++mods;
            }
            param_values_.insert_or_assign(*p, value);
            params_.insert_or_assign(*p, NodeInputParam{*p, ins + k, value, modamt});
        }
        inst.mod = {mod_start, mods};

        for (size_t k = 0; k < e.info.at_count(); ++k) {
            const auto p = id.atom_param_by_idx(k);
            if (!p) continue;
            const auto stored = atom_values_.find(*p);
            SAtom value = stored != atom_values_.end() ? stored->second : p->as_atom_def();
            atom_values_.insert_or_assign(*p, value);
            atoms_.insert_or_assign(*p, NodeInputAtom{*p, ats + k, std::move(value)});
        }

        outs = inst.out.end;
        ins = inst.in.end;
        ats = inst.at.end;
        e.instance = inst;
    }
    return NodeProg(outs, ins, ats, mods);
}

void NodeConfigurator::add_prog_node(NodeProg& prog, NodeId id) {
    const auto it = node2idx_.find(id);
    if (it == node2idx_.end() || !nodes_[it->second].instance) return;
    NodeInstance& inst = *nodes_[it->second].instance;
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

void NodeConfigurator::set_prog_node_exec_connection(NodeProg& prog, std::pair<NodeId, uint8_t> to,
                                                     std::pair<NodeId, uint8_t> from) {
    const auto to_it = node2idx_.find(to.first);
    const auto from_it = node2idx_.find(from.first);
    if (to_it == node2idx_.end() || from_it == node2idx_.end()) return;
    auto& to_inst = nodes_[to_it->second].instance;
    const auto& from_inst = nodes_[from_it->second].instance;
    if (!to_inst || !from_inst) return;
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

void NodeConfigurator::upload_prog(NodeProg prog, bool copy_old_out) {
    for (const auto& [param, p] : params_) {
        if (p.input_idx < prog.params.size()) prog.params[p.input_idx] = p.value;
        if (p.modamt && p.modamt->first < prog.modops.size()) {
            prog.modops[p.modamt->first].set_amt(p.modamt->second);
        }
    }
    for (const auto& [param, a] : atoms_) {
        if (a.at_idx < prog.atoms.size()) prog.atoms[a.at_idx] = a.value;
    }
    output_fb_cons_ = std::move(prog.out_fb_cons);
    send(GraphMessage{GraphMessage::InstallProg{std::move(prog), copy_old_out}});
}

void NodeConfigurator::inject_midi_event(const ZvMidiEvent& ev) {
    send(GraphMessage{GraphMessage::InjectMidiEvent{ev}});
}

std::shared_ptr<SharedPatternData> NodeConfigurator::get_pattern_data(size_t idx) const {
    if (idx >= trackers_.size()) return nullptr;
    return trackers_[idx].data();
}

void NodeConfigurator::check_pattern_data(size_t idx) {
    if (idx < trackers_.size()) trackers_[idx].send_one_update();
}

std::shared_ptr<ScopeHandle> NodeConfigurator::get_scope_handle(size_t idx) const {
    if (idx >= scopes_.size()) return nullptr;
    return scopes_[idx];
}

std::shared_ptr<SharedBlockFun> NodeConfigurator::get_block_function(size_t idx) const {
    if (idx >= block_functions_.size()) return nullptr;
    return block_functions_[idx].fun;
}

std::expected<void, BlkJITCompileError> NodeConfigurator::check_block_function(size_t idx) {
    if (idx >= kCodeEngineCount) return {};
    sorvix::jit::CodeEngine& engine = code_engines_[idx];
    engine.query_returns();
    BlockFunSlot& slot = block_functions_[idx];
    std::lock_guard lock(slot.fun->mutex);
    const uint64_t gen = slot.fun->fun.generation();
    if (slot.compiled_gen == gen) return {};
    // Stored before compiling, so a function that does not compile is not tried again until it
    // changes.
    slot.compiled_gen = gen;
    Block2JITCompiler compiler(block_language_);
    auto tree = compiler.compile(slot.fun->fun);
    if (!tree) return std::unexpected(std::move(tree.error()));
    if (auto up = engine.upload(std::move(*tree)); !up) {
        return std::unexpected(BlkJITCompileError(BlkJITCompileError::JITCompileError{up.error()}));
    }
    return {};
}

std::optional<std::string> NodeConfigurator::pop_error() {
    if (errors_.empty()) return std::nullopt;
    std::string e = std::move(errors_.back());
    errors_.pop_back();
    return e;
}

void NodeConfigurator::send(GraphMessage msg) {
    flush_pending();
    if (pending_.empty()) {
        auto refused = shared_.graph_update_prod->push(std::move(msg));
        if (refused) return;
        msg = std::move(refused.error());
    }
    keep_pending(std::move(msg));
}

void NodeConfigurator::flush_pending() {
    while (!pending_.empty()) {
        auto refused = shared_.graph_update_prod->push(std::move(pending_.front()));
        if (!refused) {
            pending_.front() = std::move(refused.error());
            return;
        }
        pending_.pop_front();
    }
}

// Keeps a message that did not fit, folded with what already waits so that the backlog stays
// bounded: node installs keep their order, a new program supersedes the older program and every
// value message before it (it carries the current values itself), and value messages keep only
// the newest value per slot. Every value message waiting refers to the newest program waiting.
void NodeConfigurator::keep_pending(GraphMessage msg) {
    auto replace_same_slot = [&](auto pred) {
        for (auto& p : pending_) {
            if (pred(p)) {
                p = std::move(msg);
                return true;
            }
        }
        return false;
    };
    auto remove_if = [&](auto pred) {
        pending_.erase(std::remove_if(pending_.begin(), pending_.end(), pred), pending_.end());
    };
    auto is_value_msg = [](const GraphMessage& m) {
        return holds<GraphMessage::SetAtom>(m) || holds<GraphMessage::SetParam>(m) ||
               holds<GraphMessage::SetModAmount>(m) || holds<GraphMessage::SetMonitorBuffers>(m);
    };

    // True when the message replaced a waiting one or is dropped.
    const bool done = std::visit(
        Overloaded{
            [&](const GraphMessage::InstallNode&) { return false; },
            [&](const GraphMessage::InstallProg&) {
                remove_if([&](const GraphMessage& m) {
                    return holds<GraphMessage::InstallProg>(m) || is_value_msg(m);
                });
                return false;
            },
            [&](const GraphMessage::ClearGraph&) {
                // Clearing drops every node and program that still waits.
                remove_if(
                    [](const GraphMessage& m) { return !holds<GraphMessage::InjectMidiEvent>(m); });
                return false;
            },
            [&](const GraphMessage::SetAtom& a) {
                return replace_same_slot([&](const GraphMessage& m) {
                    const auto* o = std::get_if<GraphMessage::SetAtom>(&m.msg);
                    return o && o->at_idx == a.at_idx;
                });
            },
            [&](const GraphMessage::SetParam& s) {
                return replace_same_slot([&](const GraphMessage& m) {
                    const auto* o = std::get_if<GraphMessage::SetParam>(&m.msg);
                    return o && o->input_idx == s.input_idx;
                });
            },
            [&](const GraphMessage::SetModAmount& s) {
                return replace_same_slot([&](const GraphMessage& m) {
                    const auto* o = std::get_if<GraphMessage::SetModAmount>(&m.msg);
                    return o && o->mod_idx == s.mod_idx;
                });
            },
            [&](const GraphMessage::InjectMidiEvent&) {
                const auto n = std::count_if(pending_.begin(), pending_.end(), [](const auto& m) {
                    return holds<GraphMessage::InjectMidiEvent>(m);
                });
                // The audio side takes at most 64 per block anyway.
                return static_cast<size_t>(n) >= kMaxPendingMidi;
            },
            [&](const GraphMessage::SetMonitorBuffers&) {
                return replace_same_slot([](const GraphMessage& m) {
                    return holds<GraphMessage::SetMonitorBuffers>(m);
                });
            },
        },
        msg.msg);
    if (!done) pending_.push_back(std::move(msg));
}

}  // namespace zelv
