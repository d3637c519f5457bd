// Scale tables of the pitch quantisers.
#include "sorvix_dsp/quantizer.h"

#include <algorithm>
#include <cmath>

#include "common/sat_cast.h"

namespace sorvix {

namespace {

// Non-negative remainder.
int64_t emod(int64_t a, int64_t m) {
    const int64_t r = a % m;
    // C++ gives the remainder the sign of a, so a negative one is moved up by m: emod(-1, 12) is
    // 11.
    return r < 0 ? r + m : r;
}

bool key_enabled(int64_t mask, int64_t note) {
    if (mask <= 0) return true;
    // Notes count semitones from A while bit 0 is C, hence the 9: note 0 reads bit 9 and note 3
    // wraps to bit 0.
    const int64_t key = emod(emod(note, 12) + 9, 12);
    return ((mask >> key) & 1) != 0;
}

}  // namespace

void Quantizer::set_keys(int64_t mask) {
    if (mask == keys_) return;
    keys_ = mask;
    for (int64_t i = 0; i < 24; ++i) {
        // Slot i lies i half semitones above A and rounds up to a whole semitone: slot 1 aims at
        // 1, slot 23 at 12.
        const int64_t target = (i + 1) >> 1;
        int64_t best = 0;
        int64_t best_dist = INT64_MAX;
        // The window reaches an octave past both ends of the targets 0..12, so a lone key is found
        // on either side. Scanning upwards with a strict < leaves a tie with the lower note.
        for (int64_t n = -12; n <= 24; ++n) {
            const int64_t dist = target > n ? target - n : n - target;
            if (dist < best_dist && key_enabled(mask, n)) {
                best = n;
                best_dist = dist;
            }
        }
        const float octave = best < 0 ? -0.1f : (best >= 12 ? 0.1f : 0.0f);
        entries_[static_cast<size_t>(i)] = {
            static_cast<float>(emod(best + 9, 12)) / 120.0f,
            static_cast<float>(emod(best, 12)) / 120.0f + octave,
        };
    }
}

float Quantizer::process(float x) {
    const int64_t note = zv::sat_cast<int64_t>(std::round(x * 240.0f));
    const int64_t i = emod(note, 24);
    // Since i is never negative, this division is exact and rounds octaves down: note -28 gives
    // slot 20 and octave -2.
    const int64_t octave = (note - i) / 24;
    const Entry& e = entries_[static_cast<size_t>(i)];
    last_display_ = e.display;
    return e.pitch + static_cast<float>(octave) * 0.1f;
}

void CtrlPitchQuantizer::update_keys(int64_t keys, int64_t omin, int64_t omax) {
    const uint64_t word = static_cast<uint64_t>(keys) | (static_cast<uint64_t>(omin) << 12) |
                          (static_cast<uint64_t>(omax) << 20);
    if (word == settings_) return;
    settings_ = word;

    // Only the 12 key bits count; a stored mask without any of them would leave the list empty,
    // so it selects every key like 0 does.
    const int64_t mask = (keys & 0xfff) == 0 ? 0xfff : (keys & 0xfff);
    key_count_ = 0;
    for (int b = 0; b < 12; ++b) {
        if ((mask >> b) & 1) key_offsets_[key_count_++] = static_cast<float>(b - 9) / 120.0f;
    }
    // The settings allow 0..4 octaves each; larger stored values would outgrow the list's room
    // (and allocate on the audio thread).
    omin = std::clamp<int64_t>(omin, 0, 4);
    omax = std::clamp<int64_t>(omax, 0, 4);
    const auto offsets = std::span<const float>(key_offsets_.data(), key_count_);
    list_.clear();
    // One octave's keys span at most 11/120, less than the 12/120 between octaves, so going from
    // the lowest octave up keeps the list ascending without a sort.
    for (int64_t o = omin; o >= 1; --o) {
        for (float k : offsets) list_.push_back(k - static_cast<float>(o) * 0.1f);
    }
    for (float k : offsets) list_.push_back(k);
    for (int64_t o = 1; o <= omax; ++o) {
        for (float k : offsets) list_.push_back(k + static_cast<float>(o) * 0.1f);
    }
}

float CtrlPitchQuantizer::signal_to_pitch(float x) {
    // Staying below 1 keeps the index inside the list: with 3 pitches, 1.0 becomes 2.9997 and
    // picks index 2. A NaN becomes 0 through fmax.
    x = std::fmin(std::fmax(x, 0.0f), 0.9999f);
    const size_t len = list_.size();
    const size_t i = zv::sat_cast<size_t>(std::floor(x * static_cast<float>(len))) % len;
    // This is the position in the whole list, not a key number from 0 to 11.
    last_key_ = static_cast<uint8_t>(i);
    return list_[i];
}

}  // namespace sorvix
