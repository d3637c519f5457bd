// One settable port of a node type (a signal input or a setting), with the value maps, rounding
// steps, defaults and display texts the knobs, the configurator and the patch file work with.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include "zelvdsp/dsp/node_id.h"
#include "zelvdsp/dsp/satom.h"
#include "zelvdsp/dsp/text_writer.h"

namespace zelv {

struct InputDef;
struct SettingDef;

// Made by the NodeId lookups. An id whose node type and index name no parameter (any id of Nop)
// is void: every operation answers it with its neutral result.
class ParamId {
public:
    constexpr ParamId(std::string_view name, NodeId node, uint8_t idx)
        : name_(name), node_(node), idx_(idx) {}

    constexpr NodeId node_id() const { return node_; }
    constexpr uint8_t inp() const { return idx_; }
    constexpr std::string_view name() const { return name_; }

    bool is_atom() const;
    // Editor widget of a setting: "mode", "keys", "sample" or "knob".
    std::optional<std::string_view> atom_ui() const;
    // Normalised knob range of a signal input.
    std::optional<std::pair<float, float>> param_min_max() const;
    // Value range of a setting.
    std::optional<std::pair<int64_t, int64_t>> setting_min_max() const;

    // Normalised default of a signal input; 0.0 for settings.
    float norm_def() const;
    // Param(norm_def) for a signal input, the setting's default for a setting.
    SAtom as_atom_def() const;

    // Denormalised (Hz, ms, semitones, gain) to normalised and back; 0.0 for settings.
    float norm(float v) const;
    float denorm(float x) const;
    // x moved to the nearest coarse or fine step of the input, as a normalised value.
    float round(float x, bool coarse) const;

    // A value read from a patch or a state, made safe to play: clamped to the input's range (its
    // knob range, widened to take the default, which some inputs have outside it), a value that
    // is not finite replaced by the default. In the input's own units and normalised; both give
    // the value unchanged for settings and void ids.
    float clamp_denorm(float v) const;
    float clamp_norm(float x) const;
    // For a setting a Param atom likewise, against the setting's range; a whole-number value
    // outside its range takes the default (key masks and raw settings as they are); other atoms
    // as they are.
    SAtom clamp_setting(SAtom value) const;
    // A modulation amount read from a patch or a state: none when it is not finite, else within
    // plus or minus the input's knob range.
    std::optional<float> clamp_modamt(std::optional<float> amount) const;

    // Writes the display text of x (normalised for a signal input, the setting's value for a
    // setting) and gives the writer's result; none, writing nothing, for a void id.
    std::optional<bool> format(TextWriter& w, float x) const;

    constexpr bool operator==(const ParamId& o) const {
        return name_ == o.name_ && node_ == o.node_ && idx_ == o.idx_;
    }
    // By name bytes, then node id, then index: the order of the patch file's lists.
    constexpr std::strong_ordering operator<=>(const ParamId& o) const {
        if (auto c = name_.compare(o.name_); c != 0) {
            return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
        }
        if (auto c = node_ <=> o.node_; c != 0) return c;
        return idx_ <=> o.idx_;
    }

    // The table rows behind this id; null when it is not that kind (or void).
    const InputDef* input_def() const;
    const SettingDef* setting_def() const;

private:
    std::string_view name_;
    NodeId node_;
    uint8_t idx_;
};

}  // namespace zelv

template <>
struct std::hash<zelv::ParamId> {
    size_t operator()(const zelv::ParamId& p) const noexcept {
        size_t h = std::hash<std::string_view>()(p.name());
        h ^= std::hash<zelv::NodeId>()(p.node_id()) * 0x9e3779b97f4a7c15u;
        return h ^ (size_t{p.inp()} << 1);
    }
};
