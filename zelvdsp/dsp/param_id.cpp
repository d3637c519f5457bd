// Value maps, rounding steps, defaults and display texts of node parameters. All arithmetic is
// 32-bit float in the order the formulas are written, so knob values agree to the last digit.
#include "zelvdsp/dsp/param_id.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "common/float_text.h"
#include "common/sat_cast.h"
#include "zelvdsp/dsp/node_table.h"

namespace zelv {

namespace {

// The step grows with the value, which keeps about two significant digits: 4.44 gives 4.4, 444
// gives 440 and 4444 gives 4400. A branch relies on those above it having returned, so the limits
// must stay in rising order.
float round_pitch_fine(float v) {
    if (v < 10.0f) return roundf(10.0f * v) / 10.0f;
    if (v < 100.0f) return roundf(v);
    if (v < 1000.0f) return roundf(v / 10.0f) * 10.0f;
    if (v < 10000.0f) return roundf(v / 100.0f) * 100.0f;
    return roundf(v / 1000.0f) * 1000.0f;
}

// The limits are tested from the top down and are exclusive, so exactly 100 still rounds to whole
// milliseconds. 1234 becomes 1200 and 123 becomes 120.
float round_ms_coarse(float v) {
    if (v > 1000.0f) return roundf(v / 100.0f) * 100.0f;
    if (v > 100.0f) return roundf(v / 10.0f) * 10.0f;
    return roundf(v);
}

// Below 10 ms a long time is a frequency, so it steps in Hz.
float round_long_time_coarse(float v) {
    // The period is turned into a rate, rounded to 10 Hz and turned back: 3 ms is 333.3 Hz,
    // becomes 330 Hz and returns as about 3.03 ms.
    if (v < 10.0f) return 1000.0f / (roundf(1000.0f / v / 10.0f) * 10.0f);
    if (v < 250.0f) return roundf(v / 5.0f) * 5.0f;
    if (v < 1500.0f) return roundf(v / 50.0f) * 50.0f;
    if (v < 2500.0f) return roundf(v / 100.0f) * 100.0f;
    if (v < 5000.0f) return roundf(v / 500.0f) * 500.0f;
    if (v < 60000.0f) return roundf(v / 1000.0f) * 1000.0f;
    return roundf(v / 5000.0f) * 5000.0f;
}

float round_long_time_fine(float v) {
    // The same detour through Hz, but in steps of 1 Hz: 3 ms goes by way of 333 Hz to about 3.003
    // ms.
    if (v < 10.0f) return 1000.0f / roundf(1000.0f / v);
    if (v < 100.0f) return roundf(v);
    if (v < 1000.0f) return roundf(v / 5.0f) * 5.0f;
    if (v < 2500.0f) return roundf(v / 10.0f) * 10.0f;
    if (v < 25000.0f) return roundf(v / 100.0f) * 100.0f;
    return roundf(v / 500.0f) * 500.0f;
}

// Both x and the result are normalised. Some modes round x directly; the others go through
// in_units, where the step is taken in the unit the user reads.
float round_input(const InputDef& in, float x, bool coarse) {
    // Roundings that step in the input's own units and normalise the result again.
    const auto in_units = [&](auto step) { return norm_input(in, step(denorm_input(in, x))); };
    switch (in.rounding) {
        case Rounding::None: return x;
        case Rounding::Decimal:
            return coarse ? roundf(10.0f * x) / 10.0f : roundf(100.0f * x) / 100.0f;
        case Rounding::Pitch:
            if (coarse) return roundf(10.0f * x) / 10.0f;
            return in_units(round_pitch_fine);
        case Rounding::Semitone:
            if (coarse) return roundf(120.0f * x) / 120.0f;
            // One unit of x spans 120 semitones and the fine step is a hundredth of a semitone:
            // 0.10004 is 12.0048, rounds to 12.00 and returns as 0.1.
            return roundf(120.0f * x * 100.0f) / 100.0f / 120.0f;
        case Rounding::Unit:
            if (coarse) return in_units([](float v) { return roundf(v); });
            return in_units([](float v) { return roundf(10.0f * v) / 10.0f; });
        case Rounding::Millisecond:
            if (coarse) return in_units(round_ms_coarse);
            return in_units([](float v) { return roundf(10.0f * v) / 10.0f; });
        case Rounding::LongTime:
            return in_units(coarse ? round_long_time_coarse : round_long_time_fine);
    }
    return x;
}

void append_with_unit(std::string& out, float v, int width, int prec, std::string_view unit) {
    zv::append_fixed(out, v, width, prec);
    out += unit;
}

// Unit and precision are chosen from v before it is rounded for print. Seconds start at 1500, so
// 1499 reads as 1499ms and 1500 as 1.50s.
void append_long_time(std::string& out, float v) {
    if (v < 10.0f) return append_with_unit(out, v, 5, 3, "ms");
    if (v < 250.0f) return append_with_unit(out, v, 4, 1, "ms");
    if (v < 1500.0f) return append_with_unit(out, v, 4, 0, "ms");
    if (v < 10000.0f) return append_with_unit(out, v / 1000.0f, 5, 2, "s");
    append_with_unit(out, v / 1000.0f, 5, 1, "s");
}

void append_detune(std::string& out, float s) {
    const float sign = s < 0.0f ? -1.0f : 1.0f;
    const float whole = truncf(s);
    // -1.25 gives semis -1 and cents 25, so the cents drop their sign and rely on the one in
    // front. For -0.25 semis is negative zero, which still hands the sign to append_fixed.
    const float semis = sign * fabsf(whole);
    const float cents = fabsf(roundf((s - whole) * 100.0f));
    zv::append_fixed(out, semis, 2, 0);
    // cents is already a whole number, so this test means zero and drops the cents part.
    if (cents < 0.1f) {
        out += 's';
        return;
    }
    out += "s ";
    zv::append_fixed(out, cents, 3, 0);
    out += 'c';
}

std::string input_text(const InputDef& in, float x) {
    const float v = denorm_input(in, x);
    std::string out;
    switch (in.format) {
        case InputFormat::Plain: zv::append_fixed(out, v, 6, 3); break;
        case InputFormat::Frequency:
            if (v < 100.0f) {
                append_with_unit(out, v, 6, 2, "Hz");
            } else if (v < 1000.0f) {
                append_with_unit(out, v, 6, 1, "Hz");
            } else {
                append_with_unit(out, v, 6, 0, "Hz");
            }
            break;
        case InputFormat::Millisecond:
            if (v < 100.0f) {
                append_with_unit(out, v, 5, 2, "ms");
            } else if (v < 1000.0f) {
                append_with_unit(out, v, 5, 1, "ms");
            } else {
                append_with_unit(out, v, 6, 0, "ms");
            }
            break;
        case InputFormat::LongTime: append_long_time(out, v); break;
        case InputFormat::LfoTime:
            // Short periods are shown as a rate, 4 ms as 250.0Hz. From 10 ms on the text matches
            // LongTime.
            if (v < 10.0f) {
                append_with_unit(out, 1000.0f / v, 5, 1, "Hz");
            } else {
                append_long_time(out, v);
            }
            break;
        case InputFormat::Detune: append_detune(out, v); break;
        case InputFormat::OneDecimal: zv::append_fixed(out, v, 4, 1); break;
    }
    return out;
}

std::string setting_text(const SettingDef& at, float x) {
    // Negative values and NaN pick index 0, huge ones saturate.
    const uint64_t i = zv::sat_cast<uint64_t>(roundf(x));
    switch (at.format) {
        case SettingFormat::Labels:
            // i is unsigned, so one comparison covers the range. 2.4 picks label 2, and an index
            // beyond the last label gives past_labels.
            if (i < at.labels.size()) return std::string(at.labels[i]);
            return std::string(at.past_labels);
        case SettingFormat::Number: return std::to_string(i);
        case SettingFormat::Keys: return "?";
        case SettingFormat::Raw: return zv::fixed(x, 6, 3);
    }
    return "?";
}

// Infinities go to def just as NaN does, not to the nearer limit.
float clamp_finite(float v, float lo, float hi, float def) {
    if (!std::isfinite(v)) return def;
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

const InputDef* ParamId::input_def() const {
    const auto& inputs = node_type_def(node_.type()).inputs;
    return idx_ < inputs.size() ? &inputs[idx_] : nullptr;
}

// Settings carry their own idx and are searched by it, whereas input_def uses idx_ as an array
// position.
const SettingDef* ParamId::setting_def() const {
    for (const SettingDef& at : node_type_def(node_.type()).settings)
        if (at.idx == idx_) return &at;
    return nullptr;
}

bool ParamId::is_atom() const { return setting_def() != nullptr; }

std::optional<std::string_view> ParamId::atom_ui() const {
    const SettingDef* at = setting_def();
    if (!at) return std::nullopt;
    switch (at->ui) {
        case AtomUi::Mode: return "mode";
        case AtomUi::Keys: return "keys";
        case AtomUi::Sample: return "sample";
        case AtomUi::Knob: return "knob";
    }
    return std::nullopt;
}

// min and max are normalised knob values, while def is in the input's own units. That is why
// clamp_denorm converts the limits and norm_def converts the default.
std::optional<std::pair<float, float>> ParamId::param_min_max() const {
    const InputDef* in = input_def();
    if (!in) return std::nullopt;
    return std::pair{in->min, in->max};
}

std::optional<std::pair<int64_t, int64_t>> ParamId::setting_min_max() const {
    const SettingDef* at = setting_def();
    if (!at) return std::nullopt;
    return std::pair{at->min, at->max};
}

float ParamId::norm_def() const {
    const InputDef* in = input_def();
    return in ? norm_input(*in, in->def) : 0.0f;
}

// An index found in both tables counts as an input. An id in neither yields 0.0.
SAtom ParamId::as_atom_def() const {
    if (const InputDef* in = input_def()) return SAtom(norm_input(*in, in->def));
    if (const SettingDef* at = setting_def()) {
        switch (at->def_kind) {
            case SettingDefault::Setting: return SAtom::setting(at->def);
            case SettingDefault::Param: return SAtom(static_cast<float>(at->def));
            case SettingDefault::AudioSample: return SAtom::audio_unloaded("");
        }
    }
    return SAtom(0.0f);
}

float ParamId::norm(float v) const {
    const InputDef* in = input_def();
    return in ? norm_input(*in, v) : 0.0f;
}

float ParamId::denorm(float x) const {
    const InputDef* in = input_def();
    return in ? denorm_input(*in, x) : 0.0f;
}

float ParamId::round(float x, bool coarse) const {
    const InputDef* in = input_def();
    return in ? round_input(*in, x, coarse) : 0.0f;
}

// The limits are widened to take in the default, so a default outside min..max survives clamping.
// Ids that are not inputs get v back unchanged, NaN included.
float ParamId::clamp_denorm(float v) const {
    const InputDef* in = input_def();
    if (!in) return v;
    const float lo = denorm_input(*in, in->min);
    const float hi = denorm_input(*in, in->max);
    return clamp_finite(v, std::min(lo, in->def), std::max(hi, in->def), in->def);
}

float ParamId::clamp_norm(float x) const {
    const InputDef* in = input_def();
    if (!in) return x;
    const float def = norm_input(*in, in->def);
    return clamp_finite(x, std::min(in->min, def), std::max(in->max, def), def);
}

SAtom ParamId::clamp_setting(SAtom value) const {
    const SettingDef* at = setting_def();
    if (!at) return value;
    if (value.tag() == SAtom::Tag::Setting) {
        // Every bit of a key mask means a key; a raw setting has no range of its own.
        if (at->format == SettingFormat::Keys || at->format == SettingFormat::Raw) return value;
        const int64_t v = value.i();
        // An integer out of range falls back to the default, not to the nearer limit: with 0..3
        // and a setting default of 1, 7 gives 1. The default itself passes even when it lies
        // outside min..max.
        const bool in_range = (v >= at->min && v <= at->max) ||
                              (at->def_kind == SettingDefault::Setting && v == at->def);
        return in_range ? value : as_atom_def();
    }
    if (value.tag() != SAtom::Tag::Param) return value;
    const float def = as_atom_def().f();
    const auto lo = static_cast<float>(at->min);
    const auto hi = static_cast<float>(at->max);
    // Floats are clamped instead: with limits 0..3 and default 1, 7 gives 3 and NaN gives 1.
    return SAtom(clamp_finite(value.f(), std::min(lo, def), std::max(hi, def), def));
}

std::optional<float> ParamId::clamp_modamt(std::optional<float> amount) const {
    if (!amount || !std::isfinite(*amount)) return std::nullopt;
    const InputDef* in = input_def();
    if (!in) return amount;
    // An amount scales the source over at most the whole knob range, either way.
    const float span = std::fabs(in->max - in->min);
    // With min -1 and max 1 the span is 2, so -3 becomes -2. The fabs above keeps the lower bound
    // from exceeding the upper one, which std::clamp requires.
    return std::clamp(*amount, -span, span);
}

// An empty result means the id names neither an input nor a setting and nothing was written;
// otherwise the bool is what w.write returned. For an input x is normalised, for a setting it is
// the plain value.
std::optional<bool> ParamId::format(TextWriter& w, float x) const {
    if (const InputDef* in = input_def()) return w.write(input_text(*in, x));
    if (const SettingDef* at = setting_def()) return w.write(setting_text(*at, x));
    return std::nullopt;
}

}  // namespace zelv
