/*
 * Checks the drawing and input of the basic controls by running a small UI on a canvas and reading
 * back its pixels, events and recorded labels. The cases with a rig style one widget and pass it
 * to place(), which lays it out under a root and runs the first frame; pixels and mouse input mean
 * nothing before that. The cases on text cutting and change counters call the functions directly
 * and need no rig.
 */
#include "zelvtk/control.h"

#include <gtest/gtest.h>

#include "zelvtk/testing/ui_rig.h"

namespace zelvtk {
namespace {

using rigs::pixel_of;
using rigs::sized;
using rigs::UIRig;

// Starts from the default style, so a test states only the fields it depends on.
StyleRef style(const std::function<void(Style&)>& f) {
    auto s = std::make_shared<Style>();
    f(*s);
    return s;
}

// A root with one child placed by self-directed layout at (x, y, w, h).
Widget place(UIRig& rig, Widget child, float x, float y) {
    // Self-directed placement puts the child at exact coordinates, on which the pixel positions in
    // the tests rely.
    child.change_layout([&](Layout& l) {
        l.position_type = PositionType::SelfDirected;
        l.left = LayoutUnit::px(x);
        l.top = LayoutUnit::px(y);
    });
    Widget root = Widget::make(new_style());
    root.add(child);
    ::testing::internal::CaptureStdout();
    // What the frame prints is captured and dropped to keep it out of the test output. Googletest
    // allows one stdout capture at a time, so place() must not be called inside another.
    rig.ui.add_layer_root(root);
    rig.frame();
    ::testing::internal::GetCapturedStdout();
    return root;
}

TEST(Control, NoneDrawsNothingEvenWithShadowAndBorder) {
    UIRig rig(100, 100);
    Widget w = sized("n", Control::none(), 40, 40);
    w.set_style(style([](Style& s) {
        // Both values would leave visible pixels on any other basic kind.
        s.shadow_offs = {5, 5};
        s.border = 4;
    }));
    place(rig, w, 10, 10);
    for (int x = 0; x < 100; x += 3)
        for (int y = 0; y < 100; y += 3) ASSERT_EQ(rig.canvas.at(x, y).a, 0) << x << "," << y;
}

TEST(Control, RectFillsBorderAndBackground) {
    Color bg{0.0f, 1.0f, 0.0f}, border{0.0f, 0.0f, 1.0f};
    for (float bw : {0.0f, 3.0f}) {
        UIRig rig(100, 100);
        Widget w = sized("r", Control::rect(), 40, 40);
        w.set_style(style([&](Style& s) {
            s.border = bw;
            s.bg_color = bg;
            s.border_color = border;
        }));
        place(rig, w, 10, 10);
        // The widget covers 10 to 49 on both axes. With border 3 the corner pixel belongs to the
        // border, with border 0 to the background; 30 is inside either way and 51 lies past the
        // right edge.
        EXPECT_EQ(rig.canvas.at(10, 10), pixel_of(bw > 0 ? border : bg)) << bw;
        EXPECT_EQ(rig.canvas.at(30, 30), pixel_of(bg));
        EXPECT_EQ(rig.canvas.at(51, 30).a, 0);
    }
}

TEST(Control, ShadowOnlyBeyondATenthOfAPixel) {
    Color shadow{1.0f, 0.0f, 0.0f};
    struct Case {
        std::pair<float, float> offs;
        bool drawn;
    };
    // The widget ends at 30. An offset of 0.2 moves the shadow's edge to 30.2, so pixel 30 is only
    // partly covered; an offset of 4 moves it to 34, so (32, 32) is pure shadow.
    for (Case c : {Case{{-3, -3}, false}, Case{{0.2f, 0}, true}, Case{{4, 4}, true}}) {
        UIRig rig(100, 100);
        Widget w = sized("r", Control::rect(), 20, 20);
        w.set_style(style([&](Style& s) {
            s.shadow_offs = c.offs;
            s.shadow_color = shadow;
        }));
        place(rig, w, 10, 10);
        // The shadow shows where the widget does not cover it, or blends into its edge.
        Pixel p = c.offs.first >= 1 ? rig.canvas.at(32, 32) : rig.canvas.at(30, 15);
        EXPECT_EQ(p.a > 0 && p.r > 0, c.drawn) << c.offs.first;
    }
}

TEST(Control, ButtonQueuesPressClickReleaseOverItselfOnly) {
    UIRig rig(200, 100);
    Widget b = sized("b", Control::button(make_text("OK")), 50, 30);
    place(rig, b, 10, 10);
    for (const char* ev : {"press", "click", "release"}) rig.record(b, ev);
    // The move comes first because a press counts only on a hovered button.
    rig.move(20, 20);
    rig.press(MButton::Right);
    rig.release(MButton::Right);
    EXPECT_EQ(rig.events(), (std::vector<std::string>{"b:press", "b:click", "b:release"}));
    rig.log().events.clear();
    // Released away from the button, the press gives neither click nor release, yet the active
    // state must still end.
    rig.press();
    rig.move(150, 80);
    rig.release();
    EXPECT_EQ(rig.events(), (std::vector<std::string>{"b:press"}));
    EXPECT_FALSE(b.is_active());
}

TEST(Control, LabelShrinksUntilItFitsAndIsRecorded) {
    UIRig rig(300, 100);
    Widget l = sized("l", Control::label(make_text("WWWWWWWWWWWW")), 60, 40);
    l.set_style(style([](Style& s) {
        s.border = 0;
        s.color = Color{1, 1, 1};
        s.bg_color = Color{0, 0, 0};
    }));
    // Installed before the frame is drawn, since the labels of that frame are read back through
    // the test driver.
    rig.ui.install_test_script(TestScript("t"));
    place(rig, l, 20, 10);
    int right_most = 0;
    for (int x = 0; x < 300; ++x)
        for (int y = 10; y < 50; ++y)
            if (rig.canvas.at(x, y).r > 40) right_most = std::max(right_most, x);
    // The widget spans 20 to 80. Ink past 60 shows the text was not shrunk far more than needed;
    // the upper bound leaves one pixel for a soft edge.
    EXPECT_GT(right_most, 60);
    EXPECT_LE(right_most, 81);
    auto labels = rig.ui.test_driver()->get_all_labels();
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].label, "WWWWWWWWWWWW");
    EXPECT_EQ(labels[0].source, "label");
    EXPECT_EQ(labels[0].pos.x, 50.0f);  // centred
    EXPECT_EQ(labels[0].ctrl, "Ctrl::Label");
    EXPECT_EQ(labels[0].path, "0..l");
}

