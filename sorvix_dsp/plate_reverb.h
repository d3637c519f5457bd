// The stereo plate reverb: a figure-of-eight tank after Dattorro's plate design, run in double
// precision. Its lines take about 100 MB and are allocated on construction.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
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
    // Silences every line and filter memory and restarts the modulation, on the audio thread
    // (nothing is allocated): what a non-finite sample left in the state goes.
    void clear();
    void set_sample_rate(double sample_rate);

    // One stereo frame; returns (left, right). A template so that a final parameter class is
    // read without virtual calls in the frame loop.
    template <typename Params>
    std::pair<double, double> process(Params& params, double in_l, double in_r) {
        double l = 0.0, r = 0.0;
        process_block([&](size_t) -> Params& { return params; }, &in_l, &in_r, &l, &r, 1);
        return {l, r};
    }

    // n frames, with the same results as n calls of process; frame_params(i) gives the
    // parameters of frame i. The parameters are queried frame by frame first; the lines then run
    // a stretch of frames at a time wherever their reads lie before that stretch's feeds.
    template <typename FrameParams>
    void process_block(FrameParams&& frame_params, const double* in_l, const double* in_r,
                       double* out_l, double* out_r, size_t n) {
        run_block<false>(frame_params, in_l, in_r, out_l, out_r, n);
    }
    // The same for parameters that hold one value each over the n frames: they are queried and
    // take effect once per pass over the lines instead of for every frame.
    template <typename Params>
    void process_block_held(Params& params, const double* in_l, const double* in_r, double* out_l,
                            double* out_r, size_t n) {
        run_block<true>([&](size_t) -> Params& { return params; }, in_l, in_r, out_l, out_r, n);
    }

private:
    // The lengths of the pre-delay and tank delay lines and of every allpass's line, in samples.
    static constexpr size_t kLineLen = 1920000;
    static constexpr size_t kAllpassLen = 384000;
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
        // The same cutoff as a twin already set to it gives the twin's coefficients.
        void set_freq_as(double hz, const OnePoleLowPass& twin) {
            if (hz == cutoff) return;
            if (hz == twin.cutoff && israte == twin.israte) {
                cutoff = hz;
                a = twin.a;
                b = twin.b;
            } else {
                init(hz);
            }
        }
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
        void set_freq_as(double hz, const OnePoleHighPass& twin) {
            if (hz == cutoff) return;
            if (hz == twin.cutoff && israte == twin.israte) {
                cutoff = hz;
                a0 = twin.a0;
                b = twin.b;
            } else {
                init(hz);
            }
        }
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
        AllPass mod_allpass{kAllpassLen};
        DelayBuffer<double> delay1{kLineLen};
        OnePoleLowPass lpf;
        OnePoleHighPass hpf;
        AllPass allpass2{kAllpassLen};
        DelayBuffer<double> delay2{kLineLen};
        double mod_allpass_ms = 0.0;
        double delay1_ms = 0.0;
        double allpass2_ms = 0.0;
        double delay2_ms = 0.0;
        // The fixed delays as read, kept with their times and the sample rate.
        DelayBuffer<double>::Cubic delay1_at{};
        DelayBuffer<double>::Cubic delay2_at{};
    };
    // One output tap: the line it reads and its delay in whole samples.
    struct Tap {
        const DelayBuffer<double>* line;
        size_t delay;
    };

    using Cubic = DelayBuffer<double>::Cubic;
    static constexpr size_t kMaxBlock = kMaxRun;
    template <typename T>
    using PerFrame = std::array<T, kMaxBlock>;
    template <typename T>
    using PerSide = std::array<PerFrame<T>, 2>;

    // What the frame-by-frame pass leaves for the passes over the lines, per frame of a block.
    // With held parameters, the settings (mix, g, gains, filters, the fixed delays) are only in
    // their first element.
    struct Block {
        PerFrame<double> u, mix, g, tank_in, diffused;
        // How many feeds of the tank's lines this frame's reads may follow: all of its points lie
        // before them. Below the lines' lengths.
        PerFrame<uint32_t> reach;
        bool times_moved;  // the tank times changed after the first frame
        PerSide<double> mod_allpass_gain, allpass2_gain, lpf_a, lpf_b, hpf_a0, hpf_b;
        PerSide<Cubic> mod_allpass_at, allpass2_at, delay1_at, delay2_at;
        // The tank pass's stretch: the second delays' reads, tank inputs and intermediate values.
        PerSide<double> e, in, a, r, b;
        PerFrame<double> y_l, y_r;
    };

    template <bool Held, typename FrameParams>
    void run_block(FrameParams&& frame_params, const double* in_l, const double* in_r,
                   double* out_l, double* out_r, size_t n);
    // The settings of the tank and of the mix from the parameters, into element k of the block
    // (j: the frame).
    template <typename Params>
    void settle_tank(Params& params, size_t k, size_t j);
    template <typename Params>
    void settle_mix(Params& params, size_t k);
    template <typename Params>
    void prepare_frame(Params& params, size_t j, double in_l, double in_r);
    template <typename Params>
    void prepare_held(Params& params, const double* in_l, const double* in_r, size_t n);
    void pre_delay_run(size_t n);
    template <bool Held>
    void diffuse(size_t n);
    template <bool Held>
    void run_tank(size_t n);
    template <bool Held>
    void run_tank_stretch(size_t s, size_t m);
    size_t tank_stretch(size_t s, size_t n) const;
    void sum_taps(size_t n, double* out_l, double* out_r);
    // A read's part of a frame's reach.
    static size_t reach_of(Cubic c, const DelayBuffer<double>& line) {
        return c.i + 3 <= line.len() ? c.i : 0;
    }
    static size_t allpass_reach(Cubic c) { return c.i + 3 <= kAllpassLen ? c.i : 0; }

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
    size_t tank_reach_ = 0;      // the fixed delays' part of a frame's reach
    double pre_delay_ms_ = 0.0;  // held parameters' pre-delay time
    std::array<Tap, 7> taps_l_{};
    std::array<Tap, 7> taps_r_{};
    // Taps read the lines after a whole block: no block may reach a tap's value with its feeds.
    size_t max_block_ = kMaxBlock;
    std::unique_ptr<Block> block_ = std::make_unique<Block>();
};

