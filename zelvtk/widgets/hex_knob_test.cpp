/*
 * Checks the knob on three levels. Gesture tests send input through a mounted widget and compare
 * the calls that a recording model receives. Drawing tests render a knob with a DummyParamModel
 * onto a canvas and look at labels, sizes and pixels, while the track's geometry is tested on a
 * bare Knob. Gesture tests move the pointer before pressing or scrolling, because the knob acts at
 * the last position it was told.
 */
#include "zelvtk/widgets/hex_knob.h"

#include <gtest/gtest.h>

#include <cmath>

#include "zelvtk/testing/ui_rig.h"
#include "zelvtk/widgets/palette.h"
#include "zelvtk/widgets/testing/pixel_near.h"
#include "zelvtk/widgets/testing/test_param_model.h"
#include "zelvtk/widgets/testing/widget_rig.h"

namespace zelvtk {
namespace {

using rigs::RecordingParamModel;
using Call = RecordingParamModel::Call;

using rigs::near;

// A knob of 64 x 85 at the window origin without border: its centre is (32, 35), the body
// spans 4..60 x 7..63 and the text box 0..63 x 67..83.
struct KnobRig {
    KnobRig() : rig(200, 200) {
        auto m = std::make_unique<RecordingParamModel>();
        // The raw pointers are taken before ownership moves into the knob and the widget. They are
        // for looking only, and last as long as the widget keeps its control.
        model = m.get();
        auto k = std::make_unique<HexKnob>(ParamModelRef::make(std::move(m)));
        knob = k.get();
        rigs::mount(rig, widget, "knob", Control::widget(CtrlKind::HexKnob, std::move(k)), 64, 85);
        // The callback captures this, so a KnobRig has to stay where it was built.
        widget.reg("context_menu_open",
                   [this](AppContext&, Widget, const Event& e) { events.push_back(e); });
    }
    void key(NamedKey k, bool down = true) {
        KeyEvent e;
        e.key = k;
        if (down)
            rig.ui.handle_input_event(input::KeyPressed{e});
        else
            rig.ui.handle_input_event(input::KeyReleased{e});
    }
    // Needs at least one recorded call, since back() on an empty list is undefined.
    const Call& last() const { return model->calls.back(); }

