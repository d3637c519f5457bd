// Persistent variables, node instance states and the function being built.
#include "sorvix_dsp_jit/dsp_node_context.h"

#include <cstdio>

#include "common/panic.h"

namespace sorvix::jit {

// Each table gets its own one-sample vector, so no two table slots share storage.
DSPContextConfig DSPContextConfig::make_default() {
    DSPContextConfig c;
    for (int i = 0; i < 16; ++i) c.tables.push_back(std::make_shared<std::vector<float>>(1, 0.0f));
    return c;
}

// The type is moved into the member first and the allocation then goes through that member, which
// relies on node_type being declared before ptr. A type that keeps the default allocate_state
// returns null and ends in the panic.
DSPNodeState::DSPNodeState(uint64_t id, DSPNodeTypeRef type)
    : uid(id), node_type(std::move(type)), ptr(node_type->allocate_state()) {
    if (!ptr) zv::panic("DSPNodeState created for stateful node type");
}

// The block goes back to the type that allocated it; the reference held in node_type keeps that
// type alive until then.
DSPNodeState::~DSPNodeState() {
    node_type->deallocate_state(ptr);
    ptr = nullptr;
}

namespace {

// The 16 samples per buffer must match the lengths the context constructor records, because
// finalize_dsp_function compares recorded lengths and does not look at the buffers themselves.
std::unique_ptr<DSPState> make_state(const DSPContextConfig& config,
                                     const std::vector<std::shared_ptr<AtomicFloat>>& atoms) {
    std::vector<std::vector<double>> bufs(config.buffer_count, std::vector<double>(16, 0.0));
    return std::make_unique<DSPState>(atoms, LockedMutPtrs(std::move(bufs)),
                                      LockedPtrs(config.tables));
}

}  // namespace

DSPNodeContext::DSPNodeContext(DSPContextConfig cfg) : config(std::move(cfg)) {
    for (size_t i = 0; i < config.atom_count; ++i) atoms.push_back(std::make_shared<AtomicFloat>());
    state = make_state(config, atoms);
    buffer_lengths.assign(config.buffer_count, 16);
    requested_buffer_lengths = buffer_lengths;
}

DSPNodeContext::~DSPNodeContext() {
    // A state that is still present is the sign that free() was not called.
    if (state) {
        std::fputs(
            "Velmor JIT DSPNodeContext not cleaned up on exit. Forgot to call free() or keep it "
            "alive long enough?\n",
            stderr);
    }
}

DSPNodeContextRef DSPNodeContext::new_ref() {
    return DSPNodeContextRef::make(DSPContextConfig::make_default());
}

void DSPNodeContext::init_dsp_function() {
    // Counting up before use makes 1 the first function index, which leaves 0 to mean "no
    // function" in an empty Commit.
    ++function_counter;
    dsp_fun.reset();
    dsp_fun = std::make_unique<DSPFunction>(state.get(), function_counter);
}

std::expected<size_t, std::string> DSPNodeContext::get_persistent_variable_index(
    std::string_view name) {
    size_t index;
    if (const auto it = persistent_variables.find(name); it != persistent_variables.end()) {
        index = it->second;
    } else {
        // The index is assigned before the check for a function, so a name keeps it even when this
        // call returns an error.
        index = next_persistent_index++;
        persistent_variables.emplace(std::string(name), index);
    }
    if (!dsp_fun) return std::unexpected("No DSPFunction in DSPNodeContext");
    // The vector must reach the index, not the number of variables used: a program that only uses
    // index 1 still gets two slots.
    if (dsp_fun->persistent_vars.size() < index + 1) dsp_fun->persistent_vars.resize(index + 1);
    return index;
}

std::expected<size_t, std::string> DSPNodeContext::add_dsp_node_instance(
    const DSPNodeTypeRef& node_type, uint64_t uid) {
    if (!dsp_fun) return std::unexpected("No DSPFunction in DSPNodeContext");
    // Only the function being built is searched; meeting the same uid again in a later function is
    // how an instance keeps its state.
    for (uint64_t u : dsp_fun->node_state_uids) {
        if (u == uid) {
            return std::unexpected("node_state_uid has been used multiple times in same AST: " +
                                   std::to_string(uid));
        }
    }
    if (!node_states.contains(uid)) {
        // The new state stays in the map even if this compilation is dropped, still marked as not
        // initialised.
        node_states.emplace(uid, std::make_unique<DSPNodeState>(uid, node_type));
    }
    const auto it = node_states.find(uid);
    if (it == node_states.end()) {
        return std::unexpected("NodeState does not exist, but it should... bad! " +
                               std::to_string(uid));
    }
    DSPNodeState& ns = *it->second;
    // Types are compared by name, so another type object of the same name is accepted, and the
    // instance goes on with the type that allocated its memory. On a mismatch the existing state
    // is left untouched.
    if (ns.node_type->name() != node_type->name()) {
        return std::unexpected("Different DSPNodeType for uid " + std::to_string(uid) + ": " +
                               std::string(ns.node_type->name()) +
                               " != " + std::string(node_type->name()));
    }
    // The three arrays grow together, so n is the position in each of them, and the reset list
    // stores such positions rather than uids.
    const size_t n = dsp_fun->node_state_ptrs.size();
    ns.function_index = dsp_fun->function_index;
    ns.function_state_index = n;
    dsp_fun->node_state_ptrs.push_back(ns.ptr);
    dsp_fun->node_state_types.push_back(ns.node_type);
    dsp_fun->node_state_uids.push_back(uid);
    if (!ns.initialized) dsp_fun->node_state_init_reset.push_back(n);
    return n;
}

std::unique_ptr<DSPFunction> DSPNodeContext::finalize_dsp_function(
    const void* entry, std::unique_ptr<JitModule> module) {
    // Moving the function out leaves none being built, so another call without init_dsp_function
    // returns null.
    std::unique_ptr<DSPFunction> fun = std::move(dsp_fun);
    if (!fun) return nullptr;

    // The old lengths have to be saved before they are overwritten below, or a revert could not
    // restore them.
    last_commit_ = Commit{fun->function_index, buffer_lengths, {}};
    const size_t n = std::min(buffer_lengths.size(), requested_buffer_lengths.size());
    for (size_t i = 0; i < n; ++i) {
        // Raising buffer 3 from 16 to 64 samples queues the pair of 3 and 64 zeros. Allocating
        // here leaves init with nothing but copying and swapping.
        if (requested_buffer_lengths[i] != buffer_lengths[i]) {
            fun->pending_buffers.emplace_back(
                i, std::vector<double>(requested_buffer_lengths[i], 0.0));
            fun->buffers_ready = false;
        }
    }
    buffer_lengths = requested_buffer_lengths;

    fun->module = std::move(module);
    fun->function = reinterpret_cast<DSPEntry>(const_cast<void*>(entry));

    // Only the states this function resets count as initialised: a state left behind by a failed
    // compilation must still be reset by whichever function first uses it.
    for (size_t k : fun->node_state_init_reset) {
        const uint64_t uid = fun->node_state_uids[k];
        node_states.at(uid)->initialized = true;
        last_commit_.initialized_uids.push_back(uid);
    }
    return fun;
}

void DSPNodeContext::revert_dsp_function(DSPFunction& fun) {
    // An older function is ignored. So is a repeated call, because the commit is emptied at the
    // end and its index 0 matches no function.
    if (fun.function_index != last_commit_.function_index) return;
    // The requested lengths are kept, so the next finalize finds the same difference and queues
    // the buffers again.
    buffer_lengths = last_commit_.buffer_lengths_before;
    for (uint64_t uid : last_commit_.initialized_uids) {
        if (const auto it = node_states.find(uid); it != node_states.end()) {
            it->second->initialized = false;
        }
    }
    fun.pending_buffers.clear();
    fun.buffers_ready = true;
    last_commit_ = Commit{};
}

// Functions hold a plain pointer to this state, so none of them may run after this call. The node
// states stay allocated until the context itself is destroyed.
void DSPNodeContext::free() { state.reset(); }

}  // namespace sorvix::jit
