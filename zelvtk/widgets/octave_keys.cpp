// The octave keys' layout, input and painting.
#include "zelvtk/widgets/octave_keys.h"

#include <array>
#include <cmath>

#include "zelvtk/widget.h"
#include "zelvtk/widgets/palette.h"

namespace zelvtk {

// Positions are worked out inside r, then moved by dx and dy to the screen box, since key_at
// compares zones_ with raw mouse positions and draw_frame paints from them. White keys get a
// whole-pixel width and the rest is split: a width of 145 gives keys of 20 and a left gap of 2.
void OctaveKeys::draw(const Widget&, const Style&, float, Rect r, Rect screen, Painter&) {
    float w = clamp_size(r.w), h = clamp_size(r.h);
    float kw = std::floor(w / 7.0f);
    float X0 = std::round(std::floor((w - 7.0f * kw) * 0.5f) + r.x), Y0 = std::round(r.y);
    float H = std::round(h);
    float bw = std::round(0.75f * kw);
    // An even width puts whole pixels on both sides of a border: white keys of 20 give 15, raised
    // to 16, so 8 each.
    if (std::fmod(bw, 2.0f) != 0.0f) bw += 1.0f;
    float dx = screen.x - r.x, dy = screen.y - r.y;
    zones_.clear();
    static constexpr std::array<uint8_t, 7> kWhite{0, 2, 4, 5, 7, 9, 11};
    for (size_t k = 0; k < kWhite.size(); ++k)
        zones_.push_back({kWhite[k], Rect{X0 + static_cast<float>(k) * kw + dx, Y0 + dy, kw, H}});
    static constexpr std::array<std::pair<uint8_t, int>, 5> kBlack{
        {{1, 1}, {3, 2}, {6, 4}, {8, 5}, {10, 6}}};
    // Must follow the white keys: both hit testing and painting let later zones win.
    for (auto [key, m] : kBlack)
        zones_.push_back(
            {key, Rect{X0 + static_cast<float>(m) * kw - bw / 2.0f + dx, Y0 + dy, bw, H / 2.0f}});
}

std::optional<uint8_t> OctaveKeys::key_at(float x, float y) const {
    std::optional<uint8_t> key;
    // No early exit, so a black key beats the white key it overlaps.
    for (const auto& [k, r] : zones_)
        if (r.contains(x, y)) key = k;
    return key;
}

void OctaveKeys::handle(const Widget& w, const InputEvent& ev, std::vector<QueuedEvent>& queue) {
    if (auto* mp = std::get_if<input::MousePosition>(&ev)) {
        mouse_ = {mp->x, mp->y};
        auto k = key_at(mp->x, mp->y);
        if (k != hover_) {
            hover_ = k;
            w.emit_redraw_required();
        }
    } else if (auto* pr = std::get_if<input::MouseButtonPressed>(&ev)) {
        if (pr->button != MButton::Left || !w.is_hovered()) return;
        w.activate();
        w.emit_redraw_required();
    } else if (auto* rl = std::get_if<input::MouseButtonReleased>(&ev)) {
        if (rl->button != MButton::Left || !w.is_active()) return;
        // The key under the last reported position counts, not the one pressed; a release off the
        // keys changes nothing.
        if (auto k = key_at(mouse_.first, mouse_.second)) {
            auto model = model_.borrow_mut();
            uint64_t mask = (*model)->key_mask() ^ (uint64_t{1} << *k);
            (*model)->change(mask);
            queue.push_back(w.event("changed", ev::KeyMask{mask}));
        }
        w.deactivate();
        w.emit_redraw_required();
    }
}

void OctaveKeys::draw_frame(const Widget& w, const Style&, float, Painter& p) {
    using namespace palette;
    auto model = model_.borrow_mut();
    // A phase of 0.5 marks key 6.
    double phase = (*model)->phase_value();
    // NaN and negatives give key 0; the mask holds 12 keys.
    int64_t pk = phase > 0.0 ? static_cast<int64_t>(std::floor(std::fmin(phase, 1.0) * 12.0)) : 0;
    uint64_t mask = (*model)->key_mask();
    float d = clamp_dpi(p.dpi_factor);
    bool hovered = w.is_hovered();
    for (const auto& [k, r] : zones_) {
        bool sel = (mask >> k) & 1u;
        Color outer = sel ? kBg : kText, inner = sel ? kText : kBg;
        if (hovered && hover_ == k) outer = kBg, inner = rgb(188, 249, 205);
        // Comes last so that the phase mark replaces the hover colours.
        if (k == pk) inner = sel ? kSelect : kTrack, outer = kBg;
        p.rect_fill(outer, r.x, r.y, r.w, r.h);
        p.rect_fill(inner, r.x + d, r.y + d, r.w - 2.0f * d, r.h - 2.0f * d);
    }
}

}  // namespace zelvtk
