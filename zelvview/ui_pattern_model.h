// The editing interface of a tracker pattern, through which the pattern editor widget and the
// script API change a locked pattern.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zelv {

class UIPatternModel {
public:
    virtual ~UIPatternModel() = default;

    virtual std::string debug_string() const = 0;

    // Three lower-case hexadecimal digits; none for an empty cell or a position outside the
    // storage. The text stays valid until the cell changes.
    virtual std::optional<std::string_view> get_cell(size_t row, size_t col) = 0;
    virtual bool is_col_note(size_t col) const = 0;
    virtual bool is_col_step(size_t col) const = 0;
    virtual bool is_col_gate(size_t col) const = 0;
    virtual size_t rows() const = 0;
    virtual size_t cols() const = 0;
    virtual void set_rows(size_t rows) = 0;
    virtual void clear_cell(size_t row, size_t col) = 0;
    virtual void set_col_note_type(size_t col) = 0;
    virtual void set_col_step_type(size_t col) = 0;
    virtual void set_col_value_type(size_t col) = 0;
    virtual void set_col_gate_type(size_t col) = 0;
    // Stored as given; only change_value keeps values within 0..0xFFF.
    virtual void set_cell_value(size_t row, size_t col, uint16_t value) = 0;
    virtual uint16_t get_cell_value(size_t row, size_t col) const = 0;
    virtual void set_cursor(size_t row, size_t col) = 0;
    virtual std::pair<size_t, size_t> get_cursor() const = 0;
    virtual void set_edit_step(size_t step) = 0;
    virtual size_t get_edit_step() const = 0;
    // Raised by every change; the editor redraws when it moves.
    virtual uint64_t get_generation() const = 0;

    // Adds offset to the cell's value (0 when empty), limited to 0..0xFFF.
    void change_value(size_t row, size_t col, int16_t offset) {
        const int32_t v = static_cast<int32_t>(get_cell_value(row, col)) + offset;
        set_cell_value(row, col, static_cast<uint16_t>(v < 0 ? 0 : (v > 0xFFF ? 0xFFF : v)));
    }
};

}  // namespace zelv
