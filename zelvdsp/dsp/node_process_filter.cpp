// Block processing of the nodes that filter, delay and reverberate: SFilter, BiqFilt, Delay,
// AllP, Comb and PVerb.
#include <array>
#include <bit>
#include <cmath>

#include "zelvdsp/dsp/node_block.h"

namespace zelv::node {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// The filters of one SFilter type over the block. coef turns the cutoff (limited to what the
// type stays stable with) into what the filter needs; it runs only when the frequency input
// changes. step filters one frame.
template <typename Coef, typename Step>
void run_sfilter(const NodeBlock& b, float lo, float hi, Coef&& coef, Step&& step) {
    const auto inp = b.in(0);
    const auto freq = b.in(1);
    const auto res = b.in(2);
    const auto sig = b.out(0);
    Memo c([&](float f) { return coef(clampf(denorm_pitch(f), lo, hi)); });
    // The resonance is passed on as it comes, so each step that uses it must limit it itself. The
    // coefficient has whatever type coef returns: a float, a SinPair or a Ladder.
    for (size_t i = 0, n = b.n; i < n; ++i) sig[i] = step(inp[i], c(freq[i]), res[i]);
}

// The Simper filter's gains for a cutoff's sin(w) and sin(2w) and a resonance.
struct SimperGains {
    float k, g0, g1, g2;
};
// The damping k falls from 2 at resonance 0 to 0.011 at 1, so it does not reach zero even at full
// resonance. For a cutoff at a quarter of the sample rate (s1 = 0.7071, s2 = 1) and no resonance,
// k = 2 and nrm = 0.25, which gives g0 = 0.25, g1 = -0.75 and g2 = 0.25.
SimperGains simper_gains(float s1, float s2, float res) {
    const float k = 2.0f - 1.989f * clampf(res, 0.0f, 1.0f);
    const float nrm = 1.0f / (2.0f + k * s2);
    return {k, s2 * nrm, (-2.0f * s1 * s1 - k * s2) * nrm, 2.0f * s1 * s1 * nrm};
}

}  // namespace

