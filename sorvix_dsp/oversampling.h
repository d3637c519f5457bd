// Four times oversampling: the caller renders four samples per base-rate frame, an eighth-order
// Butterworth low pass just below the base rate's Nyquist frequency brings them back down.
#pragma once

#include <array>
#include <cmath>

#include "sorvix_dsp/biquad.h"

namespace sorvix {

class Oversampling {
public:
    Oversampling() = default;

    void set_sample_rate(float sample_rate) {
        const float cutoff = 0.5f * sample_rate * 0.98f;
        const float k = std::tan(3.1415927f * cutoff / (4.0f * sample_rate));
        for (unsigned j = 0; j < 4; ++j) {
            stages_[j].set_coefs(
                BiquadCoefs::lowpass_for_k(k, BiquadCoefs::calc_cascaded_butter_q(8, 4 - j)));
        }
    }

    // The four oversampled values of the current frame, written by the caller.
    std::array<float, 4>& resample_buffer() { return buf_; }

    // Each value through all four stages in order; the filtered fourth value.
    float downsample() {
        float out = 0.0f;
        for (float v : buf_) {
            for (Biquad& s : stages_) v = s.tick(v);
            out = v;
        }
        return out;
    }

private:
    std::array<Biquad, 4> stages_{};
    std::array<float, 4> buf_{};
};

}  // namespace sorvix
