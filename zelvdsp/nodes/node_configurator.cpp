// Changes to the nodes, values and program, each sent to the audio thread, and what is read back
// from there.
#include "zelvdsp/nodes/node_configurator.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "sorvix_dsp/fast_sin.h"

namespace zelv {

namespace {

// Joins the lambdas passed to std::visit into one object whose call operator is picked by the
// message kind. No lambda in keep_pending takes a generic argument, so a new message kind fails to
// compile until its backlog rule is written.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

template <typename T>
bool holds(const GraphMessage& m) {
    return std::holds_alternative<T>(m.msg);
}

}  // namespace

// Both halves hold the same rings and node values through shared pointers, so neither has to
// outlive the other. The drop ring goes to the executor, which fills it, and to the DropThread;
// the configurator keeps no direct handle to it.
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

NodeConfigurator::NodeConfigurator(SharedNodeConf shared) : shared_(std::move(shared)) {}

// The two halves are moved out explicitly because structured bindings are not moved implicitly on
// return, and the configurator cannot be copied.
std::pair<NodeConfigurator, NodeExecutor> new_node_engine() {
    auto [config, shared_exec] = NodeConfigurator::create();
    NodeExecutor exec(std::move(shared_exec));
    // Runs before the executor is handed out, so no block can be processed until the table is set
    // up.
    sorvix::init_cos_tab();
    return {std::move(config), std::move(exec)};
}

// The lookup comes first, so a known node gets its old slot back even when the table is full.
// Nothing is recorded or sent until the factory has succeeded, so a failed call leaves the table
// and the audio thread as they were.
std::optional<size_t> NodeConfigurator::create_node(NodeId id) {
    if (const auto slot = program_.slot_of(id)) return slot;
    if (id.is_nop()) return std::nullopt;
    const auto slot = program_.free_slot();
    if (!slot) return std::nullopt;
    auto made = node_factory(id);
    if (!made) return std::nullopt;
    auto& [info, node] = *made;
    // Has to happen while the node is still here: the send below moves it away to the audio
    // thread.
    resources_.attach(id, node);
    program_.install(*slot, id, std::move(info));
    send(GraphMessage{GraphMessage::InstallNode{static_cast<uint8_t>(*slot), std::move(node)}});
    return slot;
}

// The empty program is built here and travels in the message, so the audio thread only has to swap
// it in. Resources such as loaded samples are not reset by this call.
void NodeConfigurator::delete_nodes() {
    program_.clear();
    params_.clear();
    send(GraphMessage{GraphMessage::ClearGraph{NodeProg::empty()}});
}

void NodeConfigurator::set_param(ParamId param, SAtom value) {
    // The sample is loaded before the value is stored, so both the store and the audio thread get
    // the result of the load rather than the bare request.
    if (param.is_atom()) value = resources_.load_sample(std::move(value));
    // The store keeps the value in either case and returns a message only when there is something
    // to tell the audio thread. A value for a node outside the program waits in the store until
    // fill_prog copies it into the next one.
    if (auto msg = params_.set_param(param, std::move(value))) send(std::move(*msg));
}

// An amount for an existing modulation step can go out as a message, while a step that appears or
// goes changes the program itself. A true result therefore obliges the caller to build and upload
// again.
bool NodeConfigurator::set_param_modamt(ParamId param, std::optional<float> amount) {
    ModAmountChange change = params_.set_param_modamt(param, amount);
    if (change.message) send(std::move(*change.message));
    return change.rebuild;
}

// Values pass through the same store and queue as single edits. The rebuild answers of
// set_param_modamt are not returned, so the caller has to upload a program afterwards for new
// modulation steps to exist.
void NodeConfigurator::load_dumped_param_values(const DumpedParams& params, bool normalize) {
    for (const auto& in : params.inputs) {
        if (!normalize) {
            set_param(in.param, SAtom::param(in.param.clamp_norm(in.value)));
        } else if (auto msg = params_.load_param(in.param, in.value)) {
            send(std::move(*msg));
        }
        // An amount that is not finite is dropped, as the patch writer drops it.
        set_param_modamt(in.param, in.param.clamp_modamt(in.modamt));
    }
    for (const auto& at : params.settings) set_param(at.param, at.param.clamp_setting(at.value));
}

// Each slot owns two neighbouring values, the LED at 2 * slot and the phase at 2 * slot + 1, the
// layout in which the executor hands them to the node. Slot 3, for example, uses entries 6 and 7.
// An unknown node reads as 0.
float NodeConfigurator::phase_value_for(NodeId id) const {
    const auto slot = program_.slot_of(id);
    if (!slot) return 0.0f;
    return (*shared_.node_ctx_values)[2 * *slot + 1].get();
}

float NodeConfigurator::led_value_for(NodeId id) const {
    const auto slot = program_.slot_of(id);
    if (!slot) return 0.0f;
    return (*shared_.node_ctx_values)[2 * *slot].get();
}

// Call this before a round of filtered reads: it takes the newest published outputs and makes the
// filter recalculate. The reader is valid only once a program has been uploaded. The values are
// copied, so all reads until the next call see the same block.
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

// The output number is relative to the node. With outputs in slots 5 to 7, output 1 reads slot 6,
// and output 3 is out of range and reads 0.
std::pair<float, float> NodeConfigurator::filtered_out_fb_for(NodeId id, size_t out) {
    float value = 0.0f;
    if (const NodeInstance* inst = program_.node_instance(id)) {
        const size_t slot = inst->out.start + out;
        // The second test covers a copy that is still empty or shorter than the new program's
        // outputs, as between an upload and the next update_filters.
        if (out < inst->out.len() && slot < output_fb_values_.size()) {
            value = output_fb_values_[slot];
        }
    }
    return feedback_filter_.get_out(id, out, value);
}

// Entries 0 to 2 name input slots and 3 to 5 output slots. If the inputs start at slot 10, port 2
// in inputs[1] gives bufs[1] = 12. A port that is absent or out of range stays kUnusedSlot. For a
// node outside the program nothing is sent, so the previous selection stays.
void NodeConfigurator::monitor(NodeId id, std::array<std::optional<uint8_t>, 3> inputs,
                               std::array<std::optional<uint8_t>, 3> outputs) {
    std::array<size_t, 6> bufs;
    bufs.fill(kUnusedSlot);
    const NodeInstance* inst = program_.node_instance(id);
    if (inst == nullptr) return;
    for (size_t k = 0; k < 3; ++k) {
        if (inputs[k] && *inputs[k] < inst->in.len()) bufs[k] = inst->in.start + *inputs[k];
        if (outputs[k] && *outputs[k] < inst->out.len()) {
            bufs[3 + k] = inst->out.start + *outputs[k];
        }
    }
    send(GraphMessage{GraphMessage::SetMonitorBuffers{bufs}});
}

// The order matters: the stored values go in and the feedback reader comes out before the program
// is moved into the message. Because the program carries all current values, value messages queued
// before it are no longer needed.
void NodeConfigurator::upload_prog(NodeProg prog, bool copy_old_out) {
    params_.fill_prog(prog);
    output_fb_cons_ = std::move(prog.out_fb_cons);
    send(GraphMessage{GraphMessage::InstallProg{std::move(prog), copy_old_out}});
}

void NodeConfigurator::inject_midi_event(const ZvMidiEvent& ev) {
    send(GraphMessage{GraphMessage::InjectMidiEvent{ev}});
}

void NodeConfigurator::send(GraphMessage msg) {
    flush_pending();
    // The new message may go straight to the ring only when nothing older waits, otherwise it
    // would overtake the backlog. A refused push hands the message back, and it then joins the
    // backlog.
    if (pending_.empty()) {
        auto pushed = shared_.graph_update_prod->push(std::move(msg));
        if (pushed) return;
        msg = std::move(pushed.error());
    }
    keep_pending(std::move(msg));
}

// Stops at the first refusal and puts that message back at the front, so the order is kept and the
// next call resumes there.
void NodeConfigurator::flush_pending() {
    while (!pending_.empty()) {
        auto pushed = shared_.graph_update_prod->push(std::move(pending_.front()));
        if (!pushed) {
            pending_.front() = std::move(pushed.error());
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
                // The visitor below still holds a reference into msg, which is moved from here on,
                // so the lambda returns at once and reads nothing more from it.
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
                // Slot numbers belong to one program, so waiting values and monitor selections for
                // the older one must not reach the new one. Node installs stay, since the new
                // program may run those nodes.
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
                // With 64 events already waiting, the 65th is dropped and the older ones are kept.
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
