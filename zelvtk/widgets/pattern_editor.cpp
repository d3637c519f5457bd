// The pattern editor's key map and modes, its scrolling and its drawing.
#include "zelvtk/widgets/pattern_editor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <variant>

#include "common/sat_cast.h"
#include "zelvtk/widget.h"
#include "zelvtk/widgets/palette.h"

namespace zelvtk {
namespace {

using palette::rgb;

constexpr Color kTextColor = rgb(220, 220, 240);
constexpr Color kLine = rgb(34, 143, 157);
constexpr Color kStepRow = rgb(45, 77, 94);
// The shared palette gives dark text, the active and hovered cursor and the playback row.
constexpr Color kDarkText = palette::kBg;
constexpr Color kActive = palette::kSelect;
constexpr Color kHover = palette::kText;
constexpr Color kPlayRow = palette::kHLight;

// Note values that have a name: A-0 .. G-9.
constexpr uint16_t kFirstNamedNote = 21;
constexpr uint16_t kLastNamedNote = 127;

// Value 60 gives "C-4": 60 % 12 is 0 and 60 / 12 - 1 is 4. The octave is a single character, so v
// has to lie within 12..131; draw calls this only for the named range.
std::string note_name(uint16_t v) {
    static constexpr std::array<const char*, 12> kNames = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                           "F#", "G-", "G#", "A-", "A#", "B-"};
    std::string s = kNames[v % 12];
    s.push_back(static_cast<char>('0' + (v / 12 - 1)));
    return s;
}

// Pads 7 to "07"; longer numbers such as 123 keep all their digits.
std::string two_digits(size_t n) {
    std::string s = std::to_string(n);
    if (s.size() < 2) s.insert(0, 2 - s.size(), '0');
    return s;
}

// A cell size from the style: at least one pixel, never beyond a surface.
float cell_size(float v, float k) { return std::max(clamp_size(v * k), 1.0f); }

}  // namespace

// Accepts one lower-case hex digit; an upper-case letter or a longer text gives no value.
std::optional<uint16_t> num_from_char(std::string_view text) {
    if (text.size() != 1) return std::nullopt;
    char c = text[0];
    if (c >= '0' && c <= '9') return static_cast<uint16_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint16_t>(c - 'a' + 10);
    return std::nullopt;
}

// The position in kKeys is the semitone, so the string's order is the keyboard layout. With octave
// 4, 'z' gives 4 * 12 + 12 + 0 = 60 and 'q', at position 16, gives 72. The added 12 matches
// note_name, which takes one octave off again.
std::optional<uint16_t> note_from_char(std::string_view text, uint16_t octave) {
    static constexpr std::string_view kKeys = "zsxdcvgbhnjm,l.;q2w3er5t6y7ui9o0p[=]";
    if (text.size() != 1) return std::nullopt;
    size_t s = kKeys.find(text[0]);
    if (s == std::string_view::npos) return std::nullopt;
    // The lower row ends at ';' (15); the upper row starts again at 12.
    uint16_t semi = s < 16 ? static_cast<uint16_t>(s) : static_cast<uint16_t>(s - 16 + 12);
    return static_cast<uint16_t>(octave * 12 + 12 + semi);
}

void advance_cursor(std::pair<size_t, size_t>& cursor, int32_t step,
                    const zelv::UIPatternModel& model) {
    // Moving up stops at row 0. The step is widened before it is negated because the lowest
    // int32_t has no positive counterpart.
    if (step < 0) {
        size_t up = static_cast<size_t>(-static_cast<int64_t>(step));
        cursor.first = cursor.first > up ? cursor.first - up : 0;
    } else {
        size_t next = cursor.first + static_cast<size_t>(step);
        // A step past the end leaves the cursor where it is instead of going to the last row: with
        // 16 rows, row 14 plus 4 stays at 14.
        if (next < model.rows()) cursor.first = next;
    }
}

// Scrolls by pages, with a margin of a sixth of the view kept above and below. With 18 visible
// rows the margin is 3 and the page 12: cursor rows 0 to 11 show from row 0, row 12 shows from 9
// and row 25 from 21. draw and handle both use this to relate screen rows to pattern rows.
size_t first_shown_row(size_t cursor_row, int64_t visible_rows) {
    int64_t margin = visible_rows / 6;
    int64_t page = visible_rows - 2 * margin;
    // With no visible rows the page is 0, which would divide by zero below.
    if (page <= 0) return cursor_row;
    size_t pg = static_cast<size_t>(page);
    if (cursor_row < pg) return 0;
    // Cannot go below zero: the cursor is at least one page down, and a page is never shorter than
    // the margin.
    return cursor_row / pg * pg - static_cast<size_t>(margin);
}

