// Plain geometry and colour values shared by every part of the toolkit.
#pragma once

namespace zelvtk {

// Pixels; x grows to the right, y downwards.
struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;

    // Bounds inclusive: a point on the right or bottom edge is inside.
    bool contains(float px, float py) const {
        return px >= x && px <= x + w && py >= y && py <= y + h;
    }
    bool operator==(const Rect&) const = default;
};

// RGB, each component 0.0 .. 1.0, no alpha.
struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    bool operator==(const Color&) const = default;
};

}  // namespace zelvtk

namespace zelvtk {

// Sizes, DPI factors and coordinates arrive from the window system and from scripts; anything
// NaN, infinite, negative or huge is brought into range before it reaches the canvas, an image
// allocation or an integer conversion.
inline constexpr float kMaxImageSide = 8192.0f;
inline constexpr float kMaxCoord = 1.0e6f;
inline constexpr float kMaxDpi = 16.0f;

// A width or height: NaN and negatives give 0, the rest at most kMaxImageSide.
constexpr float clamp_size(float v) {
    if (!(v > 0.0f)) return 0.0f;
    return v < kMaxImageSide ? v : kMaxImageSide;
}
// A position: NaN gives 0, the rest within +-kMaxCoord.
constexpr float clamp_coord(float v) {
    if (v != v) return 0.0f;
    if (v > kMaxCoord) return kMaxCoord;
    if (v < -kMaxCoord) return -kMaxCoord;
    return v;
}
// A scale factor: anything not a positive finite number gives 1, the rest within 1/16 .. 16.
constexpr float clamp_dpi(float v) {
    if (!(v > 0.0f) || v > 1.0e30f) return 1.0f;
    if (v < 1.0f / kMaxDpi) return 1.0f / kMaxDpi;
    return v < kMaxDpi ? v : kMaxDpi;
}

}  // namespace zelvtk