// Picks a pair of lambdas by type, one turning the cutoff into coefficients and one filtering a
// frame, and hands them to run_sfilter. The steps work on mm, a local copy of the memories, which
// must be written back to m at the end or the filter would lose its state between blocks.
void SFilter::process(const NodeBlock& b) {
    const auto t = static_cast<uint8_t>(b.setting(0));
    // The types use the same slots for different things: m0 is the low pass state of a one pole
    // but the band of the Chamberlin filter. What one type leaves there means nothing to the next,
    // so a change of type starts from silence.
    if (t != last_type) {
        m.fill(0.0f);
        last_type = t;
    }
    const float ir = israte;
    // The memories as locals for the block: the output stores would otherwise force a reload.
    std::array<float, 8> mm = m;
    // Topology-preserving one pole (LP 1pt, HP 1pt): returns the low pass; g from the cutoff.
    auto tpt_gain = [ir](float fc) {
        // The tangent makes up for the frequency warping of the trapezoidal integrator, and g / (1
        // + g) solves its delay-free loop. A cutoff at a quarter of the sample rate gives
        // tan(pi/4) = 1 and so a gain of 0.5.
        float g = std::tan(kPi * fc * ir);
        return g / (1.0f + g);
    };
    auto one_pole_tpt = [&mm](float x, float g) {
        // The memory moves by 2v while the output moves by v. With g = 0.5, a zero memory and x =
        // 1, v and y are 0.5 and the memory becomes 1; the next frame then gives v = 0 and y = 1.
        const float v = (x - mm[0]) * g;
        const float y = v + mm[0];
        mm[0] = y + v;
        return y;
    };
    // Chamberlin state variable, twice per sample; band = m0, low = m1. Returns high.
    auto chamberlin_f = [ir](float fc) { return 2.0f * std::sin(kPi * fc * 0.5f * ir); };
    auto chamberlin = [&mm](float x, float f, float res) {
        // Capping the resonance at 0.99 keeps q at 0.01 or more, so some damping is left.
        const float q = 1.0f - clampf(res, 0.0f, 0.99f);
        float high = 0.0f;
        for (int pass = 0; pass < 2; ++pass) {
            // The order within a pass is part of the filter: low takes the old band, high takes
            // the new low and the old band, and band takes the new high. The cutoff factor has the
            // extra 0.5 because this runs twice per sample.
            mm[1] = mm[1] + f * mm[0];
            high = x - mm[1] - q * mm[0];
            mm[0] = f * high + mm[0];
        }
        return high;
    };
    // Simper state variable; ic1 = m2, ic2 = m3. Gives band, low and k. The gains follow the
    // resonance only when it changes.
    struct Svf {
        float band, low, k;
    };
    struct SinPair {
        float s1, s2;
    };
    // Only the sines depend on the cutoff alone, so run_sfilter can remember them; the resonance
    // is brought in later, in simper.
    auto simper_sins = [ir](float fc) {
        const float w = kPi * fc * ir;
        return SinPair{std::sin(w), std::sin(2.0f * w)};
    };
    SinPair last_sins{0.0f, 0.0f};
    uint32_t last_res = 0;
    // The starting values of last_sins and last_res could equal a real first input, so this flag
    // forces the gains to be worked out on the first frame of the block.
    bool have_gains = false;
    SimperGains gains{};
    auto simper = [&](float x, SinPair sp, float res) {
        const uint32_t r = std::bit_cast<uint32_t>(res);
        // Comparing bits rather than values lets a NaN match itself, so a held NaN does not force
        // new gains on each frame.
        if (!have_gains || r != last_res ||
            std::bit_cast<uint64_t>(sp) != std::bit_cast<uint64_t>(last_sins)) {
            gains = simper_gains(sp.s1, sp.s2, res);
            last_res = r;
            last_sins = sp;
            have_gains = true;
        }
        const float t0 = x - mm[3];
        const float t1 = gains.g0 * t0 + gains.g1 * mm[2];
        const float t2 = gains.g2 * t0 + gains.g0 * mm[2];
        // The outputs are the memories plus one step t, taken before the memories move on by two
        // steps, as in the one pole above. Updating mm first would give wrong outputs.
        const Svf out{t1 + mm[2], t2 + mm[3], gains.k};
        mm[2] = mm[2] + 2.0f * t1;
        mm[3] = mm[3] + 2.0f * t2;
        return out;
    };
    auto one_pole_c = [ir](float fc) { return std::exp(-kTwoPi * fc * ir); };
    // The type is chosen once per block, outside the frame loop. Types 0 to 3 are one pole
    // filters, 4 to 7 Chamberlin, 8 to 12 Simper, and any other value runs the ladder.
    switch (t) {
        case 0:
            run_sfilter(b, 1.0f, 22000.0f, one_pole_c, [&mm](float x, float c, float) {
                // The weights 1 - c and c add up to 1, so a steady input passes at full level. At
                // 48 kHz a 1 kHz cutoff gives c of about 0.877.
                const float y = (1.0f - c) * x + c * mm[0];
                mm[0] = y;
                return y;
            });
            break;
        case 1:
            run_sfilter(b, 1.0f, 22000.0f, tpt_gain,
                        [&](float x, float g, float) { return one_pole_tpt(x, g); });
            break;
        case 2:
            run_sfilter(b, 1.0f, 22000.0f, one_pole_c, [&mm](float x, float c, float) {
                // m0 holds the previous input and m1 the previous output. A steady input cancels
                // in a * x - a * m0, while a = (1 + c) / 2 brings the gain at half the sample rate
                // to 1.
                const float a = (1.0f + c) / 2.0f;
                const float y = a * x - a * mm[0] + c * mm[1];
                mm[0] = x;
                mm[1] = y;
                return y;
            });
            break;
        case 3:
            // The high pass is what the low pass leaves of the input.
            run_sfilter(b, 1.0f, 22000.0f, tpt_gain,
                        [&](float x, float g, float) { return x - one_pole_tpt(x, g); });
            break;
        case 4:
            run_sfilter(b, 2.0f, 16000.0f, chamberlin_f, [&](float x, float f, float r) {
                // The returned high is ignored here; the low pass is read from m1, where the
                // second pass left it.
                chamberlin(x, f, r);
                return mm[1];
            });
            break;
        case 5:
            run_sfilter(b, 1.0f, 16000.0f, chamberlin_f,
                        [&](float x, float f, float r) { return chamberlin(x, f, r); });
            break;
        case 6:
            run_sfilter(b, 1.0f, 16000.0f, chamberlin_f, [&](float x, float f, float r) {
                chamberlin(x, f, r);
                return mm[0];
            });
            break;
        case 7:
            run_sfilter(b, 1.0f, 16000.0f, chamberlin_f, [&](float x, float f, float r) {
                const float high = chamberlin(x, f, r);
                // High plus low leaves out the band, which makes a notch.
                return high + mm[1];
            });
            break;
        case 8:
            run_sfilter(b, 1.0f, 22000.0f, simper_sins,
                        [&](float x, SinPair sp, float r) { return simper(x, sp, r).low; });
            break;
        case 9:
            run_sfilter(b, 1.0f, 22000.0f, simper_sins, [&](float x, SinPair sp, float r) {
                const Svf s = simper(x, sp, r);
                // The high pass is the input less the damped band and the low, so the three add up
                // to x again.
                return x - s.k * s.band - s.low;
            });
            break;
        case 10:
            run_sfilter(b, 1.0f, 22000.0f, simper_sins,
                        [&](float x, SinPair sp, float r) { return simper(x, sp, r).band; });
            break;
        case 11:
            run_sfilter(b, 1.0f, 22000.0f, simper_sins, [&](float x, SinPair sp, float r) {
                const Svf s = simper(x, sp, r);
                // Adding the low back to the high leaves x - k * band, a notch.
                return (x - s.k * s.band - s.low) + s.low;
            });
            break;
        case 12:
            run_sfilter(b, 1.0f, 22000.0f, simper_sins, [&](float x, SinPair sp, float r) {
                const Svf s = simper(x, sp, r);
                // Low minus high gives the peak response: the two have opposite signs around the
                // cutoff, so they reinforce each other there.
                return s.low - (x - s.k * s.band - s.low);
            });
            break;
        default: {
            // Four-pole ladder: y1 .. y4 = m0 .. m3; the previous x, y1, y2, y3 = m4 .. m7.
            struct Ladder {
                float p, k, num, den;
            };
            auto ladder_coefs = [ir](float fc) {
                // f is the cutoff as a fraction of half the sample rate. For f = 0.5, p = 0.5 *
                // 1.4 = 0.7 and k is about 0.414; t1 is about 0.416, so num / den scales the
                // resonance by about 1.52. At f = 1, t1 is 0 and the scale is 1.
                const float f = 2.0f * fc * ir;
                const float p = f * (1.8f - 0.8f * f);
                const float k = 2.0f * std::sin(f * kPi * 0.5f) - 1.0f;
                const float t1 = (1.0f - p) * 1.386249f;
                const float t2 = 12.0f + t1 * t1;
                return Ladder{p, k, t2 + 6.0f * t1, t2 - 6.0f * t1};
            };
            run_sfilter(b, 1.0f, 20000.0f, ladder_coefs, [&mm](float x, Ladder c, float res) {
                float r = clampf(res, 0.0f, 1.0f);
                x = clampf(x, -1.0f, 1.0f);
                const float p = c.p;
                const float k = c.k;
                r = r * c.num / c.den;
                // The feedback uses the fourth stage's output from the previous frame. It is
                // subtracted after the input was limited, so x may leave -1 to 1 again here.
                x = x - r * mm[3];
                mm[0] = x * p + mm[4] * p - k * mm[0];
                mm[1] = mm[0] * p + mm[5] * p - k * mm[1];
                mm[2] = mm[1] * p + mm[6] * p - k * mm[2];
                mm[3] = mm[2] * p + mm[7] * p - k * mm[3];
                // A cubic soft limit: 1 becomes about 0.833. The limited value is stored, so it
                // also holds down the feedback of the next frame.
                mm[3] = mm[3] - mm[3] * mm[3] * mm[3] * 0.166667f;
                // Each stage needs its input from the previous frame, so m4 to m7 may be
                // overwritten only after all four stages have run.
                mm[4] = x;
                mm[5] = mm[0];
                mm[6] = mm[1];
                mm[7] = mm[2];
                return mm[3];
            });
            break;
        }
    }
    // A non-finite sample fed in would stay in the memories for good: they start again silent.
    if (!all_finite(mm.data(), mm.size())) mm.fill(0.0f);
    m = mm;
    b.set_led(b.last(0));
}

