// The GUI-side half of the node engine: the table of node instances, every stored parameter,
// modulation amount and setting value, the building of node programs, and the messages that
// carry each change to the audio thread. It also owns the resources both sides share.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sorvix_dsp_jit/code_engine.h"
#include "zelvdsp/dsp/node_id.h"
#include "zelvdsp/dsp/node_info.h"
#include "zelvdsp/dsp/satom.h"
#include "zelvdsp/dsp/tracker.h"
#include "zelvdsp/monitor.h"
#include "zelvdsp/nodes/drop_thread.h"
#include "zelvdsp/nodes/feedback_filter.h"
#include "zelvdsp/nodes/messages.h"
#include "zelvdsp/nodes/node_executor.h"
#include "zelvdsp/nodes/node_prog.h"
#include "zelvdsp/sample_lib.h"
#include "zelvdsp/scope_handle.h"
#include "zelvdsp/velmor/blk_jit_compile_error.h"
#include "zelvdsp/velmor/block_fun.h"
#include "zelvdsp/velmor/block_language.h"

namespace zelv {

inline constexpr size_t kTrackerCount = 128;
inline constexpr size_t kScopeCount = 8;
inline constexpr size_t kCodeEngineCount = 32;
inline constexpr size_t kMaxNodeInputs = 32;
// Injected MIDI events kept while the queue to the audio thread is full.
inline constexpr size_t kMaxPendingMidi = 64;

// A block function as the editor widgets, the script API and the configurator share it.
struct SharedBlockFun {
    explicit SharedBlockFun(BlockLanguageRef lang) : fun(std::move(lang)) {}
    std::mutex mutex;
    BlockFun fun;
};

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

struct NodeInputParam {
    ParamId param_id;
    size_t input_idx;
    float value;
    std::optional<std::pair<size_t, float>> modamt;  // (modulation step, amount)
};

struct NodeInputAtom {
    ParamId param_id;
    size_t at_idx;
    SAtom value;
};

// The GUI-side ends of the engine's shared state.
struct SharedNodeConf {
    std::shared_ptr<NodeCtxValues> node_ctx_values;
    std::shared_ptr<GraphMessageRing> graph_update_prod;
    std::shared_ptr<GraphEventRing> graph_event_cons;
    Monitor monitor;
    DropThread drop_thread;
};

struct DumpedInput {
    ParamId param;
    float value;  // denormalised (or as stored, see load_dumped_param_values)
    std::optional<float> modamt;
};
struct DumpedSetting {
    ParamId param;
    SAtom value;
};
struct DumpedParams {
    std::vector<DumpedInput> inputs;
    std::vector<DumpedSetting> settings;
};

class NodeConfigurator {
public:
    // The configurator with the executor's ends of the shared state; starts the drop and monitor
    // threads.
    static std::pair<NodeConfigurator, SharedNodeExec> create();

    NodeConfigurator(NodeConfigurator&&) noexcept = default;
    NodeConfigurator& operator=(NodeConfigurator&&) = delete;
    // Stops the drop thread and the monitor thread.
    ~NodeConfigurator() = default;

    // The node's slot, creating the node (and sending it to the audio thread) when the table
    // does not have it; none for Nop or when all 256 slots are taken.
    std::optional<size_t> create_node(NodeId id);
    // Forgets every node and stored value and tells the audio thread to drop its nodes.
    void delete_nodes();

    bool knows(NodeId id) const { return node2idx_.contains(id); }
    // Nodes in the table (each holds one of the 256 audio-side slots).
    size_t node_count() const { return node2idx_.size(); }
    const NodeInfo* node_info(NodeId id) const;
    const NodeInstance* node_instance(NodeId id) const;

    // The same type with the first instance, counting up from the given one (past 255 on from
    // 0), that did not go into the last program; none when all 256 are in use.
    std::optional<NodeId> unused_instance_node_id(NodeId id) const;

    void set_param(ParamId param, SAtom value);
    // True when the program must be rebuilt (a modulation step appears or goes).
    bool set_param_modamt(ParamId param, std::optional<float> amount);
    std::optional<float> param_value(ParamId param) const;
    std::optional<SAtom> atom_value(ParamId param) const;
    std::optional<float> param_modamt(ParamId param) const;

    DumpedParams dump_param_values() const;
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

    NodeProg rebuild_node_ports();
    void add_prog_node(NodeProg& prog, NodeId id);
    void set_prog_node_exec_connection(NodeProg& prog, std::pair<NodeId, uint8_t> to,
                                       std::pair<NodeId, uint8_t> from);
    void upload_prog(NodeProg prog, bool copy_old_out);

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

    std::shared_ptr<SharedPatternData> get_pattern_data(size_t idx) const;
    void check_pattern_data(size_t idx);
    std::shared_ptr<ScopeHandle> get_scope_handle(size_t idx) const;

    std::shared_ptr<SharedBlockFun> get_block_function(size_t idx) const;
    // Compiles block function idx and uploads it to its code engine when it changed since the
    // last compile (a compile that failed counts); the editor calls it every frame.
    std::expected<void, BlkJITCompileError> check_block_function(size_t idx);
    const BlockLanguageRef& block_language() const { return block_language_; }

    // The newest queued engine error text; none when there is none.
    std::optional<std::string> pop_error();

private:
    struct NodeEntry {
        NodeInfo info;
        std::optional<NodeInstance> instance;
    };
    struct BlockFunSlot {
        // Generation last compiled; none makes the next check compile whatever the function
        // holds (a new code engine back end has nothing yet).
        std::optional<uint64_t> compiled_gen = 0;
        std::shared_ptr<SharedBlockFun> fun;
    };

    explicit NodeConfigurator(SharedNodeConf shared);

    void send(GraphMessage msg);
    void keep_pending(GraphMessage msg);
    const NodeEntry* entry(NodeId id) const;

    std::vector<NodeEntry> nodes_;
    std::unordered_map<NodeId, size_t> node2idx_;
    std::vector<Tracker> trackers_;
    std::array<std::shared_ptr<ScopeHandle>, kScopeCount> scopes_;
    std::vector<sorvix::jit::CodeEngine> code_engines_;
    BlockLanguageRef block_language_;
    std::array<BlockFunSlot, kCodeEngineCount> block_functions_;
    FeedbackFilter feedback_filter_;
    std::vector<float> output_fb_values_;
    zv::TripleBufferReader<OutFeedback> output_fb_cons_;
    std::map<ParamId, NodeInputParam> params_;
    std::map<ParamId, float> param_values_;
    std::map<ParamId, std::optional<float>> param_modamt_;
    std::map<ParamId, NodeInputAtom> atoms_;
    std::map<ParamId, SAtom> atom_values_;
    SampleLibrary sample_lib_;
    std::vector<std::string> errors_;
    std::deque<GraphMessage> pending_;
    // Declared last so that the threads stop before anything they might touch goes.
    SharedNodeConf shared_;
};

// The configurator and its audio-side partner.
std::pair<NodeConfigurator, NodeExecutor> new_node_engine();

}  // namespace zelv
