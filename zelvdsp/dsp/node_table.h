// The node catalogue as data: for every node type its names, category and ports, and for every
// port the value map, knob range, default, rounding and display format behind ParamId.
#pragma once

#include <cmath>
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

struct InputDef {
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

struct SettingDef {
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

struct NodeTypeDef {
    NodeType type;
    std::string_view label;
    std::string_view name;
    UICategory category;
    std::span<const InputDef> inputs;      // input-index order
    std::span<const SettingDef> settings;  // setting order
    std::span<const std::string_view> outputs;
    bool has_graph_fun;
};

const NodeTypeDef& node_type_def(NodeType type);

// The value maps, in 32-bit float in the order of their formulas; defined on every float, none
// clamps to the knob range. Inline so that node code can apply them per frame; node code that
// knows an input's map calls the map's own function with the row's constants, read once a block.
inline float denorm_linear(float a, float b, float x) { return a * (1.0f - x) + b * x; }
inline float denorm_quadratic(float a, float b, float x) {
    const float x2 = x * x;
    return a * (1.0f - x2) + b * x2;
}
inline float denorm_sixth_power(float a, float b, float x) {
    const float p = powf(x, 6.0f);
    return a * (1.0f - p) + b * p;
}
// 440 Hz at 0.0, one octave per 0.1; NaN gives the bottom of the range.
inline float denorm_pitch(float x) {
    // fmaxf(-10, e) then fminf(10, e) as compares: the same values (NaN included), no calls.
    float e = 10.0f * x;
    e = e > -10.0f ? e : -10.0f;
    e = e < 10.0f ? e : 10.0f;
    return 440.0f * exp2f(e);
}

inline float denorm_input(const InputDef& in, float x) {
    switch (in.map) {
        case ValueMap::Identity: return x;
        case ValueMap::Linear: return denorm_linear(in.a, in.b, x);
        case ValueMap::Quadratic: return denorm_quadratic(in.a, in.b, x);
        case ValueMap::SixthPower: return denorm_sixth_power(in.a, in.b, x);
        case ValueMap::Pitch: return denorm_pitch(x);
        case ValueMap::Detune: return 120.0f * x;
    }
    return x;
}

inline float norm_input(const InputDef& in, float v) {
    const float a = in.a;
    const float b = in.b;
    switch (in.map) {
        case ValueMap::Identity: return v;
        case ValueMap::Linear: return fabsf((v - a) / (b - a));
        case ValueMap::Quadratic: return sqrtf(fabsf((v - a) / (b - a)));
        case ValueMap::SixthPower: return powf(fabsf((v - a) / (b - a)), 0.16666667f);
        // fmaxf floors a NaN at 0.01 Hz as well.
        case ValueMap::Pitch: return 0.1f * log2f(fmaxf(v, 0.01f) / 440.0f);
        case ValueMap::Detune: return v / 120.0f;
    }
    return v;
}

}  // namespace zelv
