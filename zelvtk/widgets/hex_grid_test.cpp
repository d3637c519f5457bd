/*
 * Tests the hex grid from its mouse geometry to its pixels. Input tests drive it through a whole
 * UI: they move, press, release or scroll, then read the raised events and the grid's getters.
 * Drawing tests either run UI frames or call draw directly on a canvas, then read recorded labels,
 * anchors or pixels. Several compare a grid that has reused its cached images with one that has
 * not, or with a full redraw. Geometry is computed independently of the widget, at zoom 1 and
 * without pan.
 */
#include "zelvtk/widgets/hex_grid.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "zelvtk/platform/cairo_canvas.h"
#include "zelvtk/platform/fonts.h"
#include "zelvtk/testing/ui_rig.h"
#include "zelvtk/widgets/testing/pixel_near.h"
#include "zelvtk/widgets/testing/test_hex_grid_model.h"
#include "zelvtk/widgets/testing/widget_rig.h"

namespace zelvtk {
namespace {

using rigs::pixel_of;
using rigs::TestHexGridModel;
using rigs::UIRig;

// The default tile size, centre to corner, which must match the widget's own.
constexpr float kS = 54.0f;
// Height of a tile between its flat sides, the square root of 3 times the corner distance: about
// 93.53. Neighbouring rows lie this far apart.
constexpr float kE = 1.7320508f * kS;

using rigs::near;
using rigs::sized;

// Centre of a tile in grid coordinates, valid only at zoom 1, dpi 1 and no pan. Columns lie 1.5 *
// 54 = 81 apart because slants interlock. Tile (0, 0) comes out at (54, 46.77), and tile (1, 0),
// in an odd column, at (135, 93.53), half a tile lower.
std::pair<float, float> centre(size_t x, size_t y) {
    float fx = static_cast<float>(x), fy = static_cast<float>(y);
    return {kS + fx * 1.5f * kS, kE * ((x % 2 == 1 ? fy : fy - 0.5f) + 1.0f)};
}

// A grid filling a UI of 600 x 500 at the window origin, without border, and the events it
// raised.
struct GridRig {
    // The model and grid are moved into the widget, so the raw pointers are taken before each move
    // and only observe. Tests change what is shown through them.
    explicit GridRig(size_t w = 6, size_t h = 5) : rig(600, 500) {
        auto m = std::make_unique<TestHexGridModel>(w, h);
        model = m.get();
        auto g = std::make_unique<HexGrid>(rigs::share(std::move(m)));
        grid = g.get();
        auto st = rigs::mount(rig, widget, "grid", Control::widget(CtrlKind::HexGrid, std::move(g)),
                              600, 500);
        // The handler captures this, so a rig must stay where it was constructed; copying or
        // moving it would leave events going to the old object.
        for (const char* name : {"click", "hex_drag", "center_pos"})
            widget.reg(name, [this](AppContext&, Widget, const Event& e) { events.push_back(e); });
        // Palette for cell_color: index 0 is blue, index 1 is yellow.
        st->colors = {Color{0.0f, 0.0f, 1.0f}, Color{1.0f, 1.0f, 0.0f}};
        // One frame is run up front so that the tests start from a grid that has been laid out and
        // drawn.
        frame();
    }
    void frame() { rigs::quiet_frame(rig); }
    void at(std::pair<float, float> p) { rig.move(p.first, p.second); }

