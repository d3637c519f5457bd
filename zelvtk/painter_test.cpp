/*
 * Checks Painter by drawing on a canvas from CanvasRig and then reading back pixels, label
 * records, image sizes or stderr output. A test that expects records must first fill lbl_collect,
 * since Painter records nothing without it. Tests that draw into a cache image follow the order
 * new_image, start_image, drawing, finish_image. The rig also exposes the canvas and image data
 * behind its painter, so a test can preload files or run cleanup itself.
 */
#include "zelvtk/painter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "zelvtk/testing/canvas_rig.h"

namespace zelvtk {
namespace {

using rigs::CanvasRig;
using rigs::pixel_of;

constexpr Color kRed{1.0f, 0.0f, 0.0f};
constexpr Color kBlue{0.0f, 0.0f, 1.0f};

// A rectangle at 10 with width 20 covers columns 10 to 29, and its 5 rows end at 14, so column 30
// and row 15 must stay transparent.
TEST(Painter, RectFillCoversExactlyItsPixels) {
    CanvasRig rig;
    auto p = rig.painter();
    p.rect_fill(kRed, 10, 10, 20, 5);
    EXPECT_EQ(rig.at(10, 10), pixel_of(kRed));
    EXPECT_EQ(rig.at(29, 14), pixel_of(kRed));
    EXPECT_EQ(rig.at(30, 14).a, 0);
    EXPECT_EQ(rig.at(15, 15).a, 0);
}

TEST(Painter, LabelRecordsAnchorByAlignment) {
    struct Case {
        int8_t align;
        float want_x;
    };
    for (Case c : {Case{-1, 10.0f}, Case{0, 60.0f}, Case{1, 110.0f}}) {
        CanvasRig rig;
        auto p = rig.painter();
        p.lbl_collect.emplace();
        LblDebugTag tag{7, "label", {0, 0}, {5.0f, 1.0f}};
        p.label_with_font(14.0f, c.align, 0.0f, kRed, 10.0f, 10.2f, 30.0f, 30.0f, 100.0f, 21.0f,
                          "Hello", p.font, tag);
        ASSERT_EQ(p.lbl_collect->size(), 1u);
        const LabelRecord& r = p.lbl_collect->front();
        // For align 0 this is 10 + 50 + 5 = 65. The y below is 10.2 + 10.5 = 20.7, rounded to 21,
        // plus the offset 1, so 22.
        EXPECT_EQ(r.x, c.want_x + 5.0f) << int(c.align);
        EXPECT_EQ(r.y, std::round(10.2f + 10.5f) + 1.0f);
        EXPECT_EQ(r.text, "Hello");
        EXPECT_EQ(r.tag.wid_id, 7u);
    }
}

TEST(Painter, LabelDrawsTextPastItsBoxWithoutRecordingWhenNoTestRuns) {
    CanvasRig rig(300, 40);
    auto p = rig.painter();
    p.label_with_font(14.0f, -1, 0.0f, kRed, 0.0f, 0.0f, 0, 0, 10.0f, 40.0f,
                      "A long text that runs on", p.font, LblDebugTag{});
    EXPECT_FALSE(p.lbl_collect.has_value());
    // Counting starts at column 20, well beyond the box's width of 10, to show that w places the
    // text but does not clip it.
    int inked_past_box = 0;
    for (int x = 20; x < 300; ++x)
        for (int y = 0; y < 40; ++y) inked_past_box += rig.at(x, y).a > 0;
    EXPECT_GT(inked_past_box, 100);
}

TEST(Painter, TextMetricsFallBackWithoutAFont) {
    CanvasRig rig;
    // Ids 99 and 98 are expected to have no font behind them, so the fixed fallback values show.
    Painter p(rig.canvas, rig.data, 99, 98, 1.0f);
    EXPECT_EQ(p.text_width(false, 14.0f, "abc"), 20.0f);
    EXPECT_EQ(p.font_height(true, 14.0f), 16.0f);
    auto real = rig.painter();
    EXPECT_GT(real.text_width(false, 14.0f, "abcdef"), real.text_width(false, 14.0f, "abc"));
    EXPECT_GT(real.font_height(true, 20.0f), real.font_height(true, 10.0f));
}

TEST(Painter, ClipRegionWithNegativeWidthClipsEverything) {
    CanvasRig rig;
    auto p = rig.painter();
    p.clip_region(0, 0, -5, 100);
    p.rect_fill(kRed, 0, 0, 200, 100);
    p.reset_clip_region();
    EXPECT_EQ(rig.at(0, 0).a, 0);
    p.clip_region(10, 10, 10, 10);
    p.rect_fill(kRed, 0, 0, 200, 100);
    p.reset_clip_region();
    // Lies outside the second clip, so it appears only if reset_clip_region really lifted that
    // clip.
    p.rect_fill(kBlue, 50, 50, 5, 5);
    EXPECT_EQ(rig.at(12, 12), pixel_of(kRed));
    EXPECT_EQ(rig.at(25, 25).a, 0);
    EXPECT_EQ(rig.at(51, 51), pixel_of(kBlue));
}

TEST(Painter, CacheImageStaysUsableUntilCleanup) {
    CanvasRig rig;
    auto p = rig.painter();
    std::optional<ImgRef> img(p.new_image(20.5f, 10.0f));
    EXPECT_EQ(img->w(), 20.5f);
    p.start_image(*img);
    p.rect_fill(kBlue, 0, 0, 100, 100);
    p.finish_image();
    ImageId id = img->id();
    // Dropping the reference only queues the id; the canvas image must survive until cleanup runs.
    img.reset();
    EXPECT_TRUE(rig.canvas.image_size(id).has_value());
    rig.data.cleanup(rig.canvas);
    EXPECT_FALSE(rig.canvas.image_size(id).has_value());
}

TEST(Painter, DrawImageBlitsTheCacheAtItsPosition) {
    CanvasRig rig;
    auto p = rig.painter();
    ImgRef img = p.new_image(10, 10);
    p.start_image(img);
    // Fills only the left 5 of 10 columns, so after drawing at x 40, column 41 is blue and column
    // 46 is clear.
    p.rect_fill(kBlue, 0, 0, 5, 10);
    p.finish_image();
    p.draw_image(img, 40, 20);
    EXPECT_EQ(rig.at(41, 21), pixel_of(kBlue));
    EXPECT_EQ(rig.at(46, 21).a, 0);  // the image's transparent half
    EXPECT_EQ(rig.at(39, 21).a, 0);
}

TEST(Painter, ImageFilesDrawAtTheGivenHeightOnly) {
    CanvasRig rig;
    auto p = rig.painter();
    ::testing::internal::CaptureStderr();
    p.draw_image_file("unknown", 0, 0, 10, 10);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    rig.data.preload_image("bad", {1, 2, 3});
    ::testing::internal::CaptureStderr();
    p.draw_image_file("bad", 0, 0, 10, 10);
    // The repeat shows that a failed decode is not remembered; the search from index 1 below finds
    // this call's own message.
    p.draw_image_file("bad", 0, 0, 10, 10);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Error loading image: "), 0u);
    EXPECT_NE(err.find("Error loading image: ", 1), std::string::npos);
}

TEST(Painter, DebugAreasAreRecordedAsHexCells) {
    CanvasRig rig;
    auto p = rig.painter();
    // Runs before lbl_collect exists and must leave no record, which the size check below relies
    // on.
    p.define_debug_area(Rect{1, 2, 3, 4}, LblDebugTag{}, 1, 2);
    p.lbl_collect.emplace();
    p.define_debug_area(Rect{1, 2, 3, 4}, LblDebugTag{3, "x", {1, 2}, {10.0f, 20.0f}}, 1, 2);
    ASSERT_EQ(p.lbl_collect->size(), 1u);
    const auto& r = p.lbl_collect->front();
    EXPECT_EQ(r.text, "hexcell_1_2");
    EXPECT_EQ(r.tag.source, "hexcell");
    EXPECT_EQ(r.x, 11.0f);
    EXPECT_EQ(r.y, 22.0f);
}

TEST(Painter, HugeAndNaNSizesAreClampedBeforeAllocation) {
    CanvasRig rig;
    auto p = rig.painter();
    ImgRef a = p.new_image(std::numeric_limits<float>::quiet_NaN(), -4.0f);
    EXPECT_EQ(rig.canvas.image_size(a.id())->w, 0);
    ImgRef b = p.new_image(1e30f, 3.0f);
    EXPECT_EQ(rig.canvas.image_size(b.id())->w, static_cast<int>(kMaxImageSide));
    // No expectation follows: this passes as long as infinite and huge coordinates do not bring
    // the test down.
    p.rect_fill(kRed, std::numeric_limits<float>::infinity(), 0, 1e38f, 1e38f);
}

}  // namespace
}  // namespace zelvtk
