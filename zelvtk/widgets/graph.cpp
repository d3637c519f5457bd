// Sampling and drawing of the three plotting widgets.
#include "zelvtk/widgets/graph.h"

#include <algorithm>
#include <cmath>

#include "zelvtk/widget.h"
#include "zelvtk/widgets/model_text.h"
#include "zelvtk/widgets/palette.h"

namespace zelvtk {
namespace {

// Fallback for the first marker line, the min/max middle line and the second scope signal when the
// style carries no ExtGraph.
constexpr Color kLine1 = palette::rgb(34, 143, 157);

Color scaled(Color c, float f) { return unit_color(c.r * f, c.g * f, c.b * f); }

// A model's value as a drawable coordinate: NaN and infinities must not reach the canvas.
float safe(float v) { return clamp_coord(v); }

}  // namespace

// Draws the parts that stay still between frames: the middle line and, for a graph that isn't
// live, the curve. The screen box is kept because draw_frame gets no rectangle and samples a live
// curve into it.
void Graph::draw(const Widget&, const Style& st, float, Rect r, Rect screen, Painter& p) {
    screen_ = screen;
    points_.resize(n_);
    const auto* g = std::get_if<ExtGraph>(&st.ext);
    float s = clamp_dpi(p.dpi_factor);
    float b = g ? g->hline * s : 0.0f;
    // Without an ExtGraph the width is 0, so no middle line is drawn.
    if (b > 0.1f) {
        float my = std::round(r.y + 0.5f * r.h);
        GraphPoints line{{r.x, my}, {r.x + r.w, my}};
        p.path_stroke(b, g->hline_color, line, false);
    }
    if (!live_) {
        draw_samples(r);
        draw_graph(st, p);
    }
}

void Graph::draw_frame(const Widget&, const Style& st, float, Painter& p) {
    if (!live_) return;
    draw_samples(screen_);
    draw_graph(st, p);
}

// Fills points_ and both marker lines in r; draw_graph strokes what is left here, so this has to
// run first.
void Graph::draw_samples(Rect r) {
    points_.resize(n_);
    auto model = model_.borrow_mut();
    GraphModel& m = **model;
    if (n_ > 0) {
        // Dividing by n_ - 1 puts the last sample on the right edge: 3 samples give a step of 0.5
        // and x = 0, 0.5, 1. One sample divides by zero, which makes x_next infinite while x
        // itself stays 0.
        double step = 1.0 / static_cast<double>(n_ - 1);
        double t = 0.0;
        for (size_t i = 0; i < n_; ++i, t += step) {
            double v = m.f(i == 0, t, t + step);
            float c = clamp_unit(static_cast<float>(v));
            points_[i] = {safe(static_cast<float>(t) * r.w + r.x), r.h * (1.0f - c) + r.y};
        }
    }
    // A marker is a vertical line over the full height of r, or nothing when the model gives no
    // position. The offset is rounded before r.x is added: 0.25 of a width of 101 lands 25 pixels
    // from the left.
    auto line = [&](std::optional<double> pos) {
        std::optional<std::array<std::pair<float, float>, 2>> out;
        if (!pos) return out;
        float x = safe(std::round(static_cast<float>(*pos) * r.w) + r.x);
        out = std::array<std::pair<float, float>, 2>{{{x, r.y}, {x, r.y + r.h}}};
        return out;
    };
    vline1_ = line(m.vline1_pos());
    vline2_ = line(m.vline2_pos());
}

void Graph::draw_graph(const Style& st, Painter& p) const {
    const auto* g = std::get_if<ExtGraph>(&st.ext);
    float s = clamp_dpi(p.dpi_factor);
    float cw = g ? g->graph_line * s : 0.9f * s;
    float w1 = g ? g->vline1 * s : s, w2 = g ? g->vline2 * s : s;
    Color c1 = g ? g->vline1_color : kLine1, c2 = g ? g->vline2_color : palette::kText;
    p.path_stroke(cw, st.color, points_, false);
    if (vline1_) p.path_stroke(w1, c1, *vline1_, false);
    if (vline2_) p.path_stroke(w2, c2, *vline2_, false);
}

// Redraws the whole widget in every frame: one text row at the top, and below it the middle line
// with the trace over it. It relies on the box stored by draw.
void GraphMinMax::draw_frame(const Widget& w, const Style& st, float, Painter& p) {
    const auto* g = std::get_if<ExtGraph>(&st.ext);
    float s = clamp_dpi(p.dpi_factor);
    float tw = g ? g->graph_line * s : 0.9f * s, mw = g ? g->vline1 * s : s;
    Color mc = g ? g->vline1_color : kLine1;
    Rect r = screen_;
    float fs = clamp_size(st.font_size * s);
    float lh = p.font_height(true, fs);
    float y0 = r.y + lh, hh = r.h - lh;
    auto model = model_.borrow_mut();
    GraphMinMaxModel& m = **model;
    const bool shown = m.read(pairs_);
    float my = std::floor(y0 + 0.5f * hh) + 0.5f;
    GraphPoints mid{{std::floor(r.x), my}, {std::floor(r.x + r.w), my}};
    p.path_stroke(mw, mc, mid, false);
    // With no signal the loop is skipped and points_ keeps its older contents, which is why the
    // stroke below also depends on shown.
    size_t n = shown ? pairs_.size() : 0;
    float u_prev = 1.0f, frac = 0.0f;
    float inc = n > 1 ? 1.0f / static_cast<float>(n - 1) : 0.0f;
    for (size_t k = 0; k < n; ++k, frac += inc) {
        // Samples run from the centre of the first pixel to the centre of the last: 5 samples over
        // a width of 101 start at 0.5 and end at 100.5.
        float px = (r.w - 1.0f) * frac + 0.5f + r.x;
        auto [a, b] = pairs_[k];
        // The factor 0.9 leaves a margin at both ends: 1 maps to 0.95, 0 to 0.5 and -1 to 0.05 of
        // the plot height.
        float ua = (std::clamp(safe(a), -1.0f, 1.0f) * 0.9f + 1.0f) * 0.5f;
        points_[2 * k] = {px, (1.0f - ua) * hh + y0 + 0.5f};
        float u = (std::clamp(safe(b), -1.0f, 1.0f) * 0.9f + 1.0f) * 0.5f;
        // The second point of a pair moves half a pixel right when its value holds or rises
        // against the previous pair, and left when it falls. As u stays below the starting u_prev
        // of 1, the first pair goes left.
        points_[2 * k + 1] = {u_prev - 1e-5f <= u ? px + 0.5f : px - 0.5f,
                              (1.0f - u) * hh + y0 + 0.5f};
        u_prev = u;
    }
    if (shown) p.path_stroke(tw, st.color, points_, false);
    std::array<char, 50> buf{};
    size_t len = m.fmt_val(buf);
    LblDebugTag tag{w.unique_id(), "graph_minmax_label", {0, 0}, {0.0f, 0.0f}};
    p.label_with_font(fs, 0, 0.0f, st.color, r.x, r.y, 0.0f, 0.0f, r.w, lh,
                      model_text(buf.data(), buf.size(), len), p.font, tag);
}

namespace scope {

void Scope::draw(const Widget&, const Style& st, float, Rect, Rect screen, Painter& p) {
    screen_ = screen;
    lh_ = p.font_height(true, clamp_size(st.font_size * clamp_dpi(p.dpi_factor)));
}

void Scope::draw_frame(const Widget& w, const Style& st, float, Painter& p) {
    const auto* g = std::get_if<ExtGraph>(&st.ext);
    float s = clamp_dpi(p.dpi_factor);
    auto model = model_.borrow_mut();
    ScopeModel& m = **model;
    size_t c = clamp_count(m.signal_count(), kMaxSignals);
    // Buffers grow but don't shrink, so entries from c upwards may hold old points; the loop below
    // skips them. A buffer is one closed outline of 2 * kLen points.
    if (buffers_.size() < c) buffers_.resize(c, GraphPoints(2 * kLen));
    const std::array<float, 3> widths =
        g ? std::array{g->graph_line * s, g->vline1 * s, g->vline2 * s}
          : std::array{0.9f * s, s, s};
    float tw = g ? g->hline * s : 0.0f;
    const std::array<Color, 3> colors{st.color, g ? g->vline1_color : kLine1,
                                      g ? g->vline2_color : palette::kText};
    Color thc = g ? g->hline_color : palette::kTrack;
    auto width_of = [&](size_t i) { return widths[std::min<size_t>(i, 2)]; };
    auto color_of = [&](size_t i) { return i <= 2 ? colors[i] : colors[0]; };

    Rect r = screen_;
    // Two text rows are kept free above the plot and two below it.
    float y0 = r.y + 2.0f * lh_, hh = r.h - 4.0f * lh_;
    for (size_t i = 0; i < buffers_.size(); ++i) {
        if (i >= c || !m.is_active(i)) continue;
        auto [o, gain] = m.get_offs_gain(i);
        float hw = width_of(i) / 2.0f;
        GraphPoints& pts = buffers_[i];
        for (size_t j = 0; j < kLen; ++j) {
            auto [a, b] = m.get(i, j);
            float px = static_cast<float>(j) * r.w / static_cast<float>(kLen) + r.x;
            // The first value forms the edge from left to right, the second the way back, so j = 0
            // fills points 0 and 1023. Moving them apart by hw gives a band of equal values the
            // thickness of one line.
            pts[j] = {px, safe((1.0f - ((a * gain + o) * 0.5f + 0.5f)) * hh - hw + y0)};
            pts[2 * kLen - 1 - j] = {px,
                                     safe((1.0f - ((b * gain + o) * 0.5f + 0.5f)) * hh + hw + y0)};
        }
    }
    p.clip_region(r.x, y0 - 5.0f * s, r.w, hh + 10.0f * s);
    // Counting down paints signal 0 last, so it lies over the others.
    for (size_t i = c; i-- > 0;) {
        if (!m.is_active(i)) continue;
        float o = m.get_offs_gain(i).first;
        // A shifted signal gets its own zero line: an offset of 0.5 puts it a quarter of the plot
        // height below the top.
        if (std::fabs(o) > 0.001f) {
            float zy = safe(std::round((0.5f - 0.5f * o) * hh + y0));
            GraphPoints zero{{r.x, zy}, {r.x + r.w, zy}};
            p.path_stroke(tw, scaled(color_of(i), 0.6944444f), zero, false);
        }
        p.path_fill(color_of(i), buffers_[i], true);
    }
    if (auto t = m.get_threshold()) {
        // The threshold is in the units of signal 0, so it moves with that signal's offset and
        // gain; without signals it is taken unscaled.
        auto [o0, g0] = c > 0 ? m.get_offs_gain(0) : std::pair{0.0f, 1.0f};
        float yt = safe(std::round(y0 + hh * (0.5f - (o0 + *t * g0) * 0.5f)));
        GraphPoints line{{r.x, yt}, {r.x + r.w, yt}};
        p.path_stroke(tw, scaled(thc, 1.7280002f), line, false);
        p.rect_fill(scaled(thc, 1.44f), r.x + r.w - 10.0f * tw, yt - 3.0f * tw, 10.0f * tw,
                    6.0f * tw);
    }
    p.reset_clip_region();
    std::array<char, 50> buf{};
    float fs = clamp_size(st.font_size * s);
    for (size_t i = 0; i < c; ++i) {
        if (!m.is_active(i)) continue;
        size_t len = m.fmt_val(i, buf);
        // Signals 0 and 1 use the two rows above the plot and signal 2 the bottom row. These rows
        // lie outside the plot's clip region, so the clip has to be reset first.
        float yi = i == 2 ? r.y + r.h - lh_ : r.y + static_cast<float>(i) * lh_;
        LblDebugTag tag{w.unique_id(), "scope_label", {static_cast<int32_t>(i), 0}, {0.0f, 0.0f}};
        p.label_with_font(fs, 0, 0.0f, color_of(i), r.x, yi, 0.0f, 0.0f, r.w, lh_,
                          model_text(buf.data(), buf.size(), len), p.font, tag);
    }
}

}  // namespace scope
}  // namespace zelvtk
