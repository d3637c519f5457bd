// Recording and replay of drawing operations.
#include "zelvtk/platform/recording_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace zelvtk {

// Keeps drawing calls as a flat list of operations, so that two recordings can be compared and one
// can be drawn again, in full or within a rectangle. While recording, add() follows the transform
// and groups the operations into items, each opened by a new path and carrying the bounds of what
// it paints. changes_from() compares the items of two recordings pairwise and reports the areas
// that differ; replay() uses the same bounds to leave out painting that misses its clip. All texts
// share one string, cut apart by the end offset in each text operation, so texts and operations
// must stay in the same order.
bool RecordingCanvas::fill_text(FontId font, float size, TextAlign align, Color c, float x, float y,
                                std::string_view text) {
    // Must come before the append: if this opens an item, the item notes the string's length so
    // far as the start of its text.
    add(Kind::Text, {size, static_cast<float>(align), x, y}, c, font);
    texts_ += text;
    // Only the end is stored, as each text starts where the last one ended: "ab" then "cde" gives
    // the ends 2 and 5.
    ops_.back().text_end = static_cast<uint32_t>(std::min<size_t>(texts_.size(), UINT32_MAX));
    // Whether the text can be drawn is the real canvas's to say: a font it knows.
    return base_.font_height(font, size).has_value();
}

void RecordingCanvas::Box::add(float x, float y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
}

// Two opposite corners are enough, since boxes are parallel to the axes.
void RecordingCanvas::Box::add(const Box& b) {
    add(b.x0, b.y0);
    add(b.x1, b.y1);
}

// Points are transformed as they are added, so a later translate or rotate does not move the path
// already built.
void RecordingCanvas::add_points(std::initializer_list<std::pair<float, float>> pts) {
    for (auto [x, y] : pts) {
        auto [tx, ty] = state_.apply(x, y);
        path_.add(tx, ty);
    }
}

