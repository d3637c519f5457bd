// Recording and replay of drawing operations.
#include "zelvtk/platform/recording_canvas.h"

#include <algorithm>
#include <cstdint>

namespace zelvtk {

bool RecordingCanvas::fill_text(FontId font, float size, TextAlign align, Color c, float x, float y,
                                std::string_view text) {
    add(Kind::Text, {size, static_cast<float>(align), x, y}, c, font);
    texts_ += text;
    ops_.back().text_end = static_cast<uint32_t>(std::min<size_t>(texts_.size(), UINT32_MAX));
    // Whether the text can be drawn is the real canvas's to say: a font it knows.
    return base_.font_height(font, size).has_value();
}

void RecordingCanvas::replay(Canvas& to) const {
    uint32_t text_start = 0;
    for (const Op& op : ops_) {
        const float* v = op.v;
        switch (op.kind) {
            case Kind::Save: to.save(); break;
            case Kind::Restore: to.restore(); break;
            case Kind::Translate: to.translate(v[0], v[1]); break;
            case Kind::Rotate: to.rotate(v[0]); break;
            case Kind::Scissor: to.scissor(v[0], v[1], v[2], v[3]); break;
            case Kind::ResetScissor: to.reset_scissor(); break;
            case Kind::BeginPath: to.begin_path(); break;
            case Kind::MoveTo: to.move_to(v[0], v[1]); break;
            case Kind::LineTo: to.line_to(v[0], v[1]); break;
            case Kind::ClosePath: to.close_path(); break;
            case Kind::Rect: to.rect(v[0], v[1], v[2], v[3]); break;
            case Kind::Arc: to.arc(v[0], v[1], v[2], v[3], v[4]); break;
            case Kind::Fill: to.fill(op.c); break;
            case Kind::FillImage: to.fill_image(op.id, v[0], v[1], v[2], v[3], v[4], v[5]); break;
            case Kind::Stroke: to.stroke(op.c, v[0]); break;
            case Kind::Text: {
                std::string_view text(texts_.data() + text_start, op.text_end - text_start);
                text_start = op.text_end;
                to.fill_text(op.id, v[0], static_cast<TextAlign>(static_cast<int>(v[1])), op.c,
                             v[2], v[3], text);
                break;
            }
            case Kind::Target:
                to.set_render_target(v[0] != 0.0f ? std::optional<ImageId>(op.id) : std::nullopt);
                break;
            case Kind::ClearRect: to.clear_rect(v[0], v[1], v[2], v[3], op.c, v[4]); break;
            case Kind::Flush: to.flush(); break;
        }
    }
}

}  // namespace zelvtk