template <typename Params>
void DattorroReverb::settle_tank(Params& params, size_t k, size_t j) {
    Block& blk = *block_;
    const double scale = params.time_scale() * 3.9 + 0.1;
    if (std::fabs(time_scale_ - scale) > 2.220446049250313e-16) {
        time_scale_ = std::max(scale, 0.1);
        set_tank_times();
        if (j > 0) blk.times_moved = true;
    }

    // Both sides get the same cutoffs: the right filters take the left ones' coefficients.
    TankSide& left = *tank_[0];
    TankSide& right = *tank_[1];
    left.hpf.set_freq(params.reverb_high_cutoff_hz());
    right.hpf.set_freq_as(params.reverb_high_cutoff_hz(), left.hpf);
    left.lpf.set_freq(params.reverb_low_cutoff_hz());
    right.lpf.set_freq_as(params.reverb_low_cutoff_hz(), left.lpf);

    const double speed = params.mod_speed();
    const double v = speed * speed * 99.0 + 1.0;
    for (size_t q = 0; q < 4; ++q) lfos_[q].set(kLfoFreq[q] * v, params.mod_shape());

    blk.mod_allpass_gain[0][k] = -0.7 * params.diffusion();
    blk.mod_allpass_gain[1][k] = -0.7 * params.diffusion();
    blk.allpass2_gain[0][k] = 0.5 * params.diffusion();
    blk.allpass2_gain[1][k] = 0.5 * params.diffusion();
}

template <typename Params>
void DattorroReverb::settle_mix(Params& params, size_t k) {
    Block& blk = *block_;
    blk.mix[k] = params.input_diffusion_mix();
    const double dcy = std::clamp(params.decay(), 0.1, 0.9999);
    blk.g[k] = 1.0 - (1.0 - dcy) * (1.0 - dcy);
    for (size_t side = 0; side < 2; ++side) {
        const TankSide& t = *tank_[side];
        blk.lpf_a[side][k] = t.lpf.a;
        blk.lpf_b[side][k] = t.lpf.b;
        blk.hpf_a0[side][k] = t.hpf.a0;
        blk.hpf_b[side][k] = t.hpf.b;
        blk.delay1_at[side][k] = t.delay1_at;
        blk.delay2_at[side][k] = t.delay2_at;
    }
}

