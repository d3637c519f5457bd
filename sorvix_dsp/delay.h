// Delay lines with whole-sample and four-point Hermite reads, and the allpass and comb delays built
// on them. Lines are allocated when constructed (on the GUI side); nothing here allocates later.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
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

    // Positions wrap with a compare instead of a division: these run for every line and frame.
    void feed(F v) {
        data_[wr_] = v;
        if (++wr_ == data_.size()) wr_ = 0;
    }

    // d = 0 gives the sample fed last; longer delays wrap around the line.
    F at(size_t d) const {
        const size_t len = data_.size();
        if (d >= len) d %= len;
        // wr - d - 1 modulo the length
        const size_t k = wr_ > d ? wr_ - d - 1 : wr_ + len - d - 1;
        return data_[k];
    }

    // A fractional delay of t samples as the Hermite read uses it: the whole samples (within the
    // line) and the fraction. Lines with a fixed delay work it out once.
    struct Cubic {
        size_t i;
        F f;
    };
    Cubic cubic_delay(F t) const {
        const size_t len = data_.size();
        size_t i;
        F whole;
        if (t >= F(0) && t < F(4503599627370496.0)) {
            // Below 2^52 the integer conversion is floor and trunc at once, without the library's
            // rounding sequences.
            const auto w = static_cast<int64_t>(t);
            i = static_cast<size_t>(w);
            whole = static_cast<F>(w);
        } else {
            i = zv::sat_cast<size_t>(std::floor(t));
            whole = std::trunc(t);
        }
        if (i >= len) i %= len;
        return {i, whole - t + F(1)};
    }

    // Hermite read at a fractional delay of t samples; equals at(t) for a whole t.
    F cubic_interpolate_at(F t) const { return cubic_at(cubic_delay(t)); }

    F cubic_at(Cubic c) const {
        const F* d = data_.data();
        const size_t len = data_.size();
        // The four points at (2 len + wr - i - 3 .. 0) mod len, stepping down from the newest;
        // they lie in one piece unless the newest is among the first three.
        const size_t k3 = wr_ >= c.i ? wr_ - c.i : wr_ + len - c.i;
        F x0, x1, x2, x3;
        if (k3 >= 3) {
            x0 = d[k3 - 3];
            x1 = d[k3 - 2];
            x2 = d[k3 - 1];
            x3 = d[k3];
        } else {
            const size_t k2 = (k3 == 0 ? len : k3) - 1;
            const size_t k1 = (k2 == 0 ? len : k2) - 1;
            const size_t k0 = (k1 == 0 ? len : k1) - 1;
            x0 = d[k0];
            x1 = d[k1];
            x2 = d[k2];
            x3 = d[k3];
        }
        const F f = c.f;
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
        return next_at(delay_.cubic_delay(delay_.ms_to_samples(time_ms)), g, x);
    }
    // The same with the delay already split for the read (a fixed delay).
    double next_at(DelayBuffer<double>::Cubic delay, double g, double x) {
        const double d = delay_.cubic_at(delay);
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
