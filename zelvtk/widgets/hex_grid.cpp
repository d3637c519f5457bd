// The hex grid's geometry, gestures and drawing.
#include "zelvtk/widgets/hex_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/sat_cast.h"
#include "zelvtk/platform/recording_canvas.h"
#include "zelvtk/widget.h"
#include "zelvtk/widgets/model_text.h"
#include "zelvtk/widgets/palette.h"

namespace zelvtk {
namespace {

constexpr float kSqrt3 = 1.7320508f;
using palette::kBg;
using palette::kEmpty;
constexpr Color kHover = palette::kSelect;
constexpr Color kMark = palette::kHLight;
using palette::kText;
constexpr Color kLedStroke{0.0035294f, 0.29764706f, 0.23882355f};
// Upper bound on the images kept for rims and arrows; shapes beyond it are drawn directly.
constexpr size_t kMaxFrameStamps = 64;

using Points = std::array<std::pair<float, float>, 6>;

// Corners clockwise from the left one. w is half the width but h is the full height: centre (100,
// 50) with w = 20 and h = 34 gives (80, 50), (90, 33), (110, 33), (120, 50), (110, 67), (90, 67).
// Whole-pixel corners let many tiles share one outline image.
Points hexagon(float X, float Y, float w, float h) {
    auto f = [](float a, float b) { return std::pair{std::floor(a), std::floor(b)}; };
    return {f(X - w, Y), f(X - w / 2.0f, Y - h / 2.0f), f(X + w / 2.0f, Y - h / 2.0f),
            f(X + w, Y), f(X + w / 2.0f, Y + h / 2.0f), f(X - w / 2.0f, Y + h / 2.0f)};
}

// A label the model wrote into buf, or nothing when the view lies elsewhere.
std::optional<std::string_view> in_buffer(std::string_view s, const std::array<char, 20>& buf) {
    // The addresses are compared as integers because ordering pointers into unrelated objects has
    // no specified result.
    auto lo = reinterpret_cast<uintptr_t>(buf.data());
    auto p = reinterpret_cast<uintptr_t>(s.data());
    // An empty label is a valid answer and needs no address check; callers can tell it from the
    // rejected case, nullopt.
    if (s.empty()) return std::string_view{};
    if (p < lo || p >= lo + buf.size()) return std::nullopt;
    // A view may start inside the buffer, so the room left shrinks with it: at offset 5 of 20, 15
    // bytes remain.
    size_t off = p - lo;
    return model_text(buf.data() + off, buf.size() - off, s.size());
}

}  // namespace

// The committed offset plus the running drag. Hit testing, draw and draw_frame all use this one
// rounded value, so tiles, arrows and the pointer agree to the pixel.
std::pair<float, float> HexGrid::pan() const {
    float dx = panning_ ? pan_delta_.first : 0.0f, dy = panning_ ? pan_delta_.second : 0.0f;
    return {std::round(clamp_coord(pan_offs_.first + dx)),
            std::round(clamp_coord(pan_offs_.second + dy))};
}

// Splits the plane into columns 1.5 * s wide, with odd columns half a tile lower, then corrects
// for the slanted left edges. With s = 20, a column is 30 wide and a row 34 high. The point (70,
// 40) is in column 2, row 1, with xi = 10 and yi = 6; the edge is at |10 - 3.5| = 6.5, so the tile
// is (2, 1). Results may be negative or past the grid.
std::pair<int32_t, int32_t> HexGrid::get_mouse_tile_pos(float mx, float my) const {
    auto [px, py] = pan();
    float s = scaled();
    float x = mx - screen_rect_.x - px, y = my - screen_rect_.y - py;
    float cw = std::floor(1.5f * s), th = std::floor(kSqrt3 * s);
    float col = std::floor(x / cw);
    float odd = zv::sat_cast<uint64_t>(col) % 2 == 1 ? 1.0f : 0.0f;
    float xi = x - cw * col;
    float yy = std::floor(y - odd * th * 0.5f);
    float row = std::floor(yy / th);
    float yi = std::floor(yy - th * row);
    if (xi > std::fabs(0.5f * s - s * yi / th))
        return {zv::sat_cast<int32_t>(col), zv::sat_cast<int32_t>(row)};
    // Left of the edge the point belongs to the column before. In the example x = 65 gives xi = 5
    // and yi is in the upper half, so the tile is (1, 0). From an odd column both left neighbours
    // are one row further down, which the fmod term adds.
    float left_row = std::fmod(col, 2.0f) + row - (yi < th * 0.5f ? 1.0f : 0.0f);
    return {zv::sat_cast<int32_t>(col - 1.0f), zv::sat_cast<int32_t>(left_row)};
}

std::pair<int32_t, int32_t> HexGrid::center_tile() const {
    return get_mouse_tile_pos(screen_rect_.x + 0.5f * screen_rect_.w,
                              screen_rect_.y + 0.5f * screen_rect_.h);
}

uint64_t HexGrid::get_generation() { return (*model_.borrow())->get_generation(); }

// Middle button drags pan the grid, other buttons click a tile or drag from one tile to another,
// and the wheel zooms. A press starts a gesture only while the widget is hovered, but moves and
// the release are followed wherever the pointer is.
void HexGrid::handle(const Widget& w, const InputEvent& ev, std::vector<QueuedEvent>& queue) {
    auto center_pos = [&] {
        // The centre can lie left of or above the grid. The cast wraps -1 to the largest unsigned
        // value, and converting that back to a signed 64-bit number restores -1.
        auto [c, r] = center_tile();
        queue.push_back(w.event("center_pos", ev::HexGridPos{static_cast<uint64_t>(int64_t{c}),
                                                             static_cast<uint64_t>(int64_t{r})}));
    };
    if (auto* mp = std::get_if<input::MousePosition>(&ev)) {
        mouse_pos_ = {mp->x, mp->y};
        // While panning, the hover tile is left as it was and the offset is measured from the
        // press position, so small moves add no rounding error.
        if (pressed_ == MButton::Middle) {
            panning_ = true;
            pan_delta_ = {mp->x - press_pos_.first, mp->y - press_pos_.second};
            w.emit_redraw_required();
            return;
        }
        auto tile = get_mouse_tile_pos(mp->x, mp->y);
        bool changed = tile != hover_tile_;
        hover_tile_ = tile;
        // The start tile is marked only while the pointer is on another tile; coming back to it
        // removes the mark, as a release there is a click.
        if (pressed_ && drag_start_) {
            if (tile != *drag_start_)
                drag_mark_ = drag_start_;
            else
                drag_mark_.reset();
        }
        if (changed) w.emit_redraw_required();
    } else if (auto* pr = std::get_if<input::MouseButtonPressed>(&ev)) {
        if (!w.is_hovered()) return;
        press_pos_ = mouse_pos_;
        pressed_ = pr->button;
        drag_start_ = get_mouse_tile_pos(mouse_pos_.first, mouse_pos_.second);
        w.activate();
    } else if (auto* rl = std::get_if<input::MouseButtonReleased>(&ev)) {
        // Releasing another button than the one last pressed doesn't end the gesture.
        if (!pressed_ || *pressed_ != rl->button) return;
        pressed_.reset();
        if (rl->button == MButton::Middle) {
            if (panning_) {
                panning_ = false;
                // The drag is added to the committed offset before it is zeroed, so the grid stays
                // put on release, and the centre is reported from the final offset.
                pan_offs_ = {pan_offs_.first + pan_delta_.first,
                             pan_offs_.second + pan_delta_.second};
                pan_delta_ = {0.0f, 0.0f};
                center_pos();
            }
        } else {
            auto [c, r] = get_mouse_tile_pos(mouse_pos_.first, mouse_pos_.second);
            if (drag_start_) {
                auto [sc, sr] = *drag_start_;
                // Same tile means click, different tiles mean drag. Either is dropped when an
                // index is negative, since the events carry unsigned numbers.
                if (sc == c && sr == r) {
                    if (c >= 0 && r >= 0)
                        queue.push_back(w.event(
                            "click", ev::HexGridClick{static_cast<uint64_t>(c),
                                                      static_cast<uint64_t>(r), rl->button}));
                } else if (sc >= 0 && sr >= 0 && c >= 0 && r >= 0) {
                    queue.push_back(
                        w.event("hex_drag",
                                ev::HexGridDrag{static_cast<uint64_t>(sc),
                                                static_cast<uint64_t>(sr), static_cast<uint64_t>(c),
                                                static_cast<uint64_t>(r), rl->button}));
                }
                w.emit_redraw_required();
            }
            drag_start_.reset();
            drag_mark_.reset();
        }
        if (w.is_active()) w.deactivate();
    } else if (auto* wh = std::get_if<input::MouseWheel>(&ev)) {
        if (!w.is_hovered()) return;
        // Only the sign of the wheel counts, one level for an event. A level is worth 0.25: level
        // 2 gives a zoom of 1.5, level -3 gives 0.25, and from level -4 down the zoom is held at
        // 0.1.
        zoom_level_ += wh->lines < 0.0f ? -1 : 1;
        float old = zoom_;
        float z = static_cast<float>(zoom_level_) * 0.25f + 1.0f;
        if (!(z > 0.001f)) z = 0.1f;
        zoom_ = z;
        // The pan scales with the zoom: an offset of 100 at zoom 1 becomes 125 at 1.25.
        pan_offs_ = {pan_offs_.first / old * z, pan_offs_.second / old * z};
        center_pos();
        w.emit_redraw_required();
    }
}

// Works in steps: walk the visible tiles to collect labels, anchors and a key of what each shows;
// compare with the tiles of the last draw; repaint the changed areas of a kept image, or all of
// it; then put the image on the canvas. The live parts are left to draw_frame, which uses the
// anchors gathered here.
void HexGrid::draw(const Widget& w, const Style& style, float, Rect draw_box, Rect screen_box,
                   Painter& p) {
    // Kept for later calls as well: hit testing and draw_frame need the scale and the box of the
    // last draw.
    dpi_ = clamp_dpi(p.dpi_factor);
    screen_rect_ = screen_box;
    bool hovered = w.is_hovered();
    std::pair<float, float> offs{screen_box.x - draw_box.x, screen_box.y - draw_box.y};

    p.clip_region(draw_box.x, draw_box.y, draw_box.w, draw_box.h);
    p.rect_fill(kBg, draw_box.x, draw_box.y, draw_box.w, draw_box.h);
    leds_.clear();
    edges_.clear();
    auto model = model_.borrow();
    const HexGridModel& m = **model;
    size_t gw = clamp_count(m.width(), kMaxSide), gh = clamp_count(m.height(), kMaxSide);
    if (gw == 0 || gh == 0) {
        p.reset_clip_region();
        return;
    }

    float s = scaled();
    float E = kSqrt3 * s;
    float zd = zoom_ * dpi_;
    auto [px, py] = pan();
    // The labels are recorded in window coordinates, so they carry the pan as well.
    std::pair<float, float> label_offs{offs.first + px, offs.second + py};

    // Only columns and rows near the visible area are walked; the exact cull below decides.
    auto range = [](float lo, float hi, size_t n) {
        // Gives a half-open range clipped to the grid: lo = -2.4, hi = 5.2 and n = 10 yield 0 to
        // 7. A view wholly before the grid has a negative b and yields an empty range.
        float a = std::max(std::floor(lo), 0.0f), b = std::ceil(hi);
        size_t from = zv::sat_cast<size_t>(a);
        size_t to = b < 0.0f ? 0 : std::min(zv::sat_cast<size_t>(b) + 1, n);
        return std::pair{std::min(from, to), to};
    };
    auto [x0, x1] = range((-3.2f * s - px) / (1.5f * s) - 1.0f,
                          (draw_box.w + 1.2f * s - px) / (1.5f * s) + 1.0f, gw);
    auto [y0, y1] = range((-1.6f * E - py) / E - 1.0f, (draw_box.h + 0.6f * E - py) / E + 1.0f, gh);

    auto inside = [&](float bx, float by) {
        return bx >= -s && bx <= draw_box.w + s && by >= -E / 2.0f && by <= draw_box.h + E / 2.0f;
    };
    const auto& colors = style.colors;
    const float Lf = cell_font_size_ * zd;
    const TileFonts fonts{p.font_height(false, Lf), p.font_height(false, edge_font_size_ * zd),
                          p.font_height(false, Lf * 1.4f)};
    // Every tile is walked for its labels and anchors and what it shows; only tiles that show
    // something else than in the image are painted again, with their neighbours over them.
    std::vector<Tile> tiles;
    // The walk runs the normal tile code on a separate canvas. The label list moves to that
    // painter and back afterwards, so labels are recorded once, whether or not the tile is
    // repainted.
    RecordingCanvas nowhere(p.canvas());
    Painter np = p.on_canvas(nowhere);
    if (p.lbl_collect) np.lbl_collect = std::move(p.lbl_collect);
    np.translate(px, py);
    for (size_t x = x0; x < x1; ++x) {
        for (size_t y = y0; y < y1; ++y) {
            float fx = static_cast<float>(x), fy = static_cast<float>(y);
            float cx = s + fx * 1.5f * s;
            // Even columns have their first centre at E / 2, odd ones at E, which is the half-tile
            // shift that hit testing assumes.
            float cy = E * ((x % 2 == 1 ? fy : fy - 0.5f) + 1.0f);
            float bx = cx + px - 0.2f * s, by = cy + py - 0.1f * E;
            float bw = 2.2f * s, bh = 1.1f * E;
            if (!inside(bx, by) && !inside(bx + bw, by) && !inside(bx, by + bh) &&
                !inside(bx + bw, by + bh))
                continue;
            if (!m.cell_visible(x, y)) continue;

            auto ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
            Color border;
            float width = 3.0f;
            // The order sets the priority: hover hides the drag mark, and both hide the tile's own
            // colour. Testing for an empty palette before the last branch keeps the modulo from
            // dividing by zero; with 10 colours, index 12 takes colour 2.
            if (hovered && hover_tile_ == std::pair{ix, iy}) {
                border = kHover, width = 5.0f;
            } else if (drag_mark_ == std::pair{ix, iy}) {
                border = kMark;
            } else if (m.cell_empty(x, y) || colors.empty()) {
                border = kEmpty;
            } else {
                border = colors[m.cell_color(x, y) % colors.size()];
            }
            // The centre is stored without the pan, which is applied by translating the painter.
            Tile t{x, y, cx + draw_box.x, cy + draw_box.y, border, width * zd, {}};
            draw_tile(np, m, w, fonts, x, y, t.X, t.Y, border, t.bw, label_offs, false, &t.key);
            tiles.push_back(std::move(t));
        }
    }
    if (np.lbl_collect) p.lbl_collect = std::move(np.lbl_collect);

    // The image covers the view in whole pixels.
    float ox = std::floor(draw_box.x), oy = std::floor(draw_box.y);
    // Rounding outwards covers partly used pixels: a box from 10.5 to 110.5 needs an image from 10
    // to 111, 101 wide.
    float iw = std::ceil(draw_box.x + draw_box.w) - ox,
          ih = std::ceil(draw_box.y + draw_box.h) - oy;
    std::string view;
    // The raw bytes of everything that moves or scales all tiles; any difference makes the kept
    // image useless and forces a full repaint.
    for (float v : {draw_box.x, draw_box.y, draw_box.w, draw_box.h, px, py, zd, fonts.label,
                    fonts.edge, fonts.plain})
        view.append(reinterpret_cast<const char*>(&v), sizeof v);
    // Differing tile counts set whole first, so the loop below can index both lists with i. After
    // it, equal indices mean the same tile at the same place.
    bool whole = !image_ || view != view_key_ || tiles.size() != tiles_.size();
    for (size_t i = 0; !whole && i < tiles.size(); ++i)
        whole = tiles[i].x != tiles_[i].x || tiles[i].y != tiles_[i].y;
    // A new size comes from a changed box, which the view key has already caught, so a fresh image
    // gets a full paint.
    if (!image_ || image_->w() != iw || image_->h() != ih) image_.emplace(p.new_image(iw, ih));
    // What a tile may paint: its outline, and edge labels up to a tile's width wide beyond it.
    float hw = s - 10.0f * zd, H = kSqrt3 * hw;
    float rx = 2.0f * hw + fonts.edge + 5.0f * zd, ry = H / 2.0f + hw + fonts.label + fonts.edge;
    std::vector<Rect> dirty;
    if (!whole) {
        for (size_t i = 0; i < tiles.size(); ++i) {
            const Tile &a = tiles[i], &b = tiles_[i];
            // Position needs no test here, as the view and the tile indices are known to match.
            if (a.key == b.key && a.border == b.border && a.bw == b.bw) continue;
            // Whole pixels: a clip edge inside a pixel would blend the old pixel into the new.
            float x0 = std::floor(a.X + px - ox - rx), y0 = std::floor(a.Y + py - oy - ry);
            dirty.push_back(Rect{x0, y0, std::ceil(a.X + px - ox + rx) - x0,
                                 std::ceil(a.Y + py - oy + ry) - y0});
        }
    }
    if (whole || !dirty.empty()) {
        std::string zoom_key(reinterpret_cast<const char*>(&zd), sizeof zd);
        // Outline, rim and arrow images are made for one scale. Dropping them when it changes also
        // keeps the store from filling up with sizes no longer in use.
        if (zoom_key != stamps_view_) stamps_.clear(), frame_stamps_.clear();
        stamps_view_ = std::move(zoom_key);
        // Uses the anchors just collected by the walk. These small images are finished before the
        // large one is resumed, so the painter has one image open at a time.
        make_frame_stamps(p);
        std::vector<Outline> outlines;
        // This pass only gathers outlines; draw_tile returns before any text or edge work.
        for (const Tile& t : tiles)
            draw_tile(p, m, w, fonts, t.x, t.y, t.X, t.Y, t.border, t.bw, label_offs, true, nullptr,
                      &outlines);
        for (const Outline& o : outlines) {
            std::pair<float, float> corner;
            std::string k = stamp_key(o.width, o.c, o.points, corner);
            if (stamps_.contains(k)) continue;
            // Room for the stroke's half width and its antialiasing.
            float margin = std::ceil(o.width / 2.0f) + 2.0f;
            float sw = 0.0f, sh = 0.0f;
            Points rel = o.points;
            for (auto& [vx, vy] : rel) {
                // Moves the outline so that its top left corner is at (margin, margin). A stroke 3
                // wide has a margin of 4, so an outline of 40 by 34 needs an image of 48 by 42.
                vx += margin - corner.first, vy += margin - corner.second;
                sw = std::max(sw, vx + margin), sh = std::max(sh, vy + margin);
            }
            // The negative margin is the image's offset from the outline's corner, added again
            // when the stamp is placed.
            Stamp st{p.new_image(sw, sh), -margin, -margin};
            p.start_image(*st.img);
            p.clip_region(0.0f, 0.0f, sw, sh);
            p.path_stroke(o.width, o.c, rel, true);
            p.reset_clip_region();
            p.finish_image();
            stamps_.emplace(std::move(k), std::move(st));
        }
        p.resume_image(*image_);
        // Clears r and paints every tile whose reach touches it, not just the changed one, because
        // labels and outlines of neighbours may extend into the cleared area.
        auto paint = [&](Rect r) {
            p.clip_region(r.x, r.y, r.w, r.h);
            p.rect_fill(kBg, r.x, r.y, r.w, r.h);
            p.translate(px - ox, py - oy);
            for (const Tile& t : tiles) {
                float tx = t.X + px - ox, ty = t.Y + py - oy;
                if (tx + rx < r.x || tx - rx > r.x + r.w || ty + ry < r.y || ty - ry > r.y + r.h)
                    continue;
                draw_tile(p, m, w, fonts, t.x, t.y, t.X, t.Y, t.border, t.bw, label_offs, true,
                          nullptr, nullptr, &stamps_);
            }
            p.restore();
            p.reset_clip_region();
        };
        // The labels were recorded by the walk above.
        std::optional<std::vector<LabelRecord>> labels = std::move(p.lbl_collect);
        // Moving from an optional leaves it engaged, so it must be reset to switch recording off
        // while painting. Otherwise labels would be recorded a second time.
        p.lbl_collect.reset();
        if (whole)
            paint(Rect{draw_box.x - ox, draw_box.y - oy, draw_box.w, draw_box.h});
        else
            for (const Rect& r : dirty) paint(r);
        p.lbl_collect = std::move(labels);
        p.finish_image();
    }
    // Remembered as the state the image now shows; the next draw compares against it.
    view_key_ = std::move(view);
    tiles_ = std::move(tiles);
    // The clip to the draw box is still in force, so the image's rounded-out border doesn't show
    // outside the widget.
    p.draw_image(*image_, ox, oy);
    p.reset_clip_region();
}

// Corners are stored relative to the outline's top left, returned in corner, so equal outlines at
// different places share a key. The key holds raw float bytes, zeros included, and is not text.
std::string HexGrid::stamp_key(float width, Color c, const Points& pts,
                               std::pair<float, float>& corner) {
    corner = pts[0];
    for (auto [vx, vy] : pts) corner = {std::min(corner.first, vx), std::min(corner.second, vy)};
    std::string k;
    auto put = [&](float v) { k.append(reinterpret_cast<const char*>(&v), sizeof v); };
    put(width), put(c.r), put(c.g), put(c.b);
    for (auto [vx, vy] : pts) put(vx - corner.first), put(vy - corner.second);
    return k;
}

// Runs in three ways. The walk (paint false) fills key and records labels and anchors; the outline
// pass (outlines set) only lists strokes; the painting pass draws, taking outlines from stamps.
// Sharing one routine keeps the key, the outline list and the picture in step.
void HexGrid::draw_tile(Painter& p, const HexGridModel& m, const Widget& w, const TileFonts& fonts,
                        size_t x, size_t y, float X, float Y, Color border, float bw,
                        std::pair<float, float> offs, bool paint, std::string* key,
                        std::vector<Outline>* outlines, const Stamps* stamps) {
    float s = scaled();
    float zd = zoom_ * dpi_;
    float hw = s - 10.0f * zd;
    float W = 2.0f * hw, H = kSqrt3 * hw;
    auto stroke = [&](float width, Color c, const Points& pts) {
        if (outlines) {
            outlines->push_back(Outline{width, c, pts});
            return;
        }
        if (stamps) {
            std::pair<float, float> corner;
            // An outline with no stored image falls through to a direct stroke, so stamps affect
            // speed and not whether a tile has its border.
            auto it = stamps->find(stamp_key(width, c, pts, corner));
            if (it != stamps->end()) {
                p.draw_image(*it->second.img, corner.first + it->second.x,
                             corner.second + it->second.y);
                return;
            }
        }
        p.path_stroke(width, c, pts, true);
    };
    const bool texts = !outlines;
    stroke(bw, border, hexagon(X, Y, hw, H));

    float Lf = cell_font_size_ * zd, Ef = edge_font_size_ * zd;
    float Lh = fonts.label, Eh = fonts.edge;
    auto ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y);
    auto tag = [&](std::string_view source) {
        return LblDebugTag{w.unique_id(), source, {ix, iy}, offs};
    };
    auto fl = [](float v) { return std::floor(v); };

