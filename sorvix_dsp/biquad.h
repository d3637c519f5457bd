// One-pole and biquad filters with the coefficient calculators the nodes use.
#pragma once

#include <algorithm>
#include <cmath>

namespace sorvix {

class FixedOnePole {
public:
    FixedOnePole(float pole, float gain)
        : b0_((pole > 0.0f ? -pole : pole) + 1.0f), a1_(-pole), gain_(gain) {}

    float process(float x) {
        const float y = x * (gain_ * b0_) - a1_ * y1_;
        y1_ = y;
        return y;
    }

private:
    float b0_;
    float a1_;
    float y1_ = 0.0f;
    float gain_;
};

struct BiquadCoefs {
    float a1 = 0.0f;
    float a2 = 0.0f;
    float b0 = 0.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;

    // Q of stage k (from 1) of an order-n Butterworth filter made of second-order stages.
    static float calc_cascaded_butter_q(unsigned order, unsigned index) {
        const float n = static_cast<float>(order);
        const float k = static_cast<float>(index);
        return 1.0f / (-2.0f * std::cos((2.0f * k + n - 1.0f) * 3.1415927f / (2.0f * n)));
    }

    static BiquadCoefs butter_lowpass(float sample_rate, float cutoff, float q) {
        return lowpass_for_k(std::tan(3.1415927f * cutoff / sample_rate), q);
    }

    // The low pass for a prewarped K = tan(π·fc/sr).
    static BiquadCoefs lowpass_for_k(float k, float q) {
        const float k2 = k * k;
        const float norm = 1.0f / (1.0f + k / q + k2);
        BiquadCoefs c;
        c.b0 = k2 * norm;
        c.b1 = 2.0f * c.b0;
        c.b2 = c.b0;
        c.a1 = 2.0f * (k2 - 1.0f) * norm;
        c.a2 = (1.0f - k / q + k2) * norm;
        return c;
    }

    // A bandwidth below 0 (or NaN), which modulation can reach, would put the poles outside the
    // unit circle and b0 at the root of a negative number, a block of NaN: it counts as 0, a
    // resonator that passes nothing.
    static BiquadCoefs resonator(float sample_rate, float cutoff, float bandwidth) {
        const float bw = std::max(0.0f, bandwidth);
        const float r = std::exp(-3.1415927f * bw / sample_rate);
        BiquadCoefs c;
        c.a1 = -2.0f * r * std::cos(6.2831855f * cutoff / sample_rate);
        c.a2 = r * r;
        c.b0 = std::sqrt(1.0f - r * r) * 0.5f;
        c.b1 = 0.0f;
        c.b2 = -c.b0;
        return c;
    }
};

// Direct form I.
class Biquad {
public:
    Biquad() = default;
    explicit Biquad(const BiquadCoefs& c) { set_coefs(c); }

    void set_coefs(const BiquadCoefs& c) {
        a1_ = c.a1;
        a2_ = c.a2;
        b0_ = c.b0;
        b1_ = c.b1;
        b2_ = c.b2;
    }
    BiquadCoefs coefs() const { return {a1_, a2_, b0_, b1_, b2_}; }

    // Clears the memories, keeping the coefficients.
    void reset() { x1_ = x2_ = y1_ = y2_ = 0.0f; }
    // Whether the memories hold numbers: one infinite or NaN sample fed in stays in them.
    bool state_finite() const {
        return std::isfinite(x1_) && std::isfinite(x2_) && std::isfinite(y1_) && std::isfinite(y2_);
    }

    float tick(float x) {
        const float y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

private:
    float a1_ = 0.0f, a2_ = 0.0f, b0_ = 0.0f, b1_ = 0.0f, b2_ = 0.0f;
    float x1_ = 0.0f, x2_ = 0.0f, y1_ = 0.0f, y2_ = 0.0f;
};

}  // namespace sorvix
