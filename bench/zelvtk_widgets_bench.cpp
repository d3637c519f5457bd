// CPU time of a full redraw of the editor's widgets on a cairo image surface of 1400 x 800: a
// 16 x 16 hex grid with labels, edge labels, LEDs and arrows (the cached image and the per-frame
// overlay).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "zelvtk/platform/cairo_canvas.h"
#include "zelvtk/platform/fonts.h"
#include "zelvtk/widget.h"
#include "zelvtk/widgets/hex_grid.h"
#include "zelvtk/widgets/testing/test_hex_grid_model.h"

namespace {

using namespace zelvtk;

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

void BM_HexGridFullRedraw(benchmark::State& state) {
    CairoCanvas canvas(1400, 800);
    FontId font = *canvas.add_font(embedded::font_serif());
    FontId mono = *canvas.add_font(embedded::font_mono());
    PersistPainterData data;
    HexGrid grid(HexGridModelRef::make(full_grid()));
    Widget w = Widget::make(new_style());
    Style st;
    Rect box{0, 0, 1400, 800};
    for (auto _ : state) {
        Painter p(canvas, data, font, mono, 1.0f);
        grid.draw(w, st, 1.0f, box, box, p);
        grid.draw_frame(w, st, 1.0f, p);
        canvas.flush();
    }
    state.counters["leds"] = static_cast<double>(grid.led_positions().size());
}
BENCHMARK(BM_HexGridFullRedraw)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