    UIRig rig;
    TestHexGridModel* model = nullptr;
    HexGrid* grid = nullptr;
    Widget widget = Widget::make(new_style());
    std::vector<Event> events;
};

// The hit test must invert the layout formula in centre(), including the half-tile shift of odd
// columns, for all 30 tiles.
TEST(HexGrid, EveryTileCentreHitsItsOwnTile) {
    GridRig g;
    for (size_t x = 0; x < 6; ++x)
        for (size_t y = 0; y < 5; ++y) {
            auto [cx, cy] = centre(x, y);
            auto t = g.grid->get_mouse_tile_pos(cx, cy);
            EXPECT_EQ(t, (std::pair<int32_t, int32_t>(x, y))) << x << "," << y;
        }
}

// Tiles overlap horizontally: tile (0, 0) reaches to x = 108 while column 1 begins at x = 81. At x
// = 82 tile (1, 0) covers only about y = 91.8 to 95.3, next to its left tip, so y = 50 and y = 140
// still belong to column 0.
TEST(HexGrid, PositionsLeftOfASlantBelongToTheColumnBefore) {
    GridRig g;
    struct Case {
        float x, y;
        int32_t col, row;
    };
    const Case cases[] = {
        {82, 50, 0, 0},    // right tip of tile (0, 0), inside column 1's square
        {82, 140, 0, 1},   // right tip of tile (0, 1)
        {1, 1, -1, -1},    // above the top-left slant of tile (0, 0)
        {-10, 10, -1, 0},  // left of the grid
        {135, 3, 1, -1},   // above tile (1, 0), which sits half a tile lower
    };
    for (const Case& c : cases)
        EXPECT_EQ(g.grid->get_mouse_tile_pos(c.x, c.y), (std::pair{c.col, c.row}))
            << c.x << "," << c.y;
    // Converting NaN, or a float beyond the range of int32_t, to an integer is undefined behaviour
    // in C++. For such a position the grid has to answer a fixed tile, (0, 0).
    EXPECT_EQ(g.grid->get_mouse_tile_pos(std::numeric_limits<float>::quiet_NaN(), 1e30f),
              (std::pair<int32_t, int32_t>(0, 0)));
}

TEST(HexGrid, FreshGridHoversNoTile) {
    GridRig g;
    // The starting value lies outside the 6 by 5 grid, so drawing before the first mouse move
    // highlights nothing.
    EXPECT_EQ(g.grid->hover_tile(), (std::pair<int32_t, int32_t>(1000, 1000)));
}

// Both halves share one event list and one mouse position: the right-button press starts on (2, 3)
// because the mouse was left there by the click.
TEST(HexGrid, ReleaseOnTheSameTileClicksOnAnotherDrags) {
    GridRig g;
    g.at(centre(2, 3));
    g.rig.press();
    g.rig.release();
    ASSERT_EQ(g.events.size(), 1u);
    EXPECT_EQ(g.events[0].name, "click");
    auto c = std::get<ev::HexGridClick>(g.events[0].data);
    EXPECT_EQ(std::tuple(c.x, c.y, c.button), std::tuple(2u, 3u, MButton::Left));

    g.rig.press(MButton::Right);
    g.at(centre(4, 3));
    // The source mark is already set while the button is held over another tile; the release below
    // clears it.
    EXPECT_EQ(g.grid->drag_source_mark(), (std::pair<int32_t, int32_t>(2, 3)));
    g.rig.release(MButton::Right);
    ASSERT_EQ(g.events.size(), 2u);
    EXPECT_EQ(g.events[1].name, "hex_drag");
    auto d = std::get<ev::HexGridDrag>(g.events[1].data);
    EXPECT_EQ(std::tuple(d.x_src, d.y_src, d.x_dst, d.y_dst, d.button),
              std::tuple(2u, 3u, 4u, 3u, MButton::Right));
    EXPECT_FALSE(g.grid->drag_source_mark());
}

// A later press replaces the remembered button. Releasing Left therefore completes the click, and
// the release of Right that follows finds no gesture of its own.
TEST(HexGrid, OnlyTheLastPressedButtonCompletesAGesture) {
    GridRig g;
    g.at(centre(1, 1));
    g.rig.press(MButton::Right);
    g.rig.press(MButton::Left);
    g.rig.release(MButton::Left);
    g.rig.release(MButton::Right);
    ASSERT_EQ(g.events.size(), 1u);
    EXPECT_EQ(std::get<ev::HexGridClick>(g.events[0].data).button, MButton::Left);

    // A release that does not match the pressed button queues nothing, so the count stays at one.
    g.rig.press(MButton::Left);
    g.rig.release(MButton::Right);
    EXPECT_EQ(g.events.size(), 1u);
}

// Click and drag events carry unsigned tile numbers, so a negative tile has no representation in
// them and the gesture must end silently.
TEST(HexGrid, ReleaseOnANegativeTileQueuesNothing) {
    GridRig g;
    g.at(centre(0, 0));
    g.rig.press();
    g.at({-10.0f + 0.0f, 10.0f});
    // The corner above the top-left slant of tile (0, 0) is inside the widget's rectangle but
    // outside every tile of the model, so the release does reach the grid.
    g.rig.move(1, 1);  // tile (-1, -1), still over the widget
    g.rig.release();
    EXPECT_TRUE(g.events.empty());
}

// The zoom is 1 + 0.25 * level, held at 0.1 or more. Level -4 would give 0 and level -5 would give
// -0.25, so both show a tenth, yet the level itself keeps counting down.
TEST(HexGrid, WheelZoomsInQuarterStepsDownToATenth) {
    GridRig g;
    g.at({300, 250});
    const float down[] = {0.75f, 0.5f, 0.25f, 0.1f, 0.1f};
    for (float z : down) {
        g.rig.ui.handle_input_event(input::MouseWheel{-1.0f});
        EXPECT_FLOAT_EQ(g.grid->zoom(), z);
    }
    // Each wheel step reports the centre tile, even the fifth, where the zoom did not change.
    EXPECT_EQ(g.events.size(), 5u);
    for (const Event& e : g.events) EXPECT_EQ(e.name, "center_pos");
    // Back from level -5: -4 stays at a tenth, then 0.25 per step.
    g.rig.ui.handle_input_event(input::MouseWheel{1.0f});
    EXPECT_FLOAT_EQ(g.grid->zoom(), 0.1f);
    for (float z : {0.25f, 0.5f, 0.75f, 1.0f, 1.25f}) {
        // A NaN scroll amount counts as a step up. From level -4 these five steps reach levels -3
        // to 1, hence 0.25 to 1.25.
        g.rig.ui.handle_input_event(input::MouseWheel{std::numeric_limits<float>::quiet_NaN()});
        EXPECT_FLOAT_EQ(g.grid->zoom(), z);
    }
}

// A middle press and release without movement is neither a pan nor a click, so it must leave the
// offset and the event list untouched.
TEST(HexGrid, MiddleDragPansAndReportsTheCentreTile) {
    GridRig g;
    g.at({300, 250});
    g.rig.press(MButton::Middle);
    g.rig.release(MButton::Middle);
    EXPECT_TRUE(g.events.empty());
    EXPECT_EQ(g.grid->pan_offs(), (std::pair{0.0f, 0.0f}));

    g.rig.press(MButton::Middle);
    // Drags two columns left, 2 * 81 = 162, and one tile height up, so the expected shift of the
    // centre is two columns and one row.
    g.at({300.0f - 1.5f * kS * 2.0f, 250.0f - kE});
    g.rig.release(MButton::Middle);
    EXPECT_FLOAT_EQ(g.grid->pan_offs().first, -162.0f);
    EXPECT_FLOAT_EQ(g.grid->pan_offs().second, -kE);
    ASSERT_EQ(g.events.size(), 1u);
    auto p = std::get<ev::HexGridPos>(g.events[0].data);
    // An unpanned grid serves as the reference: after the pan, the view's centre (300, 250) shows
    // what used to lie at (462, 343.53). That is tile (5, 3), where (3, 2) was before. The mouse's
    // own position at release does not matter.
    auto unpanned = HexGrid(rigs::share(std::make_unique<TestHexGridModel>(1, 1)))
                        .get_mouse_tile_pos(300 + 162, 250 + kE);
    EXPECT_EQ(std::pair(p.x, p.y),
              (std::pair<uint64_t, uint64_t>(unpanned.first, unpanned.second)));
}

TEST(HexGrid, DrawsBackgroundBordersAndHover) {
    GridRig g;
    g.model->colors[{0, 0}] = 1;
    g.model->labels[{0, 0}] = "out";
    // Labels and colours are read in a full draw, so a change to them needs a new generation to be
    // picked up by the next frame.
    g.model->generation++;
    g.frame();
    auto [cx, cy] = centre(0, 0);
    // The outline is drawn 10 smaller than the tile, leaving a gap between neighbours. Its top
    // side lies 1.732 * 44 / 2 = 38.1 above the centre, at y = 8.66, so pixel row 8 is sampled.
    int top = static_cast<int>(std::floor(cy - 1.7320508f * (kS - 10.0f) / 2.0f));
    EXPECT_EQ(g.rig.canvas.at(static_cast<int>(cx), top), pixel_of(Color{1.0f, 1.0f, 0.0f}));
    // Six pixels further down is past the stroke and shows the tile's background.
    EXPECT_EQ(g.rig.canvas.at(static_cast<int>(cx), top + 6),
              pixel_of(Color{17 / 255.0f, 25 / 255.0f, 32 / 255.0f}));
    // Tile (1, 0) holds nothing: the empty-tile colour.
    auto [x1, y1] = centre(1, 0);
    int top1 = static_cast<int>(std::floor(y1 - 1.7320508f * (kS - 10.0f) / 2.0f));
    EXPECT_EQ(g.rig.canvas.at(static_cast<int>(x1), top1),
              pixel_of(Color{30 / 255.0f, 51 / 255.0f, 61 / 255.0f}));

    // Hovering must trigger a repaint by itself, with the generation unchanged, and its colour
    // replaces the model's yellow border.
    g.at({cx, cy});
    g.frame();
    EXPECT_EQ(g.rig.canvas.at(static_cast<int>(cx), top),
              pixel_of(Color{215 / 255.0f, 57 / 255.0f, 136 / 255.0f}));
}

// The model's pair supplies red and green; blue is fixed at 0.3. The anchor sits one label font
// height above the tile's centre, on whole pixels.
TEST(HexGrid, LedsAreDrawnEveryFrameInTheModelsColour) {
    GridRig g;
    g.model->labels[{1, 1}] = "sine 2";
    g.model->leds[{1, 1}] = {1.0f, 0.0f};
    g.model->generation++;
    g.frame();
    ASSERT_EQ(g.grid->led_positions().size(), 1u);
    const HexLedAnchor& l = g.grid->led_positions()[0];
    auto [cx, cy] = centre(1, 1);
    float lh = g.rig.canvas.painter().font_height(false, 14.0f);
    EXPECT_EQ(std::tuple(l.x, l.y, l.px, l.py),
              std::tuple(1u, 1u, std::floor(cx), std::floor(cy) - lh));
    // Reads through l, a reference into the grid's own vector, so it relies on no full draw
    // rebuilding the anchors between the two checks.
    auto px = [&] { return g.rig.canvas.at(static_cast<int>(l.px), static_cast<int>(l.py)); };
    EXPECT_TRUE(near(px(), Color{1.0f, 0.0f, 0.3f}));
    // The overlay follows the model without a new generation.
    g.model->leds[{1, 1}] = {0.0f, 1.0f};
    g.frame();
    EXPECT_TRUE(near(px(), Color{0.0f, 1.0f, 0.3f}));
}

TEST(HexGrid, OverlayAfterAZoomDrawsAsAGridThatStartedAtThatZoom) {
    // The LED rims and arrows come from images made for the zoom they were drawn at.
    auto fill = [](TestHexGridModel& m) {
        for (size_t x = 0; x < 3; ++x) {
            m.labels[{x, 1}] = "sin " + std::to_string(x);
            m.leds[{x, 1}] = {0.5f, 0.25f};
            m.edge_labels[{x, 1, HexDir::B}] = "sig";
            m.edge_labels[{x, 1, HexDir::TR}] = "out";
            m.edges[{x, 1, HexDir::B}] = HexEdge{HexEdge::Kind::ArrowValue, 0.5f, 0.7f};
            m.edges[{x, 1, HexDir::TR}] = HexEdge{HexEdge::Kind::Arrow};
        }
        m.generation++;
    };
    auto pixels = [](GridRig& g) {
        std::vector<Pixel> px;
        for (int y = 0; y < 500; ++y)
            for (int x = 0; x < 600; ++x) px.push_back(g.rig.canvas.at(x, y));
        return px;
    };
    // Both grids end with the same content and zoom, but only the first has drawn LEDs and arrows
    // at zoom 1. Images left over from that zoom would show up as differing pixels.
    GridRig zoomed, fresh;
    fill(*zoomed.model);
    zoomed.frame();
    zoomed.frame();
    fill(*fresh.model);
    for (GridRig* g : {&zoomed, &fresh}) {
        // Both mice rest at the same point, so hover and the wheel's position cannot cause a
        // difference.
        g->at({5, 5});
        g->rig.ui.handle_input_event(input::MouseWheel{1.0f});
        g->frame();
    }
    ASSERT_FLOAT_EQ(zoomed.grid->zoom(), 1.25f);
    EXPECT_EQ(pixels(zoomed), pixels(fresh));
}

// Draws the grid once straight onto a canvas, recording the labels.
std::vector<LabelRecord> draw_once(HexGrid& grid, const Style& st) {
    rigs::CanvasRig c(600, 500);
    Painter p = c.painter();
    // Recording is on only once this optional holds a value, so it has to be filled before draw;
    // the return below also dereferences it.
    p.lbl_collect.emplace();
    Widget w = Widget::make(new_style());
    grid.draw(w, st, 1.0f, Rect{0, 0, 600, 500}, Rect{0, 0, 600, 500}, p);
    return *p.lbl_collect;
}

// Picks the labels with one source tag and keeps their drawing order, since callers compare whole
// lists.
std::vector<std::string> texts_of(const std::vector<LabelRecord>& labels, std::string_view src) {
    std::vector<std::string> out;
    for (const LabelRecord& l : labels)
        if (l.tag.source == src) out.push_back(l.text);
    return out;
}

TEST(HexGrid, LabelsSplitIntoNameAndNumberAndEdgesAnchorArrows) {
    auto m = std::make_unique<TestHexGridModel>(3, 2);
    m->labels[{0, 0}] = "out";
    // Only the first two words are shown: "sine" as the name and "2" as the number, while "extra"
    // is dropped. "out" has no number, which is why a single cell_num is expected.
    m->labels[{1, 1}] = "sine 2 extra";
    m->leds[{2, 0}] = {1.0f, 1.0f};
    m->edge_labels[{2, 0, HexDir::T}] = "in";
    m->edge_labels[{2, 0, HexDir::B}] = "sig";
    m->edge_labels[{2, 0, HexDir::TL}] = "f";
    HexGrid grid(rigs::share(std::move(m)));
    auto labels = draw_once(grid, Style{});
    EXPECT_EQ(texts_of(labels, "cell_name"), (std::vector<std::string>{"out", "sine"}));
    EXPECT_EQ(texts_of(labels, "cell_num"), (std::vector<std::string>{"2"}));
    EXPECT_EQ(texts_of(labels, "cell_top"), (std::vector<std::string>{"in"}));
    EXPECT_EQ(texts_of(labels, "cell_bottom"), (std::vector<std::string>{"sig"}));
    EXPECT_EQ(texts_of(labels, "cell_top_left"), (std::vector<std::string>{"f"}));
    // Every tile of the 3 by 2 grid records one such entry, labelled or not.
    EXPECT_EQ(texts_of(labels, "hexcell").size(), 6u);
    // The unlabelled tile has no LED, but its labelled output edge gets an arrow anchor.
    EXPECT_TRUE(grid.led_positions().empty());
    ASSERT_EQ(grid.edge_positions().size(), 1u);
    const HexEdgeAnchor& e = grid.edge_positions()[0];
    auto [cx, cy] = centre(2, 0);
    // The bottom edge's arrow points straight down: 90 degrees with y growing downwards. Its
    // anchor is the middle of the inset outline's lower side, floor(46.77 + 38.1) = 84. The labels
    // at T and TL add no anchor.
    EXPECT_EQ(std::tuple(e.x, e.y, e.dir, e.angle), std::tuple(2u, 0u, HexDir::B, 90.0f));
    EXPECT_EQ(std::pair(e.px, e.py),
              (std::pair{std::floor(cx), std::floor(cy + 1.7320508f * 44.0f / 2.0f)}));
}

// A model reporting absurd sizes and texts that lie outside the buffer or are cut mid-character.
class HostileModel final : public HexGridModel {
public:
    // With sizes like these, walking every tile would never end, and arithmetic on the size could
    // overflow; the draw has to be bounded by the view.
    size_t width() const override { return std::numeric_limits<size_t>::max(); }
    size_t height() const override { return std::numeric_limits<size_t>::max(); }
    bool cell_visible(size_t, size_t) const override { return true; }
    bool cell_empty(size_t, size_t) const override { return false; }
    // An index past any ordinary palette; the test also empties the style's colours, so no index
    // is valid.
    uint8_t cell_color(size_t, size_t) const override { return 255; }
    std::optional<std::pair<float, float>> cell_led(size_t, size_t) const override {
        return std::pair{std::numeric_limits<float>::quiet_NaN(), 1e30f};
    }
    std::optional<HexCell> cell_label(size_t x, size_t, HexLabelBuf buf) const override {
        // Static, so the returned view stays valid after the call although it points outside the
        // widget's buffer.
        static const std::string kLong(1000, 'a');
        if (x % 2 == 0) return HexCell{kLong, HexHLight::Normal};
        std::string cut(19, 'b');
        cut += "\xc3\xa4";  // the last character does not fit
        // The text has 19 + 2 = 21 bytes but the buffer holds 20, so only the first byte of the
        // final character is copied. The view returned below still claims 21 bytes.
        std::copy_n(cut.data(), buf.size(), buf.data());
        return HexCell{std::string_view(buf.data(), cut.size()), HexHLight::Select};
    }
    HexEdge cell_edge(size_t, size_t, HexDir) const override { return {}; }
    std::optional<std::string_view> cell_edge_label(size_t, size_t, HexDir,
                                                    HexLabelBuf) const override {
        return std::nullopt;
    }
    uint64_t get_generation() const override { return 0; }
};

TEST(HexGrid, HostileModelIsDrawnWithinTheViewAndItsBuffers) {
    HexGrid grid(rigs::share(std::make_unique<HostileModel>()));
    Style st;
    st.colors.clear();
    auto labels = draw_once(grid, st);
    // Text outside the buffer is dropped entirely. The overlong view is limited to the buffer's 20
    // bytes and then loses the half character, leaving 19 letters.
    for (const std::string& t : texts_of(labels, "cell_name"))
        EXPECT_TRUE(t.empty() || t == std::string(19, 'b')) << t;
    // A 600 by 500 view holds roughly 8 columns of 6 tiles, so 200 leaves ample room while still
    // catching a draw that runs past the view.
    EXPECT_LT(texts_of(labels, "hexcell").size(), 200u);
}

// The grid keeps its tiles in an image and repaints only the tiles that changed: after changes
// of labels, edges and highlights it shows what a grid drawing them for the first time shows.
TEST(HexGrid, RepaintedTilesMatchAFreshDraw) {
    auto fill = [](TestHexGridModel& m) {
        for (size_t x = 0; x < 5; ++x)
            for (size_t y = 0; y < 4; ++y) {
                m.labels[{x, y}] = "Sin " + std::to_string(x * 4 + y);
                m.colors[{x, y}] = static_cast<uint8_t>(x + y);
                m.edge_labels[{x, y, HexDir::TR}] = "freq";
                m.edge_labels[{x, y, HexDir::B}] = "sig";
            }
    };
    // Covers different reasons for a repaint: a new label, a highlight, an added edge label, a
    // colour, and a removed label, whose old pixels have to disappear.
    auto change = [](TestHexGridModel& m) {
        m.labels[{2, 1}] = "Out 3";
        m.hlights[{1, 2}] = HexHLight::Select;
        m.edge_labels[{3, 2, HexDir::BL}] = "gain";
        m.labels.erase({0, 0});
        m.colors[{4, 3}] = 1;
    };
    Style st;
    st.colors = {Color{0.0f, 0.0f, 1.0f}, Color{1.0f, 1.0f, 0.0f}};
    Widget w = Widget::make(new_style());
    // The box does not start at the origin, so an image composited at the wrong offset would be
    // noticed.
    Rect box{3, 5, 420, 380};
    auto draw = [&](rigs::CanvasRig& c, HexGrid& g) {
        Painter p = c.painter();
        g.draw(w, st, 1.0f, box, box, p);
        c.canvas.flush();
    };
    auto cached_model = std::make_unique<TestHexGridModel>(5, 4);
    // Moving the unique_ptr hands over ownership but leaves the model in place, so this reference
    // still reaches it after the grid has taken it.
    TestHexGridModel& cm = *cached_model;
    fill(cm);
    HexGrid cached(rigs::share(std::move(cached_model)));
    rigs::CanvasRig a(430, 390);
    draw(a, cached);
    change(cm);
    // The second draw starts from the image the first one left, whereas the fresh grid below
    // paints the changed content straight away.
    draw(a, cached);

    auto fresh_model = std::make_unique<TestHexGridModel>(5, 4);
    fill(*fresh_model);
    change(*fresh_model);
    HexGrid fresh(rigs::share(std::move(fresh_model)));
    rigs::CanvasRig b(430, 390);
    draw(b, fresh);
    // Cairo's rasteriser may round an antialiased edge pixel a few levels otherwise when
    // the clip differs.
    auto close = [](Pixel p, Pixel q) {
        // The bytes are widened to int first, so the difference can be negative before its
        // absolute value is taken.
        auto d = [](uint8_t u, uint8_t v) { return std::abs(int{u} - int{v}); };
        return d(p.r, q.r) <= 4 && d(p.g, q.g) <= 4 && d(p.b, q.b) <= 4 && p.a == q.a;
    };
    size_t differ = 0;
    for (int y = 0; y < 390; ++y)
        for (int x = 0; x < 430; ++x)
            if (!close(a.at(x, y), b.at(x, y))) ++differ;
    EXPECT_EQ(differ, 0u);
}

// A grid with live LEDs and arrows beside a label, under a second layer that covers part of the
// grid: the frames that draw only what changed end with the picture a full redraw gives.
TEST(HexGridFrames, DamageDrivenFramesDrawWhatAFullRedrawDraws) {
    UIRig rig(400, 300);
    auto m = std::make_unique<TestHexGridModel>(3, 3);
    TestHexGridModel& model = *m;
    for (size_t x = 0; x < 3; ++x) model.labels[{x, 1}] = "Sin 1";
    model.leds[{0, 1}] = {0.5f, 0.0f};
    model.leds[{2, 1}] = {0.0f, 1.0f};
    model.edge_labels[{0, 1, HexDir::BR}] = "out";
    model.edges[{0, 1, HexDir::BR}] = HexEdge{HexEdge::Kind::ArrowValue, 0.2f, 0.4f};
    Widget grid = sized(
        "grid",
        Control::widget(CtrlKind::HexGrid, std::make_unique<HexGrid>(rigs::share(std::move(m)))),
        250, 250);
    auto text = make_text("one");
    Widget label = sized("label", Control::label(text), 100, 30);
    Widget cover = sized("cover", Control::rect(), 80, 80);
    auto place = [](Widget root, Widget w, float x, float y) {
        w.change_layout([&](Layout& l) {
            l.position_type = PositionType::SelfDirected;
            l.left = LayoutUnit::px(x);
            l.top = LayoutUnit::px(y);
        });
        root.add(w);
    };
    Widget r0 = Widget::make(new_style()), r1 = Widget::make(new_style());
    place(r0, grid, 10, 10);
    place(r0, label, 280, 20);
    place(r1, cover, 200, 150);
    rig.ui.add_layer_root(r0);
    rig.ui.add_layer_root(r1);
    // The first frame draws everything; the second has nothing left to do and must report no
    // damage.
    rigs::quiet_frame(rig);
    rigs::quiet_frame(rig);
    EXPECT_TRUE(rig.damage.empty()) << "an idle frame draws nothing";

    auto within = [&](Rect outer) {
        for (const Rect& r : rig.damage)
            if (r.x < outer.x || r.y < outer.y || r.x + r.w > outer.x + outer.w ||
                r.y + r.h > outer.y + outer.h)
                return false;
        // An empty damage list fails too; otherwise a frame that missed the change would pass as
        // staying within bounds.
        return !rig.damage.empty();
    };
    // The grid covers 10 to 260 in both directions; one pixel of margin is allowed on each side.
    // The label's rectangle further down is built the same way.
    Rect around_grid{9, 9, 252, 252};
    model.leds[{0, 1}] = {0.9f, 0.1f};
    rigs::quiet_frame(rig);
    EXPECT_TRUE(within(around_grid));
    // The arrow loses its value and an LED vanishes, so the old overlay has to be erased as well
    // as the new one drawn.
    model.edges[{0, 1, HexDir::BR}] = HexEdge{HexEdge::Kind::Arrow, 0.0f, 0.0f};
    model.leds.erase({2, 1});
    rigs::quiet_frame(rig);
    EXPECT_TRUE(within(around_grid));
    text.borrow_mut()->value = "two";
    rigs::quiet_frame(rig);
    EXPECT_TRUE(within(Rect{279, 19, 102, 32}));
    auto [cx, cy] = centre(1, 1);
    // The grid sits at (10, 10), so its local tile centre is shifted by that much. The point (145,
    // 197) is clear of the covering layer, which starts at x = 200.
    rig.move(cx + 10, cy + 10);  // a hovered tile is drawn in the grid's cache image
    rigs::quiet_frame(rig);
    EXPECT_TRUE(within(around_grid));
    rig.move(390, 290);
    model.leds[{1, 1}] = {0.3f, 0.3f};
    rigs::quiet_frame(rig);

    // The picture built up by the partial frames is copied, row by row, before the full redraw
    // overwrites the canvas.
    std::vector<Pixel> damaged;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) damaged.push_back(rig.canvas.at(x, y));
    // Setting the same window size again forces a full redraw; the damage check confirms it, since
    // comparing against another partial frame would prove nothing.
    rig.ui.set_window_size(400, 300, 1.0f);
    rigs::quiet_frame(rig);
    ASSERT_EQ(rig.damage, (std::vector<Rect>{Rect{0, 0, 400, 300}}));
    size_t differ = 0;
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x)
            if (rig.canvas.at(x, y) != damaged[static_cast<size_t>(y * 400 + x)]) ++differ;
    EXPECT_EQ(differ, 0u);
}