    // Centre.
    if (texts)
        p.define_debug_area(Rect{fl(X), fl(Y), std::round(W / 3.0f), std::round(H / 3.0f)},
                            tag("hexcell"), ix, iy);
    std::array<char, kHexLabelLen> buf{};
    if (auto cell = m.cell_label(x, y, buf)) {
        // A label outside the buffer counts as empty, and the tile still gets its inner ring.
        auto label = in_buffer(cell->label, buf).value_or(std::string_view{});
        auto led = m.cell_led(x, y);
        Color text = kText, inner = border;
        bool plain = false;
        float F = Lf, factor = 0.82f;
        switch (cell->hlight) {
            case HexHLight::Normal: break;
            case HexHLight::Plain: plain = true, F = Lf * 1.4f, factor = 1.3f; break;
            case HexHLight::Accent: inner = kText; break;
            case HexHLight::HLight: text = inner = kMark; break;
            case HexHLight::Select: text = inner = kHover; break;
        }
        // The first word is the name and the second goes below it as the number; further words are
        // not drawn. Without a space sp is npos and the whole label is the name.
        size_t sp = label.find(' ');
        std::string_view name = label.substr(0, sp);
        // Whatever changes the look of the tile has to enter the key, or the kept image would go
        // on showing the old state.
        if (key) {
            *key += label;
            *key += static_cast<char>(cell->hlight);
        }
        float size = F;
        // Shrinks a long name by a tenth at a time, 14 to 12.6 to 11.34, until it fits or drops
        // below 1. The minimum step of 0.1 guarantees an end. The walk skips this measuring.
        while (paint && texts && p.text_width(false, size, name) > factor * s) {
            size -= std::max(size * 0.1f, 0.1f);
            if (size < 1.0f) break;
        }
        float cxl = fl(X), cyl = fl(Y);
        if (texts)
            p.label_with_font(size, 0, 0.0f, text, cxl - W / 2.0f, cyl - Lh / 2.0f, 0.0f, 0.0f, W,
                              Lh, name, p.font, tag("cell_name"));
        if (texts && sp != std::string_view::npos) {
            std::string_view rest = label.substr(sp + 1);
            std::string_view num = rest.substr(0, rest.find(' '));
            float h = plain ? fonts.plain : Lh;
            p.label_with_font(F * 0.8f, 0, 0.0f, text, cxl - W / 2.0f, cyl - Lh / 2.0f + (h - 1.0f),
                              0.0f, 0.0f, W, Lh, num, p.font, tag("cell_num"));
        }
        // Anchors are added in the walk alone, so that painting doesn't add them twice. offs
        // already contains the pan, which is taken out because draw_frame translates by the
        // current pan itself.
        if (led && !paint)
            leds_.push_back(HexLedAnchor{x, y, cxl + offs.first - pan().first,
                                         cyl - Lh + offs.second - pan().second});
        if (!plain) {
            float r = s / 2.0f;
            Points in = hexagon(X, Y, r, kSqrt3 * r);
            stroke(bw * 0.5f, inner, in);
        }
    }

