// The knob's geometry, gestures and drawing.
#include "zelvtk/widgets/hex_knob.h"

#include <algorithm>
#include <cmath>

#include "zelvtk/widget.h"
#include "zelvtk/widgets/model_text.h"
#include "zelvtk/widgets/palette.h"

namespace zelvtk {
namespace {

using namespace palette;

// Tolerance under which apply counts a drag's value as still equal to its start.
constexpr float kEpsilon = 1.1920929e-7f;
// Every text the model formats for the knob goes through a buffer of this many bytes, so longer
// texts don't fit.
constexpr size_t kKnobBuf = 15;

Color brighten(Color c, int p) {
    float f = std::pow(1.2f, static_cast<float>(p));
    return Color{std::min(c.r * f, 1.0f), std::min(c.g * f, 1.0f), std::min(c.b * f, 1.0f)};
}
// The inverse of brighten. It needs no upper cap while p is not negative, since the divisor is
// then at least 1.
Color dim(Color c, int p) {
    float f = std::pow(1.2f, static_cast<float>(p));
    return Color{c.r / f, c.g / f, c.b / f};
}

}  // namespace

// Points are offsets from the knob's centre, with y growing downwards. pts[0] is the bottom centre
// and serves only as an anchor for the boxes. The track itself runs clockwise from pts[1], just
// left of the bottom, over the top at pts[4] to pts[7], just right of it, which leaves a gap at
// the bottom. arc_end and draw_oct_arc depend on this order.
void Knob::rebuild(float radius) {
    r = radius;
    pts = {{{-4.371139e-8f * r, r},
            {-0.1736482f * r, 0.9848077f * r},
            {-0.8660254f * r, 0.50000006f * r},
            {-0.8660254f * r, -0.49999997f * r},
            {1.1924881e-8f * r, -r},
            {0.8660253f * r, -0.5000002f * r},
            {0.8660254f * r, 0.50000006f * r},
            {0.17364828f * r, 0.9848077f * r}}};
    float d = 0.8660254f * r - 0.49999997f * r;
    seg_len = std::sqrt(2.0f * d * d);
    track_len = 6.0f * seg_len;
}

// Each of the six segments covers one sixth of e, although the first and last are shorter on
// screen. For e = 0.25, k is 2 and f is 1/6, so t is 0.5 and the point lies halfway between pts[2]
// and pts[3]. The comparisons are strict, so a value on a boundary ends the earlier segment
// instead of starting the next. With k at most 6, pts[k + 1] stays inside the array.
std::pair<std::pair<float, float>, int> Knob::arc_end(float e) const {
    e = clamp_unit(e);
    int k = e > 5.0f / 6.0f   ? 6
            : e > 4.0f / 6.0f ? 5
            : e > 3.0f / 6.0f ? 4
            : e > 2.0f / 6.0f ? 3
            : e > 1.0f / 6.0f ? 2
                              : 1;
    float f = static_cast<float>(k - 1) / 6.0f;
    auto [ax, ay] = pts[static_cast<size_t>(k)];
    auto [bx, by] = pts[static_cast<size_t>(k + 1)];
    float t = (e - f) * 6.0f;
    return {{ax + (bx - ax) * t, ay + (by - ay) * t}, k};
}

void Knob::draw_oct_arc(Painter& p, float e, Color c, std::optional<Color> dot, float lw, float cx,
                        float cy) const {
    auto [end, k] = arc_end(e);
    std::array<std::pair<float, float>, 8> line{};
    // The line takes the k vertices already passed and then the interpolated end. That is at most
    // seven points, so the eight slots suffice.
    for (int i = 1; i <= k; ++i) {
        auto [x, y] = pts[static_cast<size_t>(i)];
        line[static_cast<size_t>(i - 1)] = {x + cx, y + cy};
    }
    line[static_cast<size_t>(k)] = {end.first + cx, end.second + cy};
    // The dot goes down before the line, so the line's end is painted over it.
    if (dot)
        p.arc_stroke(0.45f * lw, *dot, 1.35f * lw, 0.0f, 6.2831855f, end.first + cx,
                     end.second + cy);
    p.path_stroke(lw, c, std::span(line.data(), static_cast<size_t>(k) + 1), false);
}

// Moving up raises the value, because y grows downwards. One step takes 10 pixels, or 100 with
// shift: from 0.5 with a step of 0.05, 10 pixels up give 0.55, or 0.505 with shift.
float HexValueDrag::value(float mouse_y) const {
    float d = shift ? 100.0f : 10.0f;
    return start + (y - mouse_y) / d * step + offset;
}

// Works from the centre and geometry stored by the last draw. The body is the square around the
// circle of radius r, not the hexagon's outline, and it is tested first. Borders are inclusive,
// and the strip between body and text box belongs to neither.
int HexKnob::zone_at(float x, float y) const {
    const Knob& k = knob_;
    auto [kx, ky] = knob_center_;
    float bx = kx + std::round(-k.r), by = ky + std::round(-k.r), side = std::round(2.0f * k.r);
    if (x >= bx && x <= bx + side && y >= by && y <= by + side) return 0;
    float tx = kx + std::round(k.pts[0].first - 1.125f * k.r);
    float ty = ky + std::round(0.5f * k.arc_width + k.r);
    if (x >= tx && x <= tx + std::round(2.25f * k.r) && y >= ty && y <= ty + k.label_height)
        return 1;
    return 2;
}

// Needs a running drag, since drag_ is dereferenced unchecked. Modulation has no start or end
// calls, so end makes no difference to it.
void HexKnob::apply(ParamModel& m, bool end) const {
    float v = drag_->value(mouse_pos_.second);
    if (drag_->modulation)
        m.set_mod_amt(v);
    else if (std::fabs(v - drag_->start) < kEpsilon)
        m.change_end(v, ChangeRes::Free);
    else if (end)
        m.change_end(v, drag_->res);
    else
        m.change(v, drag_->res);
}

// Turns input into model calls. A value drag sends change_start on press, change on movement and
// change_end on release, while a modulation drag only uses set_mod_amt. Presses and wheel turns
// carry no position here, so they act at the last mouse_pos_.
void HexKnob::handle(const Widget& w, const InputEvent& ev, std::vector<QueuedEvent>& queue) {
    auto model = model_.borrow_mut();
    ParamModel& m = **model;
    auto key_of = [](const KeyEvent& k) -> int {
        if (k.is(NamedKey::Control)) return 1;
        if (k.is(NamedKey::Shift)) return 2;
        return 0;
    };
    if (auto* kp = std::get_if<input::KeyPressed>(&ev)) {
        int k = key_of(kp->key);
        if (k == 1) {
            ctrl_held_ = true;
            // Applied at once, without waiting for movement, so the model drops the rounding as
            // soon as Control goes down.
            if (drag_) {
                drag_->res = ChangeRes::Free;
                apply(m, false);
            }
        } else if (k == 2) {
            shift_held_ = true;
            if (drag_) {
                // Replaces any earlier offset: the value stays where the movement so far put it.
                float dd = drag_->shift ? 100.0f : 10.0f;
                drag_->offset = (drag_->y - mouse_pos_.second) / dd * drag_->step;
                drag_->shift = true;
                // The anchor has to move together with the offset, otherwise the distance already
                // covered would be counted a second time.
                drag_->x = mouse_pos_.first, drag_->y = mouse_pos_.second;
            }
        }
    } else if (auto* kr = std::get_if<input::KeyReleased>(&ev)) {
        int k = key_of(kr->key);
        // Only the flags for later gestures change here. A running drag keeps its resolution and
        // its shift divisor until it ends.
        if (k == 1) ctrl_held_ = false;
        if (k == 2) shift_held_ = false;
    } else if (auto* mp = std::get_if<input::MousePosition>(&ev)) {
        mouse_pos_ = {mp->x, mp->y};
        // Not tied to hovering, so a drag goes on when the pointer leaves the knob.
        if (drag_) {
            apply(m, false);
            w.emit_redraw_required();
        }
        // Off the widget hover_zone_ keeps its last value, which is why draw also checks
        // is_hovered before using it. Redraws are requested only when the zone changes.
        if (w.is_hovered()) {
            int z = zone_at(mp->x, mp->y);
            if (z != hover_zone_) {
                hover_zone_ = z;
                w.emit_redraw_required();
            }
        }
    } else if (auto* pr = std::get_if<input::MouseButtonPressed>(&ev)) {
        if (!w.is_hovered()) return;
        if (pr->button == MButton::Middle) {
            w.activate();
            return;
        }
        // Control with the right button is kept for the context menu, which opens on release, so
        // no modulation drag may start here.
        if (pr->button == MButton::Right && ctrl_held_) return;
        int z = zone_at(mouse_pos_.first, mouse_pos_.second);
        if (z != 2) {
            bool fine = z == 1;
            auto [coarse, fine_step] = m.get_ui_steps();
            bool modulation = pr->button == MButton::Right;
            HexValueDrag d;
            d.x = mouse_pos_.first, d.y = mouse_pos_.second;
            // A parameter without a modulation amount starts its drag from 0.
            d.start = modulation ? m.get_mod_amt().value_or(0.0f) : m.get();
            d.step = fine ? fine_step : coarse;
            d.fine = fine;
            d.shift = shift_held_;
            d.res = ctrl_held_ ? ChangeRes::Free : (fine ? ChangeRes::Fine : ChangeRes::Coarse);
            d.modulation = modulation;
            if (!modulation) m.change_start();
            drag_ = d;
            w.emit_redraw_required();
        }
        // Also reached for a press outside both zones, which activates the widget without starting
        // a drag.
        w.activate();
    } else if (auto* rl = std::get_if<input::MouseButtonReleased>(&ev)) {
        if (rl->button == MButton::Middle) {
            // The press activated the widget, so the reset needs a press first, and deactivating
            // makes a repeated release do nothing.
            if (w.is_active()) {
                m.set_default();
                w.emit_redraw_required();
                w.deactivate();
            }
            return;
        }
        // Carries on below, so a modulation drag begun before Control was pressed is still ended.
        if (rl->button == MButton::Right && ctrl_held_) {
            queue.push_back(w.event("context_menu_open", ev::MousePos{0.0f, 0.0f}));
            w.emit_redraw_required();
        }
        if (drag_) {
            apply(m, true);
            drag_.reset();
            w.emit_redraw_required();
        }
        if (w.is_active()) w.deactivate();
    } else if (auto* wh = std::get_if<input::MouseWheel>(&ev)) {
        if (!w.is_hovered()) return;
        int z = zone_at(mouse_pos_.first, mouse_pos_.second);
        if (z == 2) return;
        auto [coarse, fine_step] = m.get_ui_steps();
        float step = z == 0 ? coarse : fine_step;
        // Each wheel event is a complete gesture of its own. Free keeps fractions of a step that
        // Fine or Coarse could round away.
        m.change_start();
        m.change_end(m.get() + step * wh->lines, ChangeRes::Free);
        w.emit_redraw_required();
    }
}

// Scales a layout designed for 64 by 84.8 units to the box, then paints from back to front:
// backgrounds, track, arcs, texts. It also stores the centre that zone_at needs.
void HexKnob::draw(const Widget& w, const Style&, float, Rect box, Rect screen, Painter& p) {
    float d = clamp_dpi(p.dpi_factor);
    box.w = clamp_size(box.w), box.h = clamp_size(box.h);
    screen_rect_ = screen;
    float tw = box.w / (64.0f * d), th = box.h / (84.8f * d);
    float t = std::min(tw, th);
    // Below full size the radius shrinks faster than the text: at t = 0.5, rs is 0.45 but fs is
    // 0.7.
    float rs = t < 1.0f ? 0.9f * t : t;
    float fs = t < 1.0f ? (1.0f - t) * 0.5f + 0.9f * t : t;
    fs_ = fs;
    float G = std::round(16.0f * d * fs);
    // Half a label height is taken off so that body and text box together sit centred.
    float cx = std::round(box.x + 0.5f * box.w),
          cy = std::floor(std::round(box.y + 0.5f * box.h) - G / 2.0f);
    // The same centre in screen coordinates, because pointer events are compared with it while
    // drawing uses box.
    knob_center_ = {std::round(screen.x + 0.5f * box.w),
                    std::floor(std::round(screen.y + 0.5f * box.h) - G / 2.0f)};
    float limit = tw < th ? box.w : box.h;
    if (limit != knob_.dim || d != knob_.scale) {
        knob_.dim = limit;
        knob_.scale = d;
        knob_.rebuild(std::round(28.0f * d * rs));
        knob_.name_font_size = std::round(12.0f * d * fs);
        knob_.value_font_size = std::round(9.0f * d * fs);
        knob_.arc_width = std::round(8.0f * d * fs);
        knob_.label_height = G;
    }
    const Knob& k = knob_;
    float r = k.r, aw = k.arc_width, lw = 0.375f * aw;
    auto P = [&](size_t i) { return k.pts[i]; };

    auto model = model_.borrow_mut();
    ParamModel& m = **model;
    std::optional<float> mod = m.get_ui_mod_amt();

    auto fill = [&](Color c, float x, float y, float ww, float hh) {
        p.rect_fill(c, cx + x, cy + y, ww, hh);
    };
    // The background is wider than the track line, which is 0.375 of it: for aw = 8 the line is 3
    // wide and 2.5 show on either side.
    k.draw_oct_arc(p, 1.0f, kBg, std::nullopt, aw, cx, cy);
    // Closes the gap at the bottom between pts[1] and pts[7], which the arc leaves open.
    fill(kBg, std::round(P(1).first - 0.3f * aw), std::round(r - 0.5f * aw),
         std::round(0.6f * aw + std::fabs(P(7).first - P(1).first)), aw);
    float mid_x = std::round(P(0).first - 0.8f * r), mid_w = std::round(1.6f * r);
    // fs falls under 0.8 when t is below about 0.75, and the middle then stays empty. With
    // modulation the box holds two rows, from -G to G around the centre, otherwise one from -G/2
    // to G/2.
    if (fs >= 0.8f) {
        if (mod)
            fill(kBg, mid_x, std::round(r - (r + G)), mid_w, 2.0f * G);
        else
            fill(kBg, mid_x, std::round(r - (r + 0.5f * G)), mid_w, G);
    }
    // zone_at repeats these formulas for its hit test, so both have to change together.
    float box_x = std::round(P(0).first - 1.125f * r), box_y = std::round(0.5f * aw + r);
    fill(kBg, box_x, box_y, std::round(2.25f * r), G);
    float ms = std::round(k.name_font_size * 0.25f);
    // An even size lets the marker be halved into whole pixels: a font of 12 gives 3, raised to 4.
    if (std::fmod(ms, 2.0f) != 0.0f) ms += 1.0f;
    float mx = std::round(box_x + ms),
          my = std::round(box_y - G / 2.0f) + std::round(ms / 2.0f + std::round(1.5f * G) / 2.0f);
    fill(kBg, mx, my, ms, ms);

    enum class State { Disabled, Normal, Highlight };
    State state = State::Normal;
    bool fine_hl = false;
    if (!m.enabled()) {
        state = State::Disabled;
    } else if (drag_ || (w.is_hovered() && hover_zone_ < 2)) {
        state = State::Highlight;
        // During a drag the highlight follows the zone where it began, not the one under the
        // pointer.
        fine_hl = drag_ ? drag_->fine : hover_zone_ == 1;
    }
    float v = clamp_unit(m.get_ui_range());
    auto mod_arc = [&](Color C, int pw) {
        if (!mod) {
            k.draw_oct_arc(p, v, brighten(C, pw), brighten(C, pw), lw, cx, cy);
        } else if (*mod > 0.0f) {
            // The longer arc is painted first and the value arc over it, so only the stretch from
            // v to v + mod keeps the highlight colour. With v = 0.9 and mod = 0.25 it is cut at 1.
            k.draw_oct_arc(p, clamp_unit(v + *mod), brighten(kHLight, pw), std::nullopt, lw, cx,
                           cy);
            k.draw_oct_arc(p, v, brighten(C, pw), brighten(kHLight, pw), lw, cx, cy);
        } else {
            // Here the sum is the shorter arc, so the value goes first and the part that
            // modulation takes away stays visible beyond it.
            k.draw_oct_arc(p, v, dim(kSelect, pw), dim(kSelect, pw), lw, cx, cy);
            k.draw_oct_arc(p, clamp_unit(v + *mod), brighten(C, pw), std::nullopt, lw, cx, cy);
        }
    };
    Color text_c = kText;
    switch (state) {
        case State::Disabled:
            k.draw_oct_arc(p, 1.0f, kInactive, std::nullopt, lw, cx, cy);
            mod_arc(kInactiveValue, 0);
            text_c = kInactive;
            break;
        case State::Normal:
            k.draw_oct_arc(p, 1.0f, kTrack, std::nullopt, lw, cx, cy);
            mod_arc(kText, 0);
            break;
        case State::Highlight:
            if (fine_hl) fill(kHLight, mx, my, ms, ms);
            k.draw_oct_arc(p, 1.0f, Color{0.8244706f, 0.2654118f, 0.8301177f}, std::nullopt, lw, cx,
                           cy);
            mod_arc(kText, 2);
            text_c = kHLight;
            break;
    }

    LblDebugTag tag{w.unique_id(), "value", {0, 0}, {screen.x - box.x, screen.y - box.y}};
    std::array<char, kKnobBuf> buf{};
    // All texts share buf, so each is formatted only when its own label is drawn.
    auto text = [&](size_t (ParamModel::*f)(std::span<char>)) {
        size_t n = (m.*f)(buf);
        return model_text(buf.data(), buf.size(), n);
    };
    if (fs >= 0.8f) {
        float vy = mod ? std::round(r - (r + G)) + 1.0f : std::round(r - (r + 0.5f * G));
        tag.source = "value";
        p.label_with_font(k.value_font_size, 0, 0.0f, text_c, cx + 4.0f + mid_x, cy + vy, 0.0f,
                          0.0f, mid_w - 6.0f, G, text(&ParamModel::fmt), p.font, tag);
        if (mod) {
            tag.source = "modamt";
            p.label_with_font(k.value_font_size, 0, 0.0f, text_c, cx + 4.0f + mid_x, cy - 1.0f,
                              0.0f, 0.0f, mid_w - 6.0f, G, text(&ParamModel::fmt_mod), p.font, tag);
        }
    }
    tag.source = "name";
    // The box shows the normalised value although its tag says name, and it keeps kText in every
    // state.
    p.label_with_font(k.name_font_size, 0, 0.0f, kText, cx + 2.0f + box_x, cy + box_y, 0.0f, 0.0f,
                      std::round(2.25f * r), G, text(&ParamModel::fmt_norm), p.font, tag);
}

}  // namespace zelvtk
