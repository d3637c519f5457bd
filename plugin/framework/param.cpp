// Float parameter values, their rounding and their display texts.
#include "plugin/framework/param.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "common/float_text.h"

namespace zelvora::plug {

namespace {

// Counts how often the step must be multiplied by 10 to become whole: 0.25 goes to 2.5, then 25,
// so 2 decimals; 1.0 needs none. A step of 0 gives 2.
int decimals_for(double step) {
    if (!(step > 0.0)) return 2;
    int d = 0;
    double s = step;
    // The tolerance absorbs binary error, as 0.01 has no exact double. The limit of 8 ends the
    // loop for steps such as 1/3 that never become whole.
    while (d < 8 && std::fabs(s - std::round(s)) > 1e-9 * std::max(1.0, s)) {
        s *= 10.0;
        ++d;
    }
    return d;
}

}  // namespace

// The default is stored as given, neither clamped nor rounded, so it has to lie in the range
// already.
FloatParam::FloatParam(std::string name, float default_value, FloatRange range, double step)
    : name_(std::move(name)),
      default_(default_value),
      range_(range),
      step_(step),
      decimals_(decimals_for(step)),
      value_(default_value) {}

void FloatParam::set_value(double plain) {
    // std::clamp would pass NaN on, since its comparisons are false.
    if (std::isnan(plain)) return;
    double v = std::clamp(plain, static_cast<double>(range_.min), static_cast<double>(range_.max));
    // + 0.0 turns a negative zero into zero, so no "-0" reaches a display or a saved state.
    value_.store(static_cast<float>(v) + 0.0f, std::memory_order_relaxed);
}

int32_t FloatParam::step_count() const {
    if (!(step_ > 0.0)) return 0;
    const double steps = std::round((double{range_.max} - double{range_.min}) / step_);
    // A range of 0 to 1 with step 0.01 gives 100. The upper bound keeps the cast inside int32_t.
    return steps >= 1.0 && steps <= 1e9 ? static_cast<int32_t>(steps) : 0;
}

double FloatParam::to_normalized(double plain) const {
    const double lo = range_.min;
    const double hi = range_.max;
    // An empty range would otherwise divide by zero.
    if (!(hi > lo)) return 0.0;
    return std::clamp((plain - lo) / (hi - lo), 0.0, 1.0);
}

double FloatParam::from_normalized(double normalized) const {
    const double lo = range_.min;
    const double hi = range_.max;
    return lo + std::clamp(normalized, 0.0, 1.0) * (hi - lo);
}

// Steps count from the lower end of the range, not from zero. The second clamp is needed when the
// range is no whole number of steps: with 0 to 1 by 0.6, 1.0 rounds to two steps, 1.2, and comes
// back to 1.0.
double FloatParam::snap(double plain) const {
    if (std::isnan(plain)) return plain;
    const double lo = range_.min;
    const double hi = range_.max;
    double v = std::clamp(plain, lo, hi);
    // Rounded in double with the step as written (0.01), so 0.5 stays exactly 0.5.
    if (step_ > 0.0) v = std::clamp(lo + std::round((v - lo) / step_) * step_, lo, hi);
    return v;
}

std::string FloatParam::value_to_text(double plain) const {
    return zv::fixed(snap(plain) + 0.0, 0, decimals_);
}

std::optional<double> FloatParam::text_to_value(std::string_view text) const {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    // std::from_chars does not accept a leading plus sign.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double v = 0.0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars succeeds on a numeric prefix, so the end check is what refuses "0.5x". It also
    // parses "nan", refused here, and "inf", which snap brings to the upper end.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || std::isnan(v))
        return std::nullopt;
    return snap(v);
}

}  // namespace zelvora::plug
