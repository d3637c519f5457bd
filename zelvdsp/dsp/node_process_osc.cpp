// Block processing of the nodes that create sound: Sin, BOsc, VOsc, BowStri, Sampl, Noise and
// RiduRE.
#include <cmath>

#include "common/sat_cast.h"
#include "sorvix_dsp/fast_sin.h"
#include "zelvdsp/dsp/node_block.h"
#include "zelvdsp/dsp/node_curves.h"

namespace zelv::node {

// The frame loops run on local copies of the oscillator state: stores into the outputs would
// otherwise make the compiler reload it for every frame. The pitch map follows only a change of
// its input.

void Sin::process(const NodeBlock& b) {
    const float israte = 1.0f / srate;
    const auto freq = b.in(0);
    const auto det = b.in(1);
    const auto sig = b.out(0);
    float ph = phase;
    // With both inputs held for the block the pitch is mapped once. Otherwise each frame maps its
    // own sum of freq and det. Both loops output the sine before they step the phase, so a phase
    // of 0 starts on 0.
    if (b.constant(0) && b.constant(1)) {
        const float f = denorm_pitch(freq[0] + det[0]);
        for (size_t i = 0, n = b.n; i < n; ++i) {
            sig[i] = sorvix::fast_sin(ph * 6.2831855f);
            // The step may exceed a whole period, so the wrap keeps only the fraction. At the top
            // pitch of 450560 Hz and 44.1 kHz the step is 10.217, which moves a phase of 0 to
            // 0.217.
            ph = fracf(ph + f * israte);
        }
    } else {
        PitchMemo hz{kDenormPitch};
        for (size_t i = 0, n = b.n; i < n; ++i) {
            const float f = hz(freq[i] + det[i]);
            sig[i] = sorvix::fast_sin(ph * 6.2831855f);
            ph = fracf(ph + f * israte);
        }
    }
    // Without this store every block would start again at the old phase and click.
    phase = ph;
    b.set_led(b.last(0));
}

namespace {

// Calls `next(f, i)` once per frame in order, since each call advances the caller's oscillator.
// The index is for wave types that read a further input per frame, which is why only the two pitch
// inputs decide between the loops.
template <typename Next>
void run_bosc(const NodeBlock& b, Next&& next) {
    const auto freq = b.in(0);
    const auto det = b.in(1);
    const auto sig = b.out(0);
    if (b.constant(0) && b.constant(1)) {
        const float f = denorm_pitch(freq[0] + det[0]);
        for (size_t i = 0, n = b.n; i < n; ++i) sig[i] = next(f, i);
        return;
    }
    PitchMemo hz{kDenormPitch};
    for (size_t i = 0, n = b.n; i < n; ++i) sig[i] = next(hz(freq[i] + det[i]), i);
}

}  // namespace

void BOsc::process(const NodeBlock& b) {
    const int64_t wtype = b.setting(0);
    const auto pw = b.in(2);
    const float ir = israte;
    // The lambdas below advance this copy by reference, so it must be stored back after the switch
    // for the wave to continue in the next block.
    sorvix::PolyBlepOscillator o = osc;
    switch (wtype) {
        case 0: run_bosc(b, [&](float f, size_t) { return o.next_sin(f, ir); }); break;
        case 1: run_bosc(b, [&](float f, size_t) { return o.next_tri(f, ir); }); break;
        case 2: run_bosc(b, [&](float f, size_t) { return o.next_saw(f, ir); }); break;
        // Any setting other than 0, 1 or 2 plays the pulse, the one wave that reads the pulse
        // width.
        default: run_bosc(b, [&](float f, size_t i) { return o.next_pulse(f, ir, pw[i]); }); break;
    }
    osc = o;
    b.set_led(b.last(0));
}

// The step is kept for four times the base rate, 1 / 176400 at 44.1 kHz. Rendering without
// oversampling has to multiply it by 4.
void VOsc::set_sample_rate(float sr) {
    israte = 1.0f / (4.0f * sr);
    os->set_sample_rate(sr);
}

namespace {

// One frame's controls of VOsc, mapped and clamped: the phase step, the bending points and the
// distortion amount.
struct VOscControls {
    // Phase step per oscillator call, not per output frame. 440 Hz at a base rate of 44.1 kHz
    // gives 0.0025 when oversampled and 0.00998 otherwise.
    float inc;
    sorvix::VPSOscillator::Bend bend;
    float a;
};

// Holds views of the block's inputs, so it must not outlive the block.
struct VOscInputs {
    std::span<const float> freq, det, d, v, vs, damt;
    RangeMap vsd;
    float israte;  // of the oscillator: a quarter of the base rate's when oversampled

