// The canvas on cairo image surfaces with FreeType fonts. The screen target is an image too: the
// window uploads its pixels into one GL texture, and tests read them directly.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "zelvtk/platform/canvas.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _cairo_font_face cairo_font_face_t;

namespace zelvtk {

class TextGlyphs;

// One pixel as stored: 8-bit red, green, blue, alpha (not premultiplied).
struct Pixel {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;
    bool operator==(const Pixel&) const = default;
};

class CairoCanvas final : public Canvas {
public:
    CairoCanvas(int w, int h);
    ~CairoCanvas() override;
    CairoCanvas(const CairoCanvas&) = delete;
    CairoCanvas& operator=(const CairoCanvas&) = delete;

    void set_size(int w, int h) override;
    int width() const override { return screen_.w; }
    int height() const override { return screen_.h; }

    void save() override;
    void restore() override;
    void translate(float x, float y) override;
    void rotate(float radians) override;
    void scissor(float x, float y, float w, float h) override;
    void reset_scissor() override;
    void set_frame_clip(std::optional<Rect> r) override;

    void begin_path() override;
    void move_to(float x, float y) override;
    void line_to(float x, float y) override;
    void close_path() override;
    void rect(float x, float y, float w, float h) override;
    void arc(float cx, float cy, float r, float a0, float a1) override;
    void fill(Color c) override;
    void fill_image(ImageId img, float x, float y, float w, float h, float angle,
                    float alpha) override;
    void stroke(Color c, float width) override;

    std::optional<FontId> add_font(std::span<const uint8_t> ttf) override;
    bool fill_text(FontId font, float size, TextAlign align, Color c, float x, float y,
                   std::string_view text) override;
    std::optional<float> text_width(FontId font, float size, std::string_view text) override;
    std::optional<float> font_height(FontId font, float size) override;
    // Whether text in the font draws the character with a glyph of its own, taken from the
    // symbol face when the font lacks it.
    bool has_glyph(FontId font, char32_t cp);

    std::optional<ImageId> create_image(int w, int h) override;
    std::expected<ImageId, std::string> decode_image(std::span<const uint8_t> bytes) override;
    std::optional<ImageSize> image_size(ImageId img) const override;
    void delete_image(ImageId img) override;

    void set_render_target(std::optional<ImageId> img) override;
    void clear_rect(float x, float y, float w, float h, Color c, float alpha) override;
    void flush() override;

    // The screen's pixels, premultiplied BGRA words as cairo keeps them (row stride in bytes).
    const uint8_t* screen_data();
    int screen_stride() const;
    // A pixel of the screen (no image) or of an image; (0, 0, 0, 0) outside it.
    Pixel pixel(std::optional<ImageId> img, int x, int y);
    size_t image_count() const { return images_.size(); }

private:
    struct Surface {
        cairo_surface_t* surface = nullptr;
        cairo_t* cr = nullptr;
        int w = 0;
        int h = 0;
        uint64_t sig = 0;     // what was drawn on it
        bool opaque = false;  // every pixel has full alpha
        // A clear of the whole surface not yet carried out, and the signature of the pixels it
        // would overwrite: when the drawing after it leads back to them, nothing is done at all.
        bool clear_pending = false;
        Color clear_color;
        float clear_alpha = 0.0f;
        uint64_t shown_sig = 0;
    };
    struct State {
        std::optional<ImageId> target;
        // The transform as cairo's matrix components.
        double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
        bool has_scissor = false;
        double sx0 = 0, sy0 = 0, sx1 = 0, sy1 = 0;  // scissor on the target, in pixels
    };
    struct Font {
        cairo_font_face_t* cairo_face = nullptr;
    };

    static Surface make_surface(int w, int h);
    static void free_surface(Surface& s);
    Surface* target_surface();
    // Puts the current state's transform and scissor onto the target's context.
    cairo_t* ctx();
    // The same without carrying out a waiting clear: for building paths, which draw nothing.
    cairo_t* ctx_deferred();
    void materialise(Surface& s);
    void set_font(cairo_t* cr, FontId font, float size);
    struct TextCache;
    // The layout of a text from the cache (made on a miss); the context's font is the layout's
    // afterwards.
    const TextGlyphs& laid_out(cairo_t* cr, FontId font, float size, std::string_view text);

    Surface screen_;
    std::unordered_map<ImageId, Surface> images_;
    ImageId next_image_ = 1;
    std::vector<State> stack_;
    State cur_;
    // The state on the target's context is brought up to date lazily: setting a clip there
    // would consume a path under construction, so it happens only when the state changed.
    bool state_dirty_ = true;
    std::optional<Rect> frame_clip_;
    // Adds an operation's values, with the state it is drawn in, to the target's signature.
    void sign(std::initializer_list<uint64_t> values);
    static uint64_t fbits(double v);
    uint64_t path_sig_ = 0;
    // Whether the path is one rectangle covering the whole target (set by rect on a new path).
    bool path_covers_ = false;
    bool covers(float x, float y, float w, float h);
    uint64_t next_sig_ = 1;
    std::vector<Font> fonts_;
    std::unique_ptr<TextCache> text_cache_;
};

}  // namespace zelvtk
