// The plate reverb's structure: every delay time, gain, filter and the order of the operations.
#include "sorvix_dsp/plate_reverb.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/sat_cast.h"

namespace sorvix {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Tank base times per side (left, right), before the time scale.
constexpr std::array<double, 2> kModAllpassMs = {22.57988642854743, 30.50972749571587};
constexpr std::array<double, 2> kDelay1Ms = {149.62534861059777, 141.69550754342933};
constexpr std::array<double, 2> kAllpass2Ms = {60.4818386478949, 89.24431302711602};
constexpr std::array<double, 2> kDelay2Ms = {124.99579987231613, 106.28003091293975};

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

} // namespace

void DattorroReverb::OnePoleLowPass::init(double hz) {
    cutoff = hz;
    b = std::exp(-kTwoPi * cutoff * israte);
    a = 1.0 - b;
}
void DattorroReverb::OnePoleLowPass::set_sample_rate(double sample_rate) {
    israte = 1.0 / sample_rate;
    init(cutoff);
}

void DattorroReverb::OnePoleHighPass::init(double hz) {
    cutoff = hz;
    b = std::exp(-kTwoPi * cutoff * israte);
    a0 = (1.0 + b) / 2.0;
}
void DattorroReverb::OnePoleHighPass::set_sample_rate(double sample_rate) {
    israte = 1.0 / sample_rate;
    init(cutoff);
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
    set_diffuser_delays();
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
    set_tank_times();
    set_diffuser_delays();
    compute_taps();
}

void DattorroReverb::set_tank_times() {
    for (size_t side = 0; side < 2; ++side) {
        TankSide& t = *tank_[side];
        t.mod_allpass_ms = kModAllpassMs[side] * time_scale_;
        t.delay1_ms = kDelay1Ms[side] * time_scale_;
        t.allpass2_ms = kAllpass2Ms[side] * time_scale_;
        t.delay2_ms = kDelay2Ms[side] * time_scale_;
        t.delay1_at = t.delay1.cubic_delay(t.delay1.ms_to_samples(t.delay1_ms));
        t.delay2_at = t.delay2.cubic_delay(t.delay2.ms_to_samples(t.delay2_ms));
    }
}

void DattorroReverb::set_diffuser_delays() {
    for (size_t k = 0; k < 4; ++k) {
        const DelayBuffer<double>& line = diffusers_[k]->delay();
        diffuser_at_[k] = line.cubic_delay(line.ms_to_samples(kDiffuserMs[k]));
    }
}

void DattorroReverb::compute_taps() {
    auto make = [&](const TapSpec& s) {
        return Tap{s.sign, &tap_line(s.line),
                   zv::sat_cast<size_t>(std::floor(s.ms * sample_rate_ / 1000.0))};
    };
    for (size_t k = 0; k < 7; ++k) {
        taps_l_[k] = make(kTapsLeft[k]);
        taps_r_[k] = make(kTapsRight[k]);
    }
}

const DelayBuffer<double>& DattorroReverb::tap_line(size_t line) const {
    const TankSide& t = *tank_[line < kR1 ? 0 : 1];
    switch (line % 3) {
        case 0: return t.delay1;
        case 1: return t.allpass2.delay();
        default: return t.delay2;
    }
}

} // namespace sorvix
