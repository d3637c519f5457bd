// Node program buffers, connections and the wiring done when the audio thread installs it.
#include "zelvdsp/nodes/node_prog.h"

#include <algorithm>
#include <utility>

namespace zelv {

// The handles in inp and out point to buffers held by the two stores, index for index. cur_inp
// starts with null handles and stays so until assign_outputs wires it.
NodeProg::NodeProg(size_t out_count, size_t in_count, size_t at_count, size_t mod_count)
    : cur_inp(in_count), params(in_count, 0.0f), atoms(at_count, SAtom::setting(0)) {
    inp_store_.resize(in_count);
    for (const auto& b : inp_store_) inp.push_back(b.handle());
    out_store_.resize(out_count);
    for (const auto& b : out_store_) out.push_back(b.handle());
    modops.resize(mod_count);
    auto [writer, reader] = zv::make_triple_buffer(OutFeedback(out_count, 0.0f));
    out_feedback = std::move(writer);
    out_fb_cons = std::move(reader);
}

// Handles and their stores must change sides together, or one program would hold handles to
// buffers that the other one frees. A new member has to be added here, since moving is built on
// this swap.
void NodeProg::swap(NodeProg& o) noexcept {
    std::swap(inp, o.inp);
    std::swap(cur_inp, o.cur_inp);
    std::swap(out, o.out);
    std::swap(params, o.params);
    std::swap(atoms, o.atoms);
    std::swap(prog, o.prog);
    std::swap(modops, o.modops);
    std::swap(out_feedback, o.out_feedback);
    std::swap(out_fb_cons, o.out_fb_cons);
    std::swap(locked_buffers, o.locked_buffers);
    std::swap(inp_store_, o.inp_store_);
    std::swap(out_store_, o.out_store_);
}

void NodeProg::append_edge(const NodeOp& op, size_t in_slot, size_t out_slot,
                           std::optional<size_t> mod) {
    for (auto& step : prog) {
        // The masks have 64 bits and a shift by 64 or more is undefined, so later slots get no
        // bit. With an output range starting at 10, slot 12 sets bit 2.
        if (step.out.contains(out_slot) && out_slot - step.out.start < 64) {
            step.out_connected |= uint64_t{1} << (out_slot - step.out.start);
        }
    }
    for (auto& step : prog) {
        if (step.idx != op.idx) continue;
        step.inputs.push_back({out_slot, in_slot, mod});
        if (step.in.contains(in_slot) && in_slot - step.in.start < 64) {
            step.in_connected |= uint64_t{1} << (in_slot - step.in.start);
        }
        return;
    }
}

void NodeProg::initialize_input_buffers() {
    // params needs at least as many entries as inp.
    for (size_t i = 0; i < inp.size(); ++i) inp[i].fill(params[i]);
}

void NodeProg::unlock_buffers() {
    if (!locked_buffers) return;
    // Drops each wired handle, so none is left pointing at a buffer that moves to another program.
    std::fill(cur_inp.begin(), cur_inp.end(), ProcBuf());
    for (auto& step : prog) step.in_own = 0;
    for (auto& m : modops) {
        m.inbuf = ProcBuf();
        m.outbuf = ProcBuf();
    }
    locked_buffers = false;
}

// Both programs are unwired first because their inputs may refer to the outputs about to change
// hands. With 3 old and 5 new outputs, slots 0 to 2 are exchanged and 3 and 4 keep their own
// buffers. assign_outputs has to run afterwards.
void NodeProg::swap_previous_outputs(NodeProg& prev) {
    unlock_buffers();
    prev.unlock_buffers();
    const size_t n = std::min(out.size(), prev.out.size());
    for (size_t i = 0; i < n; ++i) {
        std::swap(out[i], prev.out[i]);
        std::swap(out_store_[i], prev.out_store_[i]);
    }
}

void NodeProg::assign_outputs() {
    // The configurator builds consistent programs; the checks only keep a broken one from
    // touching memory outside its lists.
    for (const auto& step : prog) {
        // Each input starts on its own buffer; the connections below then override it.
        for (size_t i = step.in.start; i < step.in.end && i < inp.size(); ++i) cur_inp[i] = inp[i];
        for (const auto& c : step.inputs) {
            if (c.in_slot >= inp.size() || c.out_slot >= out.size()) continue;
            cur_inp[c.in_slot] = out[c.out_slot];
            if (c.mod && *c.mod < modops.size()) {
                ModOp& m = modops[*c.mod];
                // The modulation step adds the scaled source to the input's own parameter value,
                // and the node reads the sum from modbuf.
                m.inbuf = inp[c.in_slot];
                m.outbuf = out[c.out_slot];
                cur_inp[c.in_slot] = m.modbuf;
            }
        }
    }
    // After all steps: a connection recorded on another step may have rewired a slot.
    for (auto& step : prog) {
        step.in_own = 0;
        for (size_t k = 0; k < step.in.len() && k < 64; ++k) {
            const size_t i = step.in.start + k;
            // Compares buffer identity: an input that still reads its own buffer was not rewired.
            // With three inputs and only the middle one connected, in_own becomes 0b101.
            if (i < inp.size() && cur_inp[i] == inp[i]) {
                step.in_own |= uint64_t{1} << k;
            }
        }
    }
    locked_buffers = true;
}

}  // namespace zelv
