/*
 * Forwards the pattern editor's calls to the shared pattern data, holding its mutex for the length
 * of one call. Results leave locked() by value, except cell text, which is copied into a member
 * first. The lock is free between calls, so two calls in a row, such as rows() and then
 * get_cell(), may see different states of the pattern. The playback feedback at the end locks the
 * matrix instead, through lock_for_editor, which can fail.
 */
#include "zelvora/qoapi/models/pattern_models.h"

namespace zelvora::qoapi {

using zelv::PatternData;

std::string LockedPatternModel::debug_string() const {
    return locked([](const PatternData& d) { return d.debug_string(); });
}
std::optional<std::string_view> LockedPatternModel::get_cell(size_t row, size_t col) {
    std::lock_guard lock(data_->mutex);
    const std::optional<std::string_view> t = data_->data.get_cell(row, col);
    if (!t) return std::nullopt;
    // The copy is made while the mutex is still held, because the view may point into text that
    // another thread can change once the lock is gone.
    cell_text_.assign(*t);
    // The view refers to the member, so the next filled cell overwrites it: a caller that compares
    // two cells must copy the first. An empty cell returns earlier and leaves the old text in
    // place.
    return std::string_view(cell_text_);
}
bool LockedPatternModel::is_col_note(size_t col) const {
    return locked([&](const PatternData& d) { return d.is_col_note(col); });
}
bool LockedPatternModel::is_col_step(size_t col) const {
    return locked([&](const PatternData& d) { return d.is_col_step(col); });
}
bool LockedPatternModel::is_col_gate(size_t col) const {
    return locked([&](const PatternData& d) { return d.is_col_gate(col); });
}
size_t LockedPatternModel::rows() const {
    return locked([](const PatternData& d) { return d.rows(); });
}
size_t LockedPatternModel::cols() const {
    return locked([](const PatternData& d) { return d.cols(); });
}
void LockedPatternModel::set_rows(size_t rows) {
    locked([&](PatternData& d) { d.set_rows(rows); });
}
void LockedPatternModel::clear_cell(size_t row, size_t col) {
    locked([&](PatternData& d) { d.clear_cell(row, col); });
}
void LockedPatternModel::set_col_note_type(size_t col) {
    locked([&](PatternData& d) { d.set_col_note_type(col); });
}
void LockedPatternModel::set_col_step_type(size_t col) {
    locked([&](PatternData& d) { d.set_col_step_type(col); });
}
void LockedPatternModel::set_col_value_type(size_t col) {
    locked([&](PatternData& d) { d.set_col_value_type(col); });
}
void LockedPatternModel::set_col_gate_type(size_t col) {
    locked([&](PatternData& d) { d.set_col_gate_type(col); });
}
void LockedPatternModel::set_cell_value(size_t row, size_t col, uint16_t value) {
    locked([&](PatternData& d) { d.set_cell_value(row, col, value); });
}
uint16_t LockedPatternModel::get_cell_value(size_t row, size_t col) const {
    return locked([&](const PatternData& d) { return d.get_cell_value(row, col); });
}
void LockedPatternModel::set_cursor(size_t row, size_t col) {
    locked([&](PatternData& d) { d.set_cursor(row, col); });
}
std::pair<size_t, size_t> LockedPatternModel::get_cursor() const {
    return locked([](const PatternData& d) { return d.get_cursor(); });
}
void LockedPatternModel::set_edit_step(size_t step) {
    locked([&](PatternData& d) { d.set_edit_step(step); });
}
size_t LockedPatternModel::get_edit_step() const {
    return locked([](const PatternData& d) { return d.get_edit_step(); });
}
uint64_t LockedPatternModel::get_generation() const {
    return locked([](const PatternData& d) { return d.get_generation(); });
}

float MatrixPatEditFb::get_phase() {
    auto lock = zelv::lock_for_editor(*matrix_);
    // A failed lock reads as phase 0, so the caller cannot tell it from a pattern at its start.
    if (!lock) return 0.0f;
    return matrix_->matrix.phase_value_for(node_);
}

}  // namespace zelvora::qoapi