PatternEditor::PatternEditor(size_t columns, PatternModelRef pattern, PatternFeedbackRef feedback)
    : columns_(columns), pattern_(std::move(pattern)), feedback_(std::move(feedback)) {}

std::string_view PatternEditor::mode_line() const {
    switch (mode_) {
        case EditMode::Normal: return "";
        case EditMode::Values: return "> [Values]";
        case EditMode::Step: return "> [Step] (0-F, Ctrl + 0-F)";
        case EditMode::Octave: return "> [Octave] (0-8)";
        case EditMode::Column: return "> [Column] (n)ote,(s)tep,(v)alue,(g)ate";
        case EditMode::Delete: return "> [Delete] (r)ow,(c)olumn,(s)tep";
        case EditMode::Rows:
            return digits_ == 0 ? "> [Rows] (0-F 00-F0, Up/Down +1/-1)" : "> [Rows] (0-F 00-0F)";
    }
    return "";
}

// Rows the cursor moves per key. Ctrl forces single steps, and an edit step of 0 still moves by 1;
// the upper cap keeps the value within int16_t.
int16_t PatternEditor::step() const {
    if (ctrl_held_) return 1;
    size_t s = std::min<size_t>(edit_step_, std::numeric_limits<int16_t>::max());
    return static_cast<int16_t>(std::max<size_t>(s, 1));
}

// Takes the already borrowed pattern so that callers holding it don't borrow it twice. A phase of
// 0.5 over 64 rows gives 32; a phase of 1 gives 64, one past the last row, so users of the result
// must bound it.
size_t PatternEditor::play_row(zelv::UIPatternModel& m) {
    auto fb = feedback_.borrow_mut();
    float phase = (*fb)->get_phase();
    return zv::sat_cast<size_t>(std::floor(phase * static_cast<float>(m.rows())));
}

// Keeps its own counter, raised when the pattern's generation changes or, failing that, when
// playback reaches another row. Phase changes within the same row therefore don't raise it. When
// both change together, the row is noticed on the next call.
uint64_t PatternEditor::get_generation() {
    auto pat = pattern_.borrow_mut();
    zelv::UIPatternModel& m = **pat;
    uint64_t g = m.get_generation();
    if (g != last_pattern_gen_) {
        last_pattern_gen_ = g;
        ++generation_;
    } else {
        size_t p = play_row(m);
        if (p != last_play_row_) {
            last_play_row_ = p;
            ++generation_;
        }
    }
    return generation_;
}

void PatternEditor::handle(const Widget& w, const InputEvent& ev, std::vector<QueuedEvent>&) {
    if (auto* mp = std::get_if<input::MousePosition>(&ev)) {
        mouse_pos_ = {mp->x, mp->y};
    } else if (auto* pr = std::get_if<input::MouseButtonPressed>(&ev)) {
        if (!w.is_hovered() || (pr->button != MButton::Left && pr->button != MButton::Right))
            return;
        auto pat = pattern_.borrow_mut();
        zelv::UIPatternModel& m = **pat;
        // Uses the position and cell sizes stored by draw. Cell units start at 1 because the row
        // numbers fill the first column: with columns 38 wide, x = 80 gives 2.1 and so column 1.
        // The lower bound of 1 sends clicks on the row numbers or headings to the first cell and
        // keeps the subtraction of 1 below from wrapping.
        float xi =
            std::fmax((mouse_pos_.first - real_pos_.x - grid_offs_.first) / col_width_, 1.0f);
        float yi =
            std::fmax((mouse_pos_.second - real_pos_.y - grid_offs_.second) / row_height_, 1.0f);
        size_t first = first_shown_row(cursor_.first, visible_rows_);
        size_t col = zv::sat_cast<size_t>(std::floor(xi)) - 1;
        size_t row = zv::sat_cast<size_t>(std::floor(yi)) - 1;
        // Turns the row in the view into a pattern row; the sum is skipped when it would overflow.
        row = row > std::numeric_limits<size_t>::max() - first ? row : row + first;
        size_t rows = m.rows(), cols = m.cols();
        // The zero test comes first because rows - 1 would wrap for an empty pattern.
        cursor_.first = rows == 0 ? 0 : std::min(row, rows - 1);
        cursor_.second = cols == 0 ? 0 : std::min(col, cols - 1);
        w.activate();
        w.emit_redraw_required();
    } else if (auto* wh = std::get_if<input::MouseWheel>(&ev)) {
        if (!w.is_hovered()) return;
        auto pat = pattern_.borrow_mut();
        // One row per wheel event, whatever its size and the edit step.
        advance_cursor(cursor_, wh->lines > 0.0f ? -1 : 1, **pat);
        w.emit_redraw_required();
    } else if (auto* kr = std::get_if<input::KeyReleased>(&ev)) {
        // Modifiers are followed even when the widget is neither hovered nor active, so a key let
        // go elsewhere doesn't stay held here.
        if (kr->key.is(NamedKey::Control)) ctrl_held_ = false;
        if (kr->key.is(NamedKey::Shift)) shift_held_ = false;
    } else if (auto* kp = std::get_if<input::KeyPressed>(&ev)) {
        if (kp->key.is(NamedKey::Control)) ctrl_held_ = true;
        if (kp->key.is(NamedKey::Shift)) shift_held_ = true;
        if (!w.is_hovered() && !w.is_active()) return;
        {
            // The inner scope ends the borrow before the redraw request. handle_key and
            // handle_char get the model by reference and must not borrow pattern_ again.
            auto pat = pattern_.borrow_mut();
            handle_key(w, kp->key, **pat);
        }
        w.emit_redraw_required();
    }
}

