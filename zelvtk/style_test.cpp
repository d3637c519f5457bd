/*
 * Checks that the two colour tables agree with each other and that a default Style draws its
 * colours from them. Lookups by name go through one helper, which fails the running test when a
 * name is missing.
 */
#include "zelvtk/style.h"

#include <gtest/gtest.h>

namespace zelvtk {
namespace {

Color named(std::string_view n) {
    for (auto& [name, c] : get_ui_colors())
        if (name == n) return c;
    // An unknown name is recorded as a failure and black is returned, so the test goes on.
    ADD_FAILURE() << n;
    return {};
}

TEST(StyleColors, TablesHaveTheirEntriesInOrder) {
    const auto& ui = get_ui_colors();
    ASSERT_EQ(ui.size(), 18u);
    EXPECT_EQ(ui.front().first, "UI_BG_CLR");
    EXPECT_EQ(ui.back().first, "UI_INACTIVE2_CLR");
    EXPECT_EQ(named("UI_LBL_BG_CLR"), named("UI_ACCENT_BG1_CLR"));
    const auto& std_colors = get_standard_colors();
    // Fatal on a mismatch, because index 18 is read below.
    ASSERT_EQ(std_colors.size(), 19u);
    EXPECT_EQ(std_colors[0], named("UI_ACCENT_CLR"));
    EXPECT_EQ(std_colors[10], named("UI_PRIM2_CLR"));
    EXPECT_EQ(std_colors[18], named("UI_PRIM_CLR"));
    EXPECT_EQ(std_colors[0].r, 146.0f / 255.0f);
}

TEST(Style, DefaultsAndIndependentCopies) {
    Style s;
    EXPECT_EQ(s.border, 2.0f);
    EXPECT_EQ(s.shadow_offs, (std::pair{0.0f, 0.0f}));
    EXPECT_EQ(s.bg_color, named("UI_BG_CLR"));
    EXPECT_EQ(s.active_border_color, named("UI_SELECT_CLR"));
    EXPECT_TRUE(std::holds_alternative<BorderRect>(s.border_style));
    Style copy = s;
    // Changing and shortening the copy's list must not reach the original.
    copy.colors[0] = Color{0, 0, 0};
    copy.colors.pop_back();
    EXPECT_EQ(s.colors.size(), 19u);
    EXPECT_EQ(s.colors[0], named("UI_ACCENT_CLR"));
}

}  // namespace
}  // namespace zelvtk
