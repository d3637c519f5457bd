// The GUI-side memory of one code engine that outlives each compilation: the runtime state,
// persistent variables and the node instance states, and the function being built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/shared_cell.h"
#include "sorvix_dsp_jit/dsp_function.h"
#include "sorvix_dsp_jit/dsp_node_type.h"
#include "sorvix_dsp_jit/dsp_state.h"
#include "sorvix_dsp_jit/jit_module.h"

namespace sorvix::jit {

struct DSPContextConfig {
    size_t atom_count = 32;
    size_t buffer_count = 16;
    // 16 tables of one 0.0 sample each.
    std::vector<SharedTable> tables;

    static DSPContextConfig make_default();
};

// The state of one stateful node instance, kept across recompilations by its uid.
struct DSPNodeState {
    uint64_t uid;
    DSPNodeTypeRef node_type;
    void* ptr;
    uint64_t function_index = 0;
    size_t function_state_index = 0;
    bool initialized = false;

    DSPNodeState(uint64_t uid, DSPNodeTypeRef type);
    DSPNodeState(const DSPNodeState&) = delete;
    DSPNodeState& operator=(const DSPNodeState&) = delete;
    ~DSPNodeState();
};

class DSPNodeContext;
using DSPNodeContextRef = zv::SharedCell<DSPNodeContext>;

class DSPNodeContext {
public:
    explicit DSPNodeContext(DSPContextConfig config);
    DSPNodeContext(const DSPNodeContext&) = delete;
    DSPNodeContext& operator=(const DSPNodeContext&) = delete;
    // Warns on standard error when free() was never called.
    ~DSPNodeContext();

    static DSPNodeContextRef new_ref();

    // Starts a new, empty function (dropping one still being built).
    void init_dsp_function();
    std::expected<size_t, std::string> get_persistent_variable_index(std::string_view name);
    // Position of the instance's state in the function's state arrays.
    std::expected<size_t, std::string> add_dsp_node_instance(const DSPNodeTypeRef& node_type,
                                                             uint64_t uid);
    // Hands out the finished function, with the buffers it declared and its entry address; none
    // (and the module dropped) when no function was being built.
    std::unique_ptr<DSPFunction> finalize_dsp_function(const void* entry,
                                                       std::unique_ptr<JitModule> module);
    // Takes back what finalize_dsp_function committed for `fun` when its buffers will never be
    // swapped in (an upload that did not get through, or the silent start-up function, which
    // runs without init): its new states count as uninitialised again, its pending buffers are
    // dropped and the buffer lengths it brought are forgotten, so the next function brings them
    // again. Only the latest finalised function can be taken back.
    void revert_dsp_function(DSPFunction& fun);
    void free();

    DSPContextConfig config;
    std::unique_ptr<DSPState> state;
    size_t next_persistent_index = 0;
    std::map<std::string, size_t, std::less<>> persistent_variables;
    std::map<uint64_t, std::unique_ptr<DSPNodeState>> node_states;
    uint64_t function_counter = 0;
    std::unique_ptr<DSPFunction> dsp_fun;
    std::vector<std::shared_ptr<AtomicFloat>> atoms;
    std::vector<size_t> buffer_lengths;
    std::vector<size_t> requested_buffer_lengths;
    bool debug = false;
    std::string ir_text;

private:
    // What the last finalize changed, for revert_dsp_function.
    struct Commit {
        uint64_t function_index = 0;
        std::vector<size_t> buffer_lengths_before;
        std::vector<uint64_t> initialized_uids;
    };
    Commit last_commit_;
};

}  // namespace sorvix::jit
