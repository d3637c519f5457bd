// The stereo plate reverb: a figure-of-eight tank after Dattorro's plate design, run in double
// precision. Its lines take about 100 MB and are allocated on construction.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>

#include "sorvix_dsp/delay.h"
#include "sorvix_dsp/lfo.h"

namespace sorvix {

// Queried during every sample, in a fixed order (see DattorroReverb::process); repeated queries
// within one sample must give the same value.
class DattorroReverbParams {
public:
    virtual ~DattorroReverbParams() = default;
    virtual double pre_delay_time_ms() = 0;
    virtual double time_scale() = 0;
    virtual double input_high_cutoff_hz() = 0;
    virtual double input_low_cutoff_hz() = 0;
    virtual double reverb_high_cutoff_hz() = 0;
    virtual double reverb_low_cutoff_hz() = 0;
    virtual double mod_speed() = 0;
    virtual double mod_depth() = 0;
    virtual double mod_shape() = 0;
    virtual double input_diffusion_mix() = 0;
    virtual double diffusion() = 0;
    virtual double decay() = 0;
};

class DattorroReverb {
public:
    DattorroReverb();

    // Fresh zeroed lines and the initial times, gains, cutoffs, LFOs and filter memories.
    void reset();
    void set_sample_rate(double sample_rate);

    // One stereo frame; returns (left, right). A template so that a final parameter class is
    // read without virtual calls in the frame loop.
    template <typename Params>
    std::pair<double, double> process(Params& params, double in_l, double in_r);

private:
    static constexpr std::array<double, 4> kDiffuserMs = {4.737744027418434, 3.595309297402641,
                                                          12.734787137528981, 9.307482947481605};
    static constexpr std::array<double, 4> kDiffuserGain = {0.75, 0.75, 0.625, 0.625};
    static constexpr std::array<double, 4> kLfoFreq = {0.1, 0.15, 0.12, 0.18};
    // The modulation swing in ms per unit of LFO deviation and depth.
    static constexpr double kModMs = 0.5376163435368435 * 16.0;

    struct OnePoleLowPass {
        double israte = 1.0 / 44100.0;
        double cutoff = 0.0;
        double a = 0.0;
        double b = 0.0;
        double y1 = 0.0;
        void init(double hz);
        void set_freq(double hz) {
            if (hz != cutoff) init(hz);
        }
        void set_sample_rate(double sample_rate);
        double process(double x) {
            y1 = a * x + b * y1;
            return y1;
        }
    };
    struct OnePoleHighPass {
        double israte = 1.0 / 44100.0;
        double cutoff = 0.0;
        double a0 = 1.0;
        double b = 1.0;
        double x1 = 0.0;
        double y1 = 0.0;
        void init(double hz);
        void set_freq(double hz) {
            if (hz != cutoff) init(hz);
        }
        void set_sample_rate(double sample_rate);
        double process(double x) {
            y1 = a0 * (x - x1) + b * y1;
            x1 = x;
            return y1;
        }
    };
    struct DcBlocker {
        double x1 = 0.0;
        double y1 = 0.0;
        double a = 0.995;
        double process(double x) {
            y1 = (x - x1) + a * y1;
            x1 = x;
            return y1;
        }
    };
    struct TankSide {
        AllPass mod_allpass{384000};
        DelayBuffer<double> delay1{1920000};
        OnePoleLowPass lpf;
        OnePoleHighPass hpf;
        AllPass allpass2{384000};
        DelayBuffer<double> delay2{1920000};
        double mod_allpass_ms = 0.0;
        double delay1_ms = 0.0;
        double allpass2_ms = 0.0;
        double delay2_ms = 0.0;
        // The fixed delays as read, kept with their times and the sample rate.
        DelayBuffer<double>::Cubic delay1_at{};
        DelayBuffer<double>::Cubic delay2_at{};
        double mod_allpass_gain = -0.7;
        double allpass2_gain = -0.5;
    };
    // One output tap: a sign, the line it reads and its delay in whole samples.
    struct Tap {
        double sign;
        const DelayBuffer<double>* line;
        size_t delay;
    };

    void set_tank_times();
    void set_diffuser_delays();
    void compute_taps();
    const DelayBuffer<double>& tap_line(size_t line) const;

