// The plate reverb's structure: every delay time, gain, filter and the order of the operations.
#include "sorvix_dsp/plate_reverb.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/sat_cast.h"

namespace sorvix {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

constexpr std::array<double, 4> kDiffuserMs = {4.737744027418434, 3.595309297402641,
                                               12.734787137528981, 9.307482947481605};
constexpr std::array<double, 4> kDiffuserGain = {0.75, 0.75, 0.625, 0.625};

// Tank base times per side (left, right), before the time scale.
constexpr std::array<double, 2> kModAllpassMs = {22.57988642854743, 30.50972749571587};
constexpr std::array<double, 2> kDelay1Ms = {149.62534861059777, 141.69550754342933};
constexpr std::array<double, 2> kAllpass2Ms = {60.4818386478949, 89.24431302711602};
constexpr std::array<double, 2> kDelay2Ms = {124.99579987231613, 106.28003091293975};

constexpr std::array<double, 4> kLfoFreq = {0.1, 0.15, 0.12, 0.18};
constexpr std::array<double, 4> kLfoPhase = {0.0, 0.25, 0.5, 0.75};

// Tap lines: the first delay, the second allpass and the second delay of the left tank, then
// the same of the right tank.
enum Line : size_t { kL1, kLAp2, kL2, kR1, kRAp2, kR2 };

struct TapSpec {
    double sign;
    Line line;
    double ms;
};

constexpr std::array<TapSpec, 7> kTapsLeft = {{
    {+1.0, kL1, 8.937871711300025},
    {+1.0, kL1, 99.92943785491079},
    {-1.0, kLAp2, 64.27875407412385},
    {+1.0, kL2, 67.06763885622124},
    {-1.0, kR1, 66.86603272739491},
    {-1.0, kRAp2, 6.283391015086859},
    {-1.0, kR2, 35.8186888881422},
}};
constexpr std::array<TapSpec, 7> kTapsRight = {{
    {+1.0, kR1, 11.861160579281611},
    {+1.0, kR1, 121.87090487550822},
    {-1.0, kRAp2, 41.262054366452745},
    {+1.0, kR2, 89.81553039212392},
    {-1.0, kL1, 70.9317563253923},
    {-1.0, kLAp2, 11.256342192802661},
    {-1.0, kL2, 4.065723597997379},
}};

// The modulation swing in ms per unit of LFO deviation and depth.
constexpr double kModMs = 0.5376163435368435 * 16.0;

} // namespace

void DattorroReverb::OnePoleLowPass::init(double hz) {
    cutoff = hz;
    b = std::exp(-kTwoPi * cutoff * israte);
    a = 1.0 - b;
}
void DattorroReverb::OnePoleLowPass::set_freq(double hz) {
    if (hz != cutoff) init(hz);
}
void DattorroReverb::OnePoleLowPass::set_sample_rate(double sample_rate) {
    israte = 1.0 / sample_rate;
    init(cutoff);
}
double DattorroReverb::OnePoleLowPass::process(double x) {
    y1 = a * x + b * y1;
    return y1;
}

void DattorroReverb::OnePoleHighPass::init(double hz) {
    cutoff = hz;
    b = std::exp(-kTwoPi * cutoff * israte);
    a0 = (1.0 + b) / 2.0;
}
void DattorroReverb::OnePoleHighPass::set_freq(double hz) {
    if (hz != cutoff) init(hz);
}
void DattorroReverb::OnePoleHighPass::set_sample_rate(double sample_rate) {
    israte = 1.0 / sample_rate;
    init(cutoff);
}
double DattorroReverb::OnePoleHighPass::process(double x) {
    y1 = a0 * (x - x1) + b * y1;
    x1 = x;
    return y1;
}

double DattorroReverb::DcBlocker::process(double x) {
    y1 = (x - x1) + a * y1;
    x1 = x;
    return y1;
}

DattorroReverb::DattorroReverb() { reset(); }

void DattorroReverb::reset() {
    sample_rate_ = 44100.0;
    time_scale_ = 1.0;
    in_dc_ = {};
    out_dc_ = {};
    for (size_t k = 0; k < 4; ++k) {
        lfos_[k] = TriSawLFO(kLfoPhase[k]);
        lfos_[k].set(kLfoFreq[k], 0.5);
    }
    in_lpf_ = {};
    in_lpf_.init(22000.0);
    in_hpf_ = {};
    in_hpf_.init(0.0);
    pre_delay_ = std::make_unique<DelayBuffer<double>>(1920000);
    for (auto& d : diffusers_) d = std::make_unique<AllPass>(384000);
    for (size_t side = 0; side < 2; ++side) {
        tank_[side] = std::make_unique<TankSide>();
        tank_[side]->lpf.init(10000.0);
        tank_[side]->hpf.init(0.0);
    }
    cross_feedback_ = {};
    set_tank_times();
    compute_taps();
}

