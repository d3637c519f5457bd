// Rendering of tracker columns at play positions, on the audio thread.
#include "zelvdsp/dsp/pattern_sequencer.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>

#include "common/sat_cast.h"

namespace zelv {

namespace {

uint64_t wall_clock_seed() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    return ns < 0 ? 1234567890u : static_cast<uint64_t>(ns);
}

constexpr size_t kNoRow = 99999;

// floor and trunc of a position from zero to below 2^23, where the integer conversion gives both
// (the sign put back keeps trunc(-0) = -0); negatives, NaN and huge values take the library path.
inline size_t floor_index(float f) {
    if (f >= 0.0f && f < 8388608.0f) return static_cast<uint32_t>(f);
    return zv::sat_cast<size_t>(std::floor(f));
}
inline float trunc_of(float f) {
    if (f >= 0.0f && f < 8388608.0f) {
        return std::copysign(static_cast<float>(static_cast<uint32_t>(f)), f);
    }
    return std::trunc(f);
}
// The row of a position; positions within the pattern need no division.
inline size_t wrap_row(size_t row, size_t rows) { return row < rows ? row : row % rows; }

}  // namespace

PatternSequencer::PatternSequencer(size_t rows)
    : rows_(std::min(rows, kPatternMaxRows)), rng_(wall_clock_seed()) {
    for (auto& col : data_) col.fill({0.0f, 0});
    rand_row_.fill(kNoRow);
}

void PatternSequencer::set_rows(size_t rows) { rows_ = std::min(rows, kPatternMaxRows); }

void PatternSequencer::set_col(size_t col, const PatternColumnOut& data) {
    if (col < kPatternCols) data_[col] = data;
}

size_t PatternSequencer::row_at(float phase) const {
    const float f = phase * (static_cast<float>(rows_) - 0.00001f);
    return wrap_row(floor_index(f), rows_);
}

// The loops keep the row count and the column in locals: the stores into the outputs could
// otherwise alias them and force a reload per frame.
void PatternSequencer::col_get_at_phase(size_t col, std::span<const float> phases,
                                        std::span<float> values, std::span<uint8_t> flags) const {
    const size_t rows = rows_;
    if (rows == 0 || col >= kPatternCols) return;
    const PatternOutEntry* d = data_[col].data();
    const float span = static_cast<float>(rows) - 0.00001f;
    const size_t n = std::min({phases.size(), values.size(), flags.size()});
    for (size_t i = 0; i < n; ++i) {
        const auto& [v, flag] = d[wrap_row(floor_index(phases[i] * span), rows)];
        values[i] = v;
        flags[i] = flag;
    }
}

void PatternSequencer::col_interpolate_at_phase(size_t col, std::span<const float> phases,
                                                std::span<float> values,
                                                std::span<uint8_t> flags) const {
    const size_t rows = rows_;
    if (rows == 0 || col >= kPatternCols) return;
    const PatternOutEntry* d = data_[col].data();
    const float span = static_cast<float>(rows) - 0.00001f;
    const size_t n = std::min({phases.size(), values.size(), flags.size()});
    for (size_t i = 0; i < n; ++i) {
        const float f = phases[i] * span;
        const size_t row = wrap_row(floor_index(f), rows);
        const size_t prev = row == 0 ? rows - 1 : row - 1;
        const float x = f - trunc_of(f);
        values[i] = x * d[row].first + (1.0f - x) * d[prev].first;
        flags[i] = d[row].second;
    }
}

void PatternSequencer::col_gate_at_phase(size_t col, std::span<const float> phases,
                                         std::span<float> values, std::span<uint8_t> flags) {
    const size_t rows = rows_;
    if (rows == 0 || col >= kPatternCols) return;
    const PatternOutEntry* d = data_[col].data();
    const float span = static_cast<float>(rows) - 0.00001f;
    const size_t n = std::min({phases.size(), values.size(), flags.size()});
    for (size_t i = 0; i < n; ++i) {
        const float f = std::clamp(phases[i], 0.0f, 1.0f) * span;
        const size_t row = wrap_row(floor_index(f), rows);
        const uint32_t c = std::bit_cast<uint32_t>(d[row].first);
        const uint8_t flag = d[row].second;
        const float x = (f - trunc_of(f)) * static_cast<float>(16 - ((c & 0xFF) >> 4));
        const float pulse_pos = x - trunc_of(x);

        const uint32_t prob = (c >> 8) & 0xF;
        if (prob != 0xF) {
            // One draw per row visit: the decision holds while the position stays in the row.
            if (rand_row_[col] != row) {
                rand_row_[col] = row;
                rand_val_[col] = sorvix::u64_to_open01(rng_.next_u64());
            }
            if (rand_val_[col] > static_cast<double>(prob + 1) / 16.0) {
                values[i] = 0.0f;
                flags[i] = flag;
                continue;
            }
        }
        if ((c & 0xF000) != 0) {
            values[i] = 0.0f;
            flags[i] = 0;
            continue;
        }
        values[i] = static_cast<float>((c & 0xF) + 1) / 16.0f >= pulse_pos ? 1.0f : 0.0f;
        flags[i] = flag;
    }
}

}  // namespace zelv
