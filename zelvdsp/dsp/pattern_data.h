// A tracker pattern as the editor and the patch file see it: 256 rows of 6 cells, column types,
// cursor and the per-column data last prepared for the sequencer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zelvview/ui_pattern_model.h"

namespace zelv {

inline constexpr size_t kPatternMaxRows = 256;
inline constexpr size_t kPatternCols = 6;

enum class PatternColType : uint8_t { Note = 0, Step = 1, Value = 2, Gate = 3 };

// One row of a column as the sequencer reads it: the value and a flag, 1 when the row holds a
// value (for Gate columns the value carries the cell's raw bits).
using PatternOutEntry = std::pair<float, uint8_t>;
using PatternColumnOut = std::array<PatternOutEntry, kPatternMaxRows>;

// The pattern as the patch file stores it. Column types use the file's own numbering: 0 Value,
// 1 Note, 2 Step, 3 Gate; a cell is its value or -1 when empty.
struct PatternRepr {
    int64_t rows = 0;
    int64_t edit_step = 0;
    int64_t cursor_row = 0;
    int64_t cursor_col = 0;
    std::array<int64_t, kPatternCols> col_types{};
    std::array<std::array<int32_t, kPatternCols>, kPatternMaxRows> data = empty_data();

    static std::array<std::array<int32_t, kPatternCols>, kPatternMaxRows> empty_data() {
        std::array<std::array<int32_t, kPatternCols>, kPatternMaxRows> d;
        for (auto& row : d) row.fill(-1);
        return d;
    }
    bool operator==(const PatternRepr&) const = default;
};

class PatternData final : public UIPatternModel {
public:
    explicit PatternData(size_t rows);

    PatternRepr to_repr() const;
    // Stored rows are limited to the storage; negative numbers count as 0.
    void from_repr(const PatternRepr& repr);
    // Recomputes out_data of one column from its cells.
    void sync_out_data(size_t col);

    const PatternColumnOut& out_data(size_t col) const { return out_data_[col]; }
    PatternColType col_type(size_t col) const { return col_types_[col]; }
    // The lowest dirty column, cleared; none when no column is dirty.
    std::optional<size_t> take_dirty_col();

    std::string debug_string() const override;
    std::optional<std::string_view> get_cell(size_t row, size_t col) override;
    bool is_col_note(size_t col) const override { return is_col(col, PatternColType::Note); }
    bool is_col_step(size_t col) const override { return is_col(col, PatternColType::Step); }
    bool is_col_gate(size_t col) const override { return is_col(col, PatternColType::Gate); }
    size_t rows() const override { return rows_; }
    size_t cols() const override { return kPatternCols; }
    void set_rows(size_t rows) override;
    void clear_cell(size_t row, size_t col) override;
    void set_col_note_type(size_t col) override { set_col_type(col, PatternColType::Note); }
    void set_col_step_type(size_t col) override { set_col_type(col, PatternColType::Step); }
    void set_col_value_type(size_t col) override { set_col_type(col, PatternColType::Value); }
    void set_col_gate_type(size_t col) override { set_col_type(col, PatternColType::Gate); }
    void set_cell_value(size_t row, size_t col, uint16_t value) override;
    uint16_t get_cell_value(size_t row, size_t col) const override;
    void set_cursor(size_t row, size_t col) override;
    std::pair<size_t, size_t> get_cursor() const override { return cursor_; }
    void set_edit_step(size_t step) override;
    size_t get_edit_step() const override { return edit_step_; }
    uint64_t get_generation() const override { return generation_; }

private:
    static bool inside(size_t row, size_t col) {
        return row < kPatternMaxRows && col < kPatternCols;
    }
    bool is_col(size_t col, PatternColType t) const {
        return col < kPatternCols && col_types_[col] == t;
    }
    void set_col_type(size_t col, PatternColType t);

    std::array<PatternColType, kPatternCols> col_types_;
    std::vector<std::array<std::optional<uint16_t>, kPatternCols>> data_;
    std::vector<PatternColumnOut> out_data_;
    std::vector<std::array<std::optional<std::string>, kPatternCols>> strings_;
    std::pair<size_t, size_t> cursor_{2, 2};
    size_t rows_;
    size_t edit_step_ = 4;
    std::array<bool, kPatternCols> dirty_col_;
    uint64_t generation_ = 0;
};

// The pattern as shared between its editors and its tracker; every access holds the mutex.
struct SharedPatternData {
    explicit SharedPatternData(size_t rows) : data(rows) {}
    std::mutex mutex;
    PatternData data;
};

}  // namespace zelv
