// The audio side of a tracker: the six prepared columns of a pattern, rendered at any play
// position (phase 0..1 over the whole pattern).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "sorvix_dsp/rand.h"
#include "zelvdsp/dsp/pattern_data.h"

namespace zelv {

class PatternSequencer {
public:
    explicit PatternSequencer(size_t rows);

    size_t rows() const { return rows_; }
    void set_rows(size_t rows);
    void set_col(size_t col, const PatternColumnOut& data);

    // Each rendering works on as many entries as the shortest of the three spans has.

    // Note and Step columns: the value of the row at each phase.
    void col_get_at_phase(size_t col, std::span<const float> phases, std::span<float> values,
                          std::span<uint8_t> flags) const;
    // Value columns: a glide from the previous row's value to the row's own value.
    void col_interpolate_at_phase(size_t col, std::span<const float> phases,
                                  std::span<float> values, std::span<uint8_t> flags) const;
    // Gate columns: probability, ratchets and gate length of each row.
    void col_gate_at_phase(size_t col, std::span<const float> phases, std::span<float> values,
                           std::span<uint8_t> flags);

private:
    size_t row_at(float phase) const;

    size_t rows_;
    std::array<PatternColumnOut, kPatternCols> data_{};
    sorvix::SplitMix64 rng_;
    // Per column, the row the last probability draw was for and its number.
    std::array<size_t, kPatternCols> rand_row_;
    std::array<double, kPatternCols> rand_val_{};
};

}  // namespace zelv
