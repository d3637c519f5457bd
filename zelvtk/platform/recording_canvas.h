// A canvas that records drawing instead of doing it: a frame's overlays are recorded, compared
// with what they drew the frame before, and replayed onto the real canvas only where they changed.
// Queries (text sizes, images, fonts) go to the real canvas.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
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
        items_.clear();
        state_ = State{};
        saved_.clear();
        path_ = Box{};
    }
    // Draws the recorded operations onto a canvas; with a clip, the paths that lie wholly
    // outside it are left out.
    void replay(Canvas& to, std::optional<Rect> clip) const;
    // Where this drawing differs from an earlier one, within `whole` (in target pixels): the
    // bounds of every path drawn otherwise, or the whole when the two differ in their shape.
    void changes_from(const RecordingCanvas& before, Rect whole, std::vector<Rect>& out) const;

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
    // Bounds on the target in pixels; empty while x0 > x1.
    struct Box {
        float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
        void add(float x, float y);
        Box grown(float by) const { return Box{x0 - by, y0 - by, x1 + by, y1 + by}; }
        void add(const Box& b);
        bool operator==(const Box&) const = default;
    };
    // What the target's state is: the transform (as cairo's matrix) and the scissor's bounds.
    struct State {
        float xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
        bool has_scissor = false;
        Box scissor;
        bool operator==(const State&) const = default;
        std::pair<float, float> apply(float x, float y) const {
            return {xx * x + xy * y + x0, yx * x + yy * y + y0};
        }
    };
    // The operations from one new path to the next, with the state they start in and the bounds
    // of what they paint (none known for text).
    struct Item {
        uint32_t first_op = 0;
        uint32_t text_start = 0;
        State start;
        Box box;
        bool unbounded = false;
    };
    void add(Kind k, std::initializer_list<float> v = {}, Color c = {}, int32_t id = 0);
    void add_points(std::initializer_list<std::pair<float, float>> pts);
    bool same_item(const RecordingCanvas& o, size_t i) const;

    Canvas& base_;
    std::vector<Op> ops_;
    std::string texts_;
    std::vector<Item> items_;
    State state_;
    std::vector<State> saved_;
    Box path_;
};

}  // namespace zelvtk
