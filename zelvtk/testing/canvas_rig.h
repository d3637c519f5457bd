// A cairo canvas with the two fonts loaded and the painter data beside it: everything a test
// needs to draw without a window and read the pixels back.
#pragma once

#include "zelvtk/painter.h"
#include "zelvtk/platform/cairo_canvas.h"
#include "zelvtk/platform/fonts.h"

namespace zelvtk::rigs {

struct CanvasRig {
    explicit CanvasRig(int w = 200, int h = 100, float dpi = 1.0f) : canvas(w, h), dpi(dpi) {
        font = *canvas.add_font(embedded::font_serif());
        font_mono = *canvas.add_font(embedded::font_mono());
    }
    Painter painter() { return Painter(canvas, data, font, font_mono, dpi); }
    Pixel at(int x, int y) { return canvas.pixel(std::nullopt, x, y); }

    CairoCanvas canvas;
    PersistPainterData data;
    FontId font = 0;
    FontId font_mono = 0;
    float dpi;
};

// A colour as the canvas stores it, for pixel comparisons.
inline Pixel pixel_of(Color c) {
    auto b = [](float v) { return static_cast<uint8_t>(v * 255.0f + 0.5f); };
    return Pixel{b(c.r), b(c.g), b(c.b), 255};
}

}  // namespace zelvtk::rigs
