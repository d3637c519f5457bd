// The stereo plate reverb: a figure-of-eight tank after Dattorro's plate design, run in double
// precision. Its lines take about 100 MB and are allocated on construction.
#pragma once

#include <array>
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

    // One stereo frame; returns (left, right).
    std::pair<double, double> process(DattorroReverbParams& params, double in_l, double in_r);

private:
    struct OnePoleLowPass {
        double israte = 1.0 / 44100.0;
        double cutoff = 0.0;
        double a = 0.0;
        double b = 0.0;
        double y1 = 0.0;
        void init(double hz);
        void set_freq(double hz);
        void set_sample_rate(double sample_rate);
        double process(double x);
    };
    struct OnePoleHighPass {
        double israte = 1.0 / 44100.0;
        double cutoff = 0.0;
        double a0 = 1.0;
        double b = 1.0;
        double x1 = 0.0;
        double y1 = 0.0;
        void init(double hz);
        void set_freq(double hz);
        void set_sample_rate(double sample_rate);
        double process(double x);
    };
    struct DcBlocker {
        double x1 = 0.0;
        double y1 = 0.0;
        double a = 0.995;
        double process(double x);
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
        double mod_allpass_gain = -0.7;
        double allpass2_gain = -0.5;
    };
    // One output tap: a sign, the line it reads and its delay in whole samples.
    struct Tap {
        double sign;
        size_t line;
        size_t delay;
    };

    void set_tank_times();
    void compute_taps();
    double tap_line(size_t line, size_t delay) const;

    double sample_rate_ = 44100.0;
    double time_scale_ = 1.0;
    std::array<DcBlocker, 2> in_dc_{};
    std::array<DcBlocker, 2> out_dc_{};
    std::array<TriSawLFO, 4> lfos_{};
    OnePoleLowPass in_lpf_;
    OnePoleHighPass in_hpf_;
    std::unique_ptr<DelayBuffer<double>> pre_delay_;
    std::array<std::unique_ptr<AllPass>, 4> diffusers_;
    std::array<std::unique_ptr<TankSide>, 2> tank_;
    std::array<double, 2> cross_feedback_{};
    std::array<Tap, 7> taps_l_{};
    std::array<Tap, 7> taps_r_{};
};

} // namespace sorvix
