// Pixel comparison for the widgets' drawing tests.
#pragma once

#include <cstdlib>

#include "zelvtk/testing/canvas_rig.h"

namespace zelvtk::rigs {

// Cairo may round a component the other way than pixel_of does.
inline bool near(Pixel a, Color c) {
    Pixel b = pixel_of(c);
    auto d = [](uint8_t x, uint8_t y) { return std::abs(int{x} - int{y}) <= 1; };
    return d(a.r, b.r) && d(a.g, b.g) && d(a.b, b.b) && a.a == 255;
}

}  // namespace zelvtk::rigs