void BiqFilt::set_sample_rate(float sr) {
    srate = sr;
    // 99 stands in for a type in use, so the next block sees a change and works out its
    // coefficients for the new rate.
    last_type = 99;
    for (auto& s : *stages) s.reset();
}

void BiqFilt::process(const NodeBlock& b) {
    // The cutoff and the other parameters are read from the first frame only and hold for the
    // whole block.
    const float fc = minf(denorm_pitch(b.in(1)[0]), 22000.0f);
    const float q = b.in(2)[0];
    const RangeMap gd = b.range(3);
    const float gain = gd.linear(b.in(3)[0]);
    const auto t = static_cast<uint8_t>(b.setting(0));
    auto& st = *stages;
    // The last values are stored only when coefficients are made, so slow drift adds up until it
    // passes 0.0001 and is not missed. New coefficients also clear the stages, so the filter
    // restarts from silence at that block.
    if (t != last_type || std::fabs(fc - last_fc) > 0.0001f || std::fabs(q - last_q) > 0.0001f ||
        std::fabs(gain - last_gain) > 0.0001f) {
        sorvix::BiquadCoefs c;
        if (t == 1) {
            c = sorvix::BiquadCoefs::resonator(srate, fc, q);
        } else {
            // Second-order Butterworth low pass.
            const float k = std::tan(kPi * fc / srate);
            // n scales the coefficients so that a steady signal passes at gain 1. For k = 1, n is
            // about 0.293, a1 = 0, a2 is about 0.172 and b0 about 0.293; b0 + b1 + b2 and 1 + a1 +
            // a2 both come to about 1.172.
            const float n = 1.0f / (1.0f + 1.4142135f * k + k * k);
            c.a1 = (2.0f * k * k - 2.0f) * n;
            c.a2 = (1.0f - 1.4142135f * k + k * k) * n;
            c.b0 = k * k * n;
            c.b1 = 2.0f * c.b0;
            c.b2 = c.b0;
        }
        // All stages get the coefficients, not just those in use, because a later change of the
        // stage count does not bring a recompute.
        for (auto& s : st) {
            s.set_coefs(c);
            s.reset();
        }
        last_type = t;
        last_fc = fc;
        last_q = q;
        last_gain = gain;
    }
    // The setting counts from zero, so 0 means one stage; the stages run in series. Type 1 uses a
    // single stage whatever the setting.
    const size_t count = t == 1 ? 1 : static_cast<size_t>(b.setting(1)) + 1;
    const auto inp = b.in(0);
    const auto sig = b.out(0);
    for (size_t i = 0, n = b.n; i < n; ++i) {
        float y = inp[i];
        for (size_t k = 0; k < count; ++k) y = st[k].tick(y);
        sig[i] = y;
    }
    // A non-finite sample fed in would stay in the memories for good: they start again silent.
    for (size_t k = 0; k < count; ++k) {
        if (!st[k].state_finite()) st[k].reset();
    }
    b.set_led(b.last(0));
}