template <typename Params>
void DattorroReverb::prepare_frame(Params& params, size_t j, double in_l, double in_r) {
    Block& blk = *block_;
    settle_tank(params, j, j);

    std::array<double, 4> mod{};
    for (size_t q = 0; q < 4; ++q) {
        const double l = lfos_[q].next();
        const double depth = params.mod_depth();
        mod[q] = (2.0 * l - 1.0) * kModMs * depth;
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
    blk.u[j] = u;
    settle_mix(params, j);

    // The modulated allpasses' reads of this frame; left takes the first and third modulation,
    // right the second and fourth.
    size_t reach = tank_reach_;
    for (size_t side = 0; side < 2; ++side) {
        const TankSide& t = *tank_[side];
        const DelayBuffer<double>& ma = t.mod_allpass.delay();
        const DelayBuffer<double>& ap2 = t.allpass2.delay();
        const Cubic at1 = ma.cubic_delay(ma.ms_to_samples(t.mod_allpass_ms + mod[side]));
        const Cubic at2 = ap2.cubic_delay(ap2.ms_to_samples(t.allpass2_ms + mod[side + 2]));
        blk.mod_allpass_at[side][j] = at1;
        blk.allpass2_at[side][j] = at2;
        reach = std::min({reach, allpass_reach(at1), allpass_reach(at2)});
    }
    blk.reach[j] = static_cast<uint32_t>(reach);
}

// The frames of prepare_frame with parameters that hold: the settings once, then each
// recurrence (input filters, each LFO with its allpass read) over all frames in turn; their
// states are apart, so this order gives the same values.
template <typename Params>
void DattorroReverb::prepare_held(Params& params, const double* in_l, const double* in_r,
                                  size_t n) {
    Block& blk = *block_;
    settle_tank(params, 0, 0);
    in_lpf_.set_freq(params.input_low_cutoff_hz());
    in_hpf_.set_freq(params.input_high_cutoff_hz());
    pre_delay_ms_ = params.pre_delay_time_ms();
    settle_mix(params, 0);

    DcBlocker dc_l = in_dc_[0], dc_r = in_dc_[1];
    OnePoleLowPass lpf = in_lpf_;
    OnePoleHighPass hpf = in_hpf_;
    for (size_t j = 0; j < n; ++j) {
        const double blocked_r = dc_r.process(in_r[j]);
        const double blocked_l = dc_l.process(in_l[j]);
        blk.u[j] = hpf.process(lpf.process(blocked_l + blocked_r));
    }
    in_dc_ = {dc_l, dc_r};
    in_lpf_ = lpf;
    in_hpf_ = hpf;

    std::fill(blk.reach.begin(), blk.reach.begin() + static_cast<std::ptrdiff_t>(n),
              static_cast<uint32_t>(tank_reach_));
    const double depth = params.mod_depth();
    for (size_t q = 0; q < 4; ++q) {
        // LFO q moves the left (q = 0, 2) or right (1, 3) modulated (0, 1) or second (2, 3)
        // allpass.
        const TankSide& t = *tank_[q % 2];
        const DelayBuffer<double>& line = q < 2 ? t.mod_allpass.delay() : t.allpass2.delay();
        const double base_ms = q < 2 ? t.mod_allpass_ms : t.allpass2_ms;
        Cubic* at = q < 2 ? blk.mod_allpass_at[q % 2].data() : blk.allpass2_at[q % 2].data();
        TriSawLFO lfo = lfos_[q];
        for (size_t j = 0; j < n; ++j) {
            const double l = lfo.next();
            const double mod = (2.0 * l - 1.0) * kModMs * depth;
            at[j] = line.cubic_delay(line.ms_to_samples(base_ms + mod));
            blk.reach[j] = std::min(blk.reach[j], static_cast<uint32_t>(allpass_reach(at[j])));
        }
        lfos_[q] = lfo;
    }
}

template <bool Held, typename FrameParams>
void DattorroReverb::run_block(FrameParams&& frame_params, const double* in_l, const double* in_r,
                               double* out_l, double* out_r, size_t n) {
    for (size_t done = 0; done < n;) {
        const size_t m = std::min(n - done, max_block_);
        block_->times_moved = false;
        if constexpr (Held) {
            prepare_held(frame_params(done), in_l + done, in_r + done, m);
            pre_delay_run(m);
        } else {
            for (size_t j = 0; j < m; ++j) {
                prepare_frame(frame_params(done + j), j, in_l[done + j], in_r[done + j]);
            }
        }
        diffuse<Held>(m);
        run_tank<Held>(m);
        sum_taps(m, out_l + done, out_r + done);
        done += m;
    }
}

}  // namespace sorvix