void DattorroReverb::set_sample_rate(double sample_rate) {
    sample_rate_ = sample_rate;
    const double dc = sample_rate > 120000.0 ? 0.997 : (sample_rate > 90000.0 ? 0.9965 : 0.995);
    for (auto& b : in_dc_) b.a = dc;
    for (auto& b : out_dc_) b.a = dc;
    for (auto& lfo : lfos_) lfo.set_sample_rate(sample_rate);
    in_lpf_.set_sample_rate(sample_rate);
    in_hpf_.set_sample_rate(sample_rate);
    pre_delay_->set_sample_rate(sample_rate);
    for (auto& d : diffusers_) d->set_sample_rate(sample_rate);
    for (auto& t : tank_) {
        t->lpf.set_sample_rate(sample_rate);
        t->hpf.set_sample_rate(sample_rate);
        t->mod_allpass.set_sample_rate(sample_rate);
        t->delay1.set_sample_rate(sample_rate);
        t->allpass2.set_sample_rate(sample_rate);
        t->delay2.set_sample_rate(sample_rate);
    }
    compute_taps();
}

void DattorroReverb::set_tank_times() {
    for (size_t side = 0; side < 2; ++side) {
        TankSide& t = *tank_[side];
        t.mod_allpass_ms = kModAllpassMs[side] * time_scale_;
        t.delay1_ms = kDelay1Ms[side] * time_scale_;
        t.allpass2_ms = kAllpass2Ms[side] * time_scale_;
        t.delay2_ms = kDelay2Ms[side] * time_scale_;
    }
}

void DattorroReverb::compute_taps() {
    auto make = [&](const TapSpec& s) {
        return Tap{s.sign, s.line, zv::sat_cast<size_t>(std::floor(s.ms * sample_rate_ / 1000.0))};
    };
    for (size_t k = 0; k < 7; ++k) {
        taps_l_[k] = make(kTapsLeft[k]);
        taps_r_[k] = make(kTapsRight[k]);
    }
}

double DattorroReverb::tap_line(size_t line, size_t delay) const {
    const TankSide& t = *tank_[line < kR1 ? 0 : 1];
    switch (line % 3) {
        case 0: return t.delay1.at(delay);
        case 1: return t.allpass2.delay().at(delay);
        default: return t.delay2.at(delay);
    }
}

std::pair<double, double> DattorroReverb::process(DattorroReverbParams& params, double in_l,
                                                  double in_r) {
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
    for (size_t k = 0; k < 4; ++k) d = diffusers_[k]->next(kDiffuserMs[k], kDiffuserGain[k], d);
    const double mix = params.input_diffusion_mix();
    const double tank_in = d * mix + (1.0 - mix) * u;

    const double in_left = tank_in + cross_feedback_[0];
    const double in_right = tank_in + cross_feedback_[1];

    const double dcy = std::clamp(params.decay(), 0.1, 0.9999);
    const double g = 1.0 - (1.0 - dcy) * (1.0 - dcy);

    auto run_side = [g](TankSide& t, double in, double mod_a, double mod_b) {
        const double a = t.mod_allpass.next(t.mod_allpass_ms + mod_a, t.mod_allpass_gain, in);
        double r = t.delay1.cubic_interpolate_at(t.delay1.ms_to_samples(t.delay1_ms));
        t.delay1.feed(a);
        r = t.hpf.process(t.lpf.process(r));
        const double b = t.allpass2.next(t.allpass2_ms + mod_b, t.allpass2_gain, r * g);
        const double e = t.delay2.cubic_interpolate_at(t.delay2.ms_to_samples(t.delay2_ms));
        t.delay2.feed(b);
        return e;
    };
    const double e_l = run_side(left, in_left, mod[0], mod[2]);
    const double e_r = run_side(right, in_right, mod[1], mod[3]);

    cross_feedback_[0] = e_r * g;
    cross_feedback_[1] = e_l * g;

    double y_l = 0.0;
    for (const Tap& t : taps_l_) y_l += t.sign * tap_line(t.line, t.delay);
    double y_r = 0.0;
    for (const Tap& t : taps_r_) y_r += t.sign * tap_line(t.line, t.delay);
    return {0.5 * out_dc_[0].process(y_l), 0.5 * out_dc_[1].process(y_r)};
}

} // namespace sorvix
