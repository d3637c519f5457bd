// Band-limited (PolyBLEP) and vector phase shaping oscillators; one sample per call.
#pragma once

#include <cmath>

#include "sorvix_dsp/fast_sin.h"

namespace sorvix {

// Polynomial correction of a unit step at phase 0 for a phase increment dt.
inline float poly_blep(float t, float dt) {
    if (t < dt) {
        const float u = t / dt;
        return 2.0f * u - u * u - 1.0f;
    }
    if (t > 1.0f - dt) {
        const float u = (t - 1.0f) / dt;
        return u * u + 2.0f * u + 1.0f;
    }
    return 0.0f;
}

namespace detail {
// p - trunc(p). A phase plus its step lies in (0, 2): there the whole part is 0 or 1 and the
// subtraction is the same, without the rounding sequence in the oscillators' feedback path.
inline float frac(float p) {
    if (p > 0.0f && p < 2.0f) return p >= 1.0f ? p - 1.0f : p;
    return p - std::trunc(p);
}
}  // namespace detail

class PolyBlepOscillator {
public:
    explicit PolyBlepOscillator(float init_phase) : init_phase_(init_phase) {}

    float next_sin(float freq, float israte) {
        const float p = phase_;
        const float v = fast_sin(p * 2.0f * 3.1415927f);
        advance(p, freq * israte);
        return v;
    }

    float next_saw(float freq, float israte) {
        const float inc = freq * israte;
        const float p = phase_;
        const float v = (2.0f * p - 1.0f) - poly_blep(p, inc);
        advance(p, inc);
        return v;
    }

    float next_pulse(float freq, float israte, float pw) {
        const float inc = freq * israte;
        const float p = phase_;
        const float w = (1.0f - pw) * 0.5f + 0.1f * pw;
        const float v =
            square(p < w) + poly_blep(p, inc) - poly_blep(detail::frac(1.0f - w + p), inc);
        advance(p, inc);
        return v;
    }

    float next_tri(float freq, float israte) {
        const float inc = freq * israte;
        const float p = phase_;
        const float q =
            square(p < 0.5f) + poly_blep(p, inc) - poly_blep(detail::frac(p + 0.5f), inc);
        last_ = (1.0f - inc) * last_ + inc * q;
        advance(p, inc);
        return 4.0f * last_;
    }

    float phase() const { return phase_; }
    float init_phase() const { return init_phase_; }

private:
    static float square(bool high) { return high ? 1.0f : -1.0f; }
    void advance(float p, float inc) { phase_ = detail::frac(p + inc); }

    float phase_ = 0.0f;
    float init_phase_;
    float last_ = 0.0f;  // the triangle's integrator
};

// Vector phase shaping: d bends the phase horizontally, v vertically; both are used as given.
class VPSOscillator {
public:
    // The bending points with the differences the shaping divides by, computed once for
    // as many samples as they hold.
    struct Bend {
        float d, v, rest_v, rest_d;  // rest_x = 1 - x
        Bend(float d_, float v_) : d(d_), v(v_), rest_v(1.0f - v_), rest_d(1.0f - d_) {}
    };

    explicit VPSOscillator(float init_phase) : init_phase_(init_phase) {}

    float next(float freq, float israte, float d, float v) { return next(freq * israte, {d, v}); }

    // One sample for the phase step inc = freq × israte (not negative).
    float next(float inc, const Bend& b) {
        const float p = phase_;
        const float phi = b.d > p ? b.v * p / b.d : b.rest_v * (p - b.d) / b.rest_d + b.v;
        // The table cosine, within 4e-5 of -cosf(2π phi) (fast_cos_turns).
        const float s = -fast_cos_turns(phi);
        // The phase stays in 0 .. 1 and the step is not negative, so a sum below 1 is its own
        // fraction.
        const float q = p + inc;
        phase_ = q < 1.0f ? q : detail::frac(q);
        return s;
    }

    float phase() const { return phase_; }
    float init_phase() const { return init_phase_; }

private:
    float phase_ = 0.0f;
    float init_phase_;
};

}  // namespace sorvix
