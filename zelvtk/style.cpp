// The colour tables and the default style.
#include "zelvtk/style.h"

#include <cstdint>

namespace zelvtk {
namespace {

// The masks keep the low 24 bits and drop anything above. 0x922f93 splits into 0x92, 0x2f and 0x93
// and gives 146/255, 47/255 and 147/255.
constexpr Color hex(uint32_t rgb) {
    return Color{static_cast<float>((rgb >> 16) & 0xff) / 255.0f,
                 static_cast<float>((rgb >> 8) & 0xff) / 255.0f,
                 static_cast<float>(rgb & 0xff) / 255.0f};
}

// These constants feed both the named table and the Style constructor, so a default and its table
// entry cannot drift apart. The standard table repeats kAccent, kPrim2 and kPrim as literals at
// indexes 0, 10 and 18; change both places together.
constexpr Color kBg = hex(0x414a51);
constexpr Color kBorder = hex(0x163239);
constexpr Color kAccent = hex(0x922f93);
constexpr Color kPrim = hex(0x03fdcb);
constexpr Color kPrim2 = hex(0x228f9d);
constexpr Color kHlight = hex(0xecf9ce);
constexpr Color kSelect = hex(0xd73988);
constexpr Color kInactive = hex(0x6f8782);

}  // namespace

const std::vector<std::pair<std::string_view, Color>>& get_ui_colors() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<std::pair<std::string_view, Color>> colors{
        {"UI_BG_CLR", kBg},
        {"UI_BG2_CLR", hex(0x4b535a)},
        {"UI_BG3_CLR", hex(0x545b61)},
        {"UI_TXT_CLR", hex(0xdcdcf0)},
        {"UI_BORDER_CLR", kBorder},
        {"UI_LBL_BG_CLR", hex(0x111920)},
        {"UI_LBL_BG_ALT_CLR", hex(0x2d4d5e)},
        {"UI_ACCENT_CLR", kAccent},
        {"UI_ACCENT_DARK_CLR", hex(0x1e333d)},
        {"UI_ACCENT_BG1_CLR", hex(0x111920)},
        {"UI_ACCENT_BG2_CLR", hex(0x192129)},
        {"UI_PRIM_CLR", kPrim},
        {"UI_PRIM2_CLR", kPrim2},
        {"UI_HLIGHT_CLR", kHlight},
        {"UI_HLIGHT2_CLR", hex(0xbcf9cd)},
        {"UI_SELECT_CLR", kSelect},
        {"UI_INACTIVE_CLR", kInactive},
        {"UI_INACTIVE2_CLR", hex(0xa6dbd0)},
    };
    return colors;
}

const std::vector<Color>& get_standard_colors() {
    static const std::vector<Color> colors{
        hex(0x922f93), hex(0x862b37), hex(0xb45745), hex(0x835933), hex(0xa69b64),
        hex(0xbec8a6), hex(0x346c38), hex(0x1fb349), hex(0x4cdb80), hex(0x59bca3),
        hex(0x228f9d), hex(0x03b5e7), hex(0x3b5eca), hex(0x594fa1), hex(0xc2b2eb),
        hex(0xac70fa), hex(0x9850a9), hex(0xdc4fc1), hex(0x03fdcb),
    };
    return colors;
}

// Copies the standard palette into this Style, so editing its list leaves the shared table alone.
// Hover pairs a highlight border with a select shadow and active swaps the two; fields not named
// here keep the defaults of their declarations.
Style::Style()
    : colors(get_standard_colors()),
      bg_color(kBg),
      border_color(kBorder),
      accent_color(kAccent),
      color(kPrim),
      color2(kPrim2),
      shadow_color(kPrim),
      hover_shadow_color(kSelect),
      hover_border_color(kHlight),
      hover_color(kHlight),
      active_shadow_color(kHlight),
      active_border_color(kSelect),
      active_color(kHlight),
      inactive_color(kInactive) {}

}  // namespace zelvtk
