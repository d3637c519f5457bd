// Editing, patch conversion and sequencer data of a tracker pattern.
#include "zelvdsp/dsp/pattern_data.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>

namespace zelv {

namespace {

// The switch keeps the file's numbers apart from the enum's own. A plain cast would write Note as
// 0, which col_type_from_repr reads back as Value.
int64_t repr_col_type(PatternColType t) {
    switch (t) {
        case PatternColType::Value: return 0;
        case PatternColType::Note: return 1;
        case PatternColType::Step: return 2;
        case PatternColType::Gate: return 3;
    }
    return 0;
}

// Inverse of repr_col_type that cannot fail: an unknown number such as 9 or -1 becomes Value.
PatternColType col_type_from_repr(int64_t v) {
    switch (v) {
        case 1: return PatternColType::Note;
        case 2: return PatternColType::Step;
        case 3: return PatternColType::Gate;
        default: return PatternColType::Value;
    }
}

const char* col_type_name(PatternColType t) {
    switch (t) {
        case PatternColType::Note: return "Note";
        case PatternColType::Step: return "Step";
        case PatternColType::Value: return "Value";
        case PatternColType::Gate: return "Gate";
    }
    return "Value";
}

// Negatives are caught before the cast because -3 as size_t is huge, and from_repr would then
// limit it to 256 rows instead of 0.
size_t non_negative(int64_t v) { return v < 0 ? 0 : static_cast<size_t>(v); }

// An empty Gate row: no probability digit set, so it never plays.
constexpr uint32_t kEmptyGate = 0xF000;

}  // namespace

// Cells and texts always span kPatternMaxRows, whatever the row count, so set_rows can shrink and
// regrow a pattern without losing cells.
PatternData::PatternData(size_t rows)
    : data_(kPatternMaxRows),
      out_data_(kPatternCols),
      strings_(kPatternMaxRows),
      rows_(std::min(rows, kPatternMaxRows)) {
    col_types_.fill(PatternColType::Value);
    // Every column starts dirty so that the first round of take_dirty_col hands out all of them.
    dirty_col_.fill(true);
    for (auto& col : out_data_) col.fill({0.0f, 0});
}

// Writes the whole storage, so cells below the current row count survive a save and load.
PatternRepr PatternData::to_repr() const {
    PatternRepr r;
    r.rows = static_cast<int64_t>(rows_);
    r.edit_step = static_cast<int64_t>(edit_step_);
    r.cursor_row = static_cast<int64_t>(cursor_.first);
    r.cursor_col = static_cast<int64_t>(cursor_.second);
    for (size_t c = 0; c < kPatternCols; ++c) r.col_types[c] = repr_col_type(col_types_[c]);
    for (size_t row = 0; row < kPatternMaxRows; ++row) {
        for (size_t c = 0; c < kPatternCols; ++c) {
            // -1 cannot clash with a cell, since cells are unsigned 16-bit values.
            r.data[row][c] = data_[row][c] ? static_cast<int32_t>(*data_[row][c]) : -1;
        }
    }
    return r;
}

void PatternData::from_repr(const PatternRepr& repr) {
    // Patch files are outside input: the row count must not exceed the storage.
    rows_ = std::min(non_negative(repr.rows), kPatternMaxRows);
    edit_step_ = non_negative(repr.edit_step);
    cursor_ = {non_negative(repr.cursor_row), non_negative(repr.cursor_col)};
    for (size_t c = 0; c < kPatternCols; ++c) col_types_[c] = col_type_from_repr(repr.col_types[c]);
    for (size_t row = 0; row < kPatternMaxRows; ++row) {
        for (size_t c = 0; c < kPatternCols; ++c) {
            // Any negative number loads as an empty cell; larger ones keep their low 16 bits, so
            // 0x12345 becomes 0x2345.
            const int32_t v = repr.data[row][c];
            data_[row][c] =
                v >= 0 ? std::optional<uint16_t>(static_cast<uint16_t>(v)) : std::nullopt;
            // Without this reset, get_cell would go on returning the text of the replaced pattern.
            strings_[row][c].reset();
        }
    }
    dirty_col_.fill(true);
    ++generation_;
}

// Leaves the dirty flag alone, because take_dirty_col has already cleared it when a caller works
// through the dirty columns. With zero rows the old output stays, and the Value case relies on
// that check: rows_ - 1 would wrap around.
void PatternData::sync_out_data(size_t col) {
    if (col >= kPatternCols || rows_ == 0) return;
    PatternColumnOut& out = out_data_[col];
    switch (col_types_[col]) {
        case PatternColType::Note: {
            float held = 0.0f;
            for (size_t row = 0; row < kPatternMaxRows; ++row) {
                uint8_t flag = 0;
                if (const auto& v = data_[row][col]) {
                    // 0.1 per octave around note 69: note 81 gives 0.1 * 12 / 12 = 0.1, note 0
                    // gives -0.575. Rows before the first note hold 0.0.
                    held = 0.1f * (static_cast<float>(*v) - 69.0f) / 12.0f;
                    flag = 1;
                }
                out[row] = {std::clamp(held, -1.0f, 1.0f), flag};
            }
            break;
        }
        case PatternColType::Step: {
            float held = 0.0f;
            for (size_t row = 0; row < kPatternMaxRows; ++row) {
                uint8_t flag = 0;
                if (const auto& v = data_[row][col]) {
                    // Only the low 12 bits count: 0x1800 becomes 0x800, or 2048 / 4095. The value
                    // is held until the next filled row.
                    held = static_cast<float>(*v & 0xFFF) / 4095.0f;
                    flag = 1;
                }
                out[row] = {held, flag};
            }
            break;
        }
        case PatternColType::Gate: {
            for (size_t row = 0; row < kPatternMaxRows; ++row) {
                if (const auto& v = data_[row][col]) {
                    // The bits are copied, not converted, so a reader must bit_cast them back to
                    // uint32_t; arithmetic on this float has no meaning.
                    out[row] = {std::bit_cast<float>(static_cast<uint32_t>(*v)), 1};
                } else {
                    out[row] = {std::bit_cast<float>(kEmptyGate), 0};
                }
            }
            break;
        }
        case PatternColType::Value: {
            // Linear ramps between the rows that hold values; the last row is always an anchor.
            size_t b = 0;
            // b and e are the row and value of the previous anchor. Starting at row 0 with 0.0
            // makes rows before the first value ramp up from zero.
            float e = 0.0f;
            for (size_t g = 0; g < rows_; ++g) {
                const auto& v = data_[g][col];
                // An empty last row still passes and counts as 0.0. With four rows and 0xFFF in
                // row 0 only, the output is 1, 2/3, 1/3, 0.
                if (!v && g != rows_ - 1) continue;
                const float h = v ? static_cast<float>(*v & 0xFFF) / 4095.0f : 0.0f;
                // Rewrites the previous anchor with flag 0, so within the pattern only the last
                // row ends up with flag 1. This must come before the write to out[g], as b and g
                // are both 0 when row 0 holds a value.
                out[b] = {e, 0};
                out[g] = {h, 1};
                // The body runs only when g is at least b + 2, so the division by g - b never
                // meets zero.
                for (size_t i = b + 1; i < g; ++i) {
                    const float x = (h - e) * static_cast<float>(i - b) / static_cast<float>(g - b);
                    out[i] = {e + x, 0};
                }
                b = g;
                e = h;
            }
            break;
        }
    }
}

// Hands out one column per call, so callers repeat it until it returns none. An edit made after a
// column was taken marks it again.
std::optional<size_t> PatternData::take_dirty_col() {
    for (size_t c = 0; c < kPatternCols; ++c) {
        if (dirty_col_[c]) {
            dirty_col_[c] = false;
            return c;
        }
    }
    return std::nullopt;
}

std::string PatternData::debug_string() const {
    std::string s = "PatternData { col_types: [";
    for (size_t c = 0; c < kPatternCols; ++c) {
        s += fmt::format("{}{}", c ? ", " : "", col_type_name(col_types_[c]));
    }
    s += "], data: [";
    for (size_t row = 0; row < kPatternMaxRows; ++row) {
        s += row ? ", [" : "[";
        for (size_t c = 0; c < kPatternCols; ++c) {
            if (c) s += ", ";
            s += data_[row][c] ? fmt::format("Some({})", *data_[row][c]) : "None";
        }
        s += "]";
    }
    s += "], out_data: [";
    for (size_t c = 0; c < kPatternCols; ++c) {
        s += c ? ", [" : "[";
        for (size_t row = 0; row < kPatternMaxRows; ++row) {
            s += fmt::format("{}({}, {})", row ? ", " : "", out_data_[c][row].first,
                             out_data_[c][row].second);
        }
        s += "]";
    }
    s += "], strings: [";
    for (size_t row = 0; row < kPatternMaxRows; ++row) {
        s += row ? ", [" : "[";
        for (size_t c = 0; c < kPatternCols; ++c) {
            if (c) s += ", ";
            s += strings_[row][c] ? fmt::format("Some(\"{}\")", *strings_[row][c]) : "None";
        }
        s += "]";
    }
    s += fmt::format("], cursor: ({}, {}), rows: {}, edit_step: {}, dirty_col: [", cursor_.first,
                     cursor_.second, rows_, edit_step_);
    for (size_t c = 0; c < kPatternCols; ++c)
        s += fmt::format("{}{}", c ? ", " : "", dirty_col_[c]);
    s += fmt::format("], generation: {} }}", generation_);
    return s;
}

// The text is made on first read and kept, which is why this method is not const. The view points
// into that kept string, so setting or clearing the cell, or from_repr, ends its validity. Three
// digits are a minimum: 0x1800 reads as "1800".
std::optional<std::string_view> PatternData::get_cell(size_t row, size_t col) {
    if (!inside(row, col) || !data_[row][col]) return std::nullopt;
    auto& text = strings_[row][col];
    if (!text) text = fmt::format("{:03x}", *data_[row][col]);
    return std::string_view(*text);
}

// Cells past the new end stay stored and remain reachable, since inside() tests against the
// storage and not against rows_.
void PatternData::set_rows(size_t rows) {
    rows_ = std::min(rows, kPatternMaxRows);
    dirty_col_[0] = true;
    ++generation_;
}

void PatternData::clear_cell(size_t row, size_t col) {
    if (!inside(row, col)) return;
    data_[row][col].reset();
    strings_[row][col].reset();
    dirty_col_[col] = true;
    ++generation_;
}

// Cells keep their raw values; only their reading in sync_out_data changes, so switching a type
// back loses nothing.
void PatternData::set_col_type(size_t col, PatternColType t) {
    if (col >= kPatternCols) return;
    col_types_[col] = t;
    dirty_col_[col] = true;
    ++generation_;
}

// Stores all 16 bits; any limit to 12 bits is applied when the value is used. The kept text has to
// be dropped together with the old value.
void PatternData::set_cell_value(size_t row, size_t col, uint16_t value) {
    if (!inside(row, col)) return;
    data_[row][col] = value;
    strings_[row][col].reset();
    dirty_col_[col] = true;
    ++generation_;
}

// Empty cells, outside positions and a stored 0 all give 0; get_cell tells an empty cell from a
// zero.
uint16_t PatternData::get_cell_value(size_t row, size_t col) const {
    if (!inside(row, col)) return 0;
    return data_[row][col].value_or(0);
}

// The cursor does not affect the sequencer data, so only the generation rises and no column
// becomes dirty. The same holds for the edit step.
void PatternData::set_cursor(size_t row, size_t col) {
    cursor_ = {row, col};
    ++generation_;
}

void PatternData::set_edit_step(size_t step) {
    edit_step_ = step;
    ++generation_;
}

}  // namespace zelv