// In each path a frame's delayed sample is read before that frame's input and feedback are fed. A
// held, unsynced time is split once and, where it can be, read as one run; other cases go frame by
// frame.
void Delay::process(const NodeBlock& b) {
    const bool sync = b.setting(0) == 1;
    const auto inp = b.in(0);
    const auto trig = b.in(1);
    const auto time = b.in(2);
    const auto fb = b.in(3);
    const auto mix = b.in(4);
    const RangeMap td = b.range(2);
    const auto sig = b.out(0);
    auto& buf = *line;
    const size_t n = b.n;
    auto out = [&](size_t i, float x, float d) {
        // The mix is limited here for the output only; the feedback takes the delayed sample in
        // full.
        const float m = clampf(mix[i], 0.0f, 1.0f);
        sig[i] = (1.0f - m) * x + m * d;
    };
    if (!sync && b.constant(2)) {
        // A time that holds for the block is split for the read once; longer than the block,
        // every read comes before the block's feeds.
        const auto at = buf.cubic_delay(buf.ms_to_samples(td.quadratic(time[0])));
        // Feedback makes each fed sample depend on a read. With a delay of 40 samples and a block
        // of 64, later frames would read what this block feeds, so such short delays take the loop
        // below. The second test keeps the interpolation's neighbouring points within the line.
        if (at.i >= n && at.i + 3 <= buf.len()) {
            std::array<float, kBlockLen> d, w;
            buf.cubic_run(at, n, d.data());
            for (size_t i = 0; i < n; ++i) {
                w[i] = inp[i] + fb[i] * d[i];
                out(i, inp[i], d[i]);
            }
            // The whole block is fed only after all its reads, since feeding earlier would move
            // the positions that cubic_run reads from.
            buf.feed_run(w.data(), n);
        } else {
            for (size_t i = 0; i < n; ++i) {
                const float d = buf.cubic_at(at);
                buf.feed(inp[i] + fb[i] * d);
                out(i, inp[i], d);
            }
        }
        b.set_led(b.last(0));
        return;
    }
    auto step = [&](size_t i, float d) {
        // d is an argument, so the caller has read the line before this feed moves it.
        buf.feed(inp[i] + fb[i] * d);
        out(i, inp[i], d);
    };
    if (sync) {
        // The clock has to see each frame's trigger in turn, so it is called exactly once per
        // frame. Its delay is read without interpolation.
        for (size_t i = 0; i < n; ++i) step(i, buf.at(clock.next(trig[i])));
    } else {
        // The read position follows only a change of the time input.
        Memo delay_of(
            [td, &buf](float x) { return buf.cubic_delay(buf.ms_to_samples(td.quadratic(x))); });
        for (size_t i = 0; i < n; ++i) step(i, buf.cubic_at(delay_of(time[i])));
    }
    b.set_led(b.last(0));
}

