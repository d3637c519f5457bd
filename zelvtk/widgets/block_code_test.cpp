// The block-code editor over views whose answers a test sets freely.
#include "zelvtk/widgets/block_code.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zelvtk/widgets/testing/block_code_rig.h"
#include "zelvtk/widgets/testing/pixel_near.h"
#include "zelvtk/widgets/testing/test_block_code_view.h"

namespace zelvtk {
namespace {

using namespace rigs::block_code;
using rigs::near;

TEST(BlockCode, NothingDrawnNoHit) {
    rigs::TestBlockCode code;
    BlockCode ed(code.shared);
    EXPECT_EQ(ed.find_area_at_mouse(10, 10), std::nullopt);
    EXPECT_EQ(ed.find_pos_at_mouse(10, 10), std::nullopt);
}

TEST(BlockCode, LabelsAreCutToWholeCharacters) {
    rigs::TestBlockCode code;
    auto& blocks = code.view().areas[0].blocks;
    // 19 letters and a two-byte character: the 20-byte buffer splits the last one.
    blocks[{0, 0}] = rigs::TestBlock{1,
                                     "abcdefghijklmnopqrs\xc3\xa4",
                                     {"in\xff"
                                      "x"},
                                     {},
                                     {},
                                     {},
                                     std::nullopt};
    blocks[{2, 0}] = rigs::TestBlock{1, "\xc3\xa4\xc3\xb6", {}, {"out"}, {}, {}, std::nullopt};
    code.view().areas[0].header = "main";
    EditorRig r(code.shared);
    auto blk = r.labels("block");
    ASSERT_EQ(blk.size(), 2u);
    EXPECT_EQ(blk[0].text, "abcdefghijklmnopqrs");
    EXPECT_EQ(blk[1].text, "\xc3\xa4\xc3\xb6");
    EXPECT_EQ(r.labels("input").at(0).text, "in");
    EXPECT_EQ(r.labels("output").at(0).text, "out");
    EXPECT_EQ(r.labels("area").at(0).text, "main");
    // Without a colour index the frame is the border colour.
    EXPECT_TRUE(near(r.at(100 + 75, 1), kBorder));
}

TEST(BlockCode, OutOfRangeViewAnswersAreClamped) {
    constexpr uint64_t kHuge = std::numeric_limits<uint64_t>::max();
    rigs::TestBlockCode code;
    auto& areas = code.view().areas;
    areas.resize(2);
    // Rows beyond any block and a colour index beyond the table; a block of no rows holding a
    // sub-area of 2^64 - 1 cells square, whose block holds its own area and the main one.
    areas[0].blocks[{0, 0}] = rigs::TestBlock{kHuge, "big", {}, {}, {}, {}, kHuge};
    areas[0].blocks[{2, 0}] = rigs::TestBlock{0, "none", {}, {}, 1, {}, std::nullopt};
    areas[1].size = {kHuge, kHuge};
    areas[1].blocks[{0, 0}] = rigs::TestBlock{1, "loop", {}, {}, 1, 0, std::nullopt};
    EditorRig r(code.shared);
    EXPECT_EQ(r.editor->find_pos_at_mouse(10, 10),
              std::optional<BlockPos>(BlockPosBlock{0, 0, 0, 0, 0, 64}));
    EXPECT_EQ(r.editor->find_pos_at_mouse(160, 10),
              std::optional<BlockPos>(BlockPosBlock{0, 2, 0, 0, 0, 1}));
    // kHuge modulo the four standard colours is 3.
    EXPECT_TRUE(near(r.at(30, 2), kFrame3));
    const auto& drawn = r.editor->areas();
    // The sub-area is drawn once; inside it, neither itself nor the main area again.
    ASSERT_EQ(drawn.size(), 2u);
    ASSERT_EQ(drawn[1].size(), 1u);
    EXPECT_EQ(drawn[1][0].second.w, kMaxImageSide + 8.0f);
    // Without standard colours the frame is the border colour.
    r.style->colors.clear();
    r.widget.emit_redraw_required();
    r.frame();
    EXPECT_TRUE(near(r.at(30, 2), kBorder));
    r.rig.move(std::nanf(""), std::nanf(""));
    EXPECT_EQ(r.editor->hover(), (BlockAreaHit{0, 0, 0, false}));
    r.frame();
}

}  // namespace
}  // namespace zelvtk
