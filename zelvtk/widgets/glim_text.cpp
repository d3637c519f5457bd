// The rich-text widget's layout, drawing and input.
#include "zelvtk/widgets/glim_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "common/sat_cast.h"
#include "zelvtk/widget.h"
#include "zelvtk/widgets/model_text.h"

namespace zelvtk {
namespace {

constexpr float kPi = 3.14159265f;

// Sets x positions (with a separator after each fragment when the line wraps) and the height.
void close_line(GTLine& l) {
    // A line without fragments keeps a height of 3. Fragments of width 20 and 30 with a space of 5
    // start at x 0 and 25 when the line wraps, and at 0 and 20 when it does not.
    float x = 0.0f, h = 3.0f;
    for (GTFragment& f : l.frags) {
        f.x = x;
        x += f.width;
        if (l.wrap && f.width > 0.1f && x > 0.1f) x += f.space;
        h = std::max(h, f.height);
    }
    l.height = h;
}

}  // namespace

// Unwrapped lines are copied whole; wrapped ones are filled greedily, starting a new line when the
// next fragment would not fit. The source lines stay untouched, so they can be laid out again for
// another width. Returns the lines with their y positions and the total height.
std::pair<std::vector<GTLine>, float> layout_glim_lines(const std::vector<GTLine>& lines,
                                                        float width) {
    std::vector<GTLine> out;
    for (const GTLine& src : lines) {
        if (!src.wrap) {
            GTLine l = src;
            close_line(l);
            out.push_back(std::move(l));
            continue;
        }
        GTLine cur;
        cur.valign = src.valign;
        cur.wrap = true;
        float cur_w = 0.0f;
        auto close = [&] {
            close_line(cur);
            out.push_back(std::move(cur));
            // cur was moved from, so it is rebuilt, and the alignment and wrap flag must be set
            // again for the next piece.
            cur = GTLine{};
            cur.valign = src.valign;
            cur.wrap = true;
            cur_w = 0.0f;
        };
        for (const GTFragment& f : src.frags) {
            // cur_w already holds the separator: at width 100, a fragment of 60 with a space of 5
            // leaves no room for one of 38, as 65 + 38 is 103. The check for an empty line stops a
            // wide first fragment from producing a blank line before it.
            if (!cur.frags.empty() && cur_w + f.width > width) close();
            cur.frags.push_back(f);
            cur_w += f.width;
            if (f.width > 0.1f && cur_w > 0.1f) cur_w += f.space;
            if (cur.frags.size() == 1 && f.width > width) close();
        }
        // A wrapped source line without fragments gives no line at all, while an unwrapped one is
        // kept at the minimum height.
        if (!cur.frags.empty()) close();
    }
    float y = 0.0f;
    for (GTLine& l : out) l.y = y, y += l.height;
    return {std::move(out), y};
}

float GlimText::max_scroll() const { return std::max(total_height_ - view_height_, 0.0f); }
// Scroll runs from -max_scroll() at the bottom to 0 at the top: 500 of text in a view of 200
// allows -300 to 0. NaN, the one value unequal to itself, becomes 0, since clamp would pass it
// through.
float GlimText::clamp_scroll(float s) const {
    if (s != s) return 0.0f;
    return std::clamp(s, -max_scroll(), 0.0f);
}

// Looks in the zones of the last draw, in screen coordinates. The pair it returns indexes
// wrapped_, so it refers to that layout.
std::optional<std::pair<size_t, size_t>> GlimText::zone_at(float x, float y) const {
    for (const Zone& z : zones_)
        if (z.rect.contains(x, y)) return std::pair{z.line, z.frag};
    return std::nullopt;
}

// A remembered pair can outlive a new layout with fewer lines or fragments, hence the bounds
// checks; callers must handle null.
const GTFragment* GlimText::frag(std::pair<size_t, size_t> at) const {
    if (at.first >= wrapped_.size() || at.second >= wrapped_[at.first].frags.size()) return nullptr;
    return &wrapped_[at.first].frags[at.second];
}

void GlimText::sample(GraphCache& g, float w, float h) {
    uint64_t gen = g.source->generation();
    w = std::floor(clamp_size(w)), h = std::floor(clamp_size(h));
    // Sizes are floored before this test, so a change below one pixel does not sample again.
    if (gen == g.generation && w == g.w && h == g.h) return;
    g.points.clear();
    g.w = w, g.h = h;
    // One point per pixel column is all a graph can show.
    size_t n = clamp_count(g.source->samples(), static_cast<size_t>(kMaxImageSide));
    // A single sample would otherwise divide by zero. With w = 101 and five samples the points lie
    // at x 0, 25, 50, 75 and 100; a value of 1 is at the top, y 0.
    float div = n > 1 ? static_cast<float>(n - 1) : 1.0f;
    for (size_t i = 0; i < n; ++i)
        g.points.push_back({static_cast<float>(i) * (w - 1.0f) / div,
                            (1.0f - clamp_unit(g.source->sample(i))) * (h - 2.0f)});
    g.generation = gen;
}

// Parses again when the text's generation changes, lays out again when the width changes, then
// draws the fragments in view and the scroll bar. Along the way it rebuilds the zones that
// handle() uses for hover and clicks, so input works on what was last drawn.
void GlimText::draw(const Widget& w, const Style& st, float, Rect pos, Rect real, Painter& p) {
    float dpi = clamp_dpi(p.dpi_factor);
    p.clip_region(pos.x, pos.y, pos.w, pos.h);
    p.rect_fill(st.bg_color, pos.x, pos.y, pos.w, pos.h);
    zones_.clear();

    if (uint64_t g = data_->text_generation(); g != text_gen_) {
        PainterMeasure m(p);
        lines_ = parse_glim_text(data_->text(), st.font_size, dpi, m);
        // Forgetting the width makes the check below lay out the newly parsed lines although the
        // box kept its size.
        layout_width_ = 0;
        text_gen_ = g;
    }
    // Ten pixels on the right are kept for the scroll bar, shown or not, so its appearance does
    // not change the wrapping.
    int64_t W = zv::sat_cast<int64_t>(std::floor(clamp_size(pos.w))) - 10;
    if (W != layout_width_) {
        auto [l, total] = layout_glim_lines(lines_, static_cast<float>(W));
        wrapped_ = std::move(l);
        total_height_ = total;
        layout_width_ = W;
    }
    view_height_ = std::floor(clamp_size(pos.h));
    // During a middle-button drag the mouse distance is added just for this frame; scroll_ itself
    // takes it over on release.
    float scroll =
        clamp_scroll(scroll_ + (scroll_drag_ ? mouse_.second - scroll_drag_->second : 0.0f));
    std::pair<float, float> offs{real.x - pos.x, real.y - pos.y};
    bool hovered = w.is_hovered();
    // Colour numbers wrap around the palette, so 7 in a palette of five picks entry 2. The empty
    // test avoids a modulo by zero.
    auto color = [&](uint32_t n) {
        return st.colors.empty() ? st.color : st.colors[n % st.colors.size()];
    };
    float px = std::floor(pos.x), py = std::floor(pos.y);

    for (size_t i = 0; i < wrapped_.size(); ++i) {
        const GTLine& line = wrapped_[i];
        for (size_t j = 0; j < line.frags.size(); ++j) {
            const GTFragment& f = line.frags[j];
            float off = line.valign == GTVAlign::Bottom ? line.height - f.height
                        : line.valign == GTVAlign::Middle
                            ? std::floor((line.height - f.height) / 2.0f)
                            : 0.0f;
            float x = std::floor(px + f.x), y = std::floor(line.y + py + off + scroll);
            float fw = std::floor(f.width), fh = std::floor(f.height);
            // Fragments wholly out of view are neither drawn nor given a zone, so they cannot be
            // hovered or clicked. Those partly in view are cut by the clip region.
            if (y + fh < pos.y || y > pos.y + view_height_) continue;
            Color c1 = color(f.color), c2 = color(f.color2);
            std::pair at{i, j};
            Color tc = c1;
            // A pressed fragment loses its highlight when the pointer leaves it, except a Value,
            // whose drag usually carries the pointer off it.
            if (pressed_ && (pressed_ == hover_ || f.typ == FragType::Value) && pressed_ == at &&
                hovered) {
                tc = st.active_border_color;
            } else if (hover_ == at && hovered) {
                p.rect_fill(c1, x, y, fw, fh);
                tc = st.bg_color;
            }
            LblDebugTag tag{
                w.unique_id(), "text", {static_cast<int32_t>(i), static_cast<int32_t>(j)}, offs};
            switch (f.typ) {
                case FragType::Text:
                    p.label_with_font(f.font_size, -1, 0.0f, tc, x, y, 0.0f, 0.0f, fw, fh, f.text,
                                      p.font_mono, tag);
                    break;
                case FragType::Graph: {
                    float gw = fw - 2.0f, gh = fh - f.height_font - 2.0f;
                    p.rect_stroke(1.0f, tc, x + 0.5f, y + 1.5f, gw, gh);
                    auto it = graph_cache_.find(f.key);
                    // A new cache entry has size 0 x 0, so the first sample() call with a real
                    // size fills it. A key without a source is not cached and is looked up again
                    // on the next draw.
                    if (it == graph_cache_.end()) {
                        if (auto src = data_->data_source(f.key); src && *src)
                            it = graph_cache_.emplace(f.key, GraphCache{0, {}, *src, 0, 0}).first;
                    }
                    if (it != graph_cache_.end()) {
                        sample(it->second, gw, gh);
                        // Cached points are relative to the fragment; adding x and y here lets
                        // scrolling reuse them without sampling again.
                        std::vector<std::pair<float, float>> pts;
                        pts.reserve(it->second.points.size());
                        for (auto [gx, gy] : it->second.points)
                            pts.push_back({std::floor(gx + x), std::floor(gy + y)});
                        p.path_stroke(1.0f, c2, pts, false);
                    }
                    tag.source = "graph_lbl";
                    p.label_with_font(f.font_size, 0, 0.0f, tc, x, y + fh - f.height_font - 2.0f,
                                      0.0f, 0.0f, gw, f.height_font, f.text, p.font_mono, tag);
                    break;
                }
                case FragType::Value: {
                    // A drag shows its unsaved value, matched by key, so other fragments in view
                    // with the same key follow too. The drag can run past the knob's range, so the
                    // value is clamped as it will be on release.
                    float v =
                        drag_ && drag_->key == f.key ? drag_->current : data_->knob_value(f.key);
                    v = data_->knob_clamp(f.key, v);
                    std::array<char, 15> buf{};
                    size_t n = data_->knob_fmt(f.key, v, buf);
                    std::string_view vt = model_text(buf.data(), buf.size(), n);
                    float u = clamp_unit(data_->knob_map_ui_range(f.key, v));
                    float hf = f.height_font;
                    p.rect_stroke(1.0f, tc, x + 1.5f, y + 1.5f, fw - 3.0f, fh - hf - 2.0f);
                    p.rect_fill(st.bg_color, x + 3.0f, y + 3.0f, fw - 6.0f, fh - hf - 5.0f);
                    // The dial gets what two text rows leave: fh = 64 and hf = 12 give S = 40, so
                    // r = (40 - 10) / 2 = 15. With S at 10 or less the dial is left out and the
                    // texts remain.
                    float S = fh - 2.0f * hf;
                    if (S > 10.0f) {
                        float r = (S - 10.0f * S / 40.0f) / 2.0f;
                        float cx = std::floor(x + fw / 2.0f), cy = std::floor(y + 2.0f + S / 2.0f);
                        p.arc_stroke(1.0f, c1, r, 0.6f * kPi, 2.4f * kPi, cx, cy);
                        // The value arc covers part of the 1.8 pi sweep drawn above: u = 0.5 ends
                        // it at 1.5 pi, halfway.
                        p.arc_stroke(S / 10.0f, c2, r, 0.6f * kPi, (0.6f + 1.8f * u) * kPi, cx, cy);
                    }
                    tag.source = "value";
                    p.label_with_font(f.font_size, 1, 0.0f, c2, x, y + S, 0.0f, 0.0f, fw - 3.0f, hf,
                                      vt, p.font_mono, tag);
                    tag.source = "value_label";
                    p.label_with_font(f.font_size, 0, 0.0f, tc, x, y + S + hf, 0.0f, 0.0f, fw, hf,
                                      f.text, p.font_mono, tag);
                    break;
                }
                case FragType::Image: p.draw_image_file(f.key, x, y, fw, fh); break;
            }
            // Zones are shifted by offs from drawing to screen coordinates, because the mouse
            // positions they are compared with are on screen.
            if (f.is_active)
                zones_.push_back(Zone{i, Rect{x + offs.first, y + offs.second, fw, fh}, j});
        }
    }

    if (total_height_ > view_height_) {
        float x0 = px + std::floor(pos.w) - 10.0f;
        p.rect_stroke(1.0f, st.border_color, x0 + 0.5f, py + 0.5f, 9.0f, view_height_ - 1.0f);
        float b = std::floor(view_height_ / 20.0f);
        float ms = max_scroll();
        // scroll is zero or negative, so frac runs from 0 at the top to -1 at the bottom. Below it
        // multiplies another negative number, which moves the thumb down: for a view of 200, b is
        // 10 and the thumb's top goes from 2 to 191.
        float frac = ms > 0.0f ? scroll / ms : 0.0f;
        p.rect_fill(st.border_color, x0 + 2.0f, py + 2.0f + frac * (1.0f + b - view_height_), 6.0f,
                    b - 3.0f);
    }
    p.reset_clip_region();
}

void GlimText::handle(const Widget& w, const InputEvent& ev, std::vector<QueuedEvent>& queue) {
    // Gesture state left from before the widget lost its active state is dropped before the event
    // is looked at. This is why a press that starts a gesture must also call activate(), or the
    // next event would erase it.
    if (!w.is_active()) {
        pressed_.reset();
        drag_.reset();
        scroll_drag_.reset();
    }
    if (auto* mp = std::get_if<input::MousePosition>(&ev)) {
        mouse_ = {mp->x, mp->y};
        auto h = zone_at(mp->x, mp->y);
        bool changed = h != hover_;
        hover_ = h;
        if (drag_) {
            // Computed from the start value each time, so rounding does not add up. Moving up
            // raises the value, one step per 20 pixels: 40 pixels up at a step of 0.1 adds 0.2.
            drag_->current = drag_->start + ((drag_->y - mp->y) / 20.0f) * drag_->step;
            w.emit_redraw_required();
        }
        if (scroll_drag_ || changed) w.emit_redraw_required();
    } else if (auto* pr = std::get_if<input::MouseButtonPressed>(&ev)) {
        if (!w.is_hovered()) return;
        if (pr->button == MButton::Middle) {
            scroll_drag_ = mouse_;
            w.activate();
            return;
        }
        pressed_ = zone_at(mouse_.first, mouse_.second);
        if (pressed_) {
            std::printf("FRAG ACT:%zu,%zu\n", pressed_->first, pressed_->second);
            w.activate();
            const GTFragment* f = frag(*pressed_);
            if (f && f->typ == FragType::Value) {
                float v = data_->knob_value(f->key);
                // start and current both begin at the knob's value, so a press alone does not
                // change what is shown.
                drag_ = Drag{mouse_.first, mouse_.second, data_->knob_step(f->key), v, v, f->key};
            }
        }
        w.emit_redraw_required();
    } else if (auto* rl = std::get_if<input::MouseButtonReleased>(&ev)) {
        // A release that belongs to a press elsewhere must not click or set anything here.
        if (!w.is_active()) return;
        if (rl->button == MButton::Middle) {
            if (scroll_drag_)
                scroll_ = clamp_scroll(scroll_ + (mouse_.second - scroll_drag_->second));
            scroll_drag_.reset();
        } else if (pressed_) {
            if (drag_) {
                float v = drag_->start + ((drag_->y - mouse_.second) / 20.0f) * drag_->step;
                // The knob's data is written on release, clamped to its range; until then the drag
                // lives in drag_ alone.
                data_->knob_set(drag_->key, data_->knob_clamp(drag_->key, v));
            } else if (zone_at(mouse_.first, mouse_.second) == pressed_) {
                // The pointer is still on the pressed fragment here; moving off it before letting
                // go cancels the click.
                const GTFragment* f = frag(*pressed_);
                if (f && f->cmd)
                    queue.push_back(w.event(
                        "click", ev::LineFragCmd{pressed_->first, pressed_->second, *f->cmd}));
            }
        }
        // Cleared last, since the branches above still read the pressed fragment and the drag.
        w.deactivate();
        pressed_.reset();
        drag_.reset();
        w.emit_redraw_required();
    } else if (auto* wh = std::get_if<input::MouseWheel>(&ev)) {
        if (!w.is_hovered() || scroll_drag_) return;
        // One wheel line is 50 pixels, and positive lines move towards the top: from -120, one
        // line gives -70.
        scroll_ = clamp_scroll(scroll_ + 50.0f * wh->lines);
        w.emit_redraw_required();
    }
}

}  // namespace zelvtk
