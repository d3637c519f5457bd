// A tracker: the GUI-side pattern with the ring through which its columns reach the audio-side
// backend inside a TSeq node, one column per update.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <span>

#include "common/spsc_ring.h"
#include "zelvdsp/dsp/pattern_data.h"
#include "zelvdsp/dsp/pattern_sequencer.h"

namespace zelv {

struct PatternUpdateMsg {
    size_t col;
    size_t rows;
    PatternColumnOut data;
    PatternColType col_type;
};

inline constexpr size_t kPatternUpdateRingSize = 64;
using PatternUpdateRing = zv::SpscRing<PatternUpdateMsg>;

// Audio side, owned by a TSeq node; touched only by the audio thread.
class TrackerBackend {
public:
    TrackerBackend(std::unique_ptr<PatternSequencer> seq, std::shared_ptr<PatternUpdateRing> ring);

    // Applies at most one queued column update; false when none was waiting.
    bool check_updates();
    size_t pattern_len() const { return seq_->rows(); }
    void get_col_at_phase(size_t col, std::span<const float> phases, std::span<float> values,
                          std::span<uint8_t> flags);

private:
    std::unique_ptr<PatternSequencer> seq_;
    std::shared_ptr<PatternUpdateRing> ring_;
    std::array<PatternColType, kPatternCols> col_types_;
};

// GUI side; its owner is the ring's only producer.
class Tracker {
public:
    Tracker();

    const std::shared_ptr<SharedPatternData>& data() const { return pattern_; }

    // Sends the lowest dirty column (a full ring loses it); false when no column was dirty.
    bool send_one_update();

    // The first call hands out the backend made with the tracker; later calls make a new ring,
    // so that only the newest backend receives updates.
    TrackerBackend get_backend();

private:
    std::shared_ptr<SharedPatternData> pattern_;
    std::shared_ptr<PatternUpdateRing> ring_;
    std::unique_ptr<PatternSequencer> kept_seq_;
};

}  // namespace zelv
