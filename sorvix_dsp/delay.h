// Delay lines with whole-sample and four-point Hermite reads, and the allpass and comb delays built
// on them. Lines are allocated when constructed (on the GUI side); nothing here allocates later.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#include "common/sat_cast.h"

namespace sorvix {

// The longest run of reads or feeds a line does at once.
inline constexpr size_t kMaxRun = 128;

// F is float or double: the samples, the sample rate and the interpolation all use it.
template <typename F>
class DelayBuffer {
public:
    explicit DelayBuffer(size_t len) : data_(zeroed(len)), len_(len) {}

    void set_sample_rate(F sample_rate) { srate_ = sample_rate; }
    F sample_rate() const { return srate_; }
    size_t len() const { return len_; }

    // Silence, on the audio thread: only the part of the line fed so far is written.
    void clear() {
        std::fill(data_.get(), data_.get() + (wrapped_ ? len_ : wr_), F(0));
        wr_ = 0;
        wrapped_ = false;
    }

    F ms_to_samples(F ms) const { return ms * srate_ / F(1000); }

    // Positions wrap with a compare instead of a division: these run for every line and frame.
    void feed(F v) {
        data_[wr_] = v;
        if (++wr_ == len_) {
            wr_ = 0;
            wrapped_ = true;
        }
    }

    // d = 0 gives the sample fed last; longer delays wrap around the line.
    F at(size_t d) const {
        const size_t len = len_;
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
        const size_t len = len_;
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
        const F* d = data_.get();
        const size_t len = len_;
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
        return hermite(x0, x1, x2, x3, c.f);
    }

    // What cubic_at(c) reads once `ahead` more samples have been fed, as long as those feeds do
    // not reach its points: ahead < c.i and c.i + 3 <= len, or ahead = 0. Feeding moves the
    // points as a shorter delay would.
    F cubic_ahead(Cubic c, size_t ahead) const { return cubic_at(Cubic{c.i - ahead, c.f}); }

    // cubic_ahead(c[j], j) for j = 0 .. m - 1: a delay per frame.
    void cubic_ahead_run(const Cubic* c, size_t m, F* out) const {
        for (size_t j = 0; j < m; ++j) out[j] = cubic_ahead(c[j], j);
    }

    // cubic_ahead(c, j) for j = 0 .. m - 1 at one delay, m at most kMaxRun. The points of all m
    // reads lie in one run of m + 3 samples, so the reads need no index work of their own.
    void cubic_run(Cubic c, size_t m, F* out) const {
        const size_t len = len_;
        // The oldest point of the first read: wr - i - 3 modulo the length.
        const size_t start = (wr_ + 3 * len - c.i - 3) % len;
        std::array<F, kMaxRun + 3> copy;
        const F* p = data_.get() + start;
        if (start + m + 3 > len) {
            for (size_t q = 0, k = start; q < m + 3; ++q) {
                copy[q] = data_[k];
                if (++k == len) k = 0;
            }
            p = copy.data();
        }
        const F f = c.f;
        for (size_t j = 0; j < m; ++j) out[j] = hermite(p[j], p[j + 1], p[j + 2], p[j + 3], f);
    }

    // m feeds in a row.
    void feed_run(const F* v, size_t m) {
        const size_t len = len_;
        for (size_t j = 0; j < m;) {
            const size_t part = std::min(m - j, len - wr_);
            std::copy(v + j, v + j + part, data_.get() + wr_);
            j += part;
            wr_ += part;
            if (wr_ == len) {
                wr_ = 0;
                wrapped_ = true;
            }
        }
        // The next runs go where the line has not been for its whole length, out of every cache:
        // ask for the samples of the run after the next one.
        const size_t ahead = std::min(2 * kMaxRun, len - wr_);
        for (size_t q = kMaxRun; q < ahead; q += 64 / sizeof(F)) {
            __builtin_prefetch(data_.get() + wr_ + q, 1);
        }
    }

    // at(d) as each of the last m feeds left it (the conditions of add_at_run): the first
    // `first` of them from p on, the rest from the start of the line.
    struct Run {
        const F* p;
        size_t first;
    };
    Run run_at(size_t d, size_t m) const {
        const size_t len = len_;
        if (d >= len) d %= len;
        const size_t k = (wr_ + 2 * len - d - m) % len;
        return {data_.get() + k, std::min(m, len - k)};
    }
    const F* data() const { return data_.get(); }

    // y[j] += g * at(d) as each of the last m feeds left it, oldest first; d + m must not exceed
    // the length (after d is taken modulo it), so that none of those values has been overwritten
    // since. The values lie in at most two pieces of the line.
    void add_at_run(size_t d, size_t m, F g, F* y) const {
        const size_t len = len_;
        if (d >= len) d %= len;
        const size_t k = (wr_ + 2 * len - d - m) % len;
        const size_t part = std::min(m, len - k);
        const F* p = data_.get() + k;
        for (size_t j = 0; j < part; ++j) y[j] += g * p[j];
        p = data_.get();
        y += part;
        for (size_t j = 0; j < m - part; ++j) y[j] += g * p[j];
    }

private:
    static F hermite(F x0, F x1, F x2, F x3, F f) {
        const F c1 = (x2 - x0) * F(0.5);
        const F w1 = (x1 - x2) + c1;
        const F a = (x1 - x2) + w1 + (x3 - x1) * F(0.5);
        const F b = w1 + a;
        return ((a * f - b) * f + c1) * f + x1;
    }

