// A canvas that records drawing instead of doing it: a frame's overlays are recorded, compared
// with what they drew the frame before, and replayed onto the real canvas only where they changed.
// Queries (text sizes, images, fonts) go to the real canvas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zelvtk/platform/canvas.h"

namespace zelvtk {

class RecordingCanvas final : public Canvas {
public:
    explicit RecordingCanvas(Canvas& base) : base_(base) {}

    // Forgets what was recorded.
    void clear() {
        ops_.clear();
        texts_.clear();
    }
    // Draws the recorded operations onto a canvas.
    void replay(Canvas& to) const;
    // The same operations with the same values, in the same order.
    bool same_drawing(const RecordingCanvas& o) const {
        return ops_ == o.ops_ && texts_ == o.texts_;
    }

    void set_size(int, int) override {}
    int width() const override { return base_.width(); }
    int height() const override { return base_.height(); }

    void save() override { add(Kind::Save); }
    void restore() override { add(Kind::Restore); }
    void translate(float x, float y) override { add(Kind::Translate, {x, y}); }
    void rotate(float radians) override { add(Kind::Rotate, {radians}); }
    void scissor(float x, float y, float w, float h) override { add(Kind::Scissor, {x, y, w, h}); }
    void reset_scissor() override { add(Kind::ResetScissor); }
    // The frame clip belongs to whoever replays.
    void set_frame_clip(std::optional<Rect>) override {}

    void begin_path() override { add(Kind::BeginPath); }
    void move_to(float x, float y) override { add(Kind::MoveTo, {x, y}); }
    void line_to(float x, float y) override { add(Kind::LineTo, {x, y}); }
    void close_path() override { add(Kind::ClosePath); }
    void rect(float x, float y, float w, float h) override { add(Kind::Rect, {x, y, w, h}); }
    void arc(float cx, float cy, float r, float a0, float a1) override {
        add(Kind::Arc, {cx, cy, r, a0, a1});
    }
    void fill(Color c) override { add(Kind::Fill, {}, c); }
    // The image is recorded by its id: overlays draw no image whose pixels change under its id.
    void fill_image(ImageId img, float x, float y, float w, float h, float angle,
                    float alpha) override {
        add(Kind::FillImage, {x, y, w, h, angle, alpha}, {}, img);
    }
    void stroke(Color c, float width) override { add(Kind::Stroke, {width}, c); }

    std::optional<FontId> add_font(std::span<const uint8_t> ttf) override {
        return base_.add_font(ttf);
    }
    bool fill_text(FontId font, float size, TextAlign align, Color c, float x, float y,
                   std::string_view text) override;
    std::optional<float> text_width(FontId font, float size, std::string_view text) override {
        return base_.text_width(font, size, text);
    }
    std::optional<float> font_height(FontId font, float size) override {
        return base_.font_height(font, size);
    }

    std::optional<ImageId> create_image(int w, int h) override { return base_.create_image(w, h); }
    std::expected<ImageId, std::string> decode_image(std::span<const uint8_t> bytes) override {
        return base_.decode_image(bytes);
    }
    std::optional<ImageSize> image_size(ImageId img) const override {
        return base_.image_size(img);
    }
    void delete_image(ImageId img) override { base_.delete_image(img); }

    void set_render_target(std::optional<ImageId> img) override {
        add(Kind::Target, {img ? 1.0f : 0.0f}, {}, img.value_or(0));
    }
    void clear_rect(float x, float y, float w, float h, Color c, float alpha) override {
        add(Kind::ClearRect, {x, y, w, h, alpha}, c);
    }
    void flush() override { add(Kind::Flush); }

private:
    enum class Kind : uint8_t {
        Save,
        Restore,
        Translate,
        Rotate,
        Scissor,
        ResetScissor,
        BeginPath,
        MoveTo,
        LineTo,
        ClosePath,
        Rect,
        Arc,
        Fill,
        FillImage,
        Stroke,
        Text,
        Target,
        ClearRect,
        Flush,
    };
    struct Op {
        Kind kind = Kind::Save;
        float v[6] = {};
        Color c;
        int32_t id = 0;         // image, font or text alignment
        uint32_t text_end = 0;  // a text's end in texts_
        bool operator==(const Op&) const = default;
    };
    void add(Kind k, std::initializer_list<float> v = {}, Color c = {}, int32_t id = 0) {
        Op op{k, {}, c, id, 0};
        size_t i = 0;
        for (float f : v) op.v[i++] = f;
        ops_.push_back(op);
    }

    Canvas& base_;
    std::vector<Op> ops_;
    std::string texts_;
};

}  // namespace zelvtk
