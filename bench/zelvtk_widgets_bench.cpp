// CPU time of a full redraw of the editor's widgets on a cairo image surface of 1400 x 800: a
// 16 x 16 hex grid with labels, edge labels, LEDs and arrows (a full repaint of its image, and a
// frame from its tile cache with the per-frame overlay), and a pattern editor showing 64 rows of 6
// filled columns.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "zelvdsp/dsp/pattern_data.h"
#include "zelvtk/platform/cairo_canvas.h"
#include "zelvtk/platform/fonts.h"
#include "zelvtk/widget.h"
#include "zelvtk/widgets/hex_grid.h"
#include "zelvtk/widgets/pattern_editor.h"
#include "zelvtk/widgets/testing/test_hex_grid_model.h"

namespace {

using namespace zelvtk;

// The 1400 x 800 image surface with the two fonts that every benchmark here draws on.
struct Surface {
    Surface() : canvas(1400, 800) {
        font = *canvas.add_font(embedded::font_serif());
        mono = *canvas.add_font(embedded::font_mono());
    }
    Painter painter() { return Painter(canvas, data, font, mono, 1.0f); }

    CairoCanvas canvas;
    FontId font = 0;
    FontId mono = 0;
    PersistPainterData data;
    Rect box{0, 0, 1400, 800};
};

std::unique_ptr<rigs::TestHexGridModel> full_grid() {
    auto m = std::make_unique<rigs::TestHexGridModel>(16, 16);
    const HexDir dirs[] = {HexDir::T, HexDir::TR, HexDir::BR, HexDir::B, HexDir::BL, HexDir::TL};
    for (size_t x = 0; x < 16; ++x)
        for (size_t y = 0; y < 16; ++y) {
            m->labels[{x, y}] = "sin " + std::to_string(x * 16 + y);
            m->colors[{x, y}] = static_cast<uint8_t>(x + y);
            m->leds[{x, y}] = {0.5f, 0.25f};
            for (HexDir d : dirs) m->edge_labels[{x, y, d}] = std::string(hex_dir_text(d)) + "p";
            m->edges[{x, y, HexDir::B}] = HexEdge{HexEdge::Kind::ArrowValue, 0.5f, 0.7f};
            m->edges[{x, y, HexDir::TR}] = HexEdge{HexEdge::Kind::Arrow};
            m->edges[{x, y, HexDir::BR}] = HexEdge{HexEdge::Kind::Arrow};
        }
    return m;
}

// A full repaint, as a pan or a zoom does: every tile painted into the grid's image. The view
// moves by a quarter pixel between iterations, which changes every tile's place but not the
// image's size, so the image is reused as in a pan and nothing comes from the tile cache.
void BM_HexGridFullRedraw(benchmark::State& state) {
    Surface s;
    HexGrid grid(HexGridModelRef::make(full_grid()));
    Widget w = Widget::make(new_style());
    Style st;
    const Rect boxes[] = {s.box, Rect{0.25f, 0, 1399.75f, 800}};
    size_t i = 0;
    for (auto _ : state) {
        const Rect box = boxes[i++ % 2];
        Painter p = s.painter();
        grid.draw(w, st, 1.0f, box, box, p);
        grid.draw_frame(w, st, 1.0f, p);
        s.canvas.flush();
    }
    state.counters["leds"] = static_cast<double>(grid.led_positions().size());
}
BENCHMARK(BM_HexGridFullRedraw)->Unit(benchmark::kMillisecond);

// A frame in which nothing changed: the tiles are walked, the image comes from the cache and
// only the overlay (LEDs, arrows) is drawn.
void BM_HexGridCacheHitFrame(benchmark::State& state) {
    Surface s;
    HexGrid grid(HexGridModelRef::make(full_grid()));
    Widget w = Widget::make(new_style());
    Style st;
    {
        Painter p = s.painter();
        grid.draw(w, st, 1.0f, s.box, s.box, p);
    }
    for (auto _ : state) {
        Painter p = s.painter();
        grid.draw(w, st, 1.0f, s.box, s.box, p);
        grid.draw_frame(w, st, 1.0f, p);
        s.canvas.flush();
    }
    state.counters["leds"] = static_cast<double>(grid.led_positions().size());
}
BENCHMARK(BM_HexGridCacheHitFrame)->Unit(benchmark::kMillisecond);

// One note, one step, one gate and three value columns, every cell set: no "---" shortcut.
std::unique_ptr<zelv::PatternData> full_pattern() {
    auto m = std::make_unique<zelv::PatternData>(64);
    m->set_col_note_type(0);
    m->set_col_step_type(1);
    m->set_col_gate_type(2);
    for (size_t r = 0; r < 64; ++r)
        for (size_t c = 0; c < zelv::kPatternCols; ++c)
            m->set_cell_value(r, c, static_cast<uint16_t>(c == 0 ? 36 + r : (r * 67 + c) & 0xFFF));
    return m;
}

void BM_PatternEditorFullRedraw(benchmark::State& state) {
    Surface s;
    PatternEditor ed(zelv::kPatternCols, PatternModelRef::make(full_pattern()),
                     PatternFeedbackRef::make(std::make_unique<PatternEditorFeedbackDummy>()));
    Widget w = Widget::make(new_style());
    Style st;
    // Rows of 11.5 pixels: the header and 67 rows fit into 800, so all 64 show.
    st.ext = ExtPatternEditor{11.5f, 38.0f, 3.0f};
    for (auto _ : state) {
        Painter p = s.painter();
        ed.draw(w, st, 1.0f, s.box, s.box, p);
        s.canvas.flush();
    }
    state.counters["rows"] = static_cast<double>(ed.visible_rows());
}
BENCHMARK(BM_PatternEditorFullRedraw)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
