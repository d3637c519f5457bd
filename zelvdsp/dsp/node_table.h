// The node catalogue as data: for every node type its names, category and ports, and for every
// port the value map, knob range, default, rounding and display format behind ParamId.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "zelvdsp/dsp/node_id.h"

namespace zelv {

// Normalised-to-denormalised maps of signal inputs; the range maps take the constants (a, b).
enum class ValueMap : uint8_t { Identity, Linear, Quadratic, SixthPower, Pitch, Detune };

enum class Rounding : uint8_t { None, Decimal, Pitch, Semitone, Unit, Millisecond, LongTime };

enum class InputFormat : uint8_t {
    Plain,
    Frequency,
    Millisecond,
    LongTime,
    LfoTime,
    Detune,
    OneDecimal,
};

struct InputSpec {
    std::string_view name;
    ValueMap map;
    float a, b;      // constants of a range map
    float min, max;  // normalised knob range
    float def;       // default in the input's own units
    Rounding rounding;
    InputFormat format;
};

enum class AtomUi : uint8_t { Mode, Keys, Sample, Knob };

enum class SettingFormat : uint8_t { Labels, Number, Keys, Raw };

// What kind of SAtom a setting starts with.
enum class SettingDefault : uint8_t { Setting, Param, AudioSample };

struct SettingSpec {
    std::string_view name;
    uint8_t idx;  // parameter index
    AtomUi ui;
    int64_t min, max;
    SettingDefault def_kind;
    int64_t def;  // for a Setting default
    SettingFormat format;
    std::span<const std::string_view> labels;
    std::string_view past_labels;  // written for a value past the last label
};

struct NodeTypeSpec {
    NodeType type;
    std::string_view label;
    std::string_view name;
    UICategory category;
    std::span<const InputSpec> inputs;      // input-index order
    std::span<const SettingSpec> settings;  // setting order
    std::span<const std::string_view> outputs;
    bool has_graph_fun;
};

const NodeTypeSpec& node_type_spec(NodeType type);

} // namespace zelv