void PatternEditor::handle_key(const Widget&, const KeyEvent& key, zelv::UIPatternModel& m) {
    if (auto* text = std::get_if<std::string>(&key.key)) {
        handle_char(*text, m);
        return;
    }
    NamedKey k = std::get<NamedKey>(key.key);
    // A copy, so the edits below act on the cell the cursor was on when the key arrived, even
    // after the cursor moves.
    auto [row, col] = cursor_;
    int32_t s = step();
    if (k == NamedKey::Enter) {
        mode_ = mode_ == EditMode::Values ? EditMode::Normal : EditMode::Values;
        // A fresh start for the number entry; a digit left over from an earlier entry would
        // otherwise be continued.
        digits_ = 0;
        return;
    }
    if (k == NamedKey::Escape) {
        mode_ = EditMode::Normal;
        return;
    }
    // Keys handled in the switch drop a half-typed value, since the cursor may have left its cell.
    // Others, such as Shift or Control themselves, fall to the default case and leave the entry
    // going.
    bool known = true;
    auto change = [&](int16_t off) { m.change_value(row, col, off); };
    switch (k) {
        case NamedKey::ArrowUp:
            // Shift is tested before the mode, so it edits the value even in Rows mode: by 0x10,
            // or by 0x100 with Ctrl.
            if (shift_held_)
                change(ctrl_held_ ? 0x100 : 0x010);
            else if (mode_ == EditMode::Rows) {
                m.set_rows(m.rows() + 1);
                info_dirty_ = true;
            } else
                advance_cursor(cursor_, -s, m);
            break;
        case NamedKey::ArrowDown:
            if (shift_held_)
                change(ctrl_held_ ? -0x100 : -0x010);
            else if (mode_ == EditMode::Rows) {
                // The row count is unsigned, so going below zero would wrap.
                if (m.rows() > 0) m.set_rows(m.rows() - 1);
                info_dirty_ = true;
            } else
                advance_cursor(cursor_, s, m);
            break;
        case NamedKey::ArrowLeft:
            if (shift_held_)
                change(-0x001);
            else if (col > 0)
                cursor_.second = col - 1;
            break;
        case NamedKey::ArrowRight:
            if (shift_held_)
                change(0x001);
            else if (col + 1 < m.cols())
                cursor_.second = col + 1;
            break;
        case NamedKey::PageUp:
            if (shift_held_)
                change(0x100);
            else
                advance_cursor(cursor_, -2 * s, m);
            break;
        case NamedKey::PageDown:
            if (shift_held_)
                change(-0x100);
            else
                advance_cursor(cursor_, 2 * s, m);
            break;
        case NamedKey::Home: cursor_.first = 0; break;
        // With 64 rows and an edit step of 4 this goes to row 60, the start of the last step.
        case NamedKey::End:
            // Beyond the last row when the step exceeds the rows: the next draw clamps it.
            cursor_.first = edit_step_ <= m.rows() ? m.rows() - edit_step_ : m.rows();
            break;
        case NamedKey::Delete:
            m.clear_cell(row, col);
            advance_cursor(cursor_, s, m);
            break;
        default: known = false; break;
    }
    if (known && mode_ == EditMode::Values) digits_ = 0;
}

