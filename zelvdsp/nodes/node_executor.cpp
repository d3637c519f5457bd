// The executor's message handling and chunk processing.
#include "zelvdsp/nodes/node_executor.h"

#include <cmath>
#include <utility>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "common/sat_cast.h"
#include "zelvdsp/log.h"

namespace zelv {

namespace {

// Merges the lambdas in apply() into one visitor, so each message kind is handled by exactly one
// of them and a kind without a lambda does not compile.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

// Denormal results become zero from here on, on this thread.
void set_flush_to_zero() {
#if defined(__SSE__) || defined(__x86_64__)
    // The bit is added to the current control word, so rounding and exception settings stay as
    // they are. The register belongs to the thread, so this has to run on the thread that
    // processes audio. On other platforms the function does nothing.
    _mm_setcsr(_mm_getcsr() | 0x8000u);
#endif
}

// Lets the monitor read a processing buffer through its own source interface. process() makes it
// as a temporary for a single send_signal call.
struct ProcBufSource final : MonitorSource {
    explicit ProcBufSource(ProcBuf b) : buf(b) {}
    void copy_to(size_t n, std::span<float> dst) const override { buf.copy_to(n, dst); }
    ProcBuf buf;
};

}  // namespace

// The node table gets its full size here, so later installs only swap nodes into existing entries.
NodeExecutor::NodeExecutor(SharedNodeExec shared)
    : nodes_(kMaxNodeSlots), prog_(NodeProg::empty()), shared_(std::move(shared)) {
    monitor_bufs_.fill(kUnusedSlot);
}

NodeExecutor::~NodeExecutor() = default;

void NodeExecutor::set_external_params(std::shared_ptr<ExternalParams> params) {
    exec_ctx_.ext_param = std::move(params);
}

// Reaches the nodes already in the table; nodes installed later get the rate in apply(). A ramp
// lasts 10 ms rounded up to whole samples, so 48000 Hz gives 480. Ramps already running keep their
// old step and remaining count.
void NodeExecutor::set_sample_rate(float rate) {
    sample_rate_ = rate;
    exec_ctx_.set_sample_rate(rate);
    for (auto& n : nodes_) n.set_sample_rate(rate);
    const size_t ramp_len = zv::sat_cast<size_t>(std::ceil(rate * 10.0f / 1000.0f));
    for (auto& s : smoothers_) s.ramp_len = ramp_len;
}

// False means the ring was full and the event was not queued.
bool NodeExecutor::send_graph_event(const GraphEvent& ev) {
    return shared_.graph_event_prod->push(ev).has_value();
}

// Takes over nodes, programs and values that were swapped out, so that their memory is normally
// freed by the drop thread and not during audio work.
void NodeExecutor::drop(DropMsg msg) {
    // A full queue hands the message back; it is then freed here, the only case that frees on
    // this thread.
    (void)shared_.graph_drop_prod->push(std::move(msg));
}

// Applies waiting messages in arrival order until the ring is empty. process() does not call this
// itself, so a change is heard in the blocks processed after this call.
void NodeExecutor::process_graph_updates() {
    while (auto msg = shared_.graph_update_con->pop()) apply(*msg);
}

// Starts a ramp from the slot's present value to the target, so that a change does not click. A
// ramp already running for the slot is reused, because two ramps would write the same buffer. A
// slot outside the program is ignored.
void NodeExecutor::set_param(size_t slot, float target) {
    if (slot >= prog_.params.size()) return;
    Smoother* ramp = nullptr;
    for (auto& s : smoothers_) {
        if (!s.done && s.input_idx == slot) {
            ramp = &s;
            break;
        }
    }
    if (ramp == nullptr) {
        for (auto& s : smoothers_) {
            if (s.done) {
                ramp = &s;
                break;
            }
        }
    }
    if (ramp == nullptr) {
        // Every ramp is busy: the value takes effect at once rather than being lost. A refill
        // still pending for the slot must not bring the old value back.
        prog_.params[slot] = target;
        prog_.inp[slot].fill(target);
        for (auto& r : target_refresh_.items_mut()) {
            if (r.first == slot) r.second = target;
        }
        return;
    }
    // During a ramp, params holds the last sample written, so a new target continues from there
    // without a jump.
    const float value = prog_.params[slot];
    ramp->input_idx = slot;
    ramp->value = value;
    ramp->remaining = ramp->ramp_len;
    // Going from 0 to 0.48 in 480 samples gives a step of 0.001. With a ramp length of zero the
    // step is 0, and the first sample processed is already the target.
    ramp->step = ramp->ramp_len > 0 ? (target - value) / static_cast<float>(ramp->ramp_len) : 0.0f;
    ramp->target = target;
    ramp->done = false;
}

// Swaps new objects in and passes the old ones on to drop(), so what a message replaces is not
// destroyed in place. Values and amounts are checked against the current program's size, as their
// slot numbers may not exist in it.
void NodeExecutor::apply(GraphMessage& msg) {
    std::visit(Overloaded{
                   [&](GraphMessage::InstallNode& m) {
                       // The node was made on the GUI side, so it gets the engine's rate before it
                       // can be run.
                       m.node.set_sample_rate(sample_rate_);
                       std::swap(nodes_[m.index], m.node);
                       rt_log("[dbg] Create node index={}", m.index);
                       drop(DropMsg{DropMsg::OldNode{std::move(m.node)}});
                   },
                   [&](GraphMessage::InstallProg& m) {
                       std::swap(prog_, m.prog);
                       set_flush_to_zero();
                       // The old selection names slots of the previous program, so monitoring
                       // stays off until a new selection arrives.
                       monitor_bufs_.fill(kUnusedSlot);
                       prog_.initialize_input_buffers();
                       // After the swap, m.prog is the old program. Its outputs have to be taken
                       // over before it is given away below.
                       if (m.copy_old_out) prog_.swap_previous_outputs(m.prog);
                       prog_.assign_outputs();
                       rt_log("[dbg] Created new graph (node count={})", prog_.prog.size());
                       drop(DropMsg{DropMsg::OldProg{std::move(m.prog)}});
                   },
                   [&](GraphMessage::ClearGraph& m) {
                       for (auto& n : nodes_) {
                           if (n.is_nop()) continue;
                           Node old;
                           std::swap(n, old);
                           drop(DropMsg{DropMsg::OldNode{std::move(old)}});
                       }
                       exec_ctx_.clear();
                       monitor_bufs_.fill(kUnusedSlot);
                       // Logged before the swap, while prog_ is still the old program and its node
                       // count is known.
                       rt_log("[dbg] Cleared graph ({} nodes)", prog_.prog.size());
                       std::swap(prog_, m.prog);
                       drop(DropMsg{DropMsg::OldProg{std::move(m.prog)}});
                   },
                   [&](GraphMessage::SetAtom& m) {
                       // A value for a slot this program lacks still goes to the drop thread.
                       if (m.at_idx < prog_.atoms.size()) std::swap(prog_.atoms[m.at_idx], m.value);
                       // After a successful swap, m.value is the old value; otherwise it is the
                       // new one that was not used. Either may own memory.
                       drop(DropMsg{DropMsg::OldAtom{std::move(m.value)}});
                   },
                   [&](GraphMessage::SetParam& m) { set_param(m.input_idx, m.value); },
                   [&](GraphMessage::SetModAmount& m) {
                       if (m.mod_idx < prog_.modops.size())
                           prog_.modops[m.mod_idx].set_amt(m.amount);
                   },
                   [&](GraphMessage::InjectMidiEvent& m) { (void)injected_.push(m.event); },
                   [&](GraphMessage::SetMonitorBuffers& m) {
                       monitor_bufs_ = m.bufs;
                       shared_.monitor_backend.new_selection();
                   },
               },
               msg.msg);
}

// Adds monitored outputs to the connected ones, so the node is told that somebody reads them even
// without a cable. With outputs starting at slot 10, a monitored slot 12 sets bit 2. Outputs from
// the 65th on have no bit in the mask.
uint64_t NodeExecutor::outputs_read(const NodeOp& op) const {
    uint64_t read = op.out_connected;
    // Entries 3 to 5 of the monitor selection are output slots.
    for (size_t k = 3; k < monitor_bufs_.size(); ++k) {
        const size_t slot = monitor_bufs_[k];
        if (op.out.contains(slot) && slot - op.out.start < 64) {
            read |= uint64_t{1} << (slot - op.out.start);
        }
    }
    return read;
}

// Clears the bit of each input whose buffer a ramp wrote in this block, since its samples may
// differ from one to the next. With inputs starting at slot 4, a ramp on slot 6 clears bit 2. It
// needs the ramped_ list of the current block, so the ramps have to run first.
uint64_t NodeExecutor::inputs_held(const NodeOp& op) const {
    uint64_t held = op.in_own;
    for (const size_t slot : ramped_.items()) {
        if (op.in.contains(slot) && slot - op.in.start < 64) {
            held &= ~(uint64_t{1} << (slot - op.in.start));
        }
    }
    return held;
}

void NodeExecutor::process(const AudioIoContext& ctx) {
    if (!dsp_log_init_) {
        // A thread that already has a log (under any name) keeps it.
        init_thread_logger("dsp");
        if (thread_log() != nullptr) {
            dsp_log_init_ = true;
            rt_log("DSP thread logger initialized");
        }
    }

    wrote_outputs_ = false;
    // Frames past kBlockLen are not processed in this call, so a caller with a longer block has to
    // split it. The empty block returns early because the feedback below reads frame n - 1.
    const size_t n = std::min(ctx.nframes, kBlockLen);
    if (n == 0) return;

    // A ramp leaves a buffer of changing samples behind. Filling it with the ramp's last value
    // makes the input constant again. This runs before the ramps, so one still under way simply
    // overwrites the fill.
    for (const auto& [slot, value] : target_refresh_.items()) {
        if (slot < prog_.inp.size()) prog_.inp[slot].fill(value);
    }
    target_refresh_.clear();

    ramped_.clear();
    for (auto& s : smoothers_) {
        if (s.done) continue;
        // A ramp whose slot a later program lacks ends here.
        if (s.input_idx >= prog_.inp.size()) {
            s.done = true;
            continue;
        }
        ProcBuf buf = prog_.inp[s.input_idx];
        float last = s.value;
        for (size_t i = 0; i < n; ++i) {
            // A ramp of 4 samples from 0 to 1 writes 0.25, 0.5, 0.75 and 1, and the fifth sample
            // marks it done and writes the target itself. The sum of many small steps can miss the
            // target slightly, and this removes the difference.
            if (s.remaining > 0) {
                s.value += s.step;
                --s.remaining;
                last = s.value;
            } else {
                s.done = true;
                last = s.target;
            }
            buf.write(i, last);
        }
        prog_.params[s.input_idx] = last;
        (void)target_refresh_.push({s.input_idx, last});
        (void)ramped_.push(s.input_idx);
    }

    NodeCtxValues& ctx_values = *shared_.node_ctx_values;
    OutFeedback& feedback = prog_.out_feedback.input();
    for (const NodeOp& op : prog_.prog) {
        // The spans below are built from raw pointers without a check, so an operation whose
        // ranges do not fit the program's buffers is skipped whole.
        if (op.out.end > prog_.out.size() || op.in.end > prog_.cur_inp.size() ||
            op.at.end > prog_.atoms.size() || op.mod.end > prog_.modops.size()) {
            continue;
        }
        for (size_t m = op.mod.start; m < op.mod.end; ++m) prog_.modops[m].process(n);
        nodes_[op.idx].process(
            n, ctx, exec_ctx_,
            NodePortContext{op.in_connected, op.out_connected, outputs_read(op), inputs_held(op)},
            std::span<const SAtom>(prog_.atoms.data() + op.at.start, op.at.len()),
            std::span<const ProcBuf>(prog_.cur_inp.data() + op.in.start, op.in.len()),
            std::span<ProcBuf>(prog_.out.data() + op.out.start, op.out.len()),
            LedPhaseVals{ctx_values[2 * size_t{op.idx}], ctx_values[2 * size_t{op.idx} + 1]});
        wrote_outputs_ |= nodes_[op.idx].type() == NodeType::Out;
        // The GUI gets the last frame of each output, stored under its output slot, which is how
        // filtered_out_fb_for looks it up.
        for (size_t k = op.out.start; k < op.out.end && k < feedback.size(); ++k) {
            feedback[k] = prog_.out[k].read(n - 1);
        }
    }
    exec_ctx_.advance_feedback(n);
    // Published once after all nodes have run, so a reader gets the outputs of one block and not a
    // mixture of two.
    prog_.out_feedback.publish();

    MonitorBackend& mon = shared_.monitor_backend;
    mon.check_recycle();
    for (size_t k = 0; k < monitor_bufs_.size(); ++k) {
        const size_t slot = monitor_bufs_[k];
        if (slot == kUnusedSlot) continue;
        ProcBuf buf;
        // The first three entries are looked up among the inputs and the rest among the outputs,
        // the layout that NodeConfigurator::monitor fills in. A slot beyond the program leaves buf
        // null, and that entry is skipped.
        if (k < 3) {
            if (slot < prog_.cur_inp.size()) buf = prog_.cur_inp[slot];
        } else if (slot < prog_.out.size()) {
            buf = prog_.out[slot];
        }
        // An input of a node that is not in the program reads nothing.
        if (buf.is_null()) continue;
        (void)mon.send_signal(k, ProcBufSource(buf), n);
    }
}

}  // namespace zelv
