// The rich-text markup: lines of plain text and bracketed fragments that set colours and sizes,
// wrap the line, make a fragment clickable or show a knob value, a graph or an image. Parsing
// never fails: what cannot be read is text, and an overlong text or line is cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zelvtk/painter.h"

namespace zelvtk {

enum class FragType : uint8_t { Text, Graph, Value, Image };

struct GTFragment {
    FragType typ = FragType::Text;
    // The data key of a graph or value, the name of an image.
    std::string key;
    uint32_t color = 9;
    uint32_t color2 = 17;
    std::string text;
    std::optional<std::string> cmd;
    float font_size = 14.0f;
    float width_txt = 0.0f;
    float height_font = 0.0f;
    float space = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float x = 0.0f;
    bool is_active = false;
};

enum class GTVAlign : uint8_t { Bottom = 0, Top = 1, Middle = 2 };

struct GTLine {
    std::vector<GTFragment> frags;
    float height = 0.0f;
    float y = 0.0f;
    GTVAlign valign = GTVAlign::Bottom;
    bool wrap = false;
};

// How fragments are measured: the monospace font at a size.
class GTMeasure {
public:
    virtual ~GTMeasure() = default;
    virtual float text_width(float size, std::string_view text) = 0;
    virtual float line_height(float size) = 0;
};

class PainterMeasure final : public GTMeasure {
public:
    explicit PainterMeasure(Painter& p) : p_(p) {}
    float text_width(float size, std::string_view text) override {
        return p_.text_width(true, size, text);
    }
    float line_height(float size) override { return p_.font_height(true, size); }

private:
    Painter& p_;
};

// Bounds on what a script's markup can make the widget hold or draw.
inline constexpr size_t kMaxMarkupBytes = 1u << 20;
inline constexpr size_t kMaxMarkupLineBytes = 16u << 10;
inline constexpr size_t kMaxMarkupLines = 16u << 10;
inline constexpr size_t kMaxMarkupFrags = 64u << 10;
inline constexpr uint32_t kMaxMarkupSize = 4096;  // sizes in logical pixels

// Parses the markup into lines; font_size is the style's (logical), dpi the window's factor.
std::vector<GTLine> parse_glim_text(std::string_view text, float font_size, float dpi,
                                    GTMeasure& measure);

}  // namespace zelvtk
