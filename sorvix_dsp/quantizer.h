// Pitch quantisers: snapping a pitch to the enabled keys of a scale, and mapping a 0..1 control
// signal onto the enabled keys over several octaves. Pitches are in the engine's units: 0.1 per
// octave, 1/120 per semitone, 0.0 at A; key masks have bit 0 for C up to bit 11 for B.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace sorvix {

class Quantizer {
public:
    Quantizer() = default;

    // Rebuilds the 24 half-semitone slots when the mask changed; a mask <= 0 enables every key.
    void set_keys(int64_t mask);

    float process(float x);

    // The display value (key / 120) of the slot the last process call selected.
    float last_display() const { return last_display_; }

private:
    struct Entry {
        float display;
        float pitch;
    };
    int64_t keys_ = 0xffffffff;  // equals no 12-bit mask
    std::array<Entry, 24> entries_{};
    float last_display_ = 0.0f;
};

class CtrlPitchQuantizer {
public:
    CtrlPitchQuantizer() : list_(120, 0.0f) {}

    // keys: 12-bit mask (0 selects every key); omin/omax: octaves below and above the base one.
    void update_keys(int64_t keys, int64_t omin, int64_t omax);

    float signal_to_pitch(float x);

    uint8_t last_key() const { return last_key_; }
    // The offsets from A of the keys enabled by the last update, in key order.
    std::span<const float> key_offsets() const { return {key_offsets_.data(), key_count_}; }
    const std::vector<float>& pitches() const { return list_; }

private:
    std::vector<float> list_;
    uint64_t settings_ = 0xffffffffffu;  // matches no real settings
    std::array<float, 12> key_offsets_{};
    uint16_t key_count_ = 0;
    uint8_t last_key_ = 0;
};

}  // namespace sorvix
