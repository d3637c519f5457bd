// The control dispatch and the drawing every kind shares: shadow, background, border, padding and
// the per-widget cache image; the complete drawing and input of the basic kinds.
#include "zelvtk/control.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "common/utf8.h"
#include "zelvtk/widget.h"

namespace zelvtk {
namespace {

using Points = std::vector<std::pair<float, float>>;

struct KindInfo {
    std::string_view debug;
    bool hover;
    bool hit;
};

// Rows are looked up by the numeric value of CtrlKind with no bounds check, so they must stay in
// the order of the enum. A new kind needs its row at the same position and a larger array size;
// otherwise the kinds after it answer with another kind's flags, or info() reads past the end.
constexpr std::array<KindInfo, 15> kKinds{{
    {"Ctrl::None", false, false},
    {"Ctrl::Rect", false, true},
    {"Ctrl::Button", true, true},
    {"Ctrl::Label", false, true},
    {"Ctrl::GlimText", true, true},
    {"Ctrl::Entry", true, true},
    {"Ctrl::HexKnob", true, true},
    {"Ctrl::HexGrid", true, true},
    {"Ctrl::Connector", true, true},
    {"Ctrl::BlockCode", true, true},
    {"Ctrl::OctaveKeys", true, true},
    {"Ctrl::Graph", false, false},
    {"Ctrl::Scope", false, false},
    {"Ctrl::GraphMinMax", false, false},
    {"Ctrl::PatternEditor", true, true},
}};

const KindInfo& info(CtrlKind k) { return kKinds[static_cast<size_t>(k)]; }

// Six points clockwise from the middle of the left side. The slant is capped at half the height
// and half the width so that the sloping sides cannot cross: offset 15 in a 40 by 20 box becomes
// min(15, 10, 20) = 10, which leaves a top edge from x + 10 to x + 30.
Points hexagon(float x, float y, float w, float h, float offset) {
    float s = std::min({offset, std::round(h / 2.0f), std::round(w / 2.0f)});
    float m = std::round(y + h / 2.0f);
    return {{x, m}, {x + s, y}, {x + w - s, y}, {x + w, m}, {x + w - s, y + h}, {x + s, y + h}};
}

// Offsets come in the order top left, top right, bottom left, bottom right, but the outline runs
// clockwise, which is why c3 is handled before c2. Each is capped at half of either side, so 12 in
// a 40 by 16 box becomes 8 and the two left cuts meet in one point. A cut below one pixel
// collapses to the plain corner.
Points bevel(float x0, float y0, float bw0, float bh0, const std::array<float, 4>& c) {
    float r = x0 + bw0, b = y0 + bh0;
    auto cl = [&](float v) {
        return std::min({v, std::round(bh0 / 2.0f), std::round(bw0 / 2.0f)});
    };
    float c0 = cl(c[0]), c1 = cl(c[1]), c2 = cl(c[2]), c3 = cl(c[3]);
    Points p;
    if (c0 < 1.0f)
        p.push_back({x0, y0});
    else
        p.insert(p.end(), {{x0, y0 + c0}, {x0 + c0, y0}});
    if (c1 < 1.0f)
        p.push_back({r, y0});
    else
        p.insert(p.end(), {{r - c1, y0}, {r, y0 + c1}});
    if (c3 < 1.0f)
        p.push_back({r, b});
    else
        p.insert(p.end(), {{r, b - c3}, {r - c3, b}});
    if (c2 < 1.0f)
        p.push_back({x0, b});
    else
        p.insert(p.end(), {{x0 + c2, b}, {x0, b - c2}});
    return p;
}

// The outline of a box in the style's shape (not for plain rectangles).
Points shape(const BorderStyle& bs, float x, float y, float w, float h, float dpi) {
    // The box is already in device pixels, while the style's offsets are not and get scaled here.
    // A BorderRect would make the std::get below throw, so callers branch on it first.
    if (auto* hx = std::get_if<BorderHex>(&bs)) return hexagon(x, y, w, h, hx->offset * dpi);
    std::array<float, 4> c = std::get<BorderBevel>(bs).corner_offsets;
    for (float& v : c) v *= dpi;
    return bevel(x, y, w, h, c);
}

int8_t align_code(Align a) {
    switch (a) {
        case Align::Center: return 0;
        case Align::Left: return -1;
        case Align::Right: return 1;
    }
    return 0;
}

}  // namespace

std::string_view ctrl_debug_text(CtrlKind k) { return info(k).debug; }
bool ctrl_hover_highlight(CtrlKind k) { return info(k).hover; }
bool ctrl_hit_testable(CtrlKind k) { return info(k).hit; }

// The result points into buf and is usable only as long as buf is. Text that was not valid UTF-8
// to begin with also gives an empty view, even when nothing was cut.
std::string_view fmt_string(std::string_view s, std::span<char, Text::kBufLen> buf) {
    size_t n = std::min(s.size(), buf.size());
    std::memcpy(buf.data(), s.data(), n);
    std::string_view out(buf.data(), n);
    return zv::utf8::is_valid(out) ? out : std::string_view{};
}

Control Control::button(SharedText t) {
    Control c(CtrlKind::Button);
    c.text_ = std::move(t);
    return c;
}

Control Control::label(SharedText t) {
    Control c(CtrlKind::Label);
    c.text_ = std::move(t);
    return c;
}

Control Control::widget(CtrlKind kind, std::unique_ptr<ControlWidget> w) {
    Control c(kind);
    c.widget_ = std::move(w);
    return c;
}

// Draws in a fixed order: shadow, then frame and content, then children, then the cache image onto
// the target. Coordinates are relative to origin, the window position of the image being painted
// into. A widget with the cache enabled repaints only when redraw holds its id; otherwise its
// stored image is shown again. A widget without the cache repaints on every call.
void Control::draw(Rect origin, const Widget& w, const RedrawSet* redraw,
                   std::vector<Widget>* children, Painter& p) {
    const float dpi = p.dpi_factor;
    uint64_t id = w.unique_id();
    bool redraw_this = redraw && redraw->contains(id);
    Rect pos = w.pos();
    StyleRef style_ref = w.style();
    const Style& st = *style_ref;
    bool is_none = kind_ == CtrlKind::None;
    float bw = is_none ? 0.0f : st.border * dpi;
    float relx = pos.x - origin.x, rely = pos.y - origin.y;
    float width = pos.w, height = pos.h;
    // The image is taken from the widget here and handed back by the last statement, so a return
    // added in between would skip handing it back.
    std::optional<ImgRef> img = w.take_cache_img();
    bool active = w.is_active();
    bool hovered = w.is_hovered() && w.hover_highlight();

    if (!is_none) {
        float sx = st.shadow_offs.first * dpi, sy = st.shadow_offs.second * dpi;
        // A negative offset casts no shadow unless the other axis exceeds the threshold: (-3, -3)
        // draws none, (0.2, 0) at factor 1 does.
        if (sx > 0.1f || sy > 0.1f) {
            Color sc = active ? st.active_shadow_color
                              : (hovered ? st.hover_shadow_color : st.shadow_color);
            if (std::holds_alternative<BorderRect>(st.border_style)) {
                p.rect_fill(sc, relx + sx, rely + sy, width, height);
            } else {
                // Hexagons take the full box, bevels are inset by half the border. The shadow is
                // painted before start_image, so it goes to the surrounding target and has to be
                // repeated on each call, even when the cached image is reused.
                Points pts = std::holds_alternative<BorderHex>(st.border_style)
                                 ? shape(st.border_style, relx, rely, width, height, dpi)
                                 : shape(st.border_style, relx + bw / 2.0f, rely + bw / 2.0f,
                                         width - bw, height - bw, dpi);
                for (auto& [x, y] : pts) x = std::floor(x + sx), y = std::floor(y + sy);
                p.path_fill(sc, pts, true);
            }
        }
    }

    bool into_image = w.cache_enabled() && redraw_this;
    if (into_image) {
        // The comparison uses floored sizes: a width of 40.6 still fits an image 40 wide. The old
        // reference is dropped first because emplace alone would create the new image before
        // releasing it.
        if (!img || img->w() != std::floor(width) || img->h() != std::floor(height)) {
            img.reset();
            img.emplace(p.new_image(width, height));
        }
        p.start_image(*img);
    }
    // Inside its own image the widget starts at 0, 0; relx and rely are then applied once, when
    // the finished image is drawn.
    float X = into_image ? 0.0f : relx, Y = into_image ? 0.0f : rely;

    if (redraw_this || !w.cache_enabled()) {
        Color bc =
            active ? st.active_border_color : (hovered ? st.hover_border_color : st.border_color);
        float W = std::max(width, 0.0f), H = std::max(height, 0.0f);
        if (!is_none) {
            if (std::holds_alternative<BorderRect>(st.border_style)) {
                // The border is a full rectangle with the background laid over it: a 40 by 40 box
                // with border 3 gets a 34 by 34 background at offset 3.
                if (bw > 0.1f) p.rect_fill(bc, X, Y, W, H);
                p.rect_fill(st.bg_color, X + bw, Y + bw, W - 2.0f * bw, H - 2.0f * bw);
            } else {
                // The path is inset by half the border, so a stroke of width bw centred on it
                // reaches the edge of the box without leaving it.
                Points pts =
                    shape(st.border_style, X + bw / 2.0f, Y + bw / 2.0f, W - bw, H - bw, dpi);
                p.path_fill(st.bg_color, pts, true);
                p.path_stroke(bw, bc, pts, true);
            }
        }
        Color tc = active ? st.active_color : (hovered ? st.hover_color : st.color);
        float pl = st.pad_left * dpi, pr = st.pad_right * dpi, pt = st.pad_top * dpi,
              pb = st.pad_bottom * dpi;
        // Padding counts twice on each side. With width 100, border 2 and paddings of 5, the
        // content starts at 2 + 10 = 12 and is 100 - 4 - 10 - 10 = 76 wide, leaving 12 on the
        // right as well.
        Rect box{X + bw + 2.0f * pl, Y + bw + 2.0f * pt,
                 std::max(width - 2.0f * bw - pl - pr, 0.0f) - pl - pr,
                 std::max(height - 2.0f * bw - pt - pb, 0.0f) - pt - pb};
        // The same box in window coordinates. It differs from box by the position of the current
        // target, and the label tag passes on that difference.
        Rect screen{pos.x + bw + 2.0f * pl, pos.y + bw + 2.0f * pt, box.w, box.h};
        switch (kind_) {
            case CtrlKind::None:
            case CtrlKind::Rect: break;
            case CtrlKind::Button:
            case CtrlKind::Label: {
                std::array<char, Text::kBufLen> buf;
                // Copying into buf ends the borrow with this statement, so the shared text is not
                // held during painting. The factories for buttons and labels set text_, which is
                // why it is not checked.
                std::string_view text = fmt_string(text_->borrow()->value, buf);
                float size = std::clamp(clamp_coord(st.font_size * dpi), 0.0f, 4096.0f);
                // Shrinks by a tenth per step, 20 to 18 to 16.2, and by at least 0.1 so that small
                // sizes still make progress. It gives up below 1, and the text is then drawn even
                // if it is too wide.
                while (p.text_width(false, size, text) > box.w) {
                    size -= std::max(size * 0.1f, 0.1f);
                    if (size < 1.0f) break;
                }
                LblDebugTag tag{id, "label", {0, 0}, {screen.x - box.x, screen.y - box.y}};
                p.label_with_font(size, align_code(st.text_align), 0.0f, tc, box.x, box.y, 0.0f,
                                  0.0f, box.w, box.h, text, p.font, tag);
                break;
            }
            case CtrlKind::Scope:
                if (widget_) widget_->draw(w, st, dpi, box, screen, p);
                // Drawn after the widget, so the centre line lies on top of the scope's content.
                if (auto* g = std::get_if<ExtGraph>(&st.ext); g && g->hline * dpi > 0.1f) {
                    float my = std::round(box.y + box.h / 2.0f);
                    Points line{{box.x, my}, {box.x + box.w, my}};
                    p.path_stroke(g->hline * dpi, g->hline_color, line, false);
                }
                break;
            default:
                if (widget_) widget_->draw(w, st, dpi, box, screen, p);
                break;
        }
    }

    if (redraw && children) {
        // Children painted into this widget's image are placed relative to it: a child at 30 in a
        // parent at 20 lands at 10. Without an own image they keep the origin passed in.
        Rect child_origin = into_image ? pos : origin;
        for (const Widget& c : *children) widget_draw(c, redraw, child_origin, p);
    }
    if (img) {
        // The image must be finished after the children, which belong in it, and before it is
        // drawn onto the outer target.
        if (into_image) p.finish_image();
        p.draw_image(*img, relx, rely);
    }
    w.give_cache_img(std::move(img));
}

bool Control::draws_frame(const Widget& w) const {
    if (!widget_) return false;
    switch (kind_) {
        case CtrlKind::HexGrid:
        case CtrlKind::OctaveKeys:
        case CtrlKind::Scope:
        case CtrlKind::GraphMinMax:
        case CtrlKind::Graph: return w.is_visible();
        default: return false;
    }
}

void Control::draw_frame(const Widget& w, Painter& p) {
    // The check in draws_frame also rules out a null widget_, so the call needs no test of its
    // own.
    if (draws_frame(w)) widget_->draw_frame(w, *w.style(), p.dpi_factor, p);
}

// Events are only queued here, not delivered. A button becomes active when pressed under the
// mouse, and a release counts as a click only if it is still active and hovered. Which mouse
// button was used is passed on, not checked.
void Control::handle(const Widget& w, const InputEvent& ev, std::vector<QueuedEvent>& queue) {
    switch (kind_) {
        case CtrlKind::Button:
            if (auto* pr = std::get_if<input::MouseButtonPressed>(&ev)) {
                if (w.is_hovered()) {
                    w.activate();
                    queue.push_back(w.event("press", ev::Button{pr->button}));
                }
            } else if (auto* rl = std::get_if<input::MouseButtonReleased>(&ev)) {
                bool active = w.is_active();
                if (w.is_hovered() && active) {
                    queue.push_back(w.event("click", ev::Button{rl->button}));
                    queue.push_back(w.event("release", ev::Button{rl->button}));
                }
                // Runs wherever the mouse is, so dragging off the button and releasing clears the
                // active state without a click.
                if (active) w.deactivate();
            }
            break;
        case CtrlKind::None:
        case CtrlKind::Rect:
        case CtrlKind::Label:
        case CtrlKind::Graph:
        case CtrlKind::Scope:
        case CtrlKind::GraphMinMax: break;
        default:
            if (widget_) widget_->handle(w, ev, queue);
            break;
    }
}

uint64_t Control::get_generation() {
    switch (kind_) {
        case CtrlKind::None:
        case CtrlKind::Rect:
        case CtrlKind::Scope: return 0;
        case CtrlKind::Button:
        // poll() stores a snapshot, hence the mutable borrow. Its first call on a new text returns
        // 1, and several writes between two polls raise the counter once.
        case CtrlKind::Label: return text_->borrow_mut()->poll();
        default: return widget_ ? widget_->get_generation() : 0;
    }
}

}  // namespace zelvtk
