// Checks on what a model hands a widget: texts written into the widget's buffer and numbers that
// size loops, allocations or colours. A model is outside code to the widget, so nothing it reports
// is trusted as is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "zelvtk/rect.h"

namespace zelvtk {

// The first n bytes of buf when n fits it and they are valid UTF-8; else the longest valid
// prefix that fits (a cut inside a character drops that character).
std::string_view model_text(const char* buf, size_t cap, size_t n);

// Writes as much of s into buf as fits without cutting a character; gives the bytes written.
size_t copy_text(std::string_view s, std::span<char> buf);

// A count from a model, at most max.
constexpr size_t clamp_count(size_t n, size_t max) { return n < max ? n : max; }

// A colour component: NaN gives 0, the rest within 0..1.
constexpr float clamp_unit(float v) {
    if (!(v > 0.0f)) return 0.0f;
    return v < 1.0f ? v : 1.0f;
}
constexpr Color unit_color(float r, float g, float b) {
    return Color{clamp_unit(r), clamp_unit(g), clamp_unit(b)};
}

}  // namespace zelvtk