    rigs::UIRig rig;
    RecordingParamModel* model = nullptr;
    HexKnob* knob = nullptr;
    Widget widget = Widget::make(new_style());
    std::vector<Event> events;
};

// Takes corners on the inclusive borders, then one point in the strip between body and text box (y
// 65, between 63 and 67) and one a pixel left of the body.
TEST(HexKnob, HitZonesFollowTheKnobCentre) {
    KnobRig k;
    EXPECT_EQ(k.knob->zone_at(32, 35), 0);
    EXPECT_EQ(k.knob->zone_at(4, 7), 0);
    EXPECT_EQ(k.knob->zone_at(60, 63), 0);
    EXPECT_EQ(k.knob->zone_at(0, 67), 1);
    EXPECT_EQ(k.knob->zone_at(63, 83), 1);
    EXPECT_EQ(k.knob->zone_at(32, 65), 2);
    EXPECT_EQ(k.knob->zone_at(3, 35), 2);
}

// Each case travels exactly one step: 10 pixels, or 100 with shift. The shifted case ends at y =
// -40, outside the window, so it also shows that a drag continues there.
TEST(HexKnob, DragStepsByZoneAndShift) {
    struct Case {
        float x, y;
        bool shift;
        float dy;
        float delta;
        ChangeRes res;
    };
    const Case cases[] = {
        {32, 35, false, 10, 0.05f, ChangeRes::Coarse},
        {32, 60, true, 100, 0.05f, ChangeRes::Coarse},
        {32, 75, false, 10, 0.01f, ChangeRes::Fine},
    };
    for (const Case& c : cases) {
        // A fresh rig per case, so calls and held keys do not carry over.
        KnobRig k;
        if (c.shift) k.key(NamedKey::Shift);
        k.rig.move(c.x, c.y);
        k.rig.press();
        EXPECT_EQ(k.model->calls.at(0).op, "change_start");
        k.rig.move(c.x, c.y - c.dy);
        EXPECT_EQ(k.last().op, "change");
        EXPECT_NEAR(k.last().v, 0.5f + c.delta, 1e-6f);
        k.rig.release();
        EXPECT_EQ(k.last().op, "change_end");
        EXPECT_NEAR(k.last().v, 0.5f + c.delta, 1e-6f) << c.y;
        EXPECT_EQ(k.last().res, c.res);
    }
}

// The two calls are change_start and change_end. Without the special case for an unchanged value
// the end would be sent as Coarse.
TEST(HexKnob, ClickWithoutMovementEndsFreeAtTheStartValue) {
    KnobRig k;
    k.rig.move(32, 35);
    k.rig.press();
    k.rig.release();
    ASSERT_EQ(k.model->calls.size(), 2u);
    EXPECT_EQ(k.last().op, "change_end");
    EXPECT_EQ(k.last().v, 0.5f);
    EXPECT_EQ(k.last().res, ChangeRes::Free);
}

// The move between press and release would record set_mod_amt if the press had started a drag, so
// the empty call list proves that it did not.
TEST(HexKnob, ControlRightReleaseOpensTheContextMenuWithoutModulationDrag) {
    KnobRig k;
    k.key(NamedKey::Control);
    k.rig.move(32, 35);
    k.rig.press(MButton::Right);
    k.rig.move(32, 20);
    k.rig.release(MButton::Right);
    ASSERT_EQ(k.events.size(), 1u);
    EXPECT_EQ(k.events[0].name, "context_menu_open");
    auto p = std::get<ev::MousePos>(k.events[0].data);
    EXPECT_EQ(std::pair(p.x, p.y), std::pair(0.0f, 0.0f));
    EXPECT_TRUE(k.model->calls.empty());
}

// Ten pixels up at the coarse step of 0.05 give 0.05. The loop makes sure that a modulation drag
// never touches the value through change_start, change or change_end.
TEST(HexKnob, RightDragMovesTheModulationAmountFromZero) {
    KnobRig k;
    k.rig.move(32, 35);
    k.rig.press(MButton::Right);
    k.rig.move(32, 25);
    k.rig.release(MButton::Right);
    ASSERT_FALSE(k.model->calls.empty());
    for (const Call& c : k.model->calls) EXPECT_EQ(c.op, "set_mod_amt");
    EXPECT_NEAR(k.last().v, 0.05f, 1e-6f);
}

TEST(HexKnob, MiddleClickResetsOnce) {
    KnobRig k;
    k.rig.move(32, 35);
    k.rig.press(MButton::Middle);
    k.rig.release(MButton::Middle);
    // The second release comes without a press. The widget is inactive by then, so no second
    // set_default may follow.
    k.rig.release(MButton::Middle);
    ASSERT_EQ(k.model->calls.size(), 1u);
    EXPECT_EQ(k.last().op, "set_default");
}

TEST(HexKnob, WheelStepsByZoneAndByFractions) {
    KnobRig k;
    k.rig.move(32, 35);
    k.rig.ui.handle_input_event(input::MouseWheel{2.0f});
    EXPECT_EQ(k.model->calls.at(0).op, "change_start");
    // Two lines at the coarse step: 0.5 + 2 * 0.05.
    EXPECT_NEAR(k.last().v, 0.6f, 1e-6f);
    EXPECT_EQ(k.last().res, ChangeRes::Free);
    k.rig.move(32, 75);
    k.rig.ui.handle_input_event(input::MouseWheel{0.5f});
    // Half a line at the fine step adds 0.005. The sum starts from 0.5 again, not from 0.6, so the
    // recording model goes on reporting its first value.
    EXPECT_NEAR(k.last().v, 0.505f, 1e-6f);
    // This point lies between the zones, where the wheel must not reach the model at all.
    k.rig.move(32, 65);
    size_t n = k.model->calls.size();
    k.rig.ui.handle_input_event(input::MouseWheel{1.0f});
    EXPECT_EQ(k.model->calls.size(), n);
}

TEST(HexKnob, ShiftDuringADragKeepsTheValueAndRefinesTheRest) {
    KnobRig k;
    k.rig.move(32, 35);
    k.rig.press();
    k.rig.move(32, 25);
    k.key(NamedKey::Shift);
    k.rig.move(32, 15);
    // The first 10 pixels count 0.05 and are kept as the offset. The next 10 count a tenth of
    // that, 0.005, measured from where the pointer was when Shift went down.
    EXPECT_NEAR(k.last().v, 0.555f, 1e-6f);
    // Control switches to free resolution and applies the value again.
    k.key(NamedKey::Control);
    EXPECT_EQ(k.last().op, "change");
    EXPECT_EQ(k.last().res, ChangeRes::Free);
    EXPECT_NEAR(k.last().v, 0.555f, 1e-6f);
}

// Draws a dummy knob into (0, 0, w, h) and gives the labels drawn.
std::vector<LabelRecord> draw_dummy(HexKnob& knob, rigs::CanvasRig& c, float w, float h) {
    Painter p = c.painter();
    // Labels are gathered only into a list that exists, and the return below dereferences it, so
    // it has to be created before drawing.
    p.lbl_collect.emplace();
    Widget wd = Widget::make(new_style());
    knob.draw(wd, Style{}, 1.0f, Rect{0, 0, w, h}, Rect{0, 0, w, h}, p);
    return *p.lbl_collect;
}

// At half size the radius is 28 * 0.45 = 12.6, rounded to 13, and the name font 12 * 0.7 = 8.4,
// rounded to 8. In the tall case the width limits the scale to 2, so every size doubles and the
// spare height is ignored.
TEST(HexKnob, GeometryScalesWithTheDrawArea) {
    struct Case {
        float w, h;
        float r, name_font, value_font, arc, label;
        size_t labels;
    };
    const Case cases[] = {
        {64, 84.8f, 28, 12, 9, 8, 16, 3},  // value, modulated value, normalised value
        {32, 42.4f, 13, 8, 6, 6, 11, 1},   // text scale 0.7: no middle texts
        {128, 500, 56, 24, 18, 16, 32, 3},
    };
    for (const Case& c : cases) {
        HexKnob knob(ParamModelRef::make(std::make_unique<DummyParamModel>()));
        rigs::CanvasRig canvas(200, 500);
        auto labels = draw_dummy(knob, canvas, c.w, c.h);
        const Knob& k = knob.knob();
        EXPECT_EQ(std::tuple(k.r, k.name_font_size, k.value_font_size, k.arc_width, k.label_height),
                  std::tuple(c.r, c.name_font, c.value_font, c.arc, c.label))
            << c.w;
        EXPECT_EQ(labels.size(), c.labels) << c.w;
    }
}

// The start is compared exactly because nothing is interpolated there, the other points with a
// tolerance for float rounding. A NaN has to land on the start of the track like 0.
TEST(HexKnob, TrackEndsAtItsVertices) {
    Knob k(28.0f);
    auto at = [&](float e) { return k.arc_end(e).first; };
    EXPECT_EQ(at(0.0f), k.pts[1]);
    EXPECT_NEAR(at(0.5f).first, k.pts[4].first, 1e-5f);
    EXPECT_NEAR(at(0.5f).second, k.pts[4].second, 1e-5f);
    EXPECT_NEAR(at(1.0f).first, k.pts[7].first, 1e-5f);
    EXPECT_NEAR(at(1.0f).second, k.pts[7].second, 1e-5f);
    EXPECT_EQ(at(std::nanf("")), k.pts[1]);
    EXPECT_NEAR(k.seg_len, 14.49f, 0.01f);
}

TEST(HexKnob, DrawsValueModulationAndTrackColours) {
    HexKnob knob(ParamModelRef::make(std::make_unique<DummyParamModel>()));
    rigs::CanvasRig c(64, 85);
    // The height of 84.8 puts the centre at y = 34, not 35 as in KnobRig: half of it rounds to 42,
    // less 8 for half a label.
    auto labels = draw_dummy(knob, c, 64, 84.8f);
    // Centre (32, 34); value 0.25 ends halfway down the left edge, the modulation (0.25) at the
    // top vertex; the right edge shows the bare track.
    EXPECT_TRUE(near(c.at(32 - 25, 34 + 5), palette::kText));
    EXPECT_TRUE(near(c.at(32 - 25, 34 - 8), palette::kHLight));
    EXPECT_TRUE(near(c.at(32 + 23, 34), palette::kTrack));
    ASSERT_EQ(labels.size(), 3u);
    // Labels come in drawing order: the value, the value with its modulation added (0.25 + 0.25,
    // shown as 50), then the normalised value.
    EXPECT_EQ(labels[0].text, "25.000");
    EXPECT_EQ(labels[1].text, "50.000");
    EXPECT_EQ(labels[2].text, "0.2500");
}

TEST(DummyParamModel, RoundsChangesByResolution) {
    DummyParamModel m;
    m.change(0.123f, ChangeRes::Fine);
    EXPECT_FLOAT_EQ(m.get(), 0.12f);
    m.change_end(0.26f, ChangeRes::Coarse);
    EXPECT_FLOAT_EQ(m.get(), 0.3f);
    m.set(0.123f);
    EXPECT_FLOAT_EQ(m.get(), 0.123f);
    EXPECT_EQ(m.fmt_to_string(), "12.300");
    EXPECT_EQ(m.fmt_norm_to_string(), "0.1230");
    EXPECT_EQ(m.fmt_norm_mod_to_string(), " 0.250");
    EXPECT_FALSE(m.enabled() && m.get() < 0.1f);
}

}  // namespace
}  // namespace zelvtk