    struct Free {
        void operator()(F* p) const { std::free(p); }
    };
    // The samples come zeroed from the allocator: a line of this size is fresh pages the system
    // hands out zeroed, so a new line is neither filled nor, where it stays unused, resident.
    static F* zeroed(size_t len) {
        // Every position is taken modulo the length.
        if (len == 0) {
            std::fputs("DelayBuffer of length 0\n", stderr);
            std::abort();
        }
        void* p = std::calloc(len, sizeof(F));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<F*>(p);
    }

    std::unique_ptr<F[], Free> data_;
    size_t len_;
    size_t wr_ = 0;
    bool wrapped_ = false;  // every sample has been fed once
    F srate_ = F(44100);
};

class AllPass {
public:
    explicit AllPass(size_t len) : delay_(len) {}

    void set_sample_rate(double sample_rate) { delay_.set_sample_rate(sample_rate); }

    double next(double time_ms, double g, double x) { return next_at(delay_at(time_ms), g, x); }
    // The same with the delay already split for the read (a fixed delay).
    double next_at(DelayBuffer<double>::Cubic delay, double g, double x) {
        const double d = delay_.cubic_at(delay);
        const double w = x - d * g;
        delay_.feed(w);
        return d + w * g;
    }

    // m calls of next_at in a row (m at most kMaxRun) whose reads all come before the run's
    // feeds (see cubic_ahead): the reads first, then the arithmetic of all frames, then the feeds.
    // delay: one Cubic for all frames or a pointer to one per frame; g: one gain or a pointer to
    // one per frame. Single-precision gains and inputs are widened, outputs narrowed, as a
    // caller converting them around next_at would.
    template <typename Delay, typename Gain, typename X, typename Y>
    void next_run(Delay delay, Gain g, const X* x, Y* out, size_t m) {
        std::array<double, kMaxRun> d, w;
        if constexpr (std::is_pointer_v<Delay>) {
            delay_.cubic_ahead_run(delay, m, d.data());
        } else {
            delay_.cubic_run(delay, m, d.data());
        }
        for (size_t j = 0; j < m; ++j) {
            double gj;
            if constexpr (std::is_pointer_v<Gain>) {
                gj = static_cast<double>(g[j]);
            } else {
                gj = g;
            }
            w[j] = static_cast<double>(x[j]) - d[j] * gj;
            out[j] = static_cast<Y>(d[j] + w[j] * gj);
        }
        delay_.feed_run(w.data(), m);
    }
    // Whether a run of m frames at the delay may use next_run: all its reads come before its
    // feeds.
    bool run_fits(DelayBuffer<double>::Cubic delay, size_t m) const {
        return delay.i >= m && delay.i + 3 <= delay_.len();
    }
    // The read of a delay time, for a time that holds over several frames.
    DelayBuffer<double>::Cubic delay_at(double time_ms) const {
        return delay_.cubic_delay(delay_.ms_to_samples(time_ms));
    }

    const DelayBuffer<double>& delay() const { return delay_; }
    void clear() { delay_.clear(); }

private:
    DelayBuffer<double> delay_;
};

class Comb {
public:
    using Cubic = DelayBuffer<float>::Cubic;

    Comb() : delay_(384000) {}

    void set_sample_rate(float sample_rate) { delay_.set_sample_rate(sample_rate); }

    // The read of a delay time, for a time that holds over several frames.
    Cubic delay_at(float time_ms) const {
        return delay_.cubic_delay(delay_.ms_to_samples(time_ms));
    }

    float next_feedback(float time_ms, float g, float x) {
        return next_feedback_at(delay_at(time_ms), g, x);
    }
    float next_feedback_at(Cubic c, float g, float x) {
        const float d = delay_.cubic_at(c);
        const float y = x + g * d;
        delay_.feed(y);
        return y;
    }

    float next_feedforward(float time_ms, float g, float x) {
        return next_feedforward_at(delay_at(time_ms), g, x);
    }
    float next_feedforward_at(Cubic c, float g, float x) {
        const float d = delay_.cubic_at(c);
        delay_.feed(x);
        return x + g * d;
    }

    // m frames (at most kMaxRun) at one delay, as m calls of next_feedback_at or
    // next_feedforward_at give them. When the delay is longer than the run, every read comes
    // before the run's feeds: the reads go first, in one piece.
    void run_at(Cubic c, bool feedback, const float* g, const float* x, float* out, size_t m) {
        if (c.i < m || c.i + 3 > delay_.len()) {
            for (size_t j = 0; j < m; ++j) {
                out[j] =
                    feedback ? next_feedback_at(c, g[j], x[j]) : next_feedforward_at(c, g[j], x[j]);
            }
            return;
        }
        std::array<float, kMaxRun> d;
        delay_.cubic_run(c, m, d.data());
        for (size_t j = 0; j < m; ++j) out[j] = x[j] + g[j] * d[j];
        delay_.feed_run(feedback ? out : x, m);
    }

private:
    DelayBuffer<float> delay_;
};

}  // namespace sorvix
