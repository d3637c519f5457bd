// Painter: the toolkit's drawing conventions on top of the canvas.
#include "zelvtk/painter.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "common/panic.h"
#include "common/sat_cast.h"

namespace zelvtk {

// Replacing the bytes of a name that get_image_file has already decoded does not change what is
// drawn, because images_ is looked up first.
void PersistPainterData::preload_image(std::string name, std::vector<uint8_t> bytes) {
    image_data_.insert_or_assign(std::move(name), std::move(bytes));
}

// Decoding waits until a name is first asked for, and the result is then reused from images_. An
// unknown name gives nullopt silently. A failed decode is logged but not remembered, so each later
// call tries and logs again.
std::optional<ImageId> PersistPainterData::get_image_file(std::string_view name, Canvas& canvas) {
    std::string key(name);
    if (auto it = images_.find(key); it != images_.end()) return it->second;
    auto data = image_data_.find(key);
    if (data == image_data_.end()) return std::nullopt;
    auto img = canvas.decode_image(data->second);
    if (!img) {
        std::fprintf(stderr, "Error loading image: %s\n", img.error().c_str());
        return std::nullopt;
    }
    images_.emplace(std::move(key), *img);
    return *img;
}

void PersistPainterData::cleanup(Canvas& canvas) {
    std::vector<ImageId> ids;
    // Taking the whole list out leaves the store empty, so an id is deleted once and images
    // dropped later wait for the next call.
    std::swap(ids, *store_.borrow_mut());
    for (ImageId id : ids) canvas.delete_image(id);
}

void Painter::path(std::span<const std::pair<float, float>> points, bool closed) {
    canvas_.begin_path();
    bool first = true;
    for (auto [x, y] : points) {
        if (first)
            canvas_.move_to(x, y);
        else
            canvas_.line_to(x, y);
        first = false;
    }
    if (closed) canvas_.close_path();
}

void Painter::path_fill(Color c, std::span<const std::pair<float, float>> points, bool closed) {
    path(points, closed);
    canvas_.fill(c);
}

void Painter::path_fill_rot(Color c, std::span<const std::pair<float, float>> points, bool closed,
                            float rot, float x, float y, float xo, float yo) {
    // The transforms reach the points in reverse order of the calls: each point is shifted by (xo,
    // yo), turned about the origin, then moved to (x, y). A point at (-xo, -yo) therefore stays at
    // (x, y) whatever the angle. The factor is pi / 180, so 90 degrees become about 1.5708
    // radians.
    canvas_.save();
    canvas_.translate(x, y);
    canvas_.rotate(rot * 0.017453292f);
    canvas_.translate(xo, yo);
    path_fill(c, points, closed);
    canvas_.restore();
}

void Painter::path_stroke(float width, Color c, std::span<const std::pair<float, float>> points,
                          bool closed) {
    path(points, closed);
    canvas_.stroke(c, width);
}

void Painter::arc_stroke(float width, Color c, float radius, float from, float to, float x,
                         float y) {
    canvas_.begin_path();
    canvas_.arc(x, y, radius, from, to);
    canvas_.stroke(c, width);
}

void Painter::rect_fill(Color c, float x, float y, float w, float h) {
    canvas_.begin_path();
    canvas_.rect(x, y, w, h);
    canvas_.fill(c);
}

void Painter::rect_stroke(float width, Color c, float x, float y, float w, float h) {
    canvas_.begin_path();
    canvas_.rect(x, y, w, h);
    canvas_.stroke(c, width);
}

void Painter::label_with_font(float size, int8_t align, float rot, Color c, float x, float y,
                              float xoi, float yoi, float w, float h, std::string_view text,
                              FontId f, const LblDebugTag& tag) {
    // x is rounded here, but y only once half the height is added: y 10.2 with h 21 gives 20.7,
    // drawn at 21.
    x = std::round(clamp_coord(x));
    y = clamp_coord(y);
    w = clamp_coord(w);
    h = clamp_coord(h);
    bool rotated = rot > 0.0f;
    // Moves the origin to the box centre so the text turns about it; x and y become the box corner
    // relative to that centre. Without rotation, xoi and yoi have no effect.
    if (rotated) {
        canvas_.save();
        canvas_.translate(x + w / 2.0f, y + h / 2.0f);
        canvas_.rotate(rot * 0.017453292f);
        canvas_.translate(xoi, yoi);
        x = -w / 2.0f;
        y = -h / 2.0f;
    }
    TextAlign ta = TextAlign::Right;
    float ax = x + w;
    if (align == -1) ta = TextAlign::Left, ax = x;
    if (align == 0) ta = TextAlign::Center, ax = x + w / 2.0f;
    float ay = std::round(y + h / 2.0f);
    canvas_.fill_text(f, size, ta, c, ax, ay, text);
    // The recorded position is the text anchor plus the tag's offset, not the box corner, while w
    // and h are the box's.
    if (lbl_collect) {
        lbl_collect->push_back(
            LabelRecord{tag, ax + tag.offs.first, ay + tag.offs.second, w, h, std::string(text)});
    }
    if (rotated) canvas_.restore();
}

float Painter::text_width(bool mono, float size, std::string_view text) {
    return canvas_.text_width(mono ? font_mono : font, size, text).value_or(20.0f);
}

float Painter::font_height(bool mono, float size) {
    return canvas_.font_height(mono ? font_mono : font, size).value_or(16.0f);
}

// Saves the canvas state, so each call needs a matching reset_clip_region. A negative width or
// height becomes 0, which clips everything out.
void Painter::clip_region(float x, float y, float w, float h) {
    canvas_.save();
    canvas_.scissor(x, y, w < 0.0f ? 0.0f : w, h < 0.0f ? 0.0f : h);
}

void Painter::reset_clip_region() {
    canvas_.reset_scissor();
    canvas_.restore();
}

void Painter::translate(float x, float y) {
    canvas_.save();
    canvas_.translate(x, y);
}

ImgRef Painter::new_image(float w, float h) {
    auto id =
        canvas_.create_image(zv::sat_cast<int>(clamp_size(w)), zv::sat_cast<int>(clamp_size(h)));
    if (!id) zv::panic("making image buffer");
    return ImgRef(data_.store(), *id, w, h);
}

void Painter::resume_image(const ImgRef& img) {
    canvas_.save();
    data_.targets.push_back(img.id());
    canvas_.set_render_target(img.id());
}

void Painter::start_image(const ImgRef& img) {
    resume_image(img);
    // Clearing must follow the target switch, or it would hit the previous target. The size
    // repeats new_image's clamping and drops the fraction.
    canvas_.clear_rect(0.0f, 0.0f, std::trunc(clamp_size(img.w())), std::trunc(clamp_size(img.h())),
                       Color{}, 0.0f);
}

// Undoes one start_image or resume_image. With targets [A, B], finishing B leaves [A] and sends
// drawing back to A.
void Painter::finish_image() {
    canvas_.flush();
    canvas_.restore();
    if (!data_.targets.empty()) data_.targets.pop_back();
    if (!data_.targets.empty()) canvas_.set_render_target(data_.targets.back());
}

void Painter::draw_image(const ImgRef& img, float x, float y) {
    canvas_.begin_path();
    canvas_.rect(x, y, img.w(), img.h());
    canvas_.fill_image(img.id(), x, y, img.w(), img.h(), 0.0f, 1.0f);
}

void Painter::draw_image_file(std::string_view name, float x, float y, float w, float h) {
    auto id = data_.get_image_file(name, canvas_);
    if (!id) return;
    auto size = canvas_.image_size(*id);
    // Guards the division below; written as !(h > 0) so that a NaN height is rejected too.
    if (!size || size->h == 0 || !(h > 0.0f)) return;
    // Keeps the file's proportions: a 200 by 100 image at h 50 is drawn 100 wide.
    float dw = static_cast<float>(size->w) * h / static_cast<float>(size->h);
    canvas_.begin_path();
    canvas_.rect(x, y, dw, h);
    canvas_.fill_image(*id, x, y, dw, h, 0.0f, 1.0f);
}

void Painter::define_debug_area(const Rect& r, LblDebugTag tag, int64_t column, int64_t row) {
    if (!lbl_collect) return;
    // tag is a by-value copy, so the caller's own source is untouched.
    tag.source = "hexcell";
    lbl_collect->push_back(
        LabelRecord{tag, r.x + tag.offs.first, r.y + tag.offs.second, r.w, r.h,
                    "hexcell_" + std::to_string(column) + "_" + std::to_string(row)});
}

}  // namespace zelvtk
