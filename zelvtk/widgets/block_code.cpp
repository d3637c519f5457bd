// The block-code editor's hit tests, mouse gestures and drawing of nested areas.
#include "zelvtk/widgets/block_code.h"

#include <algorithm>
#include <any>
#include <array>
#include <cmath>
#include <span>
#include <string_view>
#include <system_error>

#include "common/panic.h"
#include "common/sat_cast.h"
#include "common/utf8.h"
#include "zelvtk/widget.h"
#include "zelvtk/widgets/palette.h"

namespace zelvtk {

// These defaults apply when the style carries no ExtBlockCode. The markers are off in that case,
// so their colour needs no default.
struct BlockCode::Colors {
    bool with_markers = false;
    Color grid_marker;
    Color block_bg_hover = palette::kTrack;
    Color block_bg = palette::rgb(25, 33, 41);
    Color port_select = palette::kSelect;
};

// A nested area waiting to be drawn after the blocks of its parent area.
struct BlockCode::Nested {
    size_t id;
    // The content size without the border around it; frame and bg are copied from the owning
    // block, so a hovered block passes its hover colours on to its areas.
    Rect r;
    Color frame;
    Color bg;
};

namespace {

using Points = std::array<std::pair<float, float>, 3>;

// The longest prefix of whole, valid characters: a label cut by its buffer loses the character
// it splits, and the canvas never sees broken text.
std::string_view whole_chars(std::string_view s) {
    // n moves on only after a character has decoded as valid. For "ab" followed by the first byte
    // of a two-byte character it stops at 2, and an invalid byte in the middle also ends the text
    // there.
    size_t n = 0;
    while (n < s.size()) {
        zv::utf8::Decoded d = zv::utf8::decode(s, n);
        if (!d.valid) break;
        n += d.len;
    }
    return s.substr(0, n);
}

// A view promises kMinBlockRows to kMaxBlockRows; anything else is brought into that range before
// it sizes a rectangle or a loop.
size_t clamp_rows(uint64_t rows) {
    // The clamp is done on 64 bits before the cast, so a huge count cannot wrap to a small one
    // where size_t is narrower.
    return static_cast<size_t>(
        std::clamp<uint64_t>(rows, zelv::kMinBlockRows, zelv::kMaxBlockRows));
}

int64_t cell_of(float v) { return zv::sat_cast<int64_t>(std::floor(v)); }
// Rounding up counts a partly visible last cell: 2.1 cells give 3.
int64_t cell_count(float v) { return std::max<int64_t>(zv::sat_cast<int64_t>(std::ceil(v)), 0); }

Rect intersect(const Rect& a, const Rect& b) {
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    // Rectangles that do not meet give a width or height of 0, never a negative one, so a caller
    // can test for emptiness with a simple comparison.
    return Rect{x0, y0, std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f)};
}

// The row of the press inside its block and the block's rows; a cell counts as one row.
std::pair<float, float> press_rows(const BlockPos& pos) {
    if (auto* b = std::get_if<BlockPosBlock>(&pos)) {
        size_t n = clamp_rows(b->rows);
        return {static_cast<float>(std::min(b->row, n - 1)), static_cast<float>(n)};
    }
    return {0.0f, 1.0f};
}

// The row of cell y inside a block whose origin row is oy; the difference of two int64 values,
// the first above the second, fits an unsigned word.
size_t row_in_block(int64_t y, int64_t oy) {
    // A y at or above the origin gives row 0 instead of wrapping. With y = 2 and oy = -3 the row
    // is 5.
    return y > oy ? static_cast<size_t>(static_cast<uint64_t>(y) - static_cast<uint64_t>(oy)) : 0;
}

// Compares the pressed cell itself, not the origin of the block that covers it; both alternatives
// carry id, x and y, so one visitor serves them.
bool pos_at(const BlockPos& pos, size_t id, int64_t x, int64_t y) {
    return std::visit([&](const auto& p) { return p.id == id && p.x == x && p.y == y; }, pos);
}

}  // namespace