TEST(Control, TextsOfMoreThan128BytesAreCut) {
    std::array<char, Text::kBufLen> buf;
    std::string long_text(130, 'a');
    EXPECT_EQ(fmt_string(long_text, buf).size(), 128u);
    std::string split(127, 'a');
    // 127 + 2 = 129 bytes, so the cut keeps only the first byte of the last character and the
    // whole text is rejected.
    split += "\xc3\xa4";  // a two-byte character across the cut
    EXPECT_EQ(fmt_string(split, buf), "");
}

TEST(Control, SharedTextGenerationRisesByOnePerChange) {
    SharedText t = make_text("a");
    Control c = Control::label(t);
    uint64_t g = c.get_generation();
    EXPECT_EQ(c.get_generation(), g);
    // Two writes without a poll in between count as one change.
    t.borrow_mut()->value = "b";
    t.borrow_mut()->value = "c";
    EXPECT_EQ(c.get_generation(), g + 1);
    EXPECT_EQ(Control::widget(CtrlKind::Scope, nullptr).get_generation(), 0u);
}

TEST(Control, CachedWidgetKeepsItsImageUntilRedrawn) {
    UIRig rig(100, 100);
    SharedText text = make_text("x");
    Widget w = sized("c", Control::rect(), 30, 30);
    w.set_style(style([](Style& s) { s.bg_color = Color{1, 0, 0}; }));
    // From here on the widget is painted into its own image, which is what the canvas shows.
    w.enable_cache();
    place(rig, w, 0, 0);
    EXPECT_EQ(rig.canvas.at(15, 15), pixel_of(Color{1, 0, 0}));
    // A new background reaches the screen only with the redraw the style change requests.
    w.change_layout([](Layout&) {});
    w.set_style(style([](Style& s) { s.bg_color = Color{0, 0, 1}; }));
    ::testing::internal::CaptureStdout();
    rig.frame();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rig.canvas.at(15, 15), pixel_of(Color{0, 0, 1}));
}

}  // namespace
}  // namespace zelvtk
