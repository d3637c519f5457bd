// One scripted session of the test host with a loaded module: create an instance, activate it,
// process blocks of several sizes with scripted note, controller and parameter events, save its
// state, restore it into a fresh instance and save again, deactivate and destroy.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "plugin/host/host.h"
#include "plugin/host/module.h"

namespace zelvora::host {

// An event at a frame counted from the start of the session. For a parameter change,
// `param_index` picks the parameter from the instance's list (the event's param_id is set from it).
struct ScriptedEvent {
    uint64_t frame;
    HostEvent event;
    uint32_t param_index = 0;
};

// The default script: parameter changes, two notes (the first, A4 = note 69, at frame 130),
// controller changes, a note off and a choke, over the default block sizes.
std::vector<ScriptedEvent> default_script();

struct RunOptions {
    double sample_rate = 48000.0;
    // Block sizes in the order processed.
    std::vector<uint32_t> block_sizes = {1, 127, 128, 129, 300, 4096};
    std::vector<ScriptedEvent> events = default_script();
    // Peak level of the 440 Hz sine fed to both inputs (0: silence).
    float input_level = 0.25f;
    bool with_input = true;
};

struct RunReport {
    std::vector<float> left;  // everything rendered, block after block
    std::vector<float> right;
    std::string state;           // saved after the last block
    std::string restored_state;  // saved again by a fresh instance that restored `state`
    std::vector<ParamDesc> params;
    Ports ports;
    std::vector<std::string> problems;  // failed calls; empty when all went well
};

std::expected<RunReport, std::string> run_session(Module& module, const RunOptions& options);

}  // namespace zelvora::host
