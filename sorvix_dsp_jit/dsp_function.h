// One compiled DSP program: the machine code plus the arrays it reads through its pointer
// parameters. Built on the GUI thread, then run once per sample on the audio thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "sorvix_dsp_jit/dsp_node_type.h"
#include "sorvix_dsp_jit/dsp_state.h"
#include "sorvix_dsp_jit/jit_module.h"

namespace sorvix::jit {

// The machine signature of compiled code: the six value parameters, then one pointer to the
// eleven pointer parameters in their declared order ("&sig1" .. "&table_lens").
using DSPEntry = double (*)(double in1, double in2, double alpha, double beta, double delta,
                            double gamma, const void* const* ptr_params);

inline constexpr size_t kReturnValueSlots = 5;

class DSPFunction {
public:
    DSPFunction(DSPState* state, uint64_t function_index);
    DSPFunction(const DSPFunction&) = delete;
    DSPFunction& operator=(const DSPFunction&) = delete;
    ~DSPFunction();

    // Audio thread, allocation-free: takes over the previous function's persistent values, swaps
    // in declared buffers, sets the sample rate and resets the node states that are new.
    void init(DSPFunction* previous, double srate);

    // Runs the code for one sample; sig1 and sig2 are the second and third outputs.
    double exec(double in1, double in2, double alpha, double beta, double delta, double gamma,
                double& sig1, double& sig2);

    // Resets every node state and zeroes the persistent variables (on a reset request or a new
    // sample rate).
    void reset_states_and_persistents();

    DSPState* state;
    std::vector<DSPNodeTypeRef> node_state_types;
    std::vector<void*> node_state_ptrs;
    std::vector<size_t> node_state_init_reset;
    std::vector<uint64_t> node_state_uids;
    uint64_t function_index;
    std::unique_ptr<JitModule> module;
    std::vector<double> persistent_vars;
    // Buffers to be swapped in by init; afterwards they hold the replaced vectors, which are freed
    // with this function on the GUI thread.
    std::vector<std::pair<size_t, std::vector<double>>> pending_buffers;
    // [0] sample rate, [1] inverse sample rate, [2] reset flag of the current call.
    std::array<double, 3> aux;
    DSPEntry function = nullptr;
    bool buffers_ready = true;
    bool reset_pending = false;
};

}  // namespace sorvix::jit
