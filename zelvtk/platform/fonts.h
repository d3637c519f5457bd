// The toolkit's fonts, compiled into the program from the Debian font files at build time.
#pragma once

#include <cstdint>
#include <span>

namespace zelvtk::embedded {

// DejaVu Serif Book: the proportional font of labels and rich text.
std::span<const uint8_t> font_serif();
// DejaVu Sans Mono Book: the monospace font of code, patterns and scopes.
std::span<const uint8_t> font_mono();
// DejaVu Sans Book: the face the canvas takes a character from when the font drawing it lacks it
// (the check mark and cross of the dialogs).
std::span<const uint8_t> font_symbols();

}  // namespace zelvtk::embedded
