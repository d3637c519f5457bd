// The audio-thread half of the node engine: applies what the configurator sent and runs the node
// program chunk by chunk, with parameter ramps, modulation, output feedback and monitoring.
// Nothing here allocates, frees, locks or waits in normal operation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sorvix_dsp/atomic_float.h"
#include "zelvdsp/dsp/external_params.h"
#include "zelvdsp/dsp/node.h"
#include "zelvdsp/dsp/node_exec_context.h"
#include "zelvdsp/monitor.h"
#include "zelvdsp/nodes/messages.h"
#include "zelvdsp/nodes/node_prog.h"

namespace zelv {

inline constexpr size_t kMaxNodeSlots = 256;
inline constexpr size_t kMaxRamps = 40;
inline constexpr size_t kMaxInjectedMidi = 64;

// LED value at 2 x slot, phase value at 2 x slot + 1.
using NodeCtxValues = std::array<sorvix::AtomicFloat, 2 * kMaxNodeSlots>;

// The executor's ends of the engine's shared state.
struct SharedNodeExec {
    std::shared_ptr<NodeCtxValues> node_ctx_values;
    std::shared_ptr<GraphMessageRing> graph_update_con;
    std::shared_ptr<DropRing> graph_drop_prod;
    std::shared_ptr<GraphEventRing> graph_event_prod;
    MonitorBackend monitor_backend;
};

// A linear ramp of one input towards its target.
struct Smoother {
    size_t input_idx = 0;
    size_t ramp_len = 0;
    size_t remaining = 0;
    float value = 0.0f;
    float step = 0.0f;
    float target = 0.0f;
    bool done = true;
};

// A list with room fixed at construction; a push into a full list is refused.
template <typename T, size_t N>
class FixedList {
public:
    bool push(const T& v) {
        if (len_ >= N) return false;
        items_[len_++] = v;
        return true;
    }
    void clear() { len_ = 0; }
    size_t size() const { return len_; }
    bool empty() const { return len_ == 0; }
    std::span<const T> items() const { return {items_.data(), len_}; }
    std::span<T> items_mut() { return {items_.data(), len_}; }

private:
    std::array<T, N> items_{};
    size_t len_ = 0;
};

class NodeExecutor {
public:
    explicit NodeExecutor(SharedNodeExec shared);
    ~NodeExecutor();
    NodeExecutor(NodeExecutor&&) noexcept = default;
    NodeExecutor& operator=(NodeExecutor&&) = delete;

    void set_external_params(std::shared_ptr<ExternalParams> params);
    // Host thread, while no audio runs: retunes feedback delays, nodes and ramps.
    void set_sample_rate(float rate);

    // Once per host block, before its first chunk: applies every queued graph message in order.
    void process_graph_updates();
    // One chunk of 1 to 128 frames.
    void process(const AudioIoContext& ctx);
    // Whether the last chunk ran an Out node, which writes every frame of both host outputs; when
    // it did not, the outputs hold whatever the caller left in them.
    bool wrote_outputs() const { return wrote_outputs_; }

    // What the plug-in fills before each chunk: the chunk's note and controller lists.
    NodeExecContext& exec_ctx() { return exec_ctx_; }
    // MIDI events sent from the GUI, in arrival order, waiting for the next chunk.
    const FixedList<ZvMidiEvent, kMaxInjectedMidi>& injected_midi() const { return injected_; }
    void clear_injected_midi() { injected_.clear(); }
    // Echo of an engine MIDI event to the GUI side; false when its queue is full.
    bool send_graph_event(const GraphEvent& ev);

    float sample_rate() const { return sample_rate_; }
    // For tests and diagnostics: the running program and the ramps.
    const NodeProg& prog() const { return prog_; }
    const std::array<Smoother, kMaxRamps>& smoothers() const { return smoothers_; }
    const std::array<size_t, 6>& monitor_bufs() const { return monitor_bufs_; }
    const Node& node(size_t slot) const { return nodes_[slot]; }
    // The step's inputs that hold one value over the last chunk: read from their own buffer,
    // which no ramp wrote in that chunk.
    uint64_t inputs_held(const NodeOp& op) const;

private:
    void apply(GraphMessage& msg);
    void drop(DropMsg msg);
    void set_param(size_t slot, float target);
    // The step's outputs that feed an edge or the monitor.
    uint64_t outputs_read(const NodeOp& op) const;

    std::vector<Node> nodes_;
    std::array<Smoother, kMaxRamps> smoothers_{};
    FixedList<std::pair<size_t, float>, kMaxRamps> target_refresh_;
    FixedList<size_t, kMaxRamps> ramped_;  // input slots the ramps wrote in this chunk
    NodeProg prog_;
    std::array<size_t, 6> monitor_bufs_;
    NodeExecContext exec_ctx_;
    SharedNodeExec shared_;
    FixedList<ZvMidiEvent, kMaxInjectedMidi> injected_;
    float sample_rate_ = 44100.0f;
    bool dsp_log_init_ = false;
    bool wrote_outputs_ = false;
};

}  // namespace zelv
