// The block-code editor over the engine's shared block functions, read through their view.
#include "zelvora/qoapi/models/block_code_view.h"

#include <gtest/gtest.h>

#include <any>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "zelvdsp/testing/test_block_language.h"
#include "zelvtk/widgets/testing/block_code_rig.h"
#include "zelvtk/widgets/testing/pixel_near.h"

namespace zelvora::qoapi {
namespace {

using namespace zelvtk;
using namespace zelvtk::rigs::block_code;
using rigs::near;

// The engine's function holds "+" (2 rows, 2 inputs, 1 output) at (1, 1), "/%" (ports a, b ->
// div, rem) at (3, 2) and "if" at (0, 5), whose two sub-areas (1 and 2, one cell each) hang below
// it.
struct EngineRig {
    static std::shared_ptr<zelv::SharedBlockFun> make_fun() {
        auto f = std::make_shared<zelv::SharedBlockFun>(zelv::testing::make_test_block_language());
        for (auto [x, y, typ] : {std::tuple{1, 1, "+"}, {3, 2, "/%"}, {0, 5, "if"}})
            EXPECT_TRUE(f->fun.instantiate_at(0, x, y, typ, std::nullopt)) << typ;
        return f;
    }
    EngineRig() : fun(make_fun()), r(shared_block_code(fun)) {}
    std::shared_ptr<zelv::SharedBlockFun> fun;
    EditorRig r;
};

TEST(BlockCode, RecordsTheAreasItDrew) {
    EngineRig e;
    const auto& areas = e.r.editor->areas();
    ASSERT_EQ(areas.size(), 2u);
    ASSERT_EQ(areas[0].size(), 1u);
    EXPECT_EQ(areas[0][0], (std::pair<size_t, Rect>{0, Rect{0, 0, 400, 300}}));
    // Below "if" at (0, 5): x 0 + 4, y 150 + 30 - 1; one cell is 75 + 22.5 wide and 30 + 22.5
    // high (floored), plus 8 of frame; the second area 7 below the first.
    ASSERT_EQ(areas[1].size(), 2u);
    EXPECT_EQ(areas[1][0], (std::pair<size_t, Rect>{1, Rect{4, 179, 105, 60}}));
    EXPECT_EQ(areas[1][1], (std::pair<size_t, Rect>{2, Rect{4, 238, 105, 60}}));
}

TEST(BlockCode, GeometryScalesWithTheDpiFactor) {
    auto fun = EngineRig::make_fun();
    BlockCode ed(shared_block_code(fun));
    rigs::CanvasRig canvas(800, 600, 2.0f);
    Painter p = canvas.painter();
    Widget w = Widget::make(new_style());
    Style st;
    ed.draw(w, st, 2.0f, Rect{0, 0, 800, 600}, Rect{0, 0, 800, 600}, p);
    // Rows of 60, blocks 150 wide: "if" at (0, 5) hangs its first area at (8, 300 + 60 - 2),
    // 150 + 45 by 60 + 45 plus 16 of frame.
    ASSERT_EQ(ed.areas().size(), 2u);
    EXPECT_EQ(ed.areas()[1].at(0), (std::pair<size_t, Rect>{1, Rect{8, 358, 211, 121}}));
    EXPECT_EQ(ed.find_pos_at_mouse(200, 130),
              std::optional<BlockPos>(BlockPosBlock{0, 1, 2, 1, 0, 2}));
    EXPECT_EQ(ed.find_area_at_mouse(299, 0), (BlockAreaHit{0, 1, 0, true}));
}

TEST(BlockCode, HitTestsResolveCellsAndBlocks) {
    EngineRig e;
    struct Case {
        float x, y;
        std::optional<BlockAreaHit> hit;
        BlockPos pos;
    };
    const Case cases[] = {
        {100, 40, BlockAreaHit{0, 1, 1, false}, BlockPosBlock{0, 1, 1, 0, 0, 2}},
        {140, 70, BlockAreaHit{0, 1, 2, true}, BlockPosBlock{0, 1, 2, 1, 1, 2}},
        {230, 95, BlockAreaHit{0, 3, 3, false}, BlockPosBlock{0, 3, 3, 1, 0, 2}},
        {10, 10, BlockAreaHit{0, 0, 0, false}, BlockPosCell{0, 0, 0}},
        {112.5f, 0, BlockAreaHit{0, 1, 0, false}, BlockPosCell{0, 1, 0}},
        {113, 0, BlockAreaHit{0, 1, 0, true}, BlockPosCell{0, 1, 0}},
        // Nested areas win over area 0; their cells count from the recorded rectangle.
        {20, 190, BlockAreaHit{1, 0, 0, false}, BlockPosCell{1, 0, 0}},
        {100, 297, BlockAreaHit{2, 1, 1, false}, BlockPosCell{2, 1, 1}},
        // Area 0 catches everything else, beyond the drawn rectangle too.
        {-10, -40, BlockAreaHit{0, -1, -2, true}, BlockPosCell{0, -1, -2}},
        {1000, 5000, BlockAreaHit{0, 13, 166, false}, BlockPosCell{0, 13, 166}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(e.r.editor->find_area_at_mouse(c.x, c.y), c.hit) << c.x << "," << c.y;
        EXPECT_EQ(e.r.editor->find_pos_at_mouse(c.x, c.y), std::optional<BlockPos>(c.pos))
            << c.x << "," << c.y;
    }
}

TEST(BlockCode, PressAndReleaseBecomeClicksAndDrags) {
    EngineRig e;
    EditorRig& r = e.r;
    r.click_at(10, 10);                   // an empty cell
    r.click_at(140, 70, MButton::Right);  // the second row of "+", output side
    r.rig.move(100, 40);                  // "+" ...
    r.rig.press();
    r.rig.move(250, 200);  // ... to the empty cell (3, 6)
    r.rig.release();
    r.rig.move(100, 40);
    r.rig.press();
    r.rig.move(-50, -10);  // out of the widget: it stays active until the release
    r.rig.release();
    r.click_at(10, 10, MButton::Middle);  // panning never raises events
    ASSERT_EQ(r.events.size(), 4u);
    EXPECT_EQ(r.events[0].name, "click");
    EXPECT_EQ(r.events[0].button, MButton::Left);
    EXPECT_EQ(r.events[0].at, BlockPos(BlockPosCell{0, 0, 0}));
    EXPECT_EQ(r.events[0].to, std::nullopt);
    EXPECT_EQ(r.events[1].name, "click");
    EXPECT_EQ(r.events[1].button, MButton::Right);
    EXPECT_EQ(r.events[1].at, BlockPos(BlockPosBlock{0, 1, 2, 1, 1, 2}));
    EXPECT_EQ(r.events[2].name, "drag");
    EXPECT_EQ(r.events[2].at, BlockPos(BlockPosBlock{0, 1, 1, 0, 0, 2}));
    EXPECT_EQ(r.events[2].to, std::optional<BlockPos>(BlockPosCell{0, 3, 6}));
    EXPECT_EQ(r.events[3].name, "drag");
    EXPECT_EQ(r.events[3].to, std::optional<BlockPos>(BlockPosCell{0, -1, -1}));
    EXPECT_EQ(r.editor->pressed(), std::nullopt);
    EXPECT_FALSE(r.widget.is_active());
}

TEST(BlockCode, PressOutsideTheWidgetIsIgnored) {
    EngineRig e;
    e.r.rig.move(410, 310);
    e.r.rig.press();
    e.r.rig.move(10, 10);
    e.r.rig.release();
    EXPECT_TRUE(e.r.events.empty());
    EXPECT_EQ(e.r.editor->pressed(), std::nullopt);
}

TEST(BlockCode, MiddleButtonPansTheGrid) {
    EngineRig e;
    EditorRig& r = e.r;
    r.rig.move(200, 100);
    r.rig.press(MButton::Middle);
    r.rig.move(275.4f, 130.6f);
    EXPECT_EQ(r.editor->pan_offset(), (std::pair<float, float>{75, 31}));
    r.rig.move(275, 130);
    r.rig.release(MButton::Middle);
    EXPECT_EQ(r.editor->pan_offset(), (std::pair<float, float>{75, 30}));
    r.frame();
    // "+" now starts at (150, 60): its frame's top edge and the empty cell at its old place.
    EXPECT_TRUE(near(r.at(170, 62), kFrame3));
    EXPECT_TRUE(near(r.at(100, 45), kBg));
    // The next click uses the shifted grid: (100, 40) is cell (0, 0).
    r.click_at(100, 40);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].at, BlockPos(BlockPosCell{0, 0, 0}));
    // A second pan adds to the first.
    r.rig.move(100, 100);
    r.rig.press(MButton::Middle);
    r.rig.move(90, 100);
    r.rig.release(MButton::Middle);
    EXPECT_EQ(r.editor->pan_offset(), (std::pair<float, float>{65, 30}));
}

TEST(BlockCode, DrawsBlocksPortsAndNestedAreas) {
    EngineRig e;
    EditorRig& r = e.r;
    // "+" at (75, 30), 75 x 60: frame in standard colour 3 (stroked 2 wide at x 76), port gaps
    // in the block background on both edges of row 0, none on the right of row 1.
    EXPECT_TRUE(near(r.at(100, 32), kFrame3));
    EXPECT_TRUE(near(r.at(76, 58), kFrame3));
    EXPECT_TRUE(near(r.at(76, 45), kBlockBg));
    EXPECT_TRUE(near(r.at(149, 45), kBlockBg));
    EXPECT_TRUE(near(r.at(149, 75), kFrame3));
    EXPECT_TRUE(near(r.at(100, 45), kBlockBg));
    EXPECT_TRUE(near(r.at(30, 45), kBg));
    // Sub-area 1 below "if": frame fill at x 4..6, the tab in the block background over the
    // block's bottom edge, the area's own background inside.
    EXPECT_TRUE(near(r.at(5, 200), kFrame3));
    EXPECT_TRUE(near(r.at(30, 178), kBlockBg));
    EXPECT_TRUE(near(r.at(50, 200), kBg));
    // No block-code style group: no grid markers.
    EXPECT_TRUE(near(r.at(300, 31), kBg));
}

TEST(BlockCode, HoverHighlightsBlockPortAndDropPlace) {
    EngineRig e;
    EditorRig& r = e.r;
    r.rig.move(100, 40);  // row 0 of "+", input side
    EXPECT_EQ(r.editor->hover(), (BlockAreaHit{0, 1, 1, false}));
    r.frame();
    EXPECT_TRUE(near(r.at(100, 45), kHoverBg));
    EXPECT_TRUE(near(r.at(100, 88), kHoverBorder));
    // The port selection of row 0: (78, 33, 30, 24) stroked 4 wide.
    EXPECT_TRUE(near(r.at(79, 45), kSelect));
    EXPECT_TRUE(near(r.at(79, 75), kHoverBg));
    // An empty cell shows where a block would land: (226, 181, 73, 28) stroked 2 wide.
    r.rig.move(250, 200);
    r.frame();
    EXPECT_TRUE(near(r.at(226, 195), kHoverBorder));
    EXPECT_TRUE(near(r.at(250, 195), kBg));
    EXPECT_TRUE(near(r.at(100, 45), kBlockBg));
}

TEST(BlockCode, PressMarkSpansThePressedBlock) {
    EngineRig e;
    EditorRig& r = e.r;
    r.rig.move(100, 70);  // row 1 of "+"
    r.rig.press();
    EXPECT_EQ(r.editor->pressed(), std::optional<BlockPos>(BlockPosBlock{0, 1, 2, 1, 0, 2}));
    r.frame();
    // (76, 31, 73, 58) stroked 2 wide in the selection colour, over the hover frame.
    EXPECT_TRUE(near(r.at(110, 31), kSelect));
    EXPECT_TRUE(near(r.at(110, 89), kSelect));
}

TEST(BlockCode, StyleGroupGivesColoursAndMarkers) {
    EngineRig e;
    EditorRig& r = e.r;
    const Color marker = rgb(255, 255, 255), bg = rgb(10, 90, 10);
    r.style->ext = ExtBlockCode{true, marker, rgb(1, 2, 3), bg, rgb(4, 5, 6)};
    r.widget.emit_redraw_required();
    r.frame();
    EXPECT_TRUE(near(r.at(100, 45), bg));
    // Corner legs of the cells meeting at (300, 30); the middle of a cell edge stays clear.
    EXPECT_FALSE(near(r.at(300, 32), kBg));
    EXPECT_FALSE(near(r.at(303, 30), kBg));
    EXPECT_TRUE(near(r.at(337, 30), kBg));
}

TEST(BlockCode, LabelsSitInTheirBoxes) {
    EngineRig e;
    auto blocks = e.r.labels("block");
    auto find = [](const std::vector<LabelRecord>& ls, std::string_view text) {
        for (const auto& l : ls)
            if (l.text == text) return l;
        return LabelRecord{};
    };
    LabelRecord div = find(blocks, "/%");
    EXPECT_EQ(div.text, "/%");
    EXPECT_EQ(div.x, 262.5f);
    EXPECT_EQ(div.y, 90.0f);
    EXPECT_EQ(div.tag.logic, (std::pair<int32_t, int32_t>{3, 2}));
    auto inputs = e.r.labels("input");
    LabelRecord b = find(inputs, "b");
    EXPECT_EQ(b.x, 226.0f);
    EXPECT_EQ(b.y, 104.0f);
    EXPECT_EQ(b.tag.logic, (std::pair<int32_t, int32_t>{3, 3}));
    auto outputs = e.r.labels("output");
    LabelRecord rem = find(outputs, "rem");
    EXPECT_EQ(rem.x, 298.0f);
    EXPECT_EQ(rem.y, 104.0f);
    EXPECT_EQ(find(outputs, "div").y, 74.0f);
    // Areas with a header text get one label each: the main area and the two sub-areas.
    EXPECT_EQ(e.r.labels("area").size(), 3u);
}

TEST(BlockCode, GenerationFollowsTheFunction) {
    EngineRig e;
    uint64_t g = e.r.editor->get_generation();
    EXPECT_EQ(g, 3u);
    {
        std::lock_guard lock(e.fun->mutex);
        ASSERT_TRUE(e.fun->fun.remove_at(0, 1, 1));
    }
    EXPECT_NE(e.r.editor->get_generation(), g);
}

}  // namespace
}  // namespace zelvora::qoapi
