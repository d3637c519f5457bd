// The compiled form of a patch that the audio thread runs: flat lists of input, output and
// setting slots with their buffers and values, the node steps in execution order, the modulation
// steps and the output feedback. Built whole on the GUI side; the audio thread only wires it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/triple_buffer.h"
#include "zelvdsp/dsp/proc_buf.h"
#include "zelvdsp/dsp/satom.h"

namespace zelv {

// Half-open range of slot numbers.
struct SlotRange {
    size_t start = 0;
    size_t end = 0;

    bool contains(size_t i) const { return i >= start && i < end; }
    size_t len() const { return end - start; }
    bool operator==(const SlotRange&) const = default;
};

// One connection into a node: which output slot feeds which input slot, through which
// modulation step if any.
struct ProgConnection {
    size_t out_slot;
    size_t in_slot;
    std::optional<size_t> mod;
    bool operator==(const ProgConnection&) const = default;
};

// One node step of the program.
struct NodeOp {
    uint8_t idx = 0;  // the node's slot in the executor
    SlotRange out;
    SlotRange in;
    SlotRange at;
    SlotRange mod;
    std::vector<ProgConnection> inputs;
    uint64_t in_connected = 0;
    uint64_t out_connected = 0;
    // Bit k set while input k reads its own parameter buffer; worked out by assign_outputs.
    uint64_t in_own = 0;
};

// modbuf = outbuf * amt + inbuf, per frame; a step without handles is skipped.
struct ModOp {
    OwnedProcBuf own;
    ProcBuf modbuf = own.handle();
    ProcBuf outbuf;
    ProcBuf inbuf;
    float amt = 0.0f;

    void set_amt(float a) { amt = a; }
    void process(size_t nframes) {
        if (inbuf.is_null() || outbuf.is_null()) return;
        for (size_t j = 0; j < nframes; ++j) {
            modbuf.write(j, outbuf.read(j) * amt + inbuf.read(j));
        }
    }
};

using OutFeedback = std::vector<float>;

class NodeProg {
public:
    NodeProg() = default;
    // Allocates every buffer of the program (zero-filled).
    NodeProg(size_t out_count, size_t in_count, size_t at_count, size_t mod_count);
    static NodeProg empty() { return NodeProg(0, 0, 0, 0); }

    ~NodeProg() = default;
    NodeProg(NodeProg&& o) noexcept { swap(o); }
    // The old contents end up in `o`, which frees them.
    NodeProg& operator=(NodeProg&& o) noexcept {
        swap(o);
        return *this;
    }
    NodeProg(const NodeProg&) = delete;
    NodeProg& operator=(const NodeProg&) = delete;
    void swap(NodeProg& o) noexcept;

    // Records the connection out_slot -> in_slot on the first step of op's node slot.
    void append_edge(const NodeOp& op, size_t in_slot, size_t out_slot, std::optional<size_t> mod);

    // Audio thread, when the program is installed: allocates nothing.
    void initialize_input_buffers();
    // The previous program's output signals move over slot by slot; it leaves with our fresh
    // buffers.
    void swap_previous_outputs(NodeProg& prev);
    void assign_outputs();
    void unlock_buffers();

    std::vector<ProcBuf> inp;      // the program's own, one per input slot
    std::vector<ProcBuf> cur_inp;  // what each input reads; null until assign_outputs
    std::vector<ProcBuf> out;      // the program's own, one per output slot
    std::vector<float> params;
    std::vector<SAtom> atoms;
    std::vector<NodeOp> prog;
    std::vector<ModOp> modops;
    zv::TripleBufferWriter<OutFeedback> out_feedback;
    zv::TripleBufferReader<OutFeedback> out_fb_cons;  // taken by the configurator at upload
    bool locked_buffers = false;

private:
    // The buffers behind inp and out, index for index; only handles are handed out.
    std::vector<OwnedProcBuf> inp_store_;
    std::vector<OwnedProcBuf> out_store_;
};

}  // namespace zelv
