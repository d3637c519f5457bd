// Host parameters: a float parameter with a linear range, a step size and an atomic current value
// that the audio thread reads while the host's threads write it, and the stable numeric ids the
// hosts see for the text ids.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelvora::plug {

struct FloatRange {
    float min;
    float max;
};

class FloatParam {
public:
    // `step` of 0 leaves values unrounded.
    FloatParam(std::string name, float default_value, FloatRange range, double step);

    FloatParam(const FloatParam&) = delete;
    FloatParam& operator=(const FloatParam&) = delete;

    const std::string& name() const { return name_; }
    float default_value() const { return default_; }
    FloatRange range() const { return range_; }
    double step() const { return step_; }
    // How many steps the range has (what a VST3 host is told); 0 for an unrounded parameter.
    int32_t step_count() const;

    // The current plain value: one relaxed load, safe on any thread.
    float value() const { return value_.load(std::memory_order_relaxed); }
    // Stores `plain` clamped to the range; NaN is refused and leaves the value as it was.
    void set_value(double plain);
    // Clamps to the range and rounds to the step, as every change made by a host is.
    void set_from_host(double plain) { set_value(snap(plain)); }

    double to_normalized(double plain) const;
    double from_normalized(double normalized) const;
    // `plain` clamped to the range and rounded to the nearest step (NaN stays NaN).
    double snap(double plain) const;

    // Display text: fixed point with as many decimals as the step size needs ("0.50").
    std::string value_to_text(double plain) const;
    // Reads a number (surrounding blanks allowed); the result is clamped and rounded like a
    // host's change. Nothing for text that is not a number.
    std::optional<double> text_to_value(std::string_view text) const;

private:
    std::string name_;
    float default_;
    FloatRange range_;
    double step_;
    int decimals_;
    std::atomic<float> value_;
    static_assert(std::atomic<float>::is_always_lock_free);
};

// The numeric id of a parameter in both plug-in formats: a hash of its text id that stays the
// same however the list is ordered. The top bit is left clear (VST3 reserves those ids).
constexpr uint32_t param_hash(std::string_view id) {
    uint32_t h = 0;
    for (char c : id) h = h * 31u + static_cast<unsigned char>(c);
    return h & 0x7FFFFFFFu;
}

// Numeric ids no parameter may have: the VST3 wrapper gives them to its hidden MIDI controller
// parameters (16 channels by 130 controller numbers).
inline constexpr uint32_t kControllerParamIdBase = 0x40000000;
inline constexpr uint32_t kControllerParamIdCount = 16 * 130;
constexpr bool is_controller_param_id(uint32_t id) {
    return id >= kControllerParamIdBase && id - kControllerParamIdBase < kControllerParamIdCount;
}

}  // namespace zelvora::plug