    double sample_rate_ = 44100.0;
    double time_scale_ = 1.0;
    std::array<DcBlocker, 2> in_dc_{};
    std::array<DcBlocker, 2> out_dc_{};
    std::array<TriSawLFO, 4> lfos_{};
    OnePoleLowPass in_lpf_;
    OnePoleHighPass in_hpf_;
    std::unique_ptr<DelayBuffer<double>> pre_delay_;
    std::array<std::unique_ptr<AllPass>, 4> diffusers_;
    std::array<DelayBuffer<double>::Cubic, 4> diffuser_at_{};
    std::array<std::unique_ptr<TankSide>, 2> tank_;
    std::array<double, 2> cross_feedback_{};
    std::array<Tap, 7> taps_l_{};
    std::array<Tap, 7> taps_r_{};
};

template <typename Params>
std::pair<double, double> DattorroReverb::process(Params& params, double in_l, double in_r) {
    const double scale = params.time_scale() * 3.9 + 0.1;
    if (std::fabs(time_scale_ - scale) > 2.220446049250313e-16) {
        time_scale_ = std::max(scale, 0.1);
        set_tank_times();
    }

    TankSide& left = *tank_[0];
    TankSide& right = *tank_[1];
    left.hpf.set_freq(params.reverb_high_cutoff_hz());
    right.hpf.set_freq(params.reverb_high_cutoff_hz());
    left.lpf.set_freq(params.reverb_low_cutoff_hz());
    right.lpf.set_freq(params.reverb_low_cutoff_hz());

    const double speed = params.mod_speed();
    const double v = speed * speed * 99.0 + 1.0;
    for (size_t k = 0; k < 4; ++k) lfos_[k].set(kLfoFreq[k] * v, params.mod_shape());

    left.mod_allpass_gain = -0.7 * params.diffusion();
    right.mod_allpass_gain = -0.7 * params.diffusion();
    left.allpass2_gain = 0.5 * params.diffusion();
    right.allpass2_gain = 0.5 * params.diffusion();

    std::array<double, 4> mod{};
    for (size_t k = 0; k < 4; ++k) {
        const double l = lfos_[k].next();
        const double depth = params.mod_depth();
        mod[k] = (2.0 * l - 1.0) * kModMs * depth;
    }

    const double blocked_r = in_dc_[1].process(in_r);
    const double blocked_l = in_dc_[0].process(in_l);
    const double mono = blocked_l + blocked_r;
    in_lpf_.set_freq(params.input_low_cutoff_hz());
    in_hpf_.set_freq(params.input_high_cutoff_hz());
    double u = in_hpf_.process(in_lpf_.process(mono));

    if (params.pre_delay_time_ms() >= 0.1) {
        const double p =
            pre_delay_->cubic_interpolate_at(pre_delay_->ms_to_samples(params.pre_delay_time_ms()));
        pre_delay_->feed(u);
        u = p;
    }

    double d = u;
    for (size_t k = 0; k < 4; ++k) d = diffusers_[k]->next_at(diffuser_at_[k], kDiffuserGain[k], d);
    const double mix = params.input_diffusion_mix();
    const double tank_in = d * mix + (1.0 - mix) * u;

    const double in_left = tank_in + cross_feedback_[0];
    const double in_right = tank_in + cross_feedback_[1];

    const double dcy = std::clamp(params.decay(), 0.1, 0.9999);
    const double g = 1.0 - (1.0 - dcy) * (1.0 - dcy);

    auto run_side = [g](TankSide& t, double in, double mod_a, double mod_b) {
        const double a = t.mod_allpass.next(t.mod_allpass_ms + mod_a, t.mod_allpass_gain, in);
        double r = t.delay1.cubic_at(t.delay1_at);
        t.delay1.feed(a);
        r = t.hpf.process(t.lpf.process(r));
        const double b = t.allpass2.next(t.allpass2_ms + mod_b, t.allpass2_gain, r * g);
        const double e = t.delay2.cubic_at(t.delay2_at);
        t.delay2.feed(b);
        return e;
    };
    const double e_l = run_side(left, in_left, mod[0], mod[2]);
    const double e_r = run_side(right, in_right, mod[1], mod[3]);

    cross_feedback_[0] = e_r * g;
    cross_feedback_[1] = e_l * g;

    double y_l = 0.0;
    for (const Tap& t : taps_l_) y_l += t.sign * t.line->at(t.delay);
    double y_r = 0.0;
    for (const Tap& t : taps_r_) y_r += t.sign * t.line->at(t.delay);
    return {0.5 * out_dc_[0].process(y_l), 0.5 * out_dc_[1].process(y_r)};
}

} // namespace sorvix
