/*
 * Checks the plotting widgets against small fake models, both through the point lists they expose
 * and through pixels on a test canvas. The fakes return fixed values, so the expected coordinates
 * can be worked out by hand from the rectangle and the line height. Tests that change or inspect a
 * model after handing it over keep a raw pointer to it, which holds as long as the widget's cell
 * owns the model. For the min/max and scope widgets draw has to come before draw_frame, since it
 * stores the box that draw_frame plots into.
 */
#include "zelvtk/widgets/graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zelvtk/testing/canvas_rig.h"
#include "zelvtk/widget.h"
#include "zelvtk/widgets/palette.h"
#include "zelvtk/widgets/testing/pixel_near.h"

namespace zelvtk {
namespace {

// f gives the values of a table in turn and records its arguments.
class TableGraph final : public GraphModel {
public:
    explicit TableGraph(std::vector<double> v) : values(std::move(v)) {}
    uint64_t get_generation() override { return 0; }
    double f(bool init, double x, double x_next) override {
        calls.push_back({init, x, x_next});
        // The table repeats when there are more samples than values; it must not be empty, as the
        // index is taken modulo its size.
        return values[(calls.size() - 1) % values.size()];
    }
    std::optional<double> vline1_pos() override { return v1; }
    std::optional<double> vline2_pos() override { return std::nullopt; }

    struct Call {
        bool init;
        double x, x_next;
    };
    std::vector<double> values;
    std::vector<Call> calls;
    std::optional<double> v1;
};

TEST(Graph, SamplesClampedValuesAcrossTheRectangle) {
    auto m = std::make_unique<TableGraph>(std::vector<double>{1.5, 0.5, -0.5});
    TableGraph* model = m.get();
    model->v1 = 0.5;
    Graph g(GraphModelRef::make(std::move(m)), 3, false);
    g.draw_samples(Rect{10, 20, 100, 50});
    ASSERT_EQ(g.points().size(), 3u);
    // 1.5 is clamped to 1 and lands on the top edge at 20, 0.5 gives 20 + 25 = 45, and -0.5 is
    // clamped to 0 at the bottom edge, 70.
    EXPECT_EQ(g.points()[0], (std::pair{10.0f, 20.0f}));
    EXPECT_EQ(g.points()[1], (std::pair{60.0f, 45.0f}));
    EXPECT_EQ(g.points()[2], (std::pair{110.0f, 70.0f}));
    ASSERT_EQ(model->calls.size(), 3u);
    EXPECT_TRUE(model->calls[0].init);
    EXPECT_FALSE(model->calls[1].init);
    // Three samples have a step of 0.5, so the second call covers 0.5 to 1.
    EXPECT_EQ(model->calls[1].x_next, 1.0);
}

TEST(Graph, OneSampleIsAtTheLeftEdge) {
    auto m = std::make_unique<TableGraph>(std::vector<double>{std::nan("")});
    TableGraph* model = m.get();
    Graph g(GraphModelRef::make(std::move(m)), 1, false);
    g.draw_samples(Rect{10, 20, 100, 50});
    ASSERT_EQ(model->calls.size(), 1u);
    EXPECT_EQ(model->calls[0].x, 0.0);
    EXPECT_TRUE(std::isinf(model->calls[0].x_next));
    // The NaN value is plotted as 0, at the bottom edge: 20 + 50 = 70.
    EXPECT_EQ(g.points()[0], (std::pair{10.0f, 70.0f}));
}

TEST(Graph, DrawsCurveAndMarkerLine) {
    // One table value repeats for all 16 samples, which gives a flat curve at half height, y = 50.
    auto m = std::make_unique<TableGraph>(std::vector<double>{0.5});
    m->v1 = 0.25;
    Graph g(GraphModelRef::make(std::move(m)), 16, false);
    rigs::CanvasRig c(100, 100);
    Painter p = c.painter();
    Style st;
    st.color = Color{1, 0, 0};
    st.ext = ExtGraph{4.0f, 4.0f, 0.0f, Color{0, 0, 1}, Color{}, 0.0f, Color{}};
    Widget w = Widget::make(new_style());
    g.draw(w, st, 1.0f, Rect{0, 0, 100, 100}, Rect{0, 0, 100, 100}, p);
    // The probes sit on the curve at y = 50, on the marker at x = 0.25 * 100 = 25, and at a point
    // that neither stroke covers. Lines four pixels wide keep the first two well inside their
    // strokes.
    EXPECT_TRUE(rigs::near(c.at(60, 50), Color{1, 0, 0}));
    EXPECT_TRUE(rigs::near(c.at(25, 80), Color{0, 0, 1}));
    EXPECT_EQ(c.at(60, 80).a, 0);
}

class Pairs final : public GraphMinMaxModel {
public:
    // The pairs are filled even when shown is false, so a missing trace can come only from the
    // widget heeding the return value.
    bool read(std::span<std::pair<float, float>> pairs) override {
        for (auto& p : pairs) p = value;
        return shown;
    }
    size_t fmt_val(std::span<char> buf) override {
        std::string_view t = "0.5 dB";
        std::copy(t.begin(), t.end(), buf.begin());
        return t.size();
    }
    uint64_t get_generation() override { return 0; }
    std::pair<float, float> value{0.0f, 0.0f};
    bool shown = true;
};

TEST(GraphMinMax, FlatPairsTraceTheMiddleWithHalfPixelSteps) {
    GraphMinMax g(GraphMinMaxModelRef::make(std::make_unique<Pairs>()), 5);
    rigs::CanvasRig c(200, 100);
    Painter p = c.painter();
    // Engaging the list makes the painter record labels, which the checks at the end read.
    p.lbl_collect.emplace();
    Style st;
    Widget w = Widget::make(new_style());
    g.draw(w, st, 1.0f, Rect{}, Rect{0, 0, 101, 100}, p);
    g.draw_frame(w, st, 1.0f, p);
    float lh = p.font_height(true, 14.0f);
    // A value of 0 maps to half of the plot height, which begins one text row down; the extra 0.5
    // is the widget's pixel centre offset.
    float mid = (100.0f - lh) * 0.5f + lh + 0.5f;
    const auto& pts = g.points();
    ASSERT_EQ(pts.size(), 10u);
    EXPECT_FLOAT_EQ(pts[0].first, 0.5f);
    EXPECT_FLOAT_EQ(pts[0].second, mid);
    EXPECT_FLOAT_EQ(pts[1].first, 0.0f);  // the first sample's second point goes left
    // The second of five samples lies at 100 * 0.25 + 0.5 = 25.5; equal values count as holding,
    // so its second point moves right by 0.5.
    EXPECT_FLOAT_EQ(pts[3].first, 25.5f + 0.5f);
    EXPECT_FLOAT_EQ(pts[9].first, 100.5f + 0.5f);
    ASSERT_EQ(p.lbl_collect->size(), 1u);
    EXPECT_EQ((*p.lbl_collect)[0].text, "0.5 dB");
    EXPECT_EQ((*p.lbl_collect)[0].tag.source, "graph_minmax_label");
}

TEST(GraphMinMax, NoSignalDrawsNoTrace) {
    // A trace near the top, where no middle line lies.
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown);
        auto model = std::make_unique<Pairs>();
        model->value = {0.8f, 0.8f};
        model->shown = shown;
        GraphMinMax g(GraphMinMaxModelRef::make(std::move(model)), 5);
        rigs::CanvasRig c(200, 100);
        Painter p = c.painter();
        Style st;
        st.color = Color{1, 0, 0};
        st.ext = ExtGraph{4.0f, 1.0f, 0.0f, Color{0, 0, 1}, Color{}, 0.0f, Color{}};
        Widget w = Widget::make(new_style());
        g.draw(w, st, 1.0f, Rect{}, Rect{0, 0, 101, 100}, p);
        g.draw_frame(w, st, 1.0f, p);
        float lh = p.font_height(true, 14.0f);
        // 0.8 maps to (0.72 + 1) / 2 = 0.86, so the trace runs 14 percent of the plot height below
        // its top. The run with shown set proves that this pixel would be painted.
        int y = static_cast<int>((1.0f - (0.8f * 0.9f + 1.0f) * 0.5f) * (100.0f - lh) + lh + 0.5f);
        if (shown) {
            EXPECT_TRUE(rigs::near(c.at(50, y), Color{1, 0, 0}));
        } else {
            EXPECT_EQ(c.at(50, y).a, 0);
        }
    }
}