    if (!texts) return;
    // Edges.
    struct EdgeSpec {
        HexDir dir;
        float ax, ay;
        bool slanted;
        float oy;
        float rot;
        std::string_view source;
        std::optional<float> arrow;
    };
    // Slanted edges are anchored at their midpoints, 0.75 * hw across and H / 4 up or down, with
    // the text turned along the edge. Arrow angles exist for the top right, bottom and bottom
    // right edges only; the opposite edges have none, so two tiles sharing an edge don't both draw
    // an arrow.
    const EdgeSpec edges[] = {
        {HexDir::T, X, Y - H / 2.0f, false, 0.0f, 0.0f, "cell_top", std::nullopt},
        {HexDir::TR, X + 0.75f * hw, Y - H / 4.0f, true, fl(Eh / 2.0f) + 2.0f, 60.0f,
         "cell_top_right", -30.0f},
        {HexDir::TL, X - 0.75f * hw, Y - H / 4.0f, true, fl(Eh / 2.0f) + 2.0f, 300.0f,
         "cell_top_left", std::nullopt},
        {HexDir::B, X, Y + H / 2.0f, false, 0.0f, 0.0f, "cell_bottom", 90.0f},
        {HexDir::BR, X + 0.75f * hw, Y + H / 4.0f, true, -2.0f - fl(Eh / 2.0f), 300.0f,
         "cell_bottom_right", 30.0f},
        {HexDir::BL, X - 0.75f * hw, Y + H / 4.0f, true, -2.0f - fl(Eh / 2.0f), 60.0f,
         "cell_bottom_left", std::nullopt},
    };
    for (const EdgeSpec& e : edges) {
        float ax = fl(e.ax), ay = fl(e.ay);
        std::array<char, kHexLabelLen> eb{};
        auto got = m.cell_edge_label(x, y, e.dir, eb);
        // An edge without a label, or with one outside the buffer, gets no arrow anchor either. An
        // empty label passes and does keep its arrow.
        if (!got) continue;
        auto text = in_buffer(*got, eb);
        if (!text) continue;
        // The zero byte and the direction separate the entries, so the same text moved to another
        // edge gives a different key.
        if (key) {
            *key += '\0';
            *key += static_cast<char>(e.dir);
            *key += *text;
        }
        if (e.slanted) {
            p.label_with_font(Ef, 0, e.rot, kText, fl(ax - W / 2.0f), fl(ay - Eh / 2.0f), 0.0f,
                              e.oy, W, Eh, *text, p.font, tag(e.source));
        } else {
            // The top label starts just inside its edge, the bottom one is raised by a text height
            // to end at its edge.
            float by = e.dir == HexDir::T ? ay - 1.0f : ay - Lh;
            p.label_with_font(Ef, 0, 0.0f, kText, ax - W / 2.0f, by, 0.0f, 0.0f, W, Lh, *text,
                              p.font, tag(e.source));
        }
        if (e.arrow && !paint)
            edges_.push_back(HexEdgeAnchor{x, y, e.dir, ax + offs.first - pan().first,
                                           ay + offs.second - pan().second, *e.arrow});
    }
}

