// Stand-in for the node states while the node types are being written: just enough of the node
// interface (state, factory, block buffers, per-block call) for the engine around it to run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "sorvix_dsp/atomic_float.h"
#include "sorvix_dsp_jit/code_engine.h"
#include "zelvdsp/dsp/node_id.h"
#include "zelvdsp/dsp/node_info.h"
#include "zelvdsp/dsp/satom.h"
#include "zelvdsp/dsp/tracker.h"
#include "zelvdsp/nodes/node_exec_context.h"
#include "zelvdsp/scope_handle.h"

namespace zelv {

inline constexpr size_t kProcBufLen = 128;

// Handle to one block buffer of 128 floats; copied freely, freed only by its owner.
class ProcBuf {
public:
    ProcBuf() = default;
    static ProcBuf new_buf() { return ProcBuf(new std::array<float, kProcBufLen>{}); }
    static ProcBuf null() { return ProcBuf(); }

    bool is_null() const { return p_ == nullptr; }
    // The accessors check neither the handle nor the index: the handle must not be null and i must
    // be below 128.
    float read(size_t i) const { return (*p_)[i]; }
    void write(size_t i, float v) { (*p_)[i] = v; }
    void fill(float v) { p_->fill(v); }
    float* data() { return p_->data(); }
    const float* data() const { return p_->data(); }
    // Aborts unless dst has exactly n samples and n is at most 128, so a wrong length never turns
    // into a stray copy.
    void copy_to(size_t n, std::span<float> dst) const {
        if (n > kProcBufLen || n != dst.size()) std::abort();
        std::memcpy(dst.data(), p_->data(), n * sizeof(float));
    }
    // Clears this handle only. Other copies keep the old address and must not be used afterwards,
    // nor freed again; freeing a null handle does nothing.
    void free() {
        delete p_;
        p_ = nullptr;
    }
    // Compares addresses, not samples: two buffers with equal content differ, while two null
    // handles are equal.
    bool operator==(const ProcBuf&) const = default;

private:
    explicit ProcBuf(std::array<float, kProcBufLen>* p) : p_(p) {}
    std::array<float, kProcBufLen>* p_ = nullptr;
};

// The output spans need room for nframes samples when an Out node runs.
struct AudioIoContext {
    size_t nframes = 0;
    std::span<float> out_l;
    std::span<float> out_r;
    std::span<const float> in_l;
    std::span<const float> in_r;
};

struct NodePortContext {
    uint64_t in_connected = 0;
    uint64_t out_connected = 0;
};

// One node state, movable but not copyable because it owns its backends through unique_ptr. A
// default-constructed Node is a Nop, which stands for an empty slot.
class Node {
public:
    Node() = default;
    explicit Node(NodeType t) : type_(t) {}

    NodeType type() const { return type_; }
    bool is_nop() const { return type_ == NodeType::Nop; }
    NodeId to_id(uint8_t instance) const { return NodeId(type_, instance); }

    // The rate is passed on and not stored, so it reaches only a code backend that is already set.
    void set_sample_rate(float srate) {
        if (code_) code_->set_sample_rate(srate);
    }

    void set_tracker_backend(TrackerBackend b) { tracker_ = std::make_unique<TrackerBackend>(std::move(b)); }
    void set_code_backend(sorvix::jit::CodeEngineBackend b) {
        code_ = std::make_unique<sorvix::jit::CodeEngineBackend>(std::move(b));
    }
    void set_scope_handle(std::shared_ptr<ScopeHandle> h) { scope_ = std::move(h); }

    // Copies input 0 to each output, or writes silence when there are no inputs. A Nop returns at
    // once and leaves outputs and LED as they were. An Out node also sends inputs 0 and 1 to the
    // host's left and right; with a single input the right side is not written.
    void process(size_t nframes, AudioIoContext& ctx, NodeExecContext& ectx, NodePortContext nctx,
                 std::span<const SAtom> atoms, std::span<const ProcBuf> inputs,
                 std::span<ProcBuf> outputs, std::span<sorvix::AtomicFloat, 2> led) {
        if (type_ == NodeType::Nop) return;
        for (size_t o = 0; o < outputs.size(); ++o) {
            for (size_t i = 0; i < nframes; ++i) {
                outputs[o].write(i, inputs.empty() ? 0.0f : inputs[0].read(i));
            }
        }
        if (type_ == NodeType::Out && !inputs.empty()) {
            for (size_t i = 0; i < nframes; ++i) {
                ctx.out_l[i] = inputs[0].read(i);
                if (inputs.size() > 1) ctx.out_r[i] = inputs[1].read(i);
            }
        }
        // Shows the last frame of the chunk, so nframes must be at least 1; with 0 the index would
        // wrap around.
        if (!outputs.empty()) led[0].set(outputs[0].read(nframes - 1));
    }

private:
    NodeType type_ = NodeType::Nop;
    std::unique_ptr<TrackerBackend> tracker_;
    std::unique_ptr<sorvix::jit::CodeEngineBackend> code_;
    std::shared_ptr<ScopeHandle> scope_;
};

// Gives nothing for a Nop id, so callers have to check the result before installing a node.
inline std::optional<std::pair<NodeInfo, Node>> node_factory(NodeId id) {
    if (id.is_nop()) return std::nullopt;
    return std::pair{NodeInfo::from_node_id(id), Node(id.type())};
}

} // namespace zelv