// A full repaint of a grid showing every kind of tile against the picture recorded when each
// outline was stroked on its own: the outlines may now come from a cached stroke, which moves
// antialiased pixels by at most one step in any channel.
TEST(HexGrid, FullRepaintDrawsTheRecordedPicture) {
    CairoCanvas canvas(700, 500);
    FontId font = *canvas.add_font(embedded::font_serif());
    FontId mono = *canvas.add_font(embedded::font_mono());
    PersistPainterData data;
    auto m = std::make_unique<TestHexGridModel>(8, 6);
    const HexDir dirs[] = {HexDir::T, HexDir::TR, HexDir::BR, HexDir::B, HexDir::BL, HexDir::TL};
    for (size_t x = 0; x < 8; ++x)
        for (size_t y = 0; y < 6; ++y) {
            // Leaves gaps such as (3, 0) and (2, 1), so empty tiles are part of the picture.
            if ((x + y) % 7 == 3) continue;  // an empty tile
            m->labels[{x, y}] = (x == 2 ? "oscillator " : "sin ") + std::to_string(x * 6 + y);
            m->colors[{x, y}] = static_cast<uint8_t>(x + y);
            if (y % 2 == 0) m->leds[{x, y}] = {0.5f, 0.25f};
            // Each tile gets labels on four of its six edges, and which ones depends on the
            // column: in column 0 TR and BL stay bare.
            for (HexDir d : dirs)
                if ((x + static_cast<size_t>(d)) % 3 != 0)
                    m->edge_labels[{x, y, d}] = std::string(hex_dir_text(d)) + "p";
            m->edges[{x, y, HexDir::B}] = HexEdge{HexEdge::Kind::ArrowValue, 0.5f, 0.7f};
            m->edges[{x, y, HexDir::TR}] = HexEdge{HexEdge::Kind::Arrow};
        }
    m->hlights[{1, 1}] = HexHLight::Plain;
    m->hlights[{3, 1}] = HexHLight::Accent;
    m->hlights[{4, 2}] = HexHLight::HLight;
    m->hlights[{5, 2}] = HexHLight::Select;
    m->hidden[{6, 4}] = true;
    HexGrid grid(HexGridModelRef::make(std::move(m)));
    Widget w = Widget::make(new_style());
    Style st;
    // The quarter-pixel start puts outlines at fractional positions, where a cached stroke placed
    // slightly off would change the antialiasing.
    const Rect box{0.25f, 0.0f, 699.75f, 500.0f};
    Painter p(canvas, data, font, mono, 1.0f);
    grid.draw(w, st, 1.0f, box, box, p);
    // Has to follow draw, which collects the anchors that LEDs and arrows are placed from.
    grid.draw_frame(w, st, 1.0f, p);
    canvas.flush();
    cairo_surface_t* want =
        cairo_image_surface_create_from_png(ZELVTK_WIDGETS_TESTDATA "/hex_grid_full_repaint.png");
    // Cairo returns a surface in an error state, not null, when the file cannot be read, so the
    // status is checked before the pixels are touched.
    ASSERT_EQ(cairo_surface_status(want), CAIRO_STATUS_SUCCESS);
    ASSERT_EQ(cairo_image_surface_get_width(want), 700);
    ASSERT_EQ(cairo_image_surface_get_height(want), 500);
    const uint8_t* wd = cairo_image_surface_get_data(want);
    const uint8_t* gd = canvas.screen_data();
    // The two images may pad their rows differently, so each is indexed with its own stride.
    int ws = cairo_image_surface_get_stride(want), gs = canvas.screen_stride();
    int worst = 0;
    for (int y = 0; y < 500; ++y)
        for (int i = 0; i < 700 * 4; ++i)
            worst = std::max(worst, std::abs(wd[y * ws + i] - gd[y * gs + i]));
    cairo_surface_destroy(want);
    EXPECT_LE(worst, 1);
}

}  // namespace
}  // namespace zelvtk
