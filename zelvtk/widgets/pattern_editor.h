// The tracker pattern editor: a keyboard-driven grid of 12-bit cells over the engine's
// UIPatternModel, with a row highlight where the pattern plays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/shared_cell.h"
#include "zelvtk/control.h"
#include "zelvview/ui_pattern_model.h"

namespace zelvtk {

// Where the edited pattern plays.
class PatternEditorFeedback {
public:
    virtual ~PatternEditorFeedback() = default;
    virtual std::string debug_string() const = 0;
    // The playback phase of the pattern, 0..1.
    virtual float get_phase() = 0;
};

// Always halfway through, for an editor without playback.
class PatternEditorFeedbackDummy final : public PatternEditorFeedback {
public:
    std::string debug_string() const override { return "PatternEditorFeedbackDummy"; }
    float get_phase() override { return 0.5f; }
};

using PatternModelRef = zv::SharedCell<std::unique_ptr<zelv::UIPatternModel>>;
using PatternFeedbackRef = zv::SharedCell<std::unique_ptr<PatternEditorFeedback>>;

enum class EditMode : uint8_t { Normal, Values, Step, Octave, Column, Delete, Rows };

std::optional<uint16_t> num_from_char(std::string_view text);
std::optional<uint16_t> note_from_char(std::string_view text, uint16_t octave);
// Moves the row by step within the model's rows; the column stays.
void advance_cursor(std::pair<size_t, size_t>& cursor, int32_t step,
                    const zelv::UIPatternModel& model);
// The first row shown for a cursor row when visible rows fit.
size_t first_shown_row(size_t cursor_row, int64_t visible_rows);

class PatternEditor final : public ControlWidget {
public:
    PatternEditor(size_t columns, PatternModelRef pattern, PatternFeedbackRef feedback);

    void draw(const Widget& w, const Style& style, float dpi, Rect draw_box, Rect screen_box,
              Painter& p) override;
    void handle(const Widget& w, const InputEvent& ev, std::vector<QueuedEvent>& queue) override;
    uint64_t get_generation() override;

    std::pair<size_t, size_t> cursor() const { return cursor_; }
    EditMode mode() const { return mode_; }
    uint16_t octave() const { return octave_; }
    size_t edit_step() const { return edit_step_; }
    bool follow_phase() const { return follow_phase_; }
    int64_t visible_rows() const { return visible_rows_; }
    const std::string& info_line() const { return info_line_; }
    std::string_view mode_line() const;

private:
    void handle_key(const Widget& w, const KeyEvent& key, zelv::UIPatternModel& m);
    void handle_char(std::string_view text, zelv::UIPatternModel& m);
    int16_t step() const;
    size_t play_row(zelv::UIPatternModel& m);

    int64_t visible_rows_ = 10;
    size_t columns_;
    PatternModelRef pattern_;
    PatternFeedbackRef feedback_;
    std::pair<size_t, size_t> cursor_{1, 2};
    size_t edit_step_ = 4;
    std::string info_line_;
    uint64_t last_pattern_gen_ = 0;
    uint64_t generation_ = 0;
    size_t last_play_row_ = 0;
    std::pair<float, float> grid_offs_{0.0f, 0.0f};
    Rect real_pos_;
    bool ctrl_held_ = false;
    bool shift_held_ = false;
    std::pair<float, float> mouse_pos_{0.0f, 0.0f};
    float row_height_ = 14.0f;
    float col_width_ = 38.0f;
    EditMode mode_ = EditMode::Normal;
    int digits_ = 0;
    uint16_t partial_ = 0;
    uint16_t last_value_ = 0;
    uint16_t octave_ = 4;
    bool follow_phase_ = false;
    bool info_dirty_ = true;
};

}  // namespace zelvtk
