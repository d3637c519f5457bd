// Delay lines with whole-sample and four-point Hermite reads, and the allpass and comb delays built
// on them. Lines are allocated when constructed (on the GUI side); nothing here allocates later.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/sat_cast.h"

namespace sorvix {

// F is float or double: the samples, the sample rate and the interpolation all use it.
template <typename F>
class DelayBuffer {
public:
    explicit DelayBuffer(size_t len) : data_(len, F(0)) {
        // Every position is taken modulo the length.
        if (len == 0) {
            std::fputs("DelayBuffer of length 0\n", stderr);
            std::abort();
        }
    }

    void set_sample_rate(F sample_rate) { srate_ = sample_rate; }
    F sample_rate() const { return srate_; }
    size_t len() const { return data_.size(); }

    F ms_to_samples(F ms) const { return ms * srate_ / F(1000); }

    void feed(F v) {
        data_[wr_] = v;
        wr_ = (wr_ + 1) % data_.size();
    }

    // d = 0 gives the sample fed last; longer delays wrap around the line.
    F at(size_t d) const {
        const size_t len = data_.size();
        return data_[(wr_ + len - d % len - 1) % len];
    }

    // Hermite read at a fractional delay of t samples; equals at(t) for a whole t.
    F cubic_interpolate_at(F t) const {
        const size_t len = data_.size();
        const size_t i = zv::sat_cast<size_t>(std::floor(t)) % len;
        const F f = std::trunc(t) - t + F(1);
        const size_t base = 2 * len + wr_ - i;
        const F x0 = data_[(base - 3) % len];
        const F x1 = data_[(base - 2) % len];
        const F x2 = data_[(base - 1) % len];
        const F x3 = data_[base % len];
        const F c1 = (x2 - x0) * F(0.5);
        const F w1 = (x1 - x2) + c1;
        const F a = (x1 - x2) + w1 + (x3 - x1) * F(0.5);
        const F b = w1 + a;
        return ((a * f - b) * f + c1) * f + x1;
    }

private:
    std::vector<F> data_;
    size_t wr_ = 0;
    F srate_ = F(44100);
};

class AllPass {
public:
    explicit AllPass(size_t len) : delay_(len) {}

    void set_sample_rate(double sample_rate) { delay_.set_sample_rate(sample_rate); }

    double next(double time_ms, double g, double x) {
        const double d = delay_.cubic_interpolate_at(delay_.ms_to_samples(time_ms));
        const double w = x - d * g;
        delay_.feed(w);
        return d + w * g;
    }

    const DelayBuffer<double>& delay() const { return delay_; }

private:
    DelayBuffer<double> delay_;
};

class Comb {
public:
    Comb() : delay_(384000) {}

    void set_sample_rate(float sample_rate) { delay_.set_sample_rate(sample_rate); }

    float next_feedback(float time_ms, float g, float x) {
        const float d = delay_.cubic_interpolate_at(delay_.ms_to_samples(time_ms));
        const float y = x + g * d;
        delay_.feed(y);
        return y;
    }

    float next_feedforward(float time_ms, float g, float x) {
        const float d = delay_.cubic_interpolate_at(delay_.ms_to_samples(time_ms));
        delay_.feed(x);
        return x + g * d;
    }

private:
    DelayBuffer<float> delay_;
};

} // namespace sorvix
