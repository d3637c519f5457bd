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

    // The four second-order low-pass stages of the Butterworth filter, lowest Q first.
    static std::array<BiquadCoefs, 4> stage_coefs(float sample_rate) {
        const float cutoff = 0.5f * sample_rate * 0.98f;
        const float k = std::tan(3.1415927f * cutoff / (4.0f * sample_rate));
        std::array<BiquadCoefs, 4> c;
        for (unsigned j = 0; j < 4; ++j) {
            c[j] = BiquadCoefs::lowpass_for_k(k, BiquadCoefs::calc_cascaded_butter_q(8, 4 - j));
        }
        return c;
    }

    void set_sample_rate(float sample_rate) {
        const std::array<BiquadCoefs, 4> c = stage_coefs(sample_rate);
        gain_ = 1.0f;
        for (unsigned j = 0; j < 4; ++j) {
            a1_[j] = c[j].a1;
            a2_[j] = c[j].a2;
            gain_ *= c[j].b0;
        }
    }

    // The four oversampled values of the current frame, written by the caller.
    std::array<float, 4>& resample_buffer() { return buf_; }

    // Each value through all four stages in order; the filtered fourth value.
    //
    // Every stage's numerator is b0·(1 + z⁻¹)², so the cascade runs on values divided by the
    // product of the b0 (applied once, to the value returned): a stage is then two additions for
    // its zeros and two multiplications for its poles, against five multiplications in direct
    // form I. The last two inputs of a stage are the last two outputs of the stage before, so one
    // pair of memories per stage (and the input's) serves both. The response is the same filter;
    // the rounding differs, by less than 3e-6 of full scale (110 dB below it) from four direct
    // form I biquads (biquad_test.cpp).
    float downsample() {
        float in1 = mem_[0], in2 = mem_[1];
        float s01 = mem_[2], s02 = mem_[3];
        float s11 = mem_[4], s12 = mem_[5];
        float s21 = mem_[6], s22 = mem_[7];
        float s31 = mem_[8], s32 = mem_[9];
        for (const float x : buf_) {
            const float y0 = stage(0, x, in1, in2, s01, s02);
            const float y1 = stage(1, y0, s01, s02, s11, s12);
            const float y2 = stage(2, y1, s11, s12, s21, s22);
            const float y3 = stage(3, y2, s21, s22, s31, s32);
            s32 = s31;
            s31 = y3;
        }
        mem_ = {in1, in2, s01, s02, s11, s12, s21, s22, s31, s32};
        return gain_ * s31;
    }

private:
    // u = x + x2 + 2·x1 - a1·y1 - a2·y2, the doubling written as x1 + x1, which is exact; x1, x2
    // then take x, x1 (y1 and y2 are the next stage's x1 and x2, which it shifts).
    float stage(size_t j, float x, float& x1, float& x2, float y1, float y2) const {
        const float u = x + x2 + x1 + x1 - a1_[j] * y1 - a2_[j] * y2;
        x2 = x1;
        x1 = x;
        return u;
    }

    std::array<float, 4> a1_{};
    std::array<float, 4> a2_{};
    float gain_ = 0.0f;
    // The last and the one before of the input, then of each stage's output (all divided by the
    // b0 of the stages they passed).
    std::array<float, 10> mem_{};
    std::array<float, 4> buf_{};
};

}  // namespace sorvix
