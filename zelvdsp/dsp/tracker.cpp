// Column updates from a tracker pattern to its sequencer.
#include "zelvdsp/dsp/tracker.h"

#include <algorithm>

namespace zelv {

TrackerBackend::TrackerBackend(std::unique_ptr<PatternSequencer> seq,
                               std::shared_ptr<PatternUpdateRing> ring)
    : seq_(std::move(seq)), ring_(std::move(ring)) {
    // Columns count as Value until their first update brings another type.
    col_types_.fill(PatternColType::Value);
}

bool TrackerBackend::check_updates() {
    auto msg = ring_->pop();
    if (!msg) return false;
    // A message with a column out of range is taken and dropped but still returns true, so a
    // caller draining the ring until false goes on to the next one.
    if (msg->col < kPatternCols) {
        col_types_[msg->col] = msg->col_type;
        // The row count belongs to the whole pattern, so the newest update sets it for columns
        // sent earlier too.
        seq_->set_rows(msg->rows);
        seq_->set_col(msg->col, msg->data);
    }
    return true;
}

void TrackerBackend::get_col_at_phase(size_t col, std::span<const float> phases,
                                      std::span<float> values, std::span<uint8_t> flags) {
    if (col >= kPatternCols) return;
    switch (col_types_[col]) {
        case PatternColType::Value:
            seq_->col_interpolate_at_phase(col, phases, values, flags);
            break;
        case PatternColType::Gate: seq_->col_gate_at_phase(col, phases, values, flags); break;
        case PatternColType::Note:
        case PatternColType::Step: seq_->col_get_at_phase(col, phases, values, flags); break;
    }
}

Tracker::Tracker()
    : pattern_(std::make_shared<SharedPatternData>(kPatternMaxRows)),
      ring_(std::make_shared<PatternUpdateRing>(kPatternUpdateRingSize)),
      kept_seq_(std::make_unique<PatternSequencer>(kPatternMaxRows)) {}

bool Tracker::send_one_update() {
    // The lock spans choosing the column, preparing its output and copying it, so an edit under
    // the same mutex cannot fall between them; the audio side pops without it.
    std::lock_guard lock(pattern_->mutex);
    PatternData& pat = pattern_->data;
    const auto col = pat.take_dirty_col();
    if (!col) return false;
    pat.sync_out_data(*col);
    // A full ring drops the update; the column goes again after its next change.
    (void)ring_->push(PatternUpdateMsg{*col, pat.rows(), pat.out_data(*col), pat.col_type(*col)});
    return true;
}

TrackerBackend Tracker::get_backend() {
    // kept_seq_ is null once it was moved out below. An earlier backend keeps its old ring alive
    // through its own shared_ptr, while send_one_update pushes into the new one.
    if (!kept_seq_) {
        ring_ = std::make_shared<PatternUpdateRing>(kPatternUpdateRingSize);
        kept_seq_ = std::make_unique<PatternSequencer>(kPatternMaxRows);
    }
    return TrackerBackend(std::move(kept_seq_), ring_);
}

}  // namespace zelv
