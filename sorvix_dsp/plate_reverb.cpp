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

}  // namespace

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

void DattorroReverb::clear() {
    for (auto* dc : {&in_dc_, &out_dc_}) {
        for (auto& b : *dc) b.x1 = b.y1 = 0.0;
    }
    for (size_t k = 0; k < 4; ++k) {
        lfos_[k] = TriSawLFO(kLfoPhase[k]);
        lfos_[k].set(kLfoFreq[k], 0.5);
        lfos_[k].set_sample_rate(sample_rate_);
    }
    in_lpf_.y1 = 0.0;
    in_hpf_.x1 = in_hpf_.y1 = 0.0;
    pre_delay_->clear();
    for (auto& d : diffusers_) d->clear();
    for (auto& t : tank_) {
        t->mod_allpass.clear();
        t->delay1.clear();
        t->lpf.y1 = 0.0;
        t->hpf.x1 = t->hpf.y1 = 0.0;
        t->allpass2.clear();
        t->delay2.clear();
    }
    cross_feedback_ = {};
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
    max_block_ = kMaxBlock;
    for (size_t k = 0; k < 7; ++k) {
        taps_l_[k] = make(kTapsLeft[k]);
        taps_r_[k] = make(kTapsRight[k]);
        for (const Tap& t : {taps_l_[k], taps_r_[k]}) {
            const size_t len = t.line->len();
            max_block_ = std::min(max_block_, len - t.delay % len);
        }
    }
}

void DattorroReverb::diffuse(size_t n) {
    Block& b = *block_;
    // Each diffuser runs over the whole block before the next: it reads only its own line.
    const double* in = b.u.data();
    double* out = b.diffused.data();
    double* spare = b.diffused2.data();
    for (size_t k = 0; k < 4; ++k) {
        AllPass& ap = *diffusers_[k];
        const Cubic at = diffuser_at_[k];
        // Stretches no longer than the delay read only samples fed before them.
        const size_t stretch = at.i + 3 <= ap.delay().len() ? std::max<size_t>(at.i, 1) : 1;
        for (size_t s = 0; s < n;) {
            const size_t m = std::min(n - s, stretch);
            ap.next_run(at, kDiffuserGain[k], in + s, out + s, m);
            s += m;
        }
        in = out;
        std::swap(out, spare);
    }
    for (size_t j = 0; j < n; ++j) b.tank_in[j] = in[j] * b.mix[j] + (1.0 - b.mix[j]) * b.u[j];
}

// How many frames from s on the tank can run as one stretch: the times stay, and no read of a
// frame in it reaches a sample that an earlier frame of the stretch feeds.
size_t DattorroReverb::tank_stretch(size_t s, size_t n) const {
    const Block& b = *block_;
    auto before = [](Cubic c, size_t ahead, const DelayBuffer<double>& line) {
        return c.i > ahead && c.i + 3 <= line.len();
    };
    size_t m = 1;
    for (; s + m < n; ++m) {
        const size_t j = s + m;
        if (b.new_times[j]) break;
        bool ok = true;
        for (size_t side = 0; side < 2; ++side) {
            const TankSide& t = *tank_[side];
            ok = ok && before(b.delay1_at[side][s], m, t.delay1) &&
                 before(b.delay2_at[side][s], m, t.delay2) &&
                 before(b.mod_allpass_at[side][j], m, t.mod_allpass.delay()) &&
                 before(b.allpass2_at[side][j], m, t.allpass2.delay());
        }
        if (!ok) break;
    }
    return m;
}

void DattorroReverb::run_tank(size_t n) {
    for (size_t s = 0; s < n;) {
        const size_t m = tank_stretch(s, n);
        run_tank_stretch(s, m);
        s += m;
    }
}

// Frames [s, s + m) of both tank sides, element by element: the second delays' outputs (the
// cross feedback) first, then each line's reads, arithmetic and feeds.
void DattorroReverb::run_tank_stretch(size_t s, size_t m) {
    Block& b = *block_;
    const size_t end = s + m;
    for (size_t side = 0; side < 2; ++side) {
        tank_[side]->delay2.cubic_run(b.delay2_at[side][s], m, b.e[side].data() + s);
    }
    b.in[0][s] = b.tank_in[s] + cross_feedback_[0];
    b.in[1][s] = b.tank_in[s] + cross_feedback_[1];
    for (size_t j = s + 1; j < end; ++j) {
        b.in[0][j] = b.tank_in[j] + b.e[1][j - 1] * b.g[j - 1];
        b.in[1][j] = b.tank_in[j] + b.e[0][j - 1] * b.g[j - 1];
    }
    cross_feedback_[0] = b.e[1][end - 1] * b.g[end - 1];
    cross_feedback_[1] = b.e[0][end - 1] * b.g[end - 1];

    for (size_t side = 0; side < 2; ++side) {
        TankSide& t = *tank_[side];
        t.mod_allpass.next_run(b.mod_allpass_at[side].data() + s,
                               b.mod_allpass_gain[side].data() + s, b.in[side].data() + s,
                               b.a[side].data() + s, m);
        t.delay1.cubic_run(b.delay1_at[side][s], m, b.r[side].data() + s);
        t.delay1.feed_run(b.a[side].data() + s, m);
    }

    // The filters, both sides in one loop so that their two recurrences overlap.
    std::array<double, 2> lp_y = {tank_[0]->lpf.y1, tank_[1]->lpf.y1};
    std::array<double, 2> hp_x = {tank_[0]->hpf.x1, tank_[1]->hpf.x1};
    std::array<double, 2> hp_y = {tank_[0]->hpf.y1, tank_[1]->hpf.y1};
    for (size_t j = s; j < end; ++j) {
        for (size_t side = 0; side < 2; ++side) {
            const double lo = b.lpf_a[side][j] * b.r[side][j] + b.lpf_b[side][j] * lp_y[side];
            lp_y[side] = lo;
            const double hi = b.hpf_a0[side][j] * (lo - hp_x[side]) + b.hpf_b[side][j] * hp_y[side];
            hp_x[side] = lo;
            hp_y[side] = hi;
            b.r[side][j] = hi * b.g[j];
        }
    }
    for (size_t side = 0; side < 2; ++side) {
        TankSide& t = *tank_[side];
        t.lpf.y1 = lp_y[side];
        t.hpf.x1 = hp_x[side];
        t.hpf.y1 = hp_y[side];
        t.allpass2.next_run(b.allpass2_at[side].data() + s, b.allpass2_gain[side].data() + s,
                            b.r[side].data() + s, b.b[side].data() + s, m);
        t.delay2.feed_run(b.b[side].data() + s, m);
    }
}

void DattorroReverb::sum_taps(size_t n, double* out_l, double* out_r) {
    Block& b = *block_;
    auto sum = [&](const std::array<Tap, 7>& taps, double* y) {
        std::fill(y, y + n, 0.0);
        for (const Tap& t : taps) t.line->add_at_run(t.delay, n, t.sign, y);
    };
    sum(taps_l_, b.y_l.data());
    sum(taps_r_, b.y_r.data());
    for (size_t j = 0; j < n; ++j) {
        out_l[j] = 0.5 * out_dc_[0].process(b.y_l[j]);
        out_r[j] = 0.5 * out_dc_[1].process(b.y_r[j]);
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

}  // namespace sorvix
