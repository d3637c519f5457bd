// The toolkit's 2D vector canvas: the small set of drawing operations the painter needs, with
// render targets that are either the screen or an image. The window shows the screen target.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zelvtk/rect.h"

namespace zelvtk {

using FontId = int32_t;
using ImageId = int32_t;

enum class TextAlign { Left, Center, Right };

struct ImageSize {
    int w = 0;
    int h = 0;
};

class Canvas {
public:
    virtual ~Canvas() = default;

    // Size of the screen target in pixels; resizing clears it.
    virtual void set_size(int w, int h) = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;

    // Drawing state: transform, scissor and render target.
    virtual void save() = 0;
    virtual void restore() = 0;
    virtual void translate(float x, float y) = 0;
    virtual void rotate(float radians) = 0;
    // The scissor is a rectangle in the current transform's coordinates (its bounding box on the
    // target when rotated); it replaces any earlier one.
    virtual void scissor(float x, float y, float w, float h) = 0;
    virtual void reset_scissor() = 0;
    // A rectangle of the target in pixels outside which nothing is drawn, whatever the scissor;
    // it stays across save and restore until replaced.
    virtual void set_frame_clip(std::optional<Rect> r) = 0;

    // Paths: a new path, segments, then one fill or stroke (which keeps the path for another).
    virtual void begin_path() = 0;
    virtual void move_to(float x, float y) = 0;
    virtual void line_to(float x, float y) = 0;
    virtual void close_path() = 0;
    virtual void rect(float x, float y, float w, float h) = 0;
    // A circular arc around (cx, cy), clockwise on screen from a0 to a1 (radians).
    virtual void arc(float cx, float cy, float r, float a0, float a1) = 0;
    virtual void fill(Color c) = 0;
    // The image stretched over (x, y, w, h), rotated by angle around that origin, at opacity alpha.
    virtual void fill_image(ImageId img, float x, float y, float w, float h, float angle,
                            float alpha) = 0;
    virtual void stroke(Color c, float width) = 0;

    // Text: one line, with its baseline placed so that the font's middle lies on y.
    virtual std::optional<FontId> add_font(std::span<const uint8_t> ttf) = 0;
    virtual bool fill_text(FontId font, float size, TextAlign align, Color c, float x, float y,
                           std::string_view text) = 0;
    virtual std::optional<float> text_width(FontId font, float size, std::string_view text) = 0;
    virtual std::optional<float> font_height(FontId font, float size) = 0;

    // Images: RGBA, 8 bits per channel. Sizes are whole pixels; callers clamp them first.
    virtual std::optional<ImageId> create_image(int w, int h) = 0;
    virtual std::expected<ImageId, std::string> decode_image(std::span<const uint8_t> bytes) = 0;
    virtual std::optional<ImageSize> image_size(ImageId img) const = 0;
    // An unknown id is ignored.
    virtual void delete_image(ImageId img) = 0;

    // nullopt draws on the screen.
    virtual void set_render_target(std::optional<ImageId> img) = 0;
    // Sets the pixels of a rectangle of the current target to the colour and alpha, unblended.
    virtual void clear_rect(float x, float y, float w, float h, Color c, float alpha) = 0;
    // Finishes every queued drawing command of the current target.
    virtual void flush() = 0;
};

}  // namespace zelvtk