// Both pointers are checked once here because the other methods dereference them without a test.
BlockCode::BlockCode(SharedBlockCode code) : code_(std::move(code)) {
    if (!code_.mutex || !code_.view) zv::panic("BlockCode: no block function");
}

// A mutex that cannot be locked ends in a panic, so callers never go on without the lock and need
// no exception handling.
std::unique_lock<std::mutex> BlockCode::lock_view() const {
    try {
        return std::unique_lock<std::mutex>(*code_.mutex);
    } catch (const std::system_error&) {
        zv::panic("BlockView lockable");
    }
}

std::pair<float, float> BlockCode::pan_offset() const {
    float ox = shift_offs_.first, oy = shift_offs_.second;
    if (tmp_shift_offs_) ox += tmp_shift_offs_->first, oy += tmp_shift_offs_->second;
    // Drawing and hit testing both take this rounded value, so the cell under the pointer matches
    // the cell on screen even when the stored offset has a fraction.
    return {std::round(clamp_coord(ox)), std::round(clamp_coord(oy))};
}

std::optional<BlockAreaHit> BlockCode::find_area_at_mouse(float mx, float my) const {
    auto [ox, oy] = pan_offset();
    // Takes the window position back to the surface and then undoes the pan, because the recorded
    // rectangles include neither. With 30 pixel rows and 75 pixel columns, an area at 0, 0 and no
    // offsets, the point 160, 10 falls in column 2, row 0, 10 pixels into the cell and so in its
    // left half.
    mx = clamp_coord(mx) - screen_offs_.first - ox;
    my = clamp_coord(my) - screen_offs_.second - oy;
    float bh = row_height(), bw = block_width();
    // Deeper levels go first because nested areas are painted over the area that holds them.
    for (auto level = areas_.rbegin(); level != areas_.rend(); ++level) {
        for (const auto& [id, r] : *level) {
            // The main area skips the bounds test: it can be panned without limit, so it takes
            // each point the nested areas leave. No hit therefore means that nothing has been
            // drawn yet.
            if (id != 0 && !r.contains(mx, my)) continue;
            int64_t x = cell_of((mx - r.x) / bw);
            int64_t y = cell_of((my - r.y) / bh);
            bool right = (mx - r.x - static_cast<float>(x) * bw) > bw / 2.0f;
            return BlockAreaHit{id, x, y, right};
        }
    }
    return std::nullopt;
}

std::optional<BlockPos> BlockCode::find_pos_at_mouse(float mx, float my) {
    // Held to the end, so that the origin and the block read below come from the same state of the
    // view.
    auto lock = lock_view();
    std::optional<BlockAreaHit> hit = find_area_at_mouse(mx, my);
    if (!hit) return std::nullopt;
    const zelv::BlockCodeView& view = *code_.view;
    auto origin = view.origin_at(hit->id, hit->x, hit->y);
    if (!origin) return BlockPosCell{hit->id, hit->x, hit->y};
    // Stays 1 when the view names an origin but has no block there.
    size_t rows = 1;
    if (auto b = view.block_at(hit->id, origin->first, origin->second))
        rows = clamp_rows(b->rows());
    size_t row = row_in_block(hit->y, origin->second);
    // x and y remain those of the cell under the pointer, and row tells how far it lies below the
    // origin. For a block starting at y = 1, a hit at y = 3 stores y = 3 and row 2; draw_area
    // relies on this to move its outline back up.
    return BlockPosBlock{hit->id, hit->x, hit->y, row, hit->right_half ? 1u : 0u, rows};
}

uint64_t BlockCode::get_generation() {
    auto lock = lock_view();
    return code_.view->generation();
}