void PatternEditor::handle_char(std::string_view text, zelv::UIPatternModel& m) {
    auto [row, col] = cursor_;
    int32_t s = step();
    // These four keys work in every mode, and the switch below still sees them: in Step, Octave,
    // Column and Delete mode they also end the mode.
    if (text == "+") {
        octave_ = std::min<uint16_t>(octave_ + 1, 9);
        info_dirty_ = true;
    } else if (text == "-") {
        if (octave_ > 0) --octave_;
        info_dirty_ = true;
    } else if (text == "*") {
        ++edit_step_;
        info_dirty_ = true;
    } else if (text == "/") {
        if (edit_step_ > 0) --edit_step_;
        info_dirty_ = true;
    }
    std::optional<uint16_t> d = num_from_char(text);
    // Writes to the cell under the cursor and remembers the value, so that "." can repeat it
    // later.
    auto enter = [&](uint16_t v, bool advance) {
        m.set_cell_value(row, col, v);
        last_value_ = v;
        if (advance) advance_cursor(cursor_, s, m);
    };
    switch (mode_) {
        case EditMode::Normal:
            if (text == "e")
                mode_ = EditMode::Step;
            else if (text == "r") {
                mode_ = EditMode::Rows;
                digits_ = 0;
            } else if (text == "o")
                mode_ = EditMode::Octave;
            else if (text == "c")
                mode_ = EditMode::Column;
            else if (text == "d")
                mode_ = EditMode::Delete;
            else if (text == "f") {
                follow_phase_ = !follow_phase_;
                info_dirty_ = true;
            }
            return;
        case EditMode::Values:
            // This and the next three keys are tested before the note keys, so in a note column
            // they act as commands and not as the notes note_from_char has for them.
            if (text == ".") {
                m.set_cell_value(row, col, last_value_);
                advance_cursor(cursor_, s, m);
                digits_ = 0;
            } else if (text == ",") {
                last_value_ = m.get_cell_value(row, col);
                advance_cursor(cursor_, s, m);
                digits_ = 0;
            } else if (text == "s") {
                enter(0x000, true);
            } else if (text == "g") {
                enter(0xFFF, true);
            } else if (auto n = m.is_col_note(col) ? note_from_char(text, octave_) : std::nullopt) {
                enter(*n, true);
            } else if (d && digits_ == 0 && !m.is_col_note(col)) {
                partial_ = static_cast<uint16_t>(*d * 0x100);
                enter(partial_, false);
                digits_ = 1;
            } else if (d && digits_ == 1) {
                partial_ = static_cast<uint16_t>(partial_ + *d * 0x10);
                enter(partial_, false);
                digits_ = 2;
            } else if (d && digits_ == 2) {
                enter(static_cast<uint16_t>(partial_ + *d), true);
                digits_ = 0;
            }
            return;
        case EditMode::Step:
            if (d) {
                // Gives 0..15, or 16..31 with Ctrl. Zero is allowed: step() then moves by 1 and
                // draw leaves out the step rows.
                edit_step_ = *d + (ctrl_held_ ? 16u : 0u);
                info_dirty_ = true;
            }
            break;
        case EditMode::Octave:
            if (d) {
                octave_ = *d;
                info_dirty_ = true;
            }
            break;
        case EditMode::Column:
            if (text == "n")
                m.set_col_note_type(col);
            else if (text == "s")
                m.set_col_step_type(col);
            else if (text == "v")
                m.set_col_value_type(col);
            else if (text == "g")
                m.set_col_gate_type(col);
            break;
        case EditMode::Delete:
            if (text == "r") {
                for (size_t c = 0; c < m.cols(); ++c) m.clear_cell(row, c);
            } else if (text == "c") {
                for (size_t r = 0; r < m.rows(); ++r) m.clear_cell(r, col);
            } else if (text == "s") {
                // Clears one edit step from the cursor down, stopping at the end: at row 62 of 64
                // with a step of 4, rows 62 and 63. Limiting the step to the row count first keeps
                // the sum from overflowing.
                size_t end = std::min(m.rows(), row + std::min(edit_step_, m.rows()));
                for (size_t r = row; r < end; ++r) m.clear_cell(r, col);
            }
            break;
        case EditMode::Rows:
            // The first digit counts sixteens and takes effect at once, the second adds ones and
            // ends the mode: '4' sets 64 rows, then '8' sets 72. Other keys leave the mode
            // waiting.
            if (d && digits_ == 0) {
                partial_ = static_cast<uint16_t>(*d * 16);
                m.set_rows(partial_);
                info_dirty_ = true;
                digits_ = 1;
            } else if (d) {
                m.set_rows(static_cast<size_t>(partial_ + *d));
                info_dirty_ = true;
                digits_ = 0;
                mode_ = EditMode::Normal;
            }
            return;
    }
    // Step, Octave, Column and Delete take one key, matching or not, and end here. Normal has to
    // return earlier or the mode it just picked would be undone; Values and Rows return because
    // they span several keys.
    mode_ = EditMode::Normal;
}

