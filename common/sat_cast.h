// Saturating float-to-integer conversion: a plain cast of an out-of-range or NaN float is
// undefined behaviour, so every float-to-integer conversion in the system goes through here.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>

namespace zv {

// Truncates toward zero; NaN gives 0, values beyond the target's range give its min or max.
template <std::integral I, std::floating_point F>
constexpr I sat_cast(F v) {
    if (v != v) return 0;
    // The bounds as floats: min is exact (a power of two or 0); max + 1 is a power of two.
    constexpr F lo = static_cast<F>(std::numeric_limits<I>::min());
    constexpr F hi_excl = static_cast<F>(std::numeric_limits<I>::max() / 2 + 1) * F(2);
    if (v <= lo) return std::numeric_limits<I>::min();
    if (v >= hi_excl) return std::numeric_limits<I>::max();
    return static_cast<I>(v);
}

}  // namespace zv
