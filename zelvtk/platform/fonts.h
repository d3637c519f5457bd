// The toolkit's two fonts, compiled into the program from the Debian font files at build time.
#pragma once

#include <cstdint>
#include <span>

namespace zelvtk::embedded {

// DejaVu Serif Book: the proportional font of labels and rich text.
std::span<const uint8_t> font_serif();
// DejaVu Sans Mono Book: the monospace font of code, patterns and scopes.
std::span<const uint8_t> font_mono();

}  // namespace zelvtk::embedded