class Signals final : public ScopeModel {
public:
    size_t signal_count() override { return count; }
    size_t signal_len() override { return 512; }
    std::pair<float, float> get(size_t, size_t) override { return value; }
    std::pair<float, float> get_offs_gain(size_t i) override {
        // Signal 1 has an offset so that its zero line is drawn too once count exceeds 1.
        return i == 1 ? std::pair{0.5f, 1.0f} : offs_gain;
    }
    std::optional<float> get_threshold() override { return std::nullopt; }
    bool is_active(size_t i) override { return i == 0 || count > 1; }
    size_t fmt_val(size_t, std::span<char>) override { return 0; }
    size_t count = 1;
    std::pair<float, float> value{1.0f, -1.0f};
    std::pair<float, float> offs_gain{0.0f, 1.0f};
};

TEST(Scope, FullSwingFillsThePlotHeightPlusHalfALineWidth) {
    auto m = std::make_unique<Signals>();
    Signals* model = m.get();
    scope::Scope sc(ScopeModelRef::make(std::move(m)));
    rigs::CanvasRig c(512, 200);
    Painter p = c.painter();
    Style st;
    st.color = Color{0, 1, 0};
    Widget w = Widget::make(new_style());
    sc.draw(w, st, 1.0f, Rect{}, Rect{0, 0, 512, 200}, p);
    sc.draw_frame(w, st, 1.0f, p);
    float lh = p.font_height(true, 14.0f);
    float y0 = 2.0f * lh, hh = 200.0f - 4.0f * lh;
    const auto& b = sc.buffers().at(0);
    // The style has no ExtGraph, so the line is 0.9 wide and the band reaches 0.45 beyond the plot
    // on both sides. Point 1023 is the lower edge at the same x as point 0.
    EXPECT_FLOAT_EQ(b[0].second, y0 - 0.45f);
    EXPECT_FLOAT_EQ(b[1023].second, y0 + hh + 0.45f);
    // The box is as wide as the signal is long, so sample j lies at x = j.
    EXPECT_FLOAT_EQ(b[511].first, 511.0f);
    EXPECT_TRUE(rigs::near(c.at(100, 100), Color{0, 1, 0}));

    // Equal values give a band one line width thick; NaN values are kept off the canvas.
    model->value = {std::nanf(""), std::numeric_limits<float>::infinity()};
    model->offs_gain = {std::nanf(""), 1e30f};
    model->count = 1000;
    sc.draw_frame(w, st, 1.0f, p);
    // A count of 1000 is cut to the limit before any buffer is made.
    EXPECT_EQ(sc.buffers().size(), scope::Scope::kMaxSignals);
    for (auto [x, y] : sc.buffers()[0]) EXPECT_FALSE(std::isnan(y));
}

}  // namespace
}  // namespace zelvtk