void BlockCode::handle(const Widget& w, const InputEvent& ev, std::vector<QueuedEvent>& queue) {
    if (auto* mp = std::get_if<input::MousePosition>(&ev)) {
        // Stored for each move, hovered or not, because press and release take their position from
        // here.
        mouse_pos_ = {clamp_coord(mp->x), clamp_coord(mp->y)};
        if (shift_start_) {
            // The distance from the start of the drag is kept apart from shift_offs_ and replaced
            // on each move, so the movement is not added up twice. The hover stays as it was while
            // panning.
            tmp_shift_offs_ = std::pair{mouse_pos_.first - shift_start_->first,
                                        mouse_pos_.second - shift_start_->second};
            w.emit_redraw_required();
        } else if (w.is_hovered()) {
            auto h = find_area_at_mouse(mouse_pos_.first, mouse_pos_.second);
            // Moves within the same half of the same cell compare equal and cost no redraw.
            if (h != hover_) {
                hover_ = h;
                w.emit_redraw_required();
            }
        }
    } else if (auto* pr = std::get_if<input::MouseButtonPressed>(&ev)) {
        if (!w.is_hovered()) return;
        if (pr->button == MButton::Middle) {
            shift_start_ = mouse_pos_;
        } else {
            m_down_ = find_pos_at_mouse(mouse_pos_.first, mouse_pos_.second);
            w.activate();
        }
    } else if (auto* rl = std::get_if<input::MouseButtonReleased>(&ev)) {
        // A middle press sets shift_start_ without activating the widget, while the other buttons
        // activate it, so either sign means that a gesture began here. Releases of presses made
        // elsewhere are ignored.
        if (!shift_start_ && !w.is_active()) return;
        if (rl->button == MButton::Middle) {
            // A middle click without movement has no temporary offset and leaves the pan as it is.
            if (tmp_shift_offs_) {
                shift_offs_ = {clamp_coord(shift_offs_.first + tmp_shift_offs_->first),
                               clamp_coord(shift_offs_.second + tmp_shift_offs_->second)};
                tmp_shift_offs_.reset();
            }
        } else {
            std::optional<BlockPos> up = find_pos_at_mouse(mouse_pos_.first, mouse_pos_.second);
            if (m_down_ && up) {
                // The whole position is compared, row and half included: pressing the left half of
                // a cell and releasing on its right half is a drag, not a click.
                if (*m_down_ == *up)
                    queue.push_back(w.event("click", ev::BlockPos{*up, std::nullopt, rl->button}));
                else
                    queue.push_back(w.event(
                        "drag", ev::BlockPos{*m_down_, std::optional<std::any>(*up), rl->button}));
            }
            w.emit_redraw_required();
        }
        m_down_.reset();
        shift_start_.reset();
        w.deactivate();
        w.emit_redraw_required();
    }
}

void BlockCode::draw(const Widget& w, const Style& style, float, Rect box, Rect screen,
                     Painter& p) {
    // Set before anything else because row_height and block_width, and through them all cell
    // geometry and later hit tests, depend on it.
    draw_scale_ = clamp_dpi(p.dpi_factor);
    screen_offs_ = {clamp_coord(screen.x) - clamp_coord(box.x),
                    clamp_coord(screen.y) - clamp_coord(box.y)};
    // Levels are emptied but not removed, so their storage is reused; a level that is not reached
    // in this draw stays empty and the hit test passes over it.
    for (auto& level : areas_) level.clear();
    if (areas_.empty()) areas_.emplace_back();
    Rect r{std::floor(clamp_coord(box.x)), std::floor(clamp_coord(box.y)),
           std::floor(clamp_size(box.w)), std::floor(clamp_size(box.h))};
    areas_[0].emplace_back(0, r);

    Colors colors;
    if (auto* ext = std::get_if<ExtBlockCode>(&style.ext)) {
        colors = Colors{ext->with_markers, ext->grid_marker_color, ext->block_bg_hover_color,
                        ext->block_bg_color, ext->port_select_color};
    }
    // One lock covers the whole recursive draw. std::mutex is not recursive, so nothing called
    // from draw_area may lock the view again.
    auto lock = lock_view();
    path_.clear();
    LblDebugTag tag{w.unique_id(), "area", {0, 0}, screen_offs_};
    draw_area(*code_.view, style, colors, p, tag, 0, r, 0, r);
}