void RecordingCanvas::add(Kind k, std::initializer_list<float> vals, Color c, int32_t id) {
    Op op{k, {}, c, id, 0};
    size_t n = 0;
    for (float f : vals) op.v[n++] = f;
    // Operations before the first new path still need an item, so the very first one opens it too.
    // The item stores the state before its own operations: save, translate, begin, rect, fill
    // makes two items, the second starting with the translation applied.
    if (k == Kind::BeginPath || items_.empty()) {
        items_.push_back(Item{static_cast<uint32_t>(ops_.size()),
                              static_cast<uint32_t>(texts_.size()),
                              state_,
                              {},
                              false});
        path_ = Box{};
    }
    ops_.push_back(op);
    const float* v = op.v;
    // Taken only after the push above, which may move the items in memory.
    Item& item = items_.back();
    // One pixel more for antialiased edges.
    switch (k) {
        case Kind::Save: saved_.push_back(state_); break;
        case Kind::Restore:
            // A restore without a save leaves the state alone, but it is still recorded and
            // replayed.
            if (!saved_.empty()) state_ = saved_.back(), saved_.pop_back();
            break;
        case Kind::Translate:
            // The offset is in local coordinates: after a quarter turn, translate(10, 0) adds 10
            // to y0 and nothing to x0.
            state_.x0 += state_.xx * v[0] + state_.xy * v[1];
            state_.y0 += state_.yx * v[0] + state_.yy * v[1];
            break;
        case Kind::Rotate: {
            float cs = std::cos(v[0]), sn = std::sin(v[0]);
            // The copy is needed because each new coefficient mixes two old ones, and xx is
            // overwritten before xy is computed.
            State s = state_;
            state_.xx = s.xx * cs + s.xy * sn, state_.xy = s.xy * cs - s.xx * sn;
            state_.yx = s.yx * cs + s.yy * sn, state_.yy = s.yy * cs - s.yx * sn;
            break;
        }
        case Kind::Scissor: {
            Box b;
            for (auto [x, y] : {std::pair{v[0], v[1]},
                                {v[0] + v[2], v[1]},
                                {v[0], v[1] + v[3]},
                                {v[0] + v[2], v[1] + v[3]}}) {
                auto [tx, ty] = state_.apply(x, y);
                b.add(tx, ty);
            }
            state_.has_scissor = true, state_.scissor = b;
            break;
        }
        case Kind::ResetScissor: state_.has_scissor = false, state_.scissor = Box{}; break;
        case Kind::MoveTo:
        case Kind::LineTo: add_points({{v[0], v[1]}}); break;
        case Kind::Rect:
            // All four corners count: turned by 45 degrees, the opposite corners (0, 0) and (10,
            // 10) land on the same x and would give a box without width.
            add_points({{v[0], v[1]},
                        {v[0] + v[2], v[1] + v[3]},
                        {v[0] + v[2], v[1]},
                        {v[0], v[1] + v[3]}});
            break;
        case Kind::Arc:
            // The square around the full circle, whatever the angles; the box may be too large for
            // a short arc.
            add_points({{v[0] - v[2], v[1] - v[2]},
                        {v[0] + v[2], v[1] + v[2]},
                        {v[0] + v[2], v[1] - v[2]},
                        {v[0] - v[2], v[1] + v[2]}});
            break;
        case Kind::Fill:
        // An image fill is bounded by the path as well, not by the image's own rectangle.
        case Kind::FillImage: item.box.add(path_.grown(1.0f)); break;
        case Kind::Stroke: {
            // An upper limit for how far the transform stretches half the line width along either
            // axis. Width 4 grows the box by 3 unrotated, and by about 3.8 at 45 degrees.
            float scale = std::max(std::fabs(state_.xx) + std::fabs(state_.xy),
                                   std::fabs(state_.yx) + std::fabs(state_.yy));
            item.box.add(path_.grown(std::fabs(v[0]) * scale / 2.0f + 1.0f));
            break;
        }
        case Kind::ClearRect: {
            Box b;
            for (auto [x, y] : {std::pair{v[0], v[1]},
                                {v[0] + v[2], v[1] + v[3]},
                                {v[0] + v[2], v[1]},
                                {v[0], v[1] + v[3]}}) {
                auto [tx, ty] = state_.apply(x, y);
                b.add(tx, ty);
            }
            item.box.add(b.grown(1.0f));
            break;
        }
        case Kind::Text:
        // No text is measured here, so its extent is unknown; a target change has no extent at
        // all.
        case Kind::Target: item.unbounded = true; break;
        case Kind::BeginPath:
        case Kind::ClosePath:
        case Kind::Flush: break;
    }
    // Non-finite values leave no bounds to trust.
    for (size_t i = 0; i < n; ++i)
        if (!std::isfinite(v[i])) item.unbounded = true;
}

bool RecordingCanvas::same_item(const RecordingCanvas& o, size_t i) const {
    const Item &a = items_[i], &b = o.items_[i];
    // An item ends where the next begins, or at the end of the list for the last one; the same
    // goes for its text.
    size_t a_end = i + 1 < items_.size() ? items_[i + 1].first_op : ops_.size();
    size_t b_end = i + 1 < o.items_.size() ? o.items_[i + 1].first_op : o.ops_.size();
    size_t at_end = i + 1 < items_.size() ? items_[i + 1].text_start : texts_.size();
    size_t bt_end = i + 1 < o.items_.size() ? o.items_[i + 1].text_start : o.texts_.size();
    // The starting state counts too: equal operations under another transform land elsewhere.
    return a.start == b.start && a_end - a.first_op == b_end - b.first_op &&
           std::equal(ops_.begin() + a.first_op, ops_.begin() + static_cast<ptrdiff_t>(a_end),
                      o.ops_.begin() + b.first_op) &&
           std::string_view(texts_).substr(a.text_start, at_end - a.text_start) ==
               std::string_view(o.texts_).substr(b.text_start, bt_end - b.text_start);
}