// Takes the quickest path the time input permits: one run for the block, frame by frame with a
// time split once, or a time mapped anew for each frame.
void AllP::process(const NodeBlock& b) {
    const auto inp = b.in(0);
    const auto time = b.in(1);
    const auto g = b.in(2);
    const RangeMap td = b.range(1);
    const auto sig = b.out(0);
    const size_t n = b.n;
    sorvix::AllPass& ap = *allpass;
    if (b.constant(1)) {
        // A time that holds for the block is split for the read once.
        const auto at = ap.delay_at(td.quadratic(time[0]));
        // When the run does not fit, the same split time is used one frame at a time.
        if (ap.run_fits(at, n)) {
            ap.next_run(at, g.data(), inp.data(), sig.data(), n);
        } else {
            for (size_t i = 0; i < n; ++i)
                sig[i] = static_cast<float>(ap.next_at(at, g[i], inp[i]));
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            const float ms = td.quadratic(time[i]);
            sig[i] = static_cast<float>(ap.next(ms, g[i], inp[i]));
        }
    }
    b.set_led(b.last(0));
}

void Comb::process(const NodeBlock& b) {
    // Setting 0 selects feedback, and any other value selects feedforward.
    const bool feedback = b.setting(0) == 0;
    const auto inp = b.in(0);
    const auto time = b.in(1);
    const auto g = b.in(2);
    const RangeMap td = b.range(1);
    const auto sig = b.out(0);
    if (b.constant(1)) {
        // A time that holds for the block is split for the read once.
        comb->run_at(comb->delay_at(td.quadratic(time[0])), feedback, g.data(), inp.data(),
                     sig.data(), b.n);
    } else {
        sorvix::Comb& c = *comb;
        const size_t n = b.n;
        if (feedback) {
            for (size_t i = 0; i < n; ++i)
                sig[i] = c.next_feedback(td.quadratic(time[i]), g[i], inp[i]);
        } else {
            for (size_t i = 0; i < n; ++i)
                sig[i] = c.next_feedforward(td.quadratic(time[i]), g[i], inp[i]);
        }
    }
    b.set_led(b.last(0));
}

