// The plate reverb's structure: every delay time, gain, filter and the order of the operations.
#include "sorvix_dsp/plate_reverb.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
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

// The signs with which sum_taps adds the taps of either output.
constexpr std::array<double, 7> kTapSigns = {+1.0, +1.0, -1.0, +1.0, -1.0, -1.0, -1.0};
constexpr bool taps_have_signs(const std::array<TapSpec, 7>& taps) {
    for (size_t k = 0; k < 7; ++k) {
        if (taps[k].sign != kTapSigns[k]) return false;
    }
    return true;
}
static_assert(taps_have_signs(kTapsLeft) && taps_have_signs(kTapsRight));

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
    pre_delay_ = std::make_unique<DelayBuffer<double>>(kLineLen);
    for (auto& d : diffusers_) d = std::make_unique<AllPass>(kAllpassLen);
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
    tank_reach_ = SIZE_MAX;
    for (const auto& t : tank_) {
        tank_reach_ = std::min(
            {tank_reach_, reach_of(t->delay1_at, t->delay1), reach_of(t->delay2_at, t->delay2)});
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
        return Tap{&tap_line(s.line),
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

void DattorroReverb::pre_delay_run(size_t n) {
    if (!(pre_delay_ms_ >= 0.1)) return;
    Block& b = *block_;
    DelayBuffer<double>& line = *pre_delay_;
    const Cubic at = line.cubic_delay(line.ms_to_samples(pre_delay_ms_));
    if (at.i >= n && at.i + 3 <= line.len()) {
        // Every read comes before the stretch's feeds.
        std::array<double, kMaxBlock> p;
        line.cubic_run(at, n, p.data());
        line.feed_run(b.u.data(), n);
        std::copy(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(n), b.u.begin());
    } else {
        for (size_t j = 0; j < n; ++j) {
            const double p = line.cubic_at(at);
            line.feed(b.u[j]);
            b.u[j] = p;
        }
    }
}

template <bool Held>
void DattorroReverb::diffuse(size_t n) {
    Block& b = *block_;
    // Each diffuser runs over the whole block before the next: it reads only its own line. They
    // pass the block back and forth between two buffers, the second being the tank input's,
    // which the mix below writes element by element over what it reads.
    const double* in = b.u.data();
    double* out = b.diffused.data();
    double* spare = b.tank_in.data();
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
    for (size_t j = 0; j < n; ++j) {
        const double mix = b.mix[Held ? 0 : j];
        b.tank_in[j] = in[j] * mix + (1.0 - mix) * b.u[j];
    }
}

// How many frames from s on the tank can run as one stretch: no read of a frame in it reaches a
// sample that an earlier frame of the stretch feeds.
size_t DattorroReverb::tank_stretch(size_t s, size_t n) const {
    const Block& b = *block_;
    size_t m = 1;
    while (s + m < n && m < b.reach[s + m]) ++m;
    return m;
}

template <bool Held>
void DattorroReverb::run_tank(size_t n) {
    for (size_t s = 0; s < n;) {
        const size_t m = tank_stretch(s, n);
        run_tank_stretch<Held>(s, m);
        s += m;
    }
}

// Frames [s, s + m) of both tank sides, element by element: the second delays' outputs (the
// cross feedback) first, then each line's reads, arithmetic and feeds.
template <bool Held>
void DattorroReverb::run_tank_stretch(size_t s, size_t m) {
    Block& b = *block_;
    const size_t end = s + m;
    // A setting of frame j (held ones are all in the first element).
    auto at = [](const auto& per_frame, size_t j) { return per_frame[Held ? 0 : j]; };
    // Once the tank times moved within the block, the fixed delays are read frame by frame.
    const bool moved = !Held && b.times_moved;
    auto read = [&](const DelayBuffer<double>& line, const PerFrame<Cubic>& delay, double* out) {
        if (moved) {
            line.cubic_ahead_run(delay.data() + s, m, out + s);
        } else {
            line.cubic_run(at(delay, s), m, out + s);
        }
    };
    auto allpass = [&](AllPass& ap, const PerFrame<Cubic>& delay, const PerFrame<double>& gain,
                       const PerFrame<double>& x, PerFrame<double>& out) {
        if constexpr (Held) {
            ap.next_run(delay.data() + s, gain[0], x.data() + s, out.data() + s, m);
        } else {
            ap.next_run(delay.data() + s, gain.data() + s, x.data() + s, out.data() + s, m);
        }
    };
    for (size_t side = 0; side < 2; ++side)
        read(tank_[side]->delay2, b.delay2_at[side], b.e[side].data());
    b.in[0][s] = b.tank_in[s] + cross_feedback_[0];
    b.in[1][s] = b.tank_in[s] + cross_feedback_[1];
    for (size_t j = s + 1; j < end; ++j) {
        b.in[0][j] = b.tank_in[j] + b.e[1][j - 1] * at(b.g, j - 1);
        b.in[1][j] = b.tank_in[j] + b.e[0][j - 1] * at(b.g, j - 1);
    }
    cross_feedback_[0] = b.e[1][end - 1] * at(b.g, end - 1);
    cross_feedback_[1] = b.e[0][end - 1] * at(b.g, end - 1);

    for (size_t side = 0; side < 2; ++side) {
        TankSide& t = *tank_[side];
        allpass(t.mod_allpass, b.mod_allpass_at[side], b.mod_allpass_gain[side], b.in[side],
                b.a[side]);
        read(t.delay1, b.delay1_at[side], b.r[side].data());
        t.delay1.feed_run(b.a[side].data() + s, m);
    }

    // The filters, both sides in one loop so that their two recurrences overlap.
    std::array<double, 2> lp_y = {tank_[0]->lpf.y1, tank_[1]->lpf.y1};
    std::array<double, 2> hp_x = {tank_[0]->hpf.x1, tank_[1]->hpf.x1};
    std::array<double, 2> hp_y = {tank_[0]->hpf.y1, tank_[1]->hpf.y1};
    for (size_t j = s; j < end; ++j) {
        for (size_t side = 0; side < 2; ++side) {
            const double lo =
                at(b.lpf_a[side], j) * b.r[side][j] + at(b.lpf_b[side], j) * lp_y[side];
            lp_y[side] = lo;
            const double hi =
                at(b.hpf_a0[side], j) * (lo - hp_x[side]) + at(b.hpf_b[side], j) * hp_y[side];
            hp_x[side] = lo;
            hp_y[side] = hi;
            b.r[side][j] = hi * at(b.g, j);
        }
    }
    for (size_t side = 0; side < 2; ++side) {
        TankSide& t = *tank_[side];
        t.lpf.y1 = lp_y[side];
        t.hpf.x1 = hp_x[side];
        t.hpf.y1 = hp_y[side];
        allpass(t.allpass2, b.allpass2_at[side], b.allpass2_gain[side], b.r[side], b.b[side]);
        t.delay2.feed_run(b.b[side].data() + s, m);
    }
}

template void DattorroReverb::diffuse<false>(size_t);
template void DattorroReverb::diffuse<true>(size_t);
template void DattorroReverb::run_tank<false>(size_t);
template void DattorroReverb::run_tank<true>(size_t);

void DattorroReverb::sum_taps(size_t n, double* out_l, double* out_r) {
    Block& b = *block_;
    // Each output is 0 + t1 + t2 - t3 + t4 - t5 - t6 - t7 (the signs of kTapSigns), summed in
    // that order, frame by frame over the pieces in which no tap's values wrap around its line.
    auto sum = [&](const std::array<Tap, 7>& taps, double* y) {
        std::array<DelayBuffer<double>::Run, 7> run;
        for (size_t k = 0; k < 7; ++k) run[k] = taps[k].line->run_at(taps[k].delay, n);
        for (size_t j0 = 0; j0 < n;) {
            size_t end = n;
            std::array<const double*, 7> p;
            for (size_t k = 0; k < 7; ++k) {
                if (j0 < run[k].first) {
                    end = std::min(end, run[k].first);
                    p[k] = run[k].p + j0;
                } else {
                    p[k] = taps[k].line->data() + (j0 - run[k].first);
                }
            }
            for (size_t j = 0, m = end - j0; j < m; ++j) {
                y[j0 + j] =
                    0.0 + p[0][j] + p[1][j] - p[2][j] + p[3][j] - p[4][j] - p[5][j] - p[6][j];
            }
            j0 = end;
        }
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
