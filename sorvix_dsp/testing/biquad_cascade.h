// The four times downsampler as first written, for tests of the faster form: the four low-pass
// stages as separate direct form I biquads, each value through all of them in turn.
#pragma once

#include <array>

#include "sorvix_dsp/biquad.h"
#include "sorvix_dsp/oversampling.h"

namespace sorvix::testing {

class BiquadCascade {
public:
    explicit BiquadCascade(float sample_rate) {
        const auto c = Oversampling::stage_coefs(sample_rate);
        for (size_t j = 0; j < 4; ++j) stages_[j].set_coefs(c[j]);
    }

    float downsample(const std::array<float, 4>& buf) {
        float out = 0.0f;
        for (float v : buf) {
            for (Biquad& s : stages_) v = s.tick(v);
            out = v;
        }
        return out;
    }

private:
    std::array<Biquad, 4> stages_;
};

}  // namespace sorvix::testing
