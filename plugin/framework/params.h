// The parameter set a plug-in gives the framework: its host parameters and its saved-state fields.
#pragma once

#include <expected>
#include <map>
#include <string>
#include <vector>

#include "plugin/framework/param.h"

namespace zelvora::plug {

struct ParamEntry {
    std::string id;     // stable text id, also the key in the saved state
    FloatParam* param;  // owned by the parameter set
    std::string group;  // empty: top level
};

// Saved-state fields by key; walked in key order.
using FieldMap = std::map<std::string, std::string>;

struct StateError {
    std::string message;
    const std::string& diagnostic() const { return message; }
};

class Params {
public:
    virtual ~Params() = default;

    // Every host parameter in the order the host lists them. Asked once per instance.
    virtual std::vector<ParamEntry> param_list() = 0;
    // The persistent fields to store with the parameter values (host's main thread).
    virtual FieldMap save_fields() = 0;
    // Restores the fields of a saved state. A failure must leave what the fields describe as it
    // was; it is reported to the host as a failed restore.
    virtual std::expected<void, StateError> load_fields(const FieldMap& fields) = 0;
};

}  // namespace zelvora::plug
