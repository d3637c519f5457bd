/*
 * Checks the wrapping layout directly, then the widget in a rig that feeds it mouse input and
 * renders to a canvas. The tests locate fragments through the zones the widget reports, move and
 * press there, and look at the events, the store, the scroll offset or the pixels. Changes to the
 * store or the hover state are followed by a new frame before the result is read.
 */
#include "zelvtk/widgets/glim_text.h"

#include <gtest/gtest.h>

#include "zelvtk/testing/ui_rig.h"
#include "zelvtk/widgets/testing/fixed_measure.h"
#include "zelvtk/widgets/testing/widget_rig.h"

namespace zelvtk {
namespace {

// At width 40, "aaaa" (21), a space (5) and "bb" (11) fit with 37. The long word is 20 * 5 + 1 =
// 101 wide, so it gets a line of its own instead of being split.
TEST(GlimTextLayout, WrappingLinesReflowAndLongWordsStandAlone) {
    rigs::FixedMeasure m;
    auto lines = parse_glim_text("[R:]aaaa bb cccccccccccccccccccc d\nplain text", 10.0f, 1.0f, m);
    auto [out, total] = layout_glim_lines(lines, 40.0f);
    ASSERT_EQ(out.size(), 4u);
    std::vector<std::vector<std::string>> texts;
    for (const GTLine& l : out) {
        texts.emplace_back();
        for (const GTFragment& f : l.frags) texts.back().push_back(f.text);
    }
    EXPECT_EQ(texts, (std::vector<std::vector<std::string>>{
                         {"", "aaaa", "bb"}, {"cccccccccccccccccccc"}, {"d"}, {"plain text"}}));
    // Widths are 5 per character plus 1; a space of 5 follows each fragment of a wrapping line.
    EXPECT_EQ(out[0].frags[2].x, 26.0f);
    EXPECT_TRUE(out[1].wrap);
    EXPECT_FALSE(out[3].wrap);
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].height, 12.0f);
        EXPECT_EQ(out[i].y, 12.0f * static_cast<float>(i));
    }
    // Four lines of 12, the height of a size 10 font in this measure.
    EXPECT_EQ(total, 48.0f);
}

// A rich-text widget of 200 x 100 at the window origin, without border, over a simple store.
struct TextRig {
    // The text is set before the widget is mounted, so tests can use the zones straight after
    // construction. With set false the store keeps text generation 0.
    explicit TextRig(std::string text, bool set = true) : rig(300, 200) {
        store = std::make_shared<GlimTextSimpleDataStore>();
        if (set) store->set_text(std::move(text));
        auto g = std::make_unique<GlimText>(store);
        // Taken before ownership moves into the control; the pointer is usable only while that
        // control exists.
        gt = g.get();
        style = rigs::mount(rig, widget, "gt", Control::widget(CtrlKind::GlimText, std::move(g)),
                            200, 100);
        // The handler keeps this, so a rig must stay where it was constructed.
        widget.reg("click", [this](AppContext&, Widget, const Event& e) { events.push_back(e); });
    }
    std::string frame() { return rig.frame_output(); }
    // Gives the centre of a zone; an index without a zone throws.
    std::pair<float, float> zone(size_t i) const {
        const Rect& r = gt->zones().at(i).rect;
        return {r.x + r.w / 2.0f, r.y + r.h / 2.0f};
    }
    void at(std::pair<float, float> p) { rig.move(p.first, p.second); }
    void wheel(float l) { rig.ui.handle_input_event(input::MouseWheel{l}); }

    rigs::UIRig rig;
    std::shared_ptr<GlimTextSimpleDataStore> store;
    GlimText* gt = nullptr;
    Widget widget = Widget::make(new_style());
    std::shared_ptr<Style> style;
    std::vector<Event> events;
};

TEST(GlimText, ClickCarriesLineFragmentAndCommand) {
    TextRig t("intro\n[a:one.wav] [a:x.wav]");
    ASSERT_EQ(t.gt->zones().size(), 2u);
    t.at(t.zone(1));
    ::testing::internal::CaptureStdout();
    t.rig.press();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "FRAG ACT:1,2\n");
    t.rig.release();
    // The click comes once, after a press and release on the same fragment.
    ASSERT_EQ(t.events.size(), 1u);
    auto c = std::get<ev::LineFragCmd>(t.events[0].data);
    EXPECT_EQ(std::tuple(c.line, c.frag, c.cmd), std::tuple(1u, 2u, std::string("x.wav")));

    // Pressed on one, released on the other: no click.
    t.at(t.zone(0));
    ::testing::internal::CaptureStdout();
    t.rig.press();
    t.at(t.zone(1));
    t.rig.release();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "FRAG ACT:1,0\n");
    // The count is still the 1 from the first click.
    EXPECT_EQ(t.events.size(), 1u);
}