namespace {

// The reverb's parameters: each query reads its input at the frame being processed.
class DatParams final : public sorvix::DattorroReverbParams {
public:
    explicit DatParams(const NodeBlock& b)
        : predly_(b.in(2)),
          size_(b.in(3)),
          dcy_(b.in(4)),
          ilpf_(b.in(5)),
          ihpf_(b.in(6)),
          dif_(b.in(7)),
          dmix_(b.in(8)),
          mspeed_(b.in(9)),
          mshp_(b.in(10)),
          mdepth_(b.in(11)),
          rlpf_(b.in(12)),
          rhpf_(b.in(13)),
          predly_map_(b.range(2)) {}

    // Must be called before the queries of a frame, since they all read at this index.
    void set_frame(size_t i) { i_ = i; }

    // The range mapping is worked out on each query, while the four cutoffs below go through memos
    // that can reuse the last conversion.
    double pre_delay_time_ms() override { return predly_map_.quadratic(predly_[i_]); }
    double time_scale() override { return size_[i_]; }
    double input_high_cutoff_hz() override { return ihpf_hz_(ihpf_[i_]); }
    double input_low_cutoff_hz() override { return ilpf_hz_(ilpf_[i_]); }
    double reverb_high_cutoff_hz() override { return rhpf_hz_(rhpf_[i_]); }
    double reverb_low_cutoff_hz() override { return rlpf_hz_(rlpf_[i_]); }
    double mod_speed() override { return mspeed_[i_]; }
    double mod_depth() override { return mdepth_[i_]; }
    double mod_shape() override { return mshp_[i_]; }
    double input_diffusion_mix() override { return dmix_[i_]; }
    double diffusion() override { return dif_[i_]; }
    double decay() override { return dcy_[i_]; }

private:
    size_t i_ = 0;
    // These are views of the block's input buffers, so the object must not be kept beyond the
    // block.
    std::span<const float> predly_, size_, dcy_, ilpf_, ihpf_, dif_, dmix_, mspeed_, mshp_, mdepth_,
        rlpf_, rhpf_;
    RangeMap predly_map_;
    // Each cutoff has its own memo; sharing one would make the four inputs push out each other's
    // last value.
    PitchMemo ihpf_hz_{kDenormPitch}, ilpf_hz_{kDenormPitch}, rhpf_hz_{kDenormPitch},
        rlpf_hz_{kDenormPitch};
};

// The same parameters when none of them moves over the block: each mapped once.
struct BlockDatParams {
    double predly, size, ihpf, ilpf, rhpf, rlpf, mspeed, mdepth, mshp, dmix, dif, dcy;

