// Hand-over between compiled functions and their per-sample call.
#include "sorvix_dsp_jit/dsp_function.h"

#include <algorithm>

namespace sorvix::jit {

// The state belongs to the audio thread once a function runs: nothing here may read it.
DSPFunction::DSPFunction(DSPState* st, uint64_t index)
    : state(st), function_index(index), aux{0.0, 0.0, 0.0} {}

// The module goes first: the code must be gone before anything it points at.
DSPFunction::~DSPFunction() { module.reset(); }

void DSPFunction::init(DSPFunction* previous, double srate) {
    // The context never gives an index to a second name, so copying by position keeps each value
    // with its variable. When the lengths differ only the common front is copied: with two old
    // slots and one new slot, index 0 carries over and index 1 ends here.
    if (previous) {
        const size_t n = std::min(persistent_vars.size(), previous->persistent_vars.size());
        std::copy_n(previous->persistent_vars.begin(), n, persistent_vars.begin());
    } else {
        reset_pending = true;
    }

    if (!buffers_ready) {
        auto& bufs = state->buffers;
        for (auto& [i, v] : pending_buffers) {
            if (i >= bufs.len() || v.empty()) continue;
            // Growing from 16 to 64 samples copies 16 and leaves the other 48 at the 0.0 they were
            // allocated with; shrinking cuts off the tail.
            const size_t n = std::min(v.size(), bufs.data[i].size());
            std::copy_n(bufs.data[i].begin(), n, v.begin());
            bufs.swap(i, v);
        }
        // A second init must not run the swap again, since it would put the replaced vectors back.
        buffers_ready = true;
    }

    state->srate = srate;
    state->israte = 1.0 / srate;
    aux[0] = state->srate;
    aux[1] = state->israte;

    // The resets come after the sample rate is stored because reset_state receives the state and
    // may read it.
    for (size_t n : node_state_init_reset) {
        node_state_types[n]->reset_state(state, node_state_ptrs[n]);
    }
}

double DSPFunction::exec(double in1, double in2, double alpha, double beta, double delta,
                         double gamma, double& sig1, double& sig2) {
    aux[2] = reset_pending ? 1.0 : 0.0;
    reset_pending = false;
    double rv[kReturnValueSlots] = {};
    // The addresses are gathered on every call, so buffers swapped in by init are seen from the
    // next sample on.
    const void* const ptrs[] = {
        &sig1,
        &sig2,
        aux.data(),
        state,
        node_state_ptrs.data(),
        persistent_vars.data(),
        rv,
        state->buffers.pointers.data(),
        state->buffers.lengths.data(),
        state->tables.pointers.data(),
        state->tables.lengths.data(),
    };
    return function(in1, in2, alpha, beta, delta, gamma, ptrs);
}

void DSPFunction::reset_states_and_persistents() {
    const size_t n = std::min(node_state_types.size(), node_state_ptrs.size());
    for (size_t k = 0; k < n; ++k) node_state_types[k]->reset_state(state, node_state_ptrs[k]);
    std::fill(persistent_vars.begin(), persistent_vars.end(), 0.0);
}

}  // namespace sorvix::jit
