// The colours the editor's widgets share.
#pragma once

#include "zelvtk/rect.h"

namespace zelvtk::palette {

// Maps 0..255 to 0..1 by dividing by 255. Nothing is clamped, so callers must stay in that range.
// As constexpr it lets the colours below be compile-time constants.
constexpr Color rgb(int r, int g, int b) {
    return Color{static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f,
                 static_cast<float>(b) / 255.0f};
}
constexpr Color kBg = rgb(17, 25, 32);
constexpr Color kText = rgb(3, 253, 203);
constexpr Color kSelect = rgb(215, 57, 136);
constexpr Color kHLight = rgb(236, 249, 206);
constexpr Color kEmpty = rgb(30, 51, 61);
constexpr Color kTrack = rgb(146, 47, 147);
constexpr Color kInactive = rgb(111, 135, 130);
constexpr Color kInactiveValue = rgb(166, 219, 208);

}  // namespace zelvtk::palette