namespace {

std::array<std::pair<float, float>, 8> led_octagon(float x, float y, float r) {
    return {{{x - r, y - r / 2.0f},
             {x - r / 2.0f, y - r},
             {x + r / 2.0f, y - r},
             {x + r, y - r / 2.0f},
             {x + r, y + r / 2.0f},
             {x + r / 2.0f, y + r},
             {x - r / 2.0f, y + r},
             {x - r, y + r / 2.0f}}};
}

// Points right with the middle of its base at the origin: size 10 has its base from (0, -6) to (0,
// 6) and its tip at (14, 0). The rotation angle then turns it.
std::array<std::pair<float, float>, 3> arrow_triangle(float size) {
    return {{{0.0f, -0.6f * size}, {0.0f, 0.6f * size}, {1.4f * size, 0.0f}}};
}

}  // namespace

// Used both for filling a stamp image and for drawing straight to the canvas, which keeps the two
// looking alike.
void HexGrid::draw_shape(Painter& p, const FrameShape& s, float x, float y) const {
    switch (s.kind) {
        case FrameShape::Kind::LedRim:
            p.path_stroke(zoom_ * dpi_, s.c, led_octagon(x, y, s.size), true);
            break;
        case FrameShape::Kind::Arrow:
            p.path_fill_rot(s.c, arrow_triangle(s.size), true, s.angle, x, y, s.xo, s.yo);
            break;
    }
}