    VOscInputs(const NodeBlock& b, float ir)
        : freq(b.in(0)),
          det(b.in(1)),
          d(b.in(2)),
          v(b.in(3)),
          vs(b.in(4)),
          damt(b.in(5)),
          vsd(b.range(4)),
          israte(ir) {}

    // Maps frame i's inputs. The memo is passed in by reference because it carries the last pitch
    // from frame to frame, while this object stays const.
    VOscControls at(size_t i, PitchMemo& hz) const {
        const float fi = hz(freq[i] + det[i]);
        const float di = clampf(d[i], 0.0f, 1.0f);
        const float vi = clampf(v[i], 0.0f, 1.0f);
        const float vsi = clampf(vsd.linear(vs[i]), 0.0f, 20.0f);
        const float ai = clampf(damt[i], 0.0f, 1.0f);
        // The vertical point needs the clamped d as well, because it is limited near both ends of
        // d. Away from them it is the plain sum: d 0.3, v 0.7 and vs 0.5 give 1.2.
        return {fi * israte, {di, vosc_vertical_point(di, vi, vsi)}, ai};
    }
};

// The frame loop for one distortion (a constant, so that its switch leaves the loop) and one
// oversampling setting; `at(i)` gives frame i's controls.
template <int64_t Dist, bool Over, typename At>
void run_vosc(const NodeBlock& b, sorvix::VPSOscillator& o, sorvix::Oversampling& ov, At&& at) {
    const auto sig = b.out(0);
    for (size_t i = 0, n = b.n; i < n; ++i) {
        const VOscControls c = at(i);
        if constexpr (Over) {
            // The controls hold for the four oscillator steps of a frame. Distortion comes before
            // the downsampling, so that the filter can remove the overtones it adds above the base
            // rate's range.
            for (float& s : ov.resample_buffer())
                s = vosc_distort(Dist, c.a, o.next(c.inc, c.bend));
            sig[i] = ov.downsample();
        } else {
            sig[i] = vosc_distort(Dist, c.a, o.next(c.inc, c.bend));
        }
    }
}

template <int64_t Dist, bool Over>
void run_vosc(const NodeBlock& b, sorvix::VPSOscillator& o, sorvix::Oversampling& ov,
              float israte) {
    // One call per frame has to cover the phase of four oversampled ones. Without the factor the
    // plain path would sound two octaves too low.
    const VOscInputs in(b, Over ? israte : 4.0f * israte);
    PitchMemo hz{kDenormPitch};
    bool held = true;
    // All six controls must hold. A single moving one sends the whole block through the per-frame
    // mapping, which yields the same samples for held values.
    for (size_t k = 0; k < 6; ++k) held = held && b.constant(k);
    if (held) {
        // Controls that hold for the block are mapped once.
        const VOscControls c = in.at(0, hz);
        run_vosc<Dist, Over>(b, o, ov, [c](size_t) { return c; });
        return;
    }
    run_vosc<Dist, Over>(b, o, ov, [&](size_t i) { return in.at(i, hz); });
}

template <bool Over>
void run_vosc(const NodeBlock& b, int64_t dist, sorvix::VPSOscillator& o, sorvix::Oversampling& ov,
              float israte) {
    // Turns the run-time setting into a template argument once per block. Values outside 1 to 3
    // use distortion 0.
    switch (dist) {
        case 1: run_vosc<1, Over>(b, o, ov, israte); break;
        case 2: run_vosc<2, Over>(b, o, ov, israte); break;
        case 3: run_vosc<3, Over>(b, o, ov, israte); break;
        default: run_vosc<0, Over>(b, o, ov, israte); break;
    }
}

}  // namespace

void VOsc::process(const NodeBlock& b) {
    const int64_t dist = b.setting(0);
    const bool over = b.setting(1) == 1;
    sorvix::VPSOscillator o = osc;
    // The downsampler's filter memory spans blocks, so this copy is written back together with the
    // oscillator. Without oversampling it goes back unchanged.
    sorvix::Oversampling ov = *os;
    if (over) {
        run_vosc<true>(b, dist, o, ov, israte);
    } else {
        run_vosc<false>(b, dist, o, ov, israte);
    }
    osc = o;
    *os = ov;
    b.set_led(b.last(0));
}

namespace {

// Body resonances of the bowed string (a1, a2, b0, b1, b2).
constexpr sorvix::BiquadCoefs kBodyCoefs[6] = {
    {-0.5509f, -0.3925f, 1.0f, 1.5667f, 0.3133f}, {-1.6357f, 0.8697f, 1.0f, -1.9537f, 0.9542f},
    {-1.7674f, 0.8735f, 1.0f, -1.6683f, 0.8852f}, {-1.8498f, 0.9516f, 1.0f, -1.8585f, 0.9653f},
    {-1.9354f, 0.9590f, 1.0f, -1.9299f, 0.9621f}, {-1.9867f, 0.9923f, 1.0f, -1.9800f, 0.9888f},
};

}  // namespace

// The coefficient table has six entries, so `body` must not hold more.
BowedString::BowedString() {
    for (size_t k = 0; k < body.size(); ++k) body[k].set_coefs(kBodyCoefs[k]);
}

void BowStri::set_sample_rate(float sr) {
    model->srate = sr;
    // The pole depends on the rate, so the loop filter is built anew here.
    model->string_filter = sorvix::FixedOnePole(BowedString::string_pole(sr), 0.9f);
}

// Two delay lines model the string on either side of the bow. Each frame reads both, reflects the
// waves at the ends, adds the bow's push and feeds the lines. What the bridge reflects is then
// filtered by the body to form the output.
void BowStri::process(const NodeBlock& b) {
    BowedString& m = *model;
    const auto freq = b.in(0);
    const auto det = b.in(1);
    const auto vel = b.in(2);
    const auto force = b.in(3);
    const auto pos = b.in(4);
    const auto sig = b.out(0);
    for (size_t i = 0, n = b.n; i < n; ++i) {
        // Tuning compensation for the delay the loop filter adds.
        const float x = freq[i];
        // At freq 0 the correction is 0.012 * 0.2 = 0.0024, or 0.024 octaves: 440 Hz becomes 447.4
        // Hz and the string 98.6 frames long at 44.1 kHz. At -0.2 and below nothing is added.
        const float f = denorm_pitch(x + det[i] + 0.012f * (clampf(x, -0.2f, 1.0f) + 0.2f));
        // The 20 Hz floor bounds the length to a twentieth of a second, 2205 frames at 44.1 kHz.
        float len = m.srate / maxf(f, 20.0f);
        // The negated test also catches NaN.
        if (!(len > 0.0f)) len = 0.3f;
        // Maps the position from -1 .. 1 to a share of the string. The limits leave some length on
        // both sides of the bow.
        const float beta = clampf((pos[i] + 1.0f) * 0.5f, 0.01f, 0.99f);
        // Both lines are read before either is fed, which adds one frame of delay per line to the
        // loop.
        const float nut_in = m.neck.cubic_interpolate_at((1.0f - beta) * len);
        const float bridge_in = m.bridge.cubic_interpolate_at(beta * len);
        const float r_bridge = -m.string_filter.process(bridge_in);
        const float r_nut = -nut_in;
        const float s = r_bridge + r_nut;
        const float dv = 0.25f * vel[i] - s;
        // Friction falls as bow and string slip apart. With force 0.5, a difference of 0.1 hits
        // the upper limit 0.98 (the bow grips), while 1.0 gives 1.2505^-4 = 0.41. A zero base
        // gives infinity, which the clamp also turns into 0.98.
        const float g =
            clampf(std::pow(std::fabs(force[i] * (dv + 0.001f) + 0.75f), -4.0f), 0.01f, 0.98f);
        const float w = dv * g;
        // Each line receives the reflection from the opposite end, so waves travel on past the
        // bow.
        m.bridge.feed(w + r_nut);
        m.neck.feed(w + r_bridge);
        float y = r_bridge;
        for (auto& bq : m.body) y = bq.tick(y);
        sig[i] = y;
    }
    b.set_led(b.last(0));
}

void Sampl::process(const NodeBlock& b) {
    const auto sig = b.out(0);
    const SAtom::AudioSample* smp = b.atom(0).audio_value();
    // Without audio the output is silent, and clearing `last_out` leaves a later trigger nothing
    // to fade out.
    if (smp == nullptr || !smp->data) {
        std::fill(sig.begin(), sig.end(), 0.0f);
        last_out = 0.0f;
        b.set_led(0.0f);
        return;
    }
    const std::vector<float>& data = *smp->data;
    if (data.size() <= 2) {
        std::fill(sig.begin(), sig.end(), 0.0f);
        last_out = 0.0f;
        b.set_led(0.0f);
        return;
    }
    // Element 0 of the data is the file's sample rate; the frames follow it.
    const float* frames = data.data() + 1;
    const size_t total = data.size() - 1;

    const bool one_shot = b.setting(1) == 1;
    const bool dclick = b.setting(2) == 1;
    const bool reverse = b.setting(3) == 1;
    const auto freq = b.in(0);
    const auto trig_in = b.in(1);
    const auto offs = b.in(2);
    const auto len = b.in(3);
    const auto det = b.in(5);
    const RangeMap dcd = b.range(4);
    const double ms = dcd.quadratic(b.in(4)[0]);
    // The declick time is read from the block's first frame only. 2 ms at 44.1 kHz is 88.2 frames,
    // rounded up to 89. A time of 0 gives no ramp frames, so the infinite step is not used.
    const size_t ramp_len = zv::sat_cast<size_t>(std::ceil(ms * srate / 1000.0));
    const double ramp_step = 1000.0 / (ms * srate);
    // Loop mode runs without a trigger; one-shot mode goes on from where the last block left it.
    bool play = one_shot ? playing : true;
    const double ratio = static_cast<double>(data[0]) / srate;

    // Offset and length are never negative after `fabs`, so these values force the window to be
    // computed on the first playing frame.
    float cached_offs = -10.0f;
    float cached_len = -10.0f;
    size_t start = 0;
    size_t window = 0;
    for (size_t i = 0, n = b.n; i < n; ++i) {
        if (trig.check_trigger(trig_in[i])) {
            pos = 0.0;
            // The jump back to the start would click, so the last output level is kept and faded
            // out below.
            declick = last_out;
            play = true;
        }
        float s = 0.0f;
        if (play) {
            const double speed =
                static_cast<double>(std::exp2(clampf(10.0f * (freq[i] + det[i]), -10.0f, 10.0f)));
            // Staying below 1 leaves at least one frame after the start.
            const float o = minf(std::fabs(offs[i]), 0.999999f);
            const float l = minf(std::fabs(len[i]), 1.0f);
            if (o != cached_offs) {
                start = std::min(zv::sat_cast<size_t>(std::floor(static_cast<double>(total) * o)),
                                 total);
            }
            if (o != cached_offs || l != cached_len) {
                const size_t want =
                    zv::sat_cast<size_t>(std::round(static_cast<double>(total) * l));
                // The window ends with the sample: of 10 frames, offset 0.5 and length 1 give
                // start 5 and a window of 5, not 10. It therefore depends on the offset too.
                window = std::min(want, total - start);
            }
            cached_offs = o;
            cached_len = l;
            // A length that rounds to 0 frames gives silence, and skipping the block avoids a
            // modulo by zero.
            if (window > 0) {
                const double prev = pos;
                const size_t k = zv::sat_cast<size_t>(std::floor(pos));
                size_t j = k % window;
                double t = pos - std::trunc(pos);
                // The position is wrapped when it is used, not when it is stepped. In a 10-frame
                // window at normal speed, position 10 reads frame 0 and then becomes 1.
                pos = static_cast<double>(j) + t + speed * ratio;
                if (reverse) {
                    j = window - 1 - j;
                    t = 1.0 - t;
                }
                // The four frames around j, wrapping inside the window.
                const float* w = frames + start;
                // Adding the window first keeps the unsigned index from going below zero at j = 0.
                const float x0 = w[(j + window - 1) % window];
                const float x1 = w[j];
                const float x2 = w[(j + 1) % window];
                const float x3 = w[(j + 2) % window];
                const float ft = static_cast<float>(t);
                // Cubic Hermite interpolation: t = 0 gives exactly x1 and t = 1 gives x2.
                const float c1 = (x2 - x0) * 0.5f;
                const float w1 = (x1 - x2) + c1;
                const float a = (x1 - x2) + w1 + (x3 - x1) * 0.5f;
                const float bb = w1 + a;
                s = ((a * ft - bb) * ft + c1) * ft + x1;
                if (dclick) {
                    double gain = 1.0;
                    // The gain climbs from 0 at the window's start and falls towards its end. With
                    // 88.2 ramp frames, frame 44 gets 44 / 88.2 = 0.5.
                    if (k < ramp_len) {
                        gain = static_cast<double>(k) * ramp_step;
                    } else if (window - k < ramp_len) {
                        gain = static_cast<double>(window - k) * ramp_step;
                    }
                    s = static_cast<float>(static_cast<double>(s) * gain);
                }
                // The position only drops when it wraps, which ends the one-shot. The wrapping
                // frame itself is still output.
                if (one_shot && pos < prev) play = false;
            }
        }
        if (!dclick || std::fabs(declick) < 0.00001f) {
            declick = 0.0f;
            sig[i] = s;
        } else {
            // The old level loses 2% per frame, so from 1.0 it takes about 570 frames to fall
            // below the cutoff. The sum is clamped because the new sample plays at full level
            // meanwhile.
            declick *= 0.98f;
            sig[i] = clampf(s + declick, -1.0f, 1.0f);
        }
        last_out = sig[i];
    }
    playing = play;
    b.set_led(b.last(0));
}

void Noise::process(const NodeBlock& b) {
    const bool bipolar = b.setting(0) == 0;
    const auto atv = b.in(0);
    const auto offs = b.in(1);
    const auto sig = b.out(0);
    for (size_t i = 0, n = b.n; i < n; ++i) {
        const float r = rng.next();
        // The offset is added after scaling: bipolar noise with atv 0.5 and offs 0.25 spans -0.25
        // .. 0.75.
        const float v = bipolar ? 2.0f * r - 1.0f : r;
        sig[i] = v * atv[i] + offs[i];
    }
    b.set_led(b.last(0));
}

void RiduRE::process(const NodeBlock& b) {
    const auto freq = b.in(0);
    const auto det = b.in(1);
    const auto form = b.in(2);
    const auto side_in = b.in(3);
    const auto peak = b.in(4);
    const auto sig = b.out(0);
    float p = phase;
    for (size_t i = 0, n = b.n; i < n; ++i) {
        const float f0 = denorm_pitch(freq[i] + det[i]);
        const float ff = denorm_pitch(form[i]);
        // Kept below 1 because the falling side of the window divides by 1 - u.
        const float side = minf(side_in[i], 0.999999f);
        const float keep = 1.0f - peak[i];
        const float ratio = ff / maxf(f0, 0.000001f);
        // A formant at 2.5 times the pitch gives h = 2 and c = 0.5, so harmonics 2 and 3 sound
        // equally loud.
        const float h = std::floor(ratio);  // the harmonic below the formant
        const float c = fracf(ratio);
        // A raised window over the period, its peak at `side`.
        const float u = maxf(side, 0.000001f);
        const float tri = minf(p / u, (1.0f - p) / (1.0f - u));
        const float win = tri * tri * (3.0f - 2.0f * tri);
        // The window lowers the level: at `side` it drops to `peak`, at the period's ends it stays
        // 1. A peak of 1 switches the window off.
        const float amp = 1.0f - keep * win;
        // Below the fundamental h is 0 and its cosine would be a constant offset, so it is left
        // out. Whole harmonics also meet without a step where the phase wraps.
        const float lower = ratio >= 1.0f ? std::cos(6.2831855f * p * h) : 0.0f;
        const float upper = std::cos(6.2831855f * p * (h + 1.0f));
        sig[i] = (upper * c + (1.0f - c) * lower) * amp;
        p = fracf(p + f0 * israte);
    }
    phase = p;
    b.set_led(b.last(0));
}

}  // namespace zelv::node
