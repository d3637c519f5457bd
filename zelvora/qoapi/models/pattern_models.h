// The tracker pattern as the pattern editor sees it over the engine's shared pattern data, and the
// playback feedback of one tracker node of the shared matrix.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "zelvdsp/dsp/pattern_data.h"
#include "zelvdsp/shared_matrix.h"
#include "zelvtk/widgets/pattern_editor.h"

namespace zelvora::qoapi {

// The editor's view of a tracker's pattern, which the engine reads under the pattern's mutex:
// every operation takes that mutex.
class LockedPatternModel final : public zelv::UIPatternModel {
public:
    explicit LockedPatternModel(std::shared_ptr<zelv::SharedPatternData> data)
        : data_(std::move(data)) {}

    std::string debug_string() const override;
    std::optional<std::string_view> get_cell(size_t row, size_t col) override;
    bool is_col_note(size_t col) const override;
    bool is_col_step(size_t col) const override;
    bool is_col_gate(size_t col) const override;
    size_t rows() const override;
    size_t cols() const override;
    void set_rows(size_t rows) override;
    void clear_cell(size_t row, size_t col) override;
    void set_col_note_type(size_t col) override;
    void set_col_step_type(size_t col) override;
    void set_col_value_type(size_t col) override;
    void set_col_gate_type(size_t col) override;
    void set_cell_value(size_t row, size_t col, uint16_t value) override;
    uint16_t get_cell_value(size_t row, size_t col) const override;
    void set_cursor(size_t row, size_t col) override;
    std::pair<size_t, size_t> get_cursor() const override;
    void set_edit_step(size_t step) override;
    size_t get_edit_step() const override;
    uint64_t get_generation() const override;

private:
    template <class F>
    auto locked(F&& f) const {
        std::lock_guard lock(data_->mutex);
        return f(data_->data);
    }

    std::shared_ptr<zelv::SharedPatternData> data_;
    // get_cell's text stays valid until the next call, not only until the cell changes.
    std::string cell_text_;
};

// The playback position of one tracker node, as the engine publishes it.
class MatrixPatEditFb final : public zelvtk::PatternEditorFeedback {
public:
    MatrixPatEditFb(zelv::MatrixRef matrix, zelv::NodeId node)
        : matrix_(std::move(matrix)), node_(node) {}
    std::string debug_string() const override { return "MatrixPatEditFb()"; }
    float get_phase() override;

private:
    zelv::MatrixRef matrix_;
    zelv::NodeId node_;
};

}  // namespace zelvora::qoapi
