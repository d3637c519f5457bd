// The only drawing interface widgets see: paths, rectangles, arcs, labels in a box, clipping,
// cache images and named image files, on the window's canvas. While a GUI test runs, every label
// and declared debug area is recorded in window coordinates.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/shared_cell.h"
#include "zelvtk/platform/canvas.h"
#include "zelvtk/rect.h"

namespace zelvtk {

// Canvas images no longer referenced, deleted after the frame by PersistPainterData::cleanup.
using ImageStore = zv::SharedCell<std::vector<ImageId>>;

// A widget's cache image; dropping it queues the canvas image for deletion.
class ImgRef {
public:
    ImgRef(ImageStore store, ImageId id, float w, float h)
        : store_(std::move(store)), id_(id), w_(w), h_(h) {}
    ImgRef(ImgRef&& o) noexcept
        : store_(o.store_), id_(std::exchange(o.id_, -1)), w_(o.w_), h_(o.h_) {}
    ImgRef& operator=(ImgRef&&) = delete;
    ImgRef(const ImgRef&) = delete;
    ~ImgRef() {
        if (id_ >= 0) store_.borrow_mut()->push_back(id_);
    }
    ImageId id() const { return id_; }
    float w() const { return w_; }
    float h() const { return h_; }

private:
    ImageStore store_;
    ImageId id_;
    float w_;
    float h_;
};

// Who drew a label: the widget, the kind of label, a logical position in the widget, and the
// window position of the surface's origin.
struct LblDebugTag {
    uint64_t wid_id = 0;
    std::string_view source = "label";
    std::pair<int32_t, int32_t> logic{0, 0};
    std::pair<float, float> offs{0.0f, 0.0f};
};

struct LabelRecord {
    LblDebugTag tag;
    float x = 0, y = 0, w = 0, h = 0;
    std::string text;
};

class PersistPainterData {
public:
    PersistPainterData() : store_(ImageStore::make()) {}
    void preload_image(std::string name, std::vector<uint8_t> bytes);
    std::optional<ImageId> get_image_file(std::string_view name, Canvas& canvas);
    // Deletes the images whose ImgRef was dropped; the window calls it after each frame.
    void cleanup(Canvas& canvas);

    std::vector<ImageId> targets;
    const ImageStore& store() const { return store_; }

private:
    ImageStore store_;
    std::unordered_map<std::string, ImageId> images_;
    std::unordered_map<std::string, std::vector<uint8_t>> image_data_;
};

class Painter {
public:
    Painter(Canvas& canvas, PersistPainterData& data, FontId font, FontId font_mono, float dpi)
        : canvas_(canvas), data_(data), font(font), font_mono(font_mono), dpi_factor(dpi) {}

    void path_fill(Color c, std::span<const std::pair<float, float>> points, bool closed);
    void path_fill_rot(Color c, std::span<const std::pair<float, float>> points, bool closed,
                       float rot, float x, float y, float xo, float yo);
    void path_stroke(float width, Color c, std::span<const std::pair<float, float>> points,
                     bool closed);
    void arc_stroke(float width, Color c, float radius, float from, float to, float x, float y);
    void rect_fill(Color c, float x, float y, float w, float h);
    void rect_stroke(float width, Color c, float x, float y, float w, float h);
    // align: -1 left, 0 centre, other right; rot in degrees.
    void label_with_font(float size, int8_t align, float rot, Color c, float x, float y, float xoi,
                         float yoi, float w, float h, std::string_view text, FontId font,
                         const LblDebugTag& tag);
    float text_width(bool mono, float size, std::string_view text);
    float font_height(bool mono, float size);
    void clip_region(float x, float y, float w, float h);
    void reset_clip_region();
    void translate(float x, float y);
    void restore() { canvas_.restore(); }
    ImgRef new_image(float w, float h);
    void start_image(const ImgRef& img);
    // Draws onto the image again, over what it shows; finish_image ends it too.
    void resume_image(const ImgRef& img);
    void finish_image();
    void draw_image(const ImgRef& img, float x, float y);
    void draw_image_file(std::string_view name, float x, float y, float w, float h);
    void define_debug_area(const Rect& r, LblDebugTag tag, int64_t column, int64_t row);

    Canvas& canvas() { return canvas_; }
    // A painter with the same images, fonts and scale that draws onto another canvas.
    Painter on_canvas(Canvas& c) const { return Painter(c, data_, font, font_mono, dpi_factor); }

    // Present (possibly empty) while a GUI test driver records labels.
    std::optional<std::vector<LabelRecord>> lbl_collect;

private:
    void path(std::span<const std::pair<float, float>> points, bool closed);

    Canvas& canvas_;
    PersistPainterData& data_;

public:
    const FontId font;
    const FontId font_mono;
    const float dpi_factor;
};

}  // namespace zelvtk
