// Table sine for the oscillators: one lookup into a 513-entry cosine table and a linear
// interpolation instead of the library sine.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "common/sat_cast.h"

namespace sorvix {

// Entry i = cos(i × 2π/512) for i = 0 .. 511, entry 512 = 1.0. Filled before main runs and by
// init_cos_tab; written once only, so engines on other threads can read it while one is built.
extern std::array<float, 513> FAST_COS_TAB;

void init_cos_tab();

// For x in about -3π/2 .. 5π/2 (the nodes pass 0 .. 2π); beyond that the program stops.
inline float fast_sin(float x) {
    const float t = std::fabs(x - 1.5707964f) * 0.15915494f * 512.0f;
    if (t < 512.0f) {
        // The usual case: t is not negative, so the conversion is the floor and t less it the
        // fraction, without the rounding sequences.
        const auto k = static_cast<uint32_t>(t);
        const float a = FAST_COS_TAB[k];
        return a + (FAST_COS_TAB[k + 1] - a) * (t - static_cast<float>(k));
    }
    const size_t i = zv::sat_cast<size_t>(std::floor(t));
    if (i >= 512) {
        std::fputs("fast_sin: argument outside the table\n", stderr);
        std::abort();
    }
    const float a = FAST_COS_TAB[i];
    return a + (FAST_COS_TAB[i + 1] - a) * (t - std::trunc(t));
}

// cos(2π x) for x in whole turns from the same table. Within 4e-5 of the library's cosf of the
// float product 2π x for x in 0 .. 32 (the interpolation's own error is below 2e-5, and the rest
// is the product's rounding, which the library sees and the table does not); outside 0 .. 2^23
// it falls back to the library.
inline float fast_cos_turns(float x) {
    // 0 <= x < 2^23 in one comparison: the bit patterns of non-negative floats order as their
    // values, and those of negative numbers and NaNs lie above 2^23's. (-0.0 takes the library,
    // which gives the table's 1.0.)
    if (std::bit_cast<uint32_t>(x) >= 0x4b000000u) return std::cos(6.2831855f * x);
    // t = 512 x is exact and below 2^32, and not negative, so the conversion is its floor; the
    // index is that floor's remainder by 512, and t less the floor is the same fraction as that of
    // 512 frac(x).
    const float t = x * 512.0f;
    const auto whole = static_cast<uint32_t>(t);
    const uint32_t k = whole & 511u;
    const float a = FAST_COS_TAB[k];
    return a + (FAST_COS_TAB[k + 1] - a) * (t - static_cast<float>(whole));
}

}  // namespace sorvix
