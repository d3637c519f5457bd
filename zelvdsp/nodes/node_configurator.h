// The GUI-side half of the node engine: the table of node instances, every stored parameter,
// modulation amount and setting value, the building of node programs, and the messages that
// carry each change to the audio thread. It also owns the resources both sides share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "zelvdsp/dsp/node_id.h"
#include "zelvdsp/dsp/satom.h"
#include "zelvdsp/monitor.h"
#include "zelvdsp/nodes/drop_thread.h"
#include "zelvdsp/nodes/engine_resources.h"
#include "zelvdsp/nodes/feedback_filter.h"
#include "zelvdsp/nodes/messages.h"
#include "zelvdsp/nodes/node_executor.h"
#include "zelvdsp/nodes/node_prog.h"
#include "zelvdsp/nodes/param_store.h"
#include "zelvdsp/nodes/program_builder.h"
#include "zelvdsp/velmor/blk_jit_compile_error.h"

namespace zelv {

// Injected MIDI events kept while the queue to the audio thread is full.
inline constexpr size_t kMaxPendingMidi = 64;

// The GUI-side ends of the engine's shared state.
struct SharedNodeConf {
    std::shared_ptr<NodeCtxValues> node_ctx_values;
    std::shared_ptr<GraphMessageRing> graph_update_prod;
    std::shared_ptr<GraphEventRing> graph_event_cons;
    Monitor monitor;
    DropThread drop_thread;
};

// Built from three parts: the parameter store, the node table with the program builder, and the
// engine resources. Readers take the parts directly; whatever changes the nodes, the program or
// its values goes through the configurator, which sends it to the audio thread.
class NodeConfigurator {
public:
    // The configurator with the executor's ends of the shared state; starts the drop and monitor
    // threads.
    static std::pair<NodeConfigurator, SharedNodeExec> create();

    NodeConfigurator(NodeConfigurator&&) noexcept = default;
    NodeConfigurator& operator=(NodeConfigurator&&) = delete;
    // Stops the drop thread and the monitor thread.
    ~NodeConfigurator() = default;

    const ParamStore& params() const { return params_; }
    const ProgramBuilder& program() const { return program_; }
    EngineResources& resources() { return resources_; }
    const EngineResources& resources() const { return resources_; }

    // The node's slot, creating the node (and sending it to the audio thread) when the table
    // does not have it; none for Nop or when all 256 slots are taken.
    std::optional<size_t> create_node(NodeId id);
    // Forgets every node and stored value and tells the audio thread to drop its nodes.
    void delete_nodes();
    std::optional<NodeId> unused_instance_node_id(NodeId id) const {
        return program_.unused_instance_node_id(id);
    }

    void set_param(ParamId param, SAtom value);
    // True when the program must be rebuilt (a modulation step appears or goes).
    bool set_param_modamt(ParamId param, std::optional<float> amount);
    DumpedParams dump_param_values() const { return params_.dump_param_values(); }
    // Stores the values of a patch, each clamped to its parameter's range (ParamId::clamp_*);
    // `normalize` for values in the inputs' own units, as patches of version 2 hold them.
    void load_dumped_param_values(const DumpedParams& params, bool normalize);

    float phase_value_for(NodeId id) const;
    float led_value_for(NodeId id) const;
    void update_filters();
    std::pair<float, float> filtered_led_for(NodeId id);
    std::pair<float, float> filtered_out_fb_for(NodeId id, size_t out);
    const std::vector<float>& output_fb_values() const { return output_fb_values_; }

    void monitor(NodeId id, std::array<std::optional<uint8_t>, 3> inputs,
                 std::array<std::optional<uint8_t>, 3> outputs);
    const MinMaxMonitorSamples& get_minmax_monitor_samples(size_t idx) {
        return shared_.monitor.get_minmax_monitor_samples(idx);
    }
    void set_monitor_active(bool active) { shared_.monitor.set_active(active); }

    void upload_prog(NodeProg prog, bool copy_old_out);
    // Builds the program of the graph (ProgramBuilder::build) and sends it, keeping the old
    // output values; what a matrix sync does once it has the order and the edges.
    void upload_graph(std::span<const NodeId> order, std::span<const Edge> edges) {
        upload_prog(program_.build(params_, order, edges), true);
    }

    std::expected<void, BlkJITCompileError> check_block_function(size_t idx) {
        return resources_.check_block_function(idx);
    }

    void inject_midi_event(const ZvMidiEvent& ev);
    // Drains every event the audio side sent back, in arrival order.
    template <typename F>
    void drain_graph_events(F&& f) {
        while (auto ev = shared_.graph_event_cons->pop()) f(*ev);
    }

    // Sends what a full queue left waiting; every send does this first, and the matrix calls it
    // once per editor frame.
    void flush_pending();
    size_t pending_count() const { return pending_.size(); }

private:
    explicit NodeConfigurator(SharedNodeConf shared);

    void send(GraphMessage msg);
    void keep_pending(GraphMessage msg);

    ProgramBuilder program_;
    EngineResources resources_;
    FeedbackFilter feedback_filter_;
    std::vector<float> output_fb_values_;
    zv::TripleBufferReader<OutFeedback> output_fb_cons_;
    ParamStore params_;
    std::deque<GraphMessage> pending_;
    // Declared last so that the threads stop before anything they might touch goes.
    SharedNodeConf shared_;
};

// The configurator and its audio-side partner.
std::pair<NodeConfigurator, NodeExecutor> new_node_engine();

}  // namespace zelv
