// A text measure without fonts: every character half the size wide, lines the size plus 2.
#pragma once

#include "common/utf8.h"
#include "zelvtk/widgets/glim_text_markup.h"

namespace zelvtk::rigs {

class FixedMeasure final : public GTMeasure {
public:
    float text_width(float size, std::string_view text) override {
        return 0.5f * size * static_cast<float>(zv::utf8::count(text));
    }
    float line_height(float size) override { return size + 2.0f; }
};

}  // namespace zelvtk::rigs
