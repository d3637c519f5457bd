// A low-frequency triangle whose turning point can bend it into a rising or falling saw.
#pragma once

#include <algorithm>

namespace sorvix {

class TriSawLFO {
public:
    TriSawLFO() : TriSawLFO(0.0) {}
    explicit TriSawLFO(double init_phase) : phase_(init_phase), init_phase_(init_phase) {}

    void set_sample_rate(double sample_rate) {
        israte_ = 1.0 / sample_rate;
        set_rev(rev_);
    }

    // rev is the fraction of the period spent rising.
    void set(double freq, double rev) {
        freq_ = freq;
        set_rev(rev);
    }

    void reset() {
        phase_ = init_phase_;
        set_rev(0.5);
    }

    double next() {
        double p = phase_;
        if (p >= 1.0) p -= 1.0;
        phase_ = freq_ * israte_ + p;
        if (p < rev_) return p * rise_;
        return p * fall_ - fall_;
    }

    double phase() const { return phase_; }
    double rev() const { return rev_; }

private:
    void set_rev(double rev) {
        const double r = std::clamp(rev, 0.0001, 0.999);
        // Callers set the same shape every sample; the two divisions follow only a change.
        if (r == rev_) return;
        rev_ = r;
        rise_ = 1.0 / rev_;
        fall_ = -1.0 / (1.0 - rev_);
    }

    double israte_ = 1.0 / 44100.0;
    double phase_;
    double rev_ = 0.5;
    double freq_ = 1.0;
    double rise_ = 2.0;
    double fall_ = -2.0;
    double init_phase_;
};

}  // namespace sorvix