void RecordingCanvas::changes_from(const RecordingCanvas& before, Rect whole,
                                   std::vector<Rect>& out) const {
    // Items are paired by position, so one added or removed would shift all later pairs.
    if (items_.size() != before.items_.size()) {
        out.push_back(whole);
        return;
    }
    for (size_t i = 0; i < items_.size(); ++i) {
        if (same_item(before, i)) continue;
        // Both places need redrawing, the one left and the one now covered. A 10 x 10 square
        // moving from (10, 10) to (30, 30) gives 12 x 12 rectangles at (9, 9) and (29, 29).
        for (const Item* it : {&items_[i], &before.items_[i]}) {
            if (it->unbounded) {
                out.push_back(whole);
                return;
            }
            const Box& b = it->box;
            float x0 = std::max(b.x0, whole.x), y0 = std::max(b.y0, whole.y);
            float x1 = std::min(b.x1, whole.x + whole.w), y1 = std::min(b.y1, whole.y + whole.h);
            if (x0 < x1 && y0 < y1) out.push_back(Rect{x0, y0, x1 - x0, y1 - y0});
        }
    }
}

void RecordingCanvas::replay(Canvas& to, std::optional<Rect> clip) const {
    uint32_t text_start = 0;
    size_t item = 0;
    bool skip = false;
    for (size_t i = 0; i < ops_.size(); ++i) {
        const Op& op = ops_[i];
        // The decision made here holds for all operations up to the next item.
        if (item < items_.size() && items_[item].first_op == i) {
            const Item& it = items_[item];
            // The first item may paint a path begun before the recording: it is always drawn.
            skip = clip && item > 0 && !it.unbounded &&
                   !(it.box.x0 < clip->x + clip->w && clip->x < it.box.x1 &&
                     it.box.y0 < clip->y + clip->h && clip->y < it.box.y1);
            ++item;
        }
        const float* v = op.v;
        // State operations run even in a skipped item, because later items rely on the transform,
        // scissor and target they leave.
        switch (op.kind) {
            case Kind::Save: to.save(); continue;
            case Kind::Restore: to.restore(); continue;
            case Kind::Translate: to.translate(v[0], v[1]); continue;
            case Kind::Rotate: to.rotate(v[0]); continue;
            case Kind::Scissor: to.scissor(v[0], v[1], v[2], v[3]); continue;
            case Kind::ResetScissor: to.reset_scissor(); continue;
            case Kind::Target:
                to.set_render_target(v[0] != 0.0f ? std::optional<ImageId>(op.id) : std::nullopt);
                continue;
            case Kind::Flush: to.flush(); continue;
            case Kind::Text: {
                std::string_view text(texts_.data() + text_start, op.text_end - text_start);
                // Advanced even when the text is skipped, or the next text would start too early.
                text_start = op.text_end;
                if (!skip)
                    to.fill_text(op.id, v[0], static_cast<TextAlign>(static_cast<int>(v[1])), op.c,
                                 v[2], v[3], text);
                continue;
            }
            default: break;
        }
        if (skip) continue;
        switch (op.kind) {
            case Kind::BeginPath: to.begin_path(); break;
            case Kind::MoveTo: to.move_to(v[0], v[1]); break;
            case Kind::LineTo: to.line_to(v[0], v[1]); break;
            case Kind::ClosePath: to.close_path(); break;
            case Kind::Rect: to.rect(v[0], v[1], v[2], v[3]); break;
            case Kind::Arc: to.arc(v[0], v[1], v[2], v[3], v[4]); break;
            case Kind::Fill: to.fill(op.c); break;
            case Kind::FillImage: to.fill_image(op.id, v[0], v[1], v[2], v[3], v[4], v[5]); break;
            case Kind::Stroke: to.stroke(op.c, v[0]); break;
            case Kind::ClearRect: to.clear_rect(v[0], v[1], v[2], v[3], op.c, v[4]); break;
            default: break;
        }
    }
}

}  // namespace zelvtk
