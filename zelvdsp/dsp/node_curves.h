// Per-sample formulas that the node cases share with the editor's preview curves, so that a
// preview draws exactly what the node plays.
#pragma once

#include <cmath>
#include <cstdint>

#include "sorvix_dsp/oscillators.h"
#include "zelvdsp/dsp/node_block.h"

namespace zelv {

// VOsc: the vertical bending point v + vs, pulled away from the kinks that appear when the
// horizontal point d comes close to 0 or 1.
inline float vosc_vertical_point(float d, float v, float vs) {
    float vp = v + vs;
    const float b = 0.5f - std::fabs(d - 0.5f);
    if (b < 0.05f) {
        const float e = (0.05f - b) * 19.99f * 0.5f;
        if (d < 0.5f) {
            if (1.0f - e < vp && vp < 1.0f) {
                vp = 1.0f - e;
            } else if (1.0f <= vp && vp < 1.0f + e) {
                vp = 1.0f + e;
            }
        } else if (vp < 1.0f) {
            vp = clampf(vp, e, 1.0f);
        }
    }
    return vp;
}

// VOsc's distortions: 0 none, 1 tanh, 2 Bram de Jong's waveshaper, 3 fold; a is 0..1.
inline float vosc_distort(int64_t dist, float a, float s) {
    switch (dist) {
        case 1: return std::tanh(100.0f * maxf(a, 0.01f) * s);
        case 2: {
            const float k = 1000.0f * (a * a * a);
            const float m = std::fabs(s);
            return s * (m + k) / (s * s + (k - 1.0f) * m + 1.0f);
        }
        case 3: {
            const float c = minf(a, 0.99f);
            const float t = 1.0f - c * c;
            if (s >= t || s < -t) {
                s = std::fabs(std::fabs(4.0f * std::fmod(s - t, t)) - 2.0f * t) - t;
            }
            return s * (1.0f / t);
        }
        default: return s;
    }
}

// One VOsc sample before oversampling.
inline float vosc_sample(sorvix::VPSOscillator& osc, float freq, float israte, float d, float vp,
                         int64_t dist, float a) {
    return vosc_distort(dist, a, osc.next(freq, israte, d, vp));
}

// Ad's envelope shape: s = 0 gives x⁴, 0.25 x², 0.5 x, 0.75 √x, 1 the fourth root, linear blends
// in between.
inline float ad_shape(float x, float s) {
    if (s > 0.75f) {
        const float r = std::sqrt(x);
        const float k = (s - 0.75f) * 4.0f;
        return k * std::sqrt(r) + (1.0f - k) * r;
    }
    if (s > 0.5f) {
        const float k = (s - 0.5f) * 4.0f;
        return k * std::sqrt(x) + (1.0f - k) * x;
    }
    const float x2 = x * x;
    if (s > 0.25f) {
        const float k = (s - 0.25f) * 4.0f;
        return (1.0f - k) * x2 + k * x;
    }
    const float k = s * 4.0f;
    return k * x2 + (1.0f - k) * (x2 * x2);
}

}  // namespace zelv
