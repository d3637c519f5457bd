// Block processing of the mixing, mapping and quantising nodes: Amp, Mix3, Mux9, SMap, Map,
// Quant and CQnt.
#include <cmath>
#include <limits>

#include "common/sat_cast.h"
#include "zelvdsp/dsp/node_block.h"

namespace zelv::node {

// Attenuates the input, then amplifies it, with both controls mapped through a square law.
// Squaring drops the sign, so an attenuation of -0.5 acts like 0.5 unless the setting is at least
// 1, which raises negative values to 0 first.
void Amp::process(const NodeBlock& b) {
    const auto inp = b.in(0);
    const auto gain = b.in(1);
    const auto att = b.in(2);
    const RangeMap gd = b.range(1);
    const RangeMap ad = b.range(2);
    const bool clip_att = b.setting(0) >= 1;
    const auto sig = b.out(0);
    // One loop per setting, so that each is a plain vectorisable frame loop; gains that hold for
    // the block are mapped once.
    const bool held = b.constant(1) && b.constant(2);
    // att_of is applied before the square-law map, because the sign is gone afterwards. The audio
    // input may still vary when held is true; only gain and attenuation must be constant for frame
    // 0 to stand for the whole block.
    auto run = [&](auto att_of) {
        if (held) {
            const float av = ad.quadratic(att_of(att[0]));
            const float g = gd.quadratic(gain[0]);
            for (size_t i = 0, n = b.n; i < n; ++i) sig[i] = g * (av * inp[i]);
            return;
        }
        for (size_t i = 0, n = b.n; i < n; ++i) {
            const float av = ad.quadratic(att_of(att[i]));
            const float g = gd.quadratic(gain[i]);
            sig[i] = g * (av * inp[i]);
        }
    };
    if (clip_att) {
        run([](float a) { return maxf(a, 0.0f); });
    } else {
        run([](float a) { return a; });
    }
    b.set_led(b.last(0));
}

void Mix3::process(const NodeBlock& b) {
    const auto ch1 = b.in(0);
    const auto ch2 = b.in(1);
    const auto ch3 = b.in(2);
    const auto g1 = b.in(3);
    const auto g2 = b.in(4);
    const auto g3 = b.in(5);
    const auto og = b.in(6);
    // All four gains share the square-law map.
    const RangeMap gd = b.range(3);
    const auto sig = b.out(0);
    // One moving gain is enough to send the whole block to the per-frame loop below.
    if (b.constant(3) && b.constant(4) && b.constant(5) && b.constant(6)) {
        // Gains that hold for the block are mapped once.
        const float q1 = gd.quadratic(g1[0]);
        const float q2 = gd.quadratic(g2[0]);
        const float q3 = gd.quadratic(g3[0]);
        const float qo = gd.quadratic(og[0]);
        for (size_t i = 0, n = b.n; i < n; ++i) {
            sig[i] = qo * ((q1 * ch1[i] + q2 * ch2[i]) + q3 * ch3[i]);
        }
        b.set_led(b.last(0));
        return;
    }
    for (size_t i = 0, n = b.n; i < n; ++i) {
        const float a = gd.quadratic(g1[i]) * ch1[i];
        const float c = gd.quadratic(g2[i]) * ch2[i];
        const float d = gd.quadratic(g3[i]) * ch3[i];
        // The channels are summed in the same grouping as in the held loop, since float addition
        // rounds differently in another order.
        sig[i] = gd.quadratic(og[i]) * ((a + c) + d);
    }
    b.set_led(b.last(0));
}

// Copies one of count inputs to the output, chosen by the selector signal if connected, otherwise
// by triggers that step idx, which persists between blocks.
void Mux9::process(const NodeBlock& b) {
    constexpr size_t kFirstIn = 4;
    // The setting is one less than the number of inputs: 2 gives three.
    const auto count = static_cast<uint8_t>(b.setting(0) + 1);
    // A lowered count can leave idx out of range, so it is folded back before use: 6 with three
    // inputs becomes 0.
    idx = static_cast<uint8_t>(idx % count);
    const auto sig = b.out(0);
    if (b.in_connected(0)) {
        const auto slct = b.in(0);
        const float fcount = static_cast<float>(count);
        for (size_t i = 0, n = b.n; i < n; ++i) {
            // With nine inputs, 0.5 gives floor(4.5) = 4, the fifth input. A selector of exactly
            // 1.0 gives 9, which wraps to the first input, and negative values saturate to 0.
            const uint8_t k = zv::sat_cast<uint8_t>(std::floor(slct[i] * fcount)) % count;
            sig[i] = b.inputs[kFirstIn + k].data()[i];
            // Keeping the last pick lets the triggers carry on from it once the selector is
            // disconnected.
            idx = k;
        }
    } else {
        const auto rst = b.in(1);
        const auto up = b.in(2);
        const auto down = b.in(3);
        for (size_t i = 0, n = b.n; i < n; ++i) {
            if (t_rst.check_trigger(rst[i])) idx = 0;
            if (t_up.check_trigger(up[i])) idx = static_cast<uint8_t>((idx + 1) % count);
            if (t_down.check_trigger(down[i])) {
                // Adding count before subtracting keeps the sum from going negative: from 0 with
                // nine inputs, 8 % 9 selects the last.
                idx = static_cast<uint8_t>((idx + count - 1) % count);
            }
            sig[i] = b.inputs[kFirstIn + idx].data()[i];
        }
    }
    b.set_led(b.last(0));
}

// Normalises the input to x according to mode, then scales x linearly from min to max. A min above
// max reverses the direction.
void SMap::process(const NodeBlock& b) {
    // The settings come as clip, then mode.
    const bool clip = b.setting(0) == 1;
    const int64_t mode = b.setting(1);
    const auto inp = b.in(0);
    const auto min = b.in(1);
    const auto max = b.in(2);
    const auto sig = b.out(0);
    float x = 0.0f;
    for (size_t i = 0, n = b.n; i < n; ++i) {
        const float v = inp[i];
        switch (mode) {
            case 0: x = clip ? clampf(v, 0.0f, 1.0f) : v; break;
            case 1: {
                // Moves -1..1 onto 0..1.
                const float u = (v + 1.0f) * 0.5f;
                x = clip ? clampf(u, 0.0f, 1.0f) : u;
                break;
            }
            case 2: x = 1.0f - (clip ? clampf(v, 0.0f, 1.0f) : v); break;
            default:
                // Both forms invert the -1..1 mapping: an input of 1 gives 0, while -3 gives 2
                // unclipped and 1 clipped.
                x = clip ? 1.0f - clampf((v + 1.0f) * 0.5f, 0.0f, 1.0f) : (v + 1.0f) * -0.5f + 1.0f;
                break;
        }
        sig[i] = (max[i] - min[i]) * x + min[i];
    }
    b.set_led(x);
}

// Scales and offsets the input, takes its position within imin..imax, and applies that to
// min..max.
void Map::process(const NodeBlock& b) {
    const auto inp = b.in(0);
    const auto atv = b.in(1);
    const auto offs = b.in(2);
    const auto imin = b.in(3);
    const auto imax = b.in(4);
    const auto min = b.in(5);
    const auto max = b.in(6);
    const bool clip = b.setting(0) != 0;
    const auto sig = b.out(0);
    float x = 0.0f;
    for (size_t i = 0, n = b.n; i < n; ++i) {
        const float s = inp[i] * atv[i] + offs[i];
        const float d = imax[i] - imin[i];
        // An input range of nearly zero width would divide by almost nothing, so x becomes 1 and
        // the output lands on max. The absolute value folds positions below imin upwards: -0.5 in
        // 0..1 gives 0.5.
        x = std::fabs(d) < std::numeric_limits<float>::epsilon() ? 1.0f
                                                                 : std::fabs((s - imin[i]) / d);
        const float v = (max[i] - min[i]) * x + min[i];
        // The limits are sorted because min may exceed max.
        sig[i] = clip ? clampf(v, minf(min[i], max[i]), maxf(min[i], max[i])) : v;
    }
    // The LED gets the last position before output scaling and clipping, so it can exceed 1.
    b.set_led(x);
}

namespace {

// Quant and CQnt show the selected key v (its bit number / 120) on both cells.
void publish_key(const NodeBlock& b, float v) {
    // Ten times v is the bit number / 12: bit 9 gives a phase of 0.7501 and an LED value of 0.5.
    b.set_phase(v * 10.0f + 0.0001f);
    b.set_led((v * 10.0f - 0.5f) * 2.0f);
}

}  // namespace

void Quant::process(const NodeBlock& b) {
    quant->set_keys(key_mask(b.atom(0)));
    const auto freq = b.in(0);
    const auto oct = b.in(1);
    const auto sig = b.out(0);
    const auto t = b.out(1);
    for (size_t i = 0, n = b.n; i < n; ++i) {
        const float q = quant->process(freq[i]);
        // The change detector sees the pitch before the octave is added, so moving only the octave
        // input fires no pulse.
        t[i] = change.next(q);
        sig[i] = q + oct[i];
    }
    publish_key(b, quant->last_display());
}

void CQnt::process(const NodeBlock& b) {
    quant->update_keys(key_mask(b.atom(0)), b.setting(1), b.setting(2));
    const auto inp = b.in(0);
    const auto oct = b.in(1);
    const auto sig = b.out(0);
    const auto t = b.out(1);
    for (size_t i = 0, n = b.n; i < n; ++i) {
        const float p = quant->signal_to_pitch(inp[i]);
        t[i] = change.next(p);
        sig[i] = p + oct[i];
    }
    const auto keys = quant->key_offsets();
    // Entries run through the enabled keys octave by octave, so the modulo recovers the key: entry
    // 3 with two keys is key 1. Offsets count from A, and adding 0.075 (9 / 120) makes them count
    // from C.
    publish_key(b, keys[quant->last_key() % keys.size()] + 0.075f);
}

}  // namespace zelv::node
