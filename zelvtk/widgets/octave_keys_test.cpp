/*
 * Drives the octave keys through a mounted widget with a 200 x 100 window and checks their zones,
 * clicks and painted pixels. The rig owns the widget and its model, while the tests keep raw
 * pointers to both to set inputs and read results. Clicks travel as mouse input, and the resulting
 * events are collected by a handler registered after mounting.
 */
#include "zelvtk/widgets/octave_keys.h"

#include <gtest/gtest.h>

#include "zelvtk/testing/ui_rig.h"
#include "zelvtk/widgets/palette.h"
#include "zelvtk/widgets/testing/widget_rig.h"

namespace zelvtk {
namespace {

class Keys final : public OctaveKeysModel {
public:
    uint64_t key_mask() override { return mask; }
    double phase_value() override { return phase; }
    uint64_t get_generation() override { return generation; }
    void change(uint64_t m) override { mask = m, ++generation; }
    uint64_t mask = 0;
    // Marks key 11 (0.99 * 12 = 11.88), away from the keys whose plain colours are checked.
    double phase = 0.99;
    uint64_t generation = 0;
};

// Keys of 140 x 60 at the window origin without border: white keys 20 wide, black keys 16.
struct KeysRig {
    KeysRig() : rig(200, 100) {
        auto m = std::make_unique<Keys>();
        // Taken before the move; valid only while the widget in the rig keeps the model alive.
        model = m.get();
        auto k = std::make_unique<OctaveKeys>(OctaveKeysModelRef::make(std::move(m)));
        keys = k.get();
        rigs::mount(rig, widget, "keys", Control::widget(CtrlKind::OctaveKeys, std::move(k)), 140,
                    60);
        widget.reg("changed", [this](AppContext&, Widget, const Event& e) { events.push_back(e); });
    }
    void frame() { rigs::quiet_frame(rig); }
    void click(float x, float y) {
        // The move must come first, because the release toggles the key at the last reported
        // position.
        rig.move(x, y);
        rig.press();
        rig.release();
    }
    rigs::UIRig rig;
    Keys* model = nullptr;
    OctaveKeys* keys = nullptr;
    Widget widget = Widget::make(new_style());
    std::vector<Event> events;
};

TEST(OctaveKeys, ZonesCentreWhiteKeysAndPlaceBlackKeysOnTheirBorders) {
    KeysRig k;
    const auto& z = k.keys->zones();
    ASSERT_EQ(z.size(), 12u);
    EXPECT_EQ(z[0].first, 0);
    EXPECT_EQ(z[0].second, (Rect{0, 0, 20, 60}));
    EXPECT_EQ(z[6].first, 11);
    EXPECT_EQ(z[6].second, (Rect{120, 0, 20, 60}));
    EXPECT_EQ(z[7].first, 1);
    // Centred on the border at 20: 20 - 16 / 2 = 12.
    EXPECT_EQ(z[7].second, (Rect{12, 0, 16, 30}));
    EXPECT_EQ(z[9].first, 6);
    EXPECT_EQ(z[9].second, (Rect{72, 0, 16, 30}));
}

TEST(OctaveKeys, ClickTogglesTheTopmostKey) {
    KeysRig k;
    k.click(5, 50);
    ASSERT_EQ(k.events.size(), 1u);
    EXPECT_EQ(std::get<ev::KeyMask>(k.events[0].data).mask, 1u);
    // Where C sharp overlaps C, C sharp is toggled.
    k.click(15, 10);
    ASSERT_EQ(k.events.size(), 2u);
    EXPECT_EQ(std::get<ev::KeyMask>(k.events[1].data).mask, 0b11u);
    EXPECT_EQ(k.model->mask, 0b11u);
}

TEST(OctaveKeys, PaintsSelectionAndThePhaseKey) {
    KeysRig k;
    k.model->mask = 1;
    k.model->phase = 0.5;  // F sharp
    k.frame();
    using namespace palette;
    EXPECT_EQ(k.rig.canvas.at(5, 50), rigs::pixel_of(kText));    // C selected
    EXPECT_EQ(k.rig.canvas.at(30, 50), rigs::pixel_of(kBg));     // D not selected
    // x = 30 lies in the gap between the black keys ending at 28 and starting at 32.
    EXPECT_EQ(k.rig.canvas.at(30, 0), rigs::pixel_of(kText));    // its outer edge
    EXPECT_EQ(k.rig.canvas.at(80, 10), rigs::pixel_of(kTrack));  // F sharp, the phase key
}

}  // namespace
}  // namespace zelvtk