// Also writes the anchor's position within its pixel into s: x = 12.25 gives 0.25. That fraction
// is part of the match because antialiasing differs with it; callers rely on it being set
// afterwards.
const HexGrid::FrameStamp* HexGrid::frame_stamp(FrameShape& s, float x, float y) const {
    s.fx = x - std::floor(x), s.fy = y - std::floor(y);
    for (const FrameStamp& st : frame_stamps_)
        if (st.shape == s) return &st;
    return nullptr;
}

// Prepares images for the rims and fixed-colour arrows that draw_frame will need, one for each
// distinct shape and position within a pixel.
void HexGrid::make_frame_stamps(Painter& p) {
    const float zd = zoom_ * dpi_;
    auto make = [&](FrameShape s, float x, float y) {
        // Anchors lie at a few places within a pixel; an odd one is drawn as it is.
        if (frame_stamp(s, x, y) || !std::isfinite(s.fx) || !std::isfinite(s.fy) ||
            frame_stamps_.size() >= kMaxFrameStamps)
            return;
        // The shape's extent around its anchor, with room for the stroke and its antialiasing.
        float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f, grow = 2.0f;
        // The extent starts as a point at the anchor and grows around the corners.
        auto add = [&](float vx, float vy) {
            x0 = std::min(x0, vx), y0 = std::min(y0, vy);
            x1 = std::max(x1, vx), y1 = std::max(y1, vy);
        };
        if (s.kind == FrameShape::Kind::LedRim) {
            for (auto [vx, vy] : led_octagon(0.0f, 0.0f, s.size)) add(vx, vy);
            grow += zd / 2.0f;
        } else {
            // Degrees to radians. The offset is added before turning, so it shifts the arrow along
            // its own direction.
            float a = s.angle * 0.017453292f, cs = std::cos(a), sn = std::sin(a);
            for (auto [vx, vy] : arrow_triangle(s.size))
                add(cs * (vx + s.xo) - sn * (vy + s.yo), sn * (vx + s.xo) + cs * (vy + s.yo));
        }
        // The origin is a whole pixel counted from the anchor's pixel. A rim of size 5 at fraction
        // 0.25 with grow = 2.5 starts at floor(-7.25) = -8, ends at ceil(7.75) = 8, and so is 16
        // wide.
        float ix = std::floor(s.fx + x0 - grow), iy = std::floor(s.fy + y0 - grow);
        float w = std::ceil(s.fx + x1 + grow) - ix, h = std::ceil(s.fy + y1 + grow) - iy;
        FrameStamp st{s, p.new_image(w, h), ix, iy};
        p.start_image(st.img);
        p.clip_region(0.0f, 0.0f, w, h);
        // Subtracting the origin puts the anchor at its place inside the image, 8.25 in that
        // example, with the fraction kept.
        draw_shape(p, s, s.fx - ix, s.fy - iy);
        p.reset_clip_region();
        p.finish_image();
        frame_stamps_.push_back(std::move(st));
    };
    // Sizes, offsets and colours here must equal those draw_frame asks for; a mismatch finds no
    // stamp and the shape is drawn directly.
    for (const HexLedAnchor& l : leds_)
        make(FrameShape{FrameShape::Kind::LedRim, 5.0f * zd, 0, 0, 0, kLedStroke}, l.px, l.py);
    for (const HexEdgeAnchor& e : edges_)
        for (Color c : {kText, kMark})
            make(FrameShape{FrameShape::Kind::Arrow, 10.0f * zd, e.angle, 1.0f, 1.0f, c}, e.px,
                 e.py);
}