// Paints one area in a fixed order: background and header, markers, blocks with their ports, then
// the nested areas collected on the way, each through a recursive call. The tag is passed by
// value, so what a level writes into it does not reach its caller.
void BlockCode::draw_area(const zelv::BlockCodeView& view, const Style& style, const Colors& colors,
                          Painter& p, LblDebugTag tag, size_t id, Rect r, size_t level, Rect clip) {
    const float s = draw_scale_, bh = row_height(), bw = block_width();
    Rect vis = intersect(r, clip);
    p.clip_region(vis.x, vis.y, vis.w, vis.h);
    const int64_t cols = cell_count(r.w / bw), rows = cell_count(r.h / bh);
    p.rect_fill(style.bg_color, r.x, r.y, r.w, r.h);

    auto label = [&](float size, int8_t align, float x, float y, float lw, float lh,
                     std::string_view text, std::string_view source, int64_t cx, int64_t cy) {
        tag.source = source;
        tag.logic = {static_cast<int32_t>(std::clamp<int64_t>(cx, INT32_MIN, INT32_MAX)),
                     static_cast<int32_t>(std::clamp<int64_t>(cy, INT32_MIN, INT32_MAX))};
        p.label_with_font(size, align, 0.0f, style.border_color, x, y, 0.0f, 0.0f, lw, lh, text,
                          p.font, tag);
    };
    // Comes before the translation below, so the header of the main area stays in place while its
    // cells are panned.
    if (auto header = view.area_header(id))
        label(0.4f * block_size_, -1, r.x, r.y, r.w, bh, whole_chars(*header), "area", 0, 0);

    int64_t x0 = 0, y0 = 0;
    // Only the main area translates; nested areas are drawn while that translation is still in
    // force and must not add it again.
    if (level == 0) {
        auto [ox, oy] = pan_offset();
        p.translate(ox, oy);
        // The first column in view moves against the pan: with columns 75 wide and ox = 150 the
        // content sits two columns further right, so the scan starts at -2.
        x0 = -zv::sat_cast<int64_t>(std::round(ox / bw));
        y0 = -zv::sat_cast<int64_t>(std::round(oy / bh));
        // Moved against the translation so that it can be compared with rectangles given in
        // translated coordinates.
        clip = Rect{vis.x - ox, vis.y - oy, vis.w, vis.h};
        tag.offs = {tag.offs.first + ox, tag.offs.second + oy};
    } else {
        clip = vis;
    }

    if (colors.with_markers) {
        const float m = std::floor(0.2f * bh);
        for (int64_t y = y0; y < y0 + rows; ++y) {
            for (int64_t x = x0; x < x0 + cols; ++x) {
                float l = r.x + static_cast<float>(x) * bw, t = r.y + static_cast<float>(y) * bh;
                float rt = l + bw, b = t + bh;
                // Each cell gets four open corner strokes instead of a closed box.
                for (const Points& pts : {Points{{{l, t + m}, {l, t}, {l + m, t}}},
                                          Points{{{rt - m, t}, {rt, t}, {rt, t + m}}},
                                          Points{{{l, b - m}, {l, b}, {l + m, b}}},
                                          Points{{{rt - m, b}, {rt, b}, {rt, b - m}}}})
                    p.path_stroke(1.0f, colors.grid_marker, pts, false);
            }
        }
    }

    // The hovered cell, moved to its block's origin when a block covers it.
    std::optional<std::pair<int64_t, int64_t>> hover_cell;
    std::optional<size_t> hover_row;
    bool hover_right = false;
    if (hover_ && hover_->id == id) {
        hover_right = hover_->right_half;
        if (auto o = view.origin_at(id, hover_->x, hover_->y)) {
            hover_cell = o;
            hover_row = row_in_block(hover_->y, o->second);
        } else {
            hover_cell = std::pair{hover_->x, hover_->y};
        }
    }

    std::vector<Nested> nested;
    const float ph = std::ceil(0.6f * bh);
    // The port highlight fills 80 percent of half a cell and is centred in it: with cells of 75 by
    // 30 it is 30 by 24, with margins of 3.75 and 3.
    const float sw = std::floor(bw / 2.0f * 0.8f), sh = std::floor(0.8f * bh);
    const float dx = (bw / 2.0f - sw) / 2.0f, dy = (bh - sh) / 2.0f;
    // One buffer serves all labels, so each text must be painted before the next label is read
    // into it.
    std::array<char, kLabelBufLen> buf{};
    auto text_of = [&](size_t n) {
        // The reported length is limited to the buffer, since a label may claim more than was
        // stored.
        return whole_chars(std::string_view(buf.data(), std::min(n, buf.size())));
    };
    // The scan starts ten rows above and five columns left of the first cell in view, so a block
    // whose origin lies just outside still gets its visible part drawn.
    for (int64_t y = y0 - 10; y < y0 + rows; ++y) {
        for (int64_t x = x0 - 5; x <= x0 + cols; ++x) {
            const float left = r.x + static_cast<float>(x) * bw;
            const float top = r.y + static_cast<float>(y) * bh;
            const bool hovered = hover_cell && *hover_cell == std::pair{x, y};
            std::unique_ptr<zelv::BlockView> blk = view.block_at(id, x, y);
            if (!blk && hovered) {
                // During a press the outline on an empty cell takes the size of the pressed block
                // and keeps the grip: held at row 2 of 3, it begins two rows above the pointer and
                // is three rows high.
                auto [mr, mn] = m_down_ ? press_rows(*m_down_) : std::pair{0.0f, 1.0f};
                p.rect_stroke(2.0f, style.hover_border_color, left + s, top + s - mr * bh,
                              bw - 2.0f * s, mn * bh - 2.0f * s);
            }
            if (blk) {
                const size_t n = clamp_rows(blk->rows());
                const float height = static_cast<float>(n) * bh;
                Color bg = hovered ? colors.block_bg_hover : colors.block_bg;
                Color frame = style.border_color;
                // An index beyond the style's table wraps round: 6 with four colours picks entry
                // 2. Hovering takes precedence, and an empty table leaves the border colour and
                // avoids a modulo by zero.
                auto custom = blk->custom_color();
                if (hovered)
                    frame = style.hover_border_color;
                else if (custom && !style.colors.empty())
                    frame = style.colors[static_cast<size_t>(*custom % style.colors.size())];
                p.rect_fill(bg, left, top, bw, height);
                p.rect_stroke(2.0f * s, frame, left + s, top + 2.0f * s, bw - 2.0f * s,
                              height - 4.0f * s);
                label(0.5f * block_size_ * s, 0, left, top, bw, height, text_of(blk->label(buf)),
                      "block", x, y);

                for (size_t row = 0; row < n; ++row) {
                    const float pt = top + static_cast<float>(row) * bh;
                    const bool port_hovered = hovered && hover_row == row;
                    const int64_t cy = zelv::row_at(y, row);
                    if (blk->has_input(row)) {
                        p.rect_fill(bg, left, pt + std::floor((bh - ph) / 2.0f), 3.0f * s, ph);
                        label(0.4f * block_size_ * s, -1, left + s, pt - s, std::floor(bw / 2.0f),
                              bh, text_of(blk->input_label(row, buf)), "input", x, cy);
                        // The highlight needs an existing port on the half under the pointer, so a
                        // hovered block shows one at most.
                        if (port_hovered && !hover_right)
                            p.rect_stroke(4.0f, colors.port_select, std::floor(left + dx),
                                          std::floor(pt + dy), sw, sh);
                    }
                    if (blk->has_output(row)) {
                        p.rect_fill(bg, left + bw - 3.0f * s, pt + std::floor((bh - ph) / 2.0f),
                                    3.0f * s, ph);
                        label(0.4f * block_size_ * s, 1, std::floor(left + bw / 2.0f - s), pt - s,
                              std::floor(bw / 2.0f), bh, text_of(blk->output_label(row, buf)),
                              "output", x, cy);
                        if (port_hovered && hover_right)
                            p.rect_stroke(4.0f * s, colors.port_select,
                                          std::floor(left + bw / 2.0f + dx), std::floor(pt + dy),
                                          sw, sh);
                    }
                }

                if (auto a0 = blk->contains(0)) {
                    auto nested_rect = [&](size_t area, float qy) {
                        auto [cw, ch] = view.area_size(area);
                        // Leaves 0.3 of a column as slack in both directions: two columns of 75
                        // give floor(172.5) = 172. The clamp bounds the size whatever cell count
                        // the view reports, and with it the scan over the nested area.
                        return Rect{
                            left + 4.0f * s, qy,
                            clamp_size(std::floor(static_cast<float>(cw) * bw + 0.3f * bw)),
                            clamp_size(std::floor(static_cast<float>(ch) * bh + 0.3f * bw))};
                    };
                    Rect q0 = nested_rect(*a0, top + height - s);
                    nested.push_back(Nested{*a0, q0, frame, bg});
                    // The second area is placed from the bottom edge of the first, so it cannot be
                    // laid out without it.
                    if (auto a1 = blk->contains(1))
                        nested.push_back(
                            Nested{*a1, nested_rect(*a1, q0.y + q0.h + 7.0f * s), frame, bg});
                }
            }
            // The pressed cell may lie below the origin of its block, so the outline is moved up
            // by the pressed row to enclose the whole block.
            if (m_down_ && pos_at(*m_down_, id, x, y)) {
                auto [mr, mn] = press_rows(*m_down_);
                p.rect_stroke(2.0f * s, colors.port_select, left + s, top + s - mr * bh,
                              bw - 2.0f * s, mn * bh - 2.0f * s);
            }
        }
    }

    // Holds just the chain of enclosing areas, since each call takes its own entry off again. Two
    // blocks side by side may therefore show the same area.
    path_.push_back(id);
    for (const Nested& q : nested) {
        // An area inside itself (a broken view, or a patch whose areas refer to each other) is
        // not shown again, and nesting ends at kMaxLevels.
        if (level + 1 >= kMaxLevels || std::find(path_.begin(), path_.end(), q.id) != path_.end())
            continue;
        const Rect outer{q.r.x, q.r.y, q.r.w + 8.0f * s, q.r.h + 8.0f * s};
        // At scale 1 the inset is 2, so a frame 2 pixels wide stays visible all round: outer is 8
        // larger than the content and the inner fill 4 larger.
        const float inset = 4.0f * s - std::floor(2.0f * s);
        p.rect_fill(q.frame, outer.x, outer.y, outer.w, outer.h);
        p.rect_fill(style.bg_color, q.r.x + inset, q.r.y + inset, q.r.w + 4.0f * s,
                    q.r.h + 4.0f * s);
        // A short strip in the block's own background crosses the top frame and visibly joins the
        // area to the block above it.
        p.rect_fill(q.bg, std::floor(q.r.x + 0.25f * bw), q.r.y - std::floor(2.0f * s),
                    std::floor(bw / 2.0f), 8.0f * s);
        if (areas_.size() <= level + 1) areas_.resize(level + 2);
        // Recorded before the visibility test, so an area out of sight still has its hit
        // rectangle, while areas inside it get none.
        areas_[level + 1].emplace_back(q.id, outer);
        // Out of sight: nothing of it or of what it holds would show.
        Rect inner{q.r.x + 4.0f * s, q.r.y + 4.0f * s, q.r.w, q.r.h};
        Rect seen = intersect(inner, clip);
        if (seen.w <= 0.0f || seen.h <= 0.0f) continue;
        draw_area(view, style, colors, p, tag, q.id, inner, level + 1, clip);
    }
    path_.pop_back();

    // Undone in the reverse order of the setup: the translation belongs to the main area alone,
    // the clip region to each level.
    if (level == 0) p.restore();
    p.reset_clip_region();
}

}  // namespace zelvtk
