// Block processing of the modulation sources: Ad, TsLFO, RndWk and the tracker sequencer TSeq.
#include <array>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "zelvdsp/dsp/node_block.h"
#include "zelvdsp/dsp/node_curves.h"

namespace zelv::node {

void Ad::process(const NodeBlock& b) {
    // Per stage: direction, time input and shape input.
    struct StageIo {
        double dir;
        size_t time_in;
        size_t shape_in;
    };
    constexpr StageIo kAttack{1.0, 2, 4};
    constexpr StageIo kDecay{-1.0, 3, 5};
    constexpr StageIo kIdle{0.0, 2, 4};
    StageIo io = stage == Attack ? kAttack : (stage == Decay ? kDecay : kIdle);

    const int64_t mult_idx = b.setting(0);
    const double mult = mult_idx == 1 ? 10.0 : (mult_idx == 2 ? 100.0 : 1.0);
    const RangeMap atk_def = b.range(2);
    const RangeMap dcy_def = b.range(3);
    const auto inp = b.in(0);
    const auto trig_in = b.in(1);
    const std::span<const float> time_in[2] = {b.in(2), b.in(3)};
    const std::span<const float> shape_in[2] = {b.in(4), b.in(5)};
    const auto sig = b.out(0);
    const auto eoet_out = b.out(1);
    // The state in locals for the block: the output stores would otherwise force reloads.
    uint8_t st = stage;
    float st_time = stage_time;
    double step = inc;
    double val = value;
    sorvix::Trigger tr = trig;
    sorvix::TrigSignal end = eoet;
    const double spm = samples_per_ms;
    // Times and shapes that hold for the block are mapped once.
    const bool fixed = b.constant(2) && b.constant(3) && b.constant(4) && b.constant(5);
    const float fixed_time[2] = {atk_def.quadratic(time_in[0][0]),
                                 dcy_def.quadratic(time_in[1][0])};
    const float fixed_shape[2] = {clampf(shape_in[0][0], 0.0f, 1.0f),
                                  clampf(shape_in[1][0], 0.0f, 1.0f)};
    // Which stage's time and shape inputs count: 0 the attack's (also while idle), 1 the decay's.
    size_t ins = io.time_in == 2 ? 0 : 1;
    const RangeMap time_def[2] = {atk_def, dcy_def};
    // One loop for inputs that hold and one for inputs that move.
    auto run = [&](auto held) {
        for (size_t i = 0, n = b.n; i < n; ++i) {
            if (tr.check_trigger(trig_in[i])) {
                st = Attack;
                st_time = -1.0f;
                io = kAttack;
                ins = 0;
            }
            const float t = held ? fixed_time[ins] : time_def[ins].quadratic(time_in[ins][i]);
            if (t != st_time) {
                step = t <= 0.0001f ? io.dir : io.dir / (static_cast<double>(t) * mult * spm);
                st_time = t;
            }
            const float s = held ? fixed_shape[ins] : clampf(shape_in[ins][i], 0.0f, 1.0f);
            val += step;
            if (st == Attack && val >= 1.0 - 0.0001) {
                st = Decay;
                st_time = -1.0f;
                val = 1.0;
                io = kDecay;
                ins = 1;
            } else if (st == Decay && val <= 0.0 + 0.0001) {
                st = Idle;
                st_time = -1.0f;
                end.trigger();
                val = 0.0;
                io.dir = 0.0;
            }
            const float x = static_cast<float>(clampd(val, 0.0, 1.0));
            sig[i] = ad_shape(x, s) * inp[i];
            eoet_out[i] = end.next();
        }
    };
    if (fixed) {
        run(std::true_type{});
    } else {
        run(std::false_type{});
    }
    stage = st;
    stage_time = st_time;
    inc = step;
    value = val;
    trig = tr;
    eoet = end;
    b.set_led(static_cast<float>(value));
}

void TsLFO::process(const NodeBlock& b) {
    const auto time = b.in(0);
    const auto trig_in = b.in(1);
    const auto rev = b.in(2);
    const RangeMap td = b.range(0);
    const auto sig = b.out(0);
    // A local copy of the LFO, and its frequency worked out only when the time input moves.
    sorvix::TriSawLFO l = *lfo;
    auto freq_at = [td](float x) { return 1000.0f / clampf(td.sixth_power(x), 0.1f, 300000.0f); };
    if (b.constant(0) && b.constant(2)) {
        // Setting the same frequency and shape again changes nothing; only a reset needs them.
        const float f = freq_at(time[0]);
        const float r = rev[0];
        l.set(f, r);
        if (b.constant(1)) {
            // A trigger input that holds can fire only at the first frame; from then on its edge
            // detector neither fires nor changes.
            if (trig.check_trigger(trig_in[0])) {
                l.reset();
                l.set(f, r);
            }
            for (size_t i = 0, n = b.n; i < n; ++i) sig[i] = static_cast<float>(l.next());
        } else {
            for (size_t i = 0, n = b.n; i < n; ++i) {
                if (trig.check_trigger(trig_in[i])) {
                    l.reset();
                    l.set(f, r);
                }
                sig[i] = static_cast<float>(l.next());
            }
        }
    } else {
        Memo freq_of(freq_at);
        for (size_t i = 0, n = b.n; i < n; ++i) {
            if (trig.check_trigger(trig_in[i])) l.reset();
            l.set(freq_of(time[i]), rev[i]);
            sig[i] = static_cast<float>(l.next());
        }
    }
    *lfo = l;
    b.set_led(b.last(0));
}

void RndWk::process(const NodeBlock& b) {
    const auto trig_in = b.in(0);
    const auto step_in = b.in(1);
    const auto offs = b.in(2);
    const auto min = b.in(3);
    const auto max = b.in(4);
    const auto slew = b.in(5);
    const RangeMap sd = b.range(5);
    const auto sig = b.out(0);
    // A slew that holds for the block is mapped once.
    const bool fixed_slew = b.constant(5);
    const float slew_ms = sd.quadratic(slew[0]);
    const double slew_step = ms_per_sample / slew_ms;
    // A trigger input that holds can fire only at the first frame.
    const size_t trig_frames = b.constant(0) ? 1 : b.n;
    for (size_t i = 0, n = b.n; i < n; ++i) {
        if (i < trig_frames && trig.check_trigger(trig_in[i])) {
            float lo = clampf(min[i], 0.0f, 1.0f);
            float hi = clampf(max[i], 0.0f, 1.0f);
            if (lo > hi) std::swap(lo, hi);
            const float range = clampf(hi - lo, 0.0001f, 1.0f);
            const float step = clampf(step_in[i], -1.0f, 1.0f);
            const float offset = clampf(offs[i], -1.0f, 1.0f);
            const float r = rng.next();
            float v = r * 2.0f * step - step + static_cast<float>(current) + offset;
            v = clampf(v, lo - 0.99f * range, hi + 0.99f * range);
            // Reflect at the limits instead of sticking to them.
            if (v > hi) v = hi - (v - hi);
            if (v < lo) v = lo + (lo - v);
            target = v;
        }
        const float m = fixed_slew ? slew_ms : sd.quadratic(slew[i]);
        if (m < 0.11f) {
            current = target;
        } else {
            const double d = fixed_slew ? slew_step : ms_per_sample / m;
            current = clampd(target, current - d, current + d);
        }
        sig[i] = static_cast<float>(current);
    }
    b.set_led(b.last(0));
}

namespace {

// x - trunc(x) for x >= 0 (or NaN); below 2^52 the integer conversion truncates exactly, without
// the library's rounding sequence.
inline double frac_of_nonneg(double x) {
    if (x < 4503599627370496.0) return x - static_cast<double>(static_cast<int64_t>(x));
    return x - std::trunc(x);
}

// std::fmod(x, m) for m > 0: from 0 to below 2m, where a phase stepping by at most m lands,
// without the division (from m on the subtraction is exact).
inline double wrap_phase(double x, double m) {
    if (x >= 0.0 && x < m) return x;
    if (x >= m && x < 2.0 * m) return x - m;
    return std::fmod(x, m);
}

}  // namespace

void TSeq::process(const NodeBlock& b) {
    if (!backend) {
        b.silence_outputs();
        return;
    }
    backend->check_updates();
    const size_t len = backend->pattern_len();
    const double rows = static_cast<double>(len == 0 ? 1 : len);
    const int64_t cmode = b.setting(0);
    const auto clock_in = b.in(0);
    const auto trig_in = b.in(1);
    auto& c = clock->clock;
    std::array<float, kBlockLen> phases;
    double ph = 0.0;
    // A restart input that holds can fire only at the first frame.
    const size_t restart_frames = b.constant(1) ? 1 : b.n;
    if (cmode == 0 || cmode == 1) {
        for (size_t i = 0, n = b.n; i < n; ++i) {
            if (i < restart_frames && clock->restart.check_trigger(trig_in[i])) c.phase = 0.0;
            // The period is measured between two pulses: until the second one the sequence
            // holds at row 0, the count starting at the first.
            if (c.trigger.check_trigger(clock_in[i])) {
                if (c.clock_samples != 0) c.inc = 1.0 / static_cast<double>(c.clock_samples);
                c.clock_samples = 1;
            } else if (c.clock_samples != 0) {
                c.clock_samples += 1;
            }
            if (cmode == 0) {
                // One clock pulse per row.
                c.phase = wrap_phase(c.inc + c.phase, rows);
                ph = c.phase / rows;
            } else {
                // One clock pulse per pattern.
                c.phase = wrap_phase(c.inc + c.phase, 1.0);
                ph = c.phase;
            }
            phases[i] = static_cast<float>(ph);
        }
    } else {
        // The clock input is the position.
        for (size_t i = 0, n = b.n; i < n; ++i) {
            if (i < restart_frames && clock->restart.check_trigger(trig_in[i])) c.phase = 0.0;
            ph = frac_of_nonneg(std::fabs(static_cast<double>(clock_in[i])));
            phases[i] = static_cast<float>(ph);
        }
    }
    std::array<float, kBlockLen> values{};
    std::array<uint8_t, kBlockLen> flags{};
    for (size_t col = 0; col < kPatternCols; ++col) {
        // A column nobody reads gets only its last frame, which the LED and the editor show.
        const uint64_t col_bits = (uint64_t{1} << col) | (uint64_t{1} << (kPatternCols + col));
        const size_t first = (b.ports.out_read & col_bits) != 0 ? 0 : b.n - 1;
        const size_t len = b.n - first;
        backend->get_col_at_phase(col, std::span<const float>(phases.data() + first, len),
                                  std::span<float>(values.data() + first, len),
                                  std::span<uint8_t>(flags.data() + first, len));
        const auto trk = b.out(col);
        const auto gat = b.out(kPatternCols + col);
        for (size_t i = first, n = b.n; i < n; ++i) {
            trk[i] = values[i];
            gat[i] = static_cast<float>(flags[i]);
        }
    }
    b.set_led(b.last(0));
    b.set_phase(static_cast<float>(ph));
}

}  // namespace zelv::node