// Paints the editor and also stores what input handling needs: the screen position, cell sizes,
// grid offset and visible row count. The drawing uses box, while mouse positions are compared with
// screen, so the two must not be mixed.
void PatternEditor::draw(const Widget& w, const Style& style, float, Rect box, Rect screen,
                         Painter& p) {
    float k = clamp_dpi(p.dpi_factor);
    box.w = clamp_size(box.w), box.h = clamp_size(box.h);
    real_pos_ = screen;
    float x0 = box.x, y0 = box.y, bw = box.w, bh = box.h;
    p.clip_region(x0, y0, bw, bh);
    bool hovered = w.is_hovered(), active = w.is_active();
    auto pat = pattern_.borrow_mut();
    zelv::UIPatternModel& m = **pat;
    size_t rows = m.rows();
    // The pattern can shrink and the End key can overshoot, so the cursor is brought back before
    // it is used.
    if (cursor_.first >= rows) cursor_.first = rows == 0 ? 0 : rows - 1;

    p.rect_fill(style.bg_color, x0, y0, bw, bh);
    float rh_style = 14.0f, cw_style = 38.0f, cp = 3.0f;
    if (auto* ext = std::get_if<ExtPatternEditor>(&style.ext)) {
        rh_style = ext->row_height, cw_style = ext->col_width;
        cp = std::isfinite(ext->col_div_pad) ? ext->col_div_pad : 3.0f;
    }
    // Both are at least 1, which keeps the divisions here and in handle away from zero.
    float rh = cell_size(rh_style, k), cw = cell_size(cw_style, k);
    row_height_ = rh, col_width_ = cw;
    float fs = clamp_size(style.font_size) * k;

    LblDebugTag tag{w.unique_id(), "mode_line", {0, 0}, {screen.x - box.x, screen.y - box.y}};
    // Captures tag by reference, so the source and logic set between calls reach the next label.
    auto label = [&](float size, int8_t align, Color c, float x, float y, float lw,
                     std::string_view t) {
        p.label_with_font(size, align, 0.0f, c, x, y, 0.0f, 0.0f, lw, rh, t, p.font_mono, tag);
    };
    label(0.9f * fs, -1, kTextColor, x0, y0, bw, mode_line());
    // The line is cached. Code that changes the edit step, octave, follow setting or row count has
    // to set info_dirty_, or the old text stays.
    if (info_dirty_) {
        info_line_ = "ES: " + std::to_string(edit_step_) + " | Oct: " + std::to_string(octave_) +
                     " | Curs: " + (follow_phase_ ? "->" : ".") + " | R: " + std::to_string(rows);
        info_dirty_ = false;
    }
    tag.source = "info_line";
    label(fs, -1, kTextColor, x0, y0 + rh, bw, info_line_);

    // Columns beyond the box would only be clipped.
    size_t shown_cols = columns_;
    // The product is compared as a float before any cast: 400 wide with columns of 38 shows 10.
    if (static_cast<float>(shown_cols) * cw > bw) shown_cols = zv::sat_cast<size_t>(bw / cw);
    tag.source = "header";
    for (size_t c = 0; c < shown_cols; ++c) {
        std::string_view h = m.is_col_note(c)   ? "Note"
                             : m.is_col_step(c) ? "Step"
                             : m.is_col_gate(c) ? "Gate"
                                                : "Value";
        tag.logic = {zv::sat_cast<int32_t>(static_cast<float>(c)), 0};
        label(0.9f * fs, 0, kTextColor, x0 + static_cast<float>(c + 1) * cw, y0 + 2.0f * rh, cw, h);
    }
    std::array<std::pair<float, float>, 2> hline{
        {{x0, y0 + 3.0f * rh - 0.5f}, {x0 + bw, y0 + 3.0f * rh - 0.5f}}};
    p.path_stroke(1.0f, kLine, hline, false);

    // Two lines above the grid, not three, so that the heading line counts as unit 0 and the first
    // row as unit 1 in handle.
    grid_offs_ = {0.0f, 2.0f * rh};
    // Takes off the mode, info and heading lines: a height of 320 with rows of 20 gives 14, then
    // 13 rows.
    visible_rows_ = zv::sat_cast<int64_t>(std::round((bh - 2.0f * rh) / rh));
    visible_rows_ = visible_rows_ > 0 ? visible_rows_ - 1 : 0;
    size_t first = first_shown_row(cursor_.first, visible_rows_);

    size_t play = play_row(m);
    // The minimum holds a phase of 1 on the last row, and the test for rows keeps rows - 1 from
    // wrapping.
    if (follow_phase_ && rows > 0) cursor_.first = std::min(play, rows - 1);
    for (int64_t i = 0; i < visible_rows_; ++i) {
        size_t row = first + static_cast<size_t>(i);
        if (row >= rows) break;
        float y = y0 + static_cast<float>(i + 3) * rh;
        // An edit step of 0 would divide by zero in the remainder.
        if (edit_step_ != 0 && row % edit_step_ == 0) p.rect_fill(kStepRow, x0, y, bw, rh);
        tag.source = "row_idx";
        tag.logic = {0, zv::sat_cast<int32_t>(static_cast<float>(row))};
        label(fs, 1, kTextColor, x0 - cp * k, y, cw, two_digits(row));
        for (size_t c = 0; c < shown_cols; ++c) {
            float bx = x0 + static_cast<float>(c + 1) * cw;
            Color tc = kTextColor;
            // The order sets the priority: the cursor cell covers the playback row, which covers
            // the outline of the cursor's row. That outline shows only outside Normal mode, while
            // the widget is hovered or active.
            if (row == cursor_.first && c == cursor_.second) {
                p.rect_fill(active ? kActive : hovered ? kHover : kLine, bx, y, cw, rh);
                tc = kDarkText;
            } else if (row == play) {
                p.rect_fill(kPlayRow, bx, y, cw, rh);
                tc = kDarkText;
            } else if (row == cursor_.first && (hovered || active) && mode_ != EditMode::Normal) {
                std::array<std::pair<float, float>, 4> outline{{{bx + 1.5f, y + rh - 0.5f},
                                                                {bx + cw - 0.5f, y + rh - 0.5f},
                                                                {bx + cw - 0.5f, y + 0.5f},
                                                                {bx + 1.5f, y + 0.5f}}};
                p.path_stroke(1.0f, active ? kActive : kHover, outline, true);
            }
            std::string text = "---";
            // A cell without content keeps the dashes. Note values outside the named range fall
            // back to the cell's own text, cut to three bytes to fit the column.
            if (auto cell = m.get_cell(row, c)) {
                uint16_t v = m.get_cell_value(row, c);
                if (m.is_col_note(c) && v >= kFirstNamedNote && v <= kLastNamedNote)
                    text = note_name(v);
                else
                    text = std::string(cell->substr(0, 3));
            }
            tag.source = "cell";
            tag.logic = {zv::sat_cast<int32_t>(static_cast<float>(c)),
                         zv::sat_cast<int32_t>(static_cast<float>(row))};
            label(fs, 0, tc, bx, y, cw, text);
        }
    }
    // Starts at 1 to draw each column's left edge; the half pixel centres the one-pixel line.
    for (size_t c = 1; c <= shown_cols; ++c) {
        float x = x0 + static_cast<float>(c) * cw + 0.5f;
        std::array<std::pair<float, float>, 2> vline{{{x, y0 + 2.0f * rh}, {x, y0 + bh}}};
        p.path_stroke(1.0f, kLine, vline, false);
    }
    // Pairs with the clip set at the top; an early return added between them would leave the clip
    // in force.
    p.reset_clip_region();
}

}  // namespace zelvtk
