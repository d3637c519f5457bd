// Visual attributes of a widget and the toolkit's two colour tables (named UI colours and the
// numbered standard colours). A Style is shared immutable: a change is a new Style.
#pragma once

#include <array>
#include <memory>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "zelvtk/rect.h"

namespace zelvtk {

const std::vector<std::pair<std::string_view, Color>>& get_ui_colors();
const std::vector<Color>& get_standard_colors();

struct BorderRect {
    bool operator==(const BorderRect&) const = default;
};
// A hexagon with pointed left and right ends; offset is the inset of the slanted corners.
struct BorderHex {
    float offset = 5.0f;
    bool operator==(const BorderHex&) const = default;
};
// Corner cuts: top-left, top-right, bottom-left, bottom-right.
struct BorderBevel {
    std::array<float, 4> corner_offsets{5.0f, 5.0f, 5.0f, 5.0f};
    bool operator==(const BorderBevel&) const = default;
};
using BorderStyle = std::variant<BorderRect, BorderHex, BorderBevel>;

struct ExtNone {};
struct ExtGraph {
    float graph_line = 0.0f;
    float vline1 = 0.0f;
    float vline2 = 0.0f;
    Color vline1_color;
    Color vline2_color;
    float hline = 0.0f;
    Color hline_color;
};
struct ExtPatternEditor {
    float row_height = 14.0f;
    float col_width = 38.0f;
    float col_div_pad = 3.0f;
};
struct ExtBlockCode {
    bool with_markers = false;
    Color grid_marker_color;
    Color block_bg_hover_color;
    Color block_bg_color;
    Color port_select_color;
};
using StyleExt = std::variant<ExtNone, ExtGraph, ExtPatternEditor, ExtBlockCode>;

enum class Align { Center = 0, Left = 1, Right = 2 };
enum class VAlign { Middle = 0, Top = 1, Bottom = 2 };

struct Style {
    Style();

    std::vector<Color> colors;
    BorderStyle border_style = BorderRect{};
    Color bg_color;
    Color border_color;
    Color accent_color;
    Color color;
    Color color2;
    float border = 2.0f;
    float border2 = 2.0f;
    float line = 4.0f;
    float pad_left = 0.0f;
    float pad_right = 0.0f;
    float pad_top = 0.0f;
    float pad_bottom = 0.0f;
    std::pair<float, float> shadow_offs{0.0f, 0.0f};
    Color shadow_color;
    Color hover_shadow_color;
    Color hover_border_color;
    Color hover_color;
    Color active_shadow_color;
    Color active_border_color;
    Color active_color;
    Color inactive_color;
    float font_size = 14.0f;
    StyleExt ext = ExtNone{};
    Align text_align = Align::Center;
    VAlign text_valign = VAlign::Middle;
};

using StyleRef = std::shared_ptr<const Style>;
inline StyleRef new_style() { return std::make_shared<const Style>(); }

}  // namespace zelvtk