    // Inputs 2 to 13 are the reverb's parameters. The audio inputs 0 and 1 and the mix at 14 are
    // left out because process reads them per frame, so they may move without ruling out the held
    // path.
    static bool apply(const NodeBlock& b) {
        for (size_t k = 2; k <= 13; ++k) {
            if (!b.constant(k)) return false;
        }
        return true;
    }
    // Reads frame 0 only, so it stands for the block only when apply returned true.
    explicit BlockDatParams(const NodeBlock& b)
        : predly(b.range(2).quadratic(b.in(2)[0])),
          size(b.in(3)[0]),
          ihpf(denorm_pitch(b.in(6)[0])),
          ilpf(denorm_pitch(b.in(5)[0])),
          rhpf(denorm_pitch(b.in(13)[0])),
          rlpf(denorm_pitch(b.in(12)[0])),
          mspeed(b.in(9)[0]),
          mdepth(b.in(11)[0]),
          mshp(b.in(10)[0]),
          dmix(b.in(8)[0]),
          dif(b.in(7)[0]),
          dcy(b.in(4)[0]) {}

    // The queries have the same names as in DatParams but return stored values. A new parameter
    // has to be added to both types, and to the range that apply checks.
    double pre_delay_time_ms() const { return predly; }
    double time_scale() const { return size; }
    double input_high_cutoff_hz() const { return ihpf; }
    double input_low_cutoff_hz() const { return ilpf; }
    double reverb_high_cutoff_hz() const { return rhpf; }
    double reverb_low_cutoff_hz() const { return rlpf; }
    double mod_speed() const { return mspeed; }
    double mod_depth() const { return mdepth; }
    double mod_shape() const { return mshp; }
    double input_diffusion_mix() const { return dmix; }
    double diffusion() const { return dif; }
    double decay() const { return dcy; }
};

}  // namespace

void PVerb::process(const NodeBlock& b) {
    // A single connected input feeds both sides.
    const bool l_conn = b.in_connected(0);
    const bool r_conn = b.in_connected(1);
    // With both or neither input connected, left reads input 0 and right reads input 1. With only
    // input 0 connected both read 0, and with only input 1 both read 1.
    const auto left = b.in(l_conn || !r_conn ? 0 : 1);
    const auto right = b.in(r_conn || !l_conn ? 1 : 0);
    const auto mix = b.in(14);
    const auto sig_l = b.out(0);
    const auto sig_r = b.out(1);
    const size_t n = b.n;
    // The reverb works in double, so the inputs are copied; the dry part of the mix below still
    // uses the float inputs.
    std::array<double, kBlockLen> in_l, in_r, wet_l, wet_r;
    for (size_t i = 0; i < n; ++i) {
        in_l[i] = left[i];
        in_r[i] = right[i];
    }
    if (BlockDatParams::apply(b)) {
        BlockDatParams params(b);
        reverb->process_block_held(params, in_l.data(), in_r.data(), wet_l.data(), wet_r.data(), n);
    } else {
        DatParams params(b);
        // Each call moves the one params object to frame i and returns it, so the reference
        // describes that frame only until the next call.
        auto frame = [&](size_t i) -> DatParams& {
            params.set_frame(i);
            return params;
        };
        reverb->process_block(frame, in_l.data(), in_r.data(), wet_l.data(), wet_r.data(), n);
    }
    for (size_t i = 0; i < n; ++i) {
        const float m = mix[i];
        sig_l[i] = (1.0f - m) * left[i] + m * static_cast<float>(wet_l[i]);
        sig_r[i] = (1.0f - m) * right[i] + m * static_cast<float>(wet_r[i]);
    }
    // A non-finite sample (or parameter) that got into the lines would circulate in them for
    // good; the outputs show it (whatever the mix), and the reverb starts again silent.
    if (!all_finite(sig_l.data(), n) || !all_finite(sig_r.data(), n)) reverb->clear();
    // The LED gets the sum of both sides' last samples.
    b.set_led(b.last(0) + b.last(1));
}

}  // namespace zelv::node