// Draws the changing LEDs and arrows over the tiles from the anchors of the last draw, asking the
// model for current values, so the signals can move without the tiles being repainted.
void HexGrid::draw_frame(const Widget&, const Style&, float, Painter& p) {
    auto [px, py] = pan();
    float zd = zoom_ * dpi_;
    p.clip_region(screen_rect_.x, screen_rect_.y, screen_rect_.w, screen_rect_.h);
    p.translate(px, py);
    // A shape of a fixed colour comes from its image where there is one.
    auto shape = [&](FrameShape s, float x, float y) {
        // The stamp holds the fraction already, so it is placed from the anchor's whole pixel.
        if (const FrameStamp* st = frame_stamp(s, x, y))
            p.draw_image(st->img, std::floor(x) + st->x, std::floor(y) + st->y);
        else
            draw_shape(p, s, x, y);
    };
    {
        auto model = model_.borrow();
        const HexGridModel& m = **model;
        float r = 5.0f * zd;
        for (const HexLedAnchor& l : leds_) {
            auto led = m.cell_led(l.x, l.y);
            // The model may have stopped reporting an LED since the anchor was recorded.
            if (!led) continue;
            // The fill comes first so that the rim covers its edge.
            p.path_fill(unit_color(led->first, led->second, 0.3f), led_octagon(l.px, l.py, r),
                        true);
            shape(FrameShape{FrameShape::Kind::LedRim, r, 0, 0, 0, kLedStroke}, l.px, l.py);
        }
        auto arrow = [&](float size, float xo, float yo, Color c, const HexEdgeAnchor& e) {
            shape(FrameShape{FrameShape::Kind::Arrow, size, e.angle, xo, yo, c}, e.px, e.py);
        };
        for (const HexEdgeAnchor& e : edges_) {
            HexEdge edge = m.cell_edge(e.x, e.y, e.dir);
            switch (edge.kind) {
                case HexEdge::Kind::NoArrow: break;
                case HexEdge::Kind::Arrow: arrow(10.0f * zd, 1.0f, 1.0f, kText, e); break;
                case HexEdge::Kind::ArrowValue:
                    // The larger marked arrow goes below and the smaller one in the signal's
                    // colour on top, leaving a rim around it.
                    arrow(10.0f * zd, 1.0f, 1.0f, kMark, e);
                    // Its colour follows the signal: drawn as it is.
                    p.path_fill_rot(unit_color(edge.a, edge.b, 0.3f), arrow_triangle(7.0f * zd),
                                    true, e.angle, e.px, e.py, 2.0f, 1.0f);
                    break;
            }
        }
    }
    p.restore();
    p.reset_clip_region();
}

}  // namespace zelvtk
