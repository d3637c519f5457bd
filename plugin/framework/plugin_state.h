// The saved state a host keeps in its project: one compact JSON object with "params" (each
// parameter id to {"f32": value}, ids in ascending order) and "fields" (each field key to its
// text), in that order.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugin/framework/params.h"

namespace zelvora::plug {

struct PluginState {
    // Parameter values by id, in the order read (a later entry for the same id wins).
    std::vector<std::pair<std::string, double>> params;
    FieldMap fields;
};

std::string write_state(const PluginState& state);

// Fails on text that is not a JSON object. Parameter entries that are not objects with a numeric
// "f32" member and fields whose value is not a string are skipped.
std::expected<PluginState, StateError> read_state(std::string_view text);

// The CLAP state stream carries the JSON behind its length as 8 bytes, little-endian.
inline constexpr size_t kClapLengthPrefixSize = 8;

}  // namespace zelvora::plug