TEST(GlimText, ValueDragStepsTheStoreAndStaysInRange) {
    // The colon follows 'v' directly, so the knob's key is the empty string used below.
    TextRig t("[av:Knob]");
    ASSERT_EQ(t.gt->zones().size(), 1u);
    auto [x, y] = t.zone(0);
    t.at({x, y});
    ::testing::internal::CaptureStdout();
    t.rig.press();
    // Upward drag raises the value: 20 pixels are one step of 0.05.
    t.at({x, y - 20});
    t.rig.release();
    EXPECT_FLOAT_EQ(t.store->knob_value(""), 0.05f);
    t.at({x, y});
    t.rig.press();
    // From 0.05, 2000 pixels would add 100 * 0.05 = 5, which is held at 1.
    t.at({x, y - 2000});
    t.rig.release();
    ::testing::internal::GetCapturedStdout();
    EXPECT_FLOAT_EQ(t.store->knob_value(""), 1.0f);
}

// The offset is 0 at the top and negative further down, by 50 per wheel unit, and ends where the
// last line meets the bottom of the 100 pixel view.
TEST(GlimText, WheelScrollsWithinTheText) {
    std::string many;
    for (int i = 0; i < 30; ++i) many += "line\n";
    TextRig t(many);
    t.at({50, 50});
    float max = t.gt->total_height() - 100.0f;
    // Makes sure that one wheel unit is not already cut short by the end of the text.
    ASSERT_GT(max, 50.0f);
    t.wheel(1);
    EXPECT_EQ(t.gt->scroll(), 0.0f);
    t.wheel(-1);
    EXPECT_EQ(t.gt->scroll(), -50.0f);
    // Far more than the text holds, so the offset stops at the limit.
    t.wheel(-100);
    EXPECT_EQ(t.gt->scroll(), -max);

    TextRig short_text("one line");
    short_text.at({50, 50});
    short_text.wheel(-1);
    EXPECT_EQ(short_text.gt->scroll(), 0.0f);
}

TEST(GlimText, ScrollBarOnlyWhenTheTextOverflows) {
    TextRig fits("one line");
    // x = 190 is near the right edge of the 200 wide widget, where the bar appears once the text
    // is too tall.
    EXPECT_EQ(fits.rig.canvas.at(190, 50), rigs::pixel_of(fits.style->bg_color));
    std::string many;
    for (int i = 0; i < 30; ++i) many += "line\n";
    TextRig over(many);
    EXPECT_EQ(over.rig.canvas.at(190, 50), rigs::pixel_of(over.style->border_color));
}

TEST(GlimText, HoveredActivatableFragmentIsInverted) {
    TextRig t("plain [a:clickable]");
    ASSERT_EQ(t.gt->zones().size(), 1u);
    Rect r = t.gt->zones()[0].rect;
    // 9 is the parser's default colour, reduced to the palette's size.
    Color c1 = t.style->colors[9 % t.style->colors.size()];
    // Gives the part of the zone's pixels in the text colour. Glyphs alone cover little of it,
    // while an inverted fragment is filled with that colour, hence the limits 0.3 and 0.5.
    auto share = [&] {
        int n = 0, all = 0;
        for (int x = static_cast<int>(r.x); x < static_cast<int>(r.x + r.w); ++x)
            for (int y = static_cast<int>(r.y); y < static_cast<int>(r.y + r.h); ++y, ++all)
                n += t.rig.canvas.at(x, y) == rigs::pixel_of(c1);
        return static_cast<float>(n) / static_cast<float>(all);
    };
    EXPECT_LT(share(), 0.3f);
    t.at(t.zone(0));
    // The hover shows only in a frame drawn after the move.
    t.frame();
    EXPECT_GT(share(), 0.5f);
}

TEST(GlimText, StoreWithoutTextShowsNothing) {
    TextRig t("ignored", false);
    // Text never set differs from empty text, which the parser turns into one line.
    EXPECT_TRUE(t.gt->wrapped().empty());
    t.store->set_text("now");
    t.frame();
    EXPECT_EQ(t.gt->wrapped().size(), 1u);
}

}  // namespace
}  // namespace zelvtk
