// One block of one node as the node cases see it: frame spans of the inputs and outputs, the
// settings read within their range, and the catalogue rows behind the inputs.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "common/panic.h"
#include "zelvdsp/dsp/node.h"
#include "zelvdsp/dsp/node_table.h"

namespace zelv {

// A broken contract between the executor and a node (a slice, a buffer or a length the node type
// needs) stops the program.
[[noreturn]] inline void contract_broken(const char* what) { zv::panic(what); }

// Like fmaxf and fminf for a NaN first operand (the result is the limit), but single
// instructions in the frame loops instead of library calls. Written as std::max(lo, x), which is
// lo < x ? x : lo, because the vectoriser takes that form and not the mirrored one.
inline float maxf(float x, float lo) { return std::max(lo, x); }
inline float minf(float x, float hi) { return std::min(hi, x); }
// x limited to lo..hi; NaN gives lo.
inline float clampf(float x, float lo, float hi) { return minf(maxf(x, lo), hi); }
inline double clampd(double x, double lo, double hi) {
    const double y = x > lo ? x : lo;
    return y < hi ? y : hi;
}
// x - trunc(x); in (0, 2), where phases and their steps land, without the rounding sequence.
inline float fracf(float x) {
    if (x > 0.0f && x < 2.0f) return x >= 1.0f ? x - 1.0f : x;
    return x - std::trunc(x);
}

// Whether all n values are numbers (neither infinite nor NaN); a count over the exponent bits,
// so that the loop needs no branch per value and vectorises.
inline bool all_finite(const float* v, size_t n) {
    constexpr uint32_t kExp = 0x7f800000u;
    uint32_t bad = 0;
    for (size_t i = 0; i < n; ++i) bad += (std::bit_cast<uint32_t>(v[i]) & kExp) == kExp ? 1u : 0u;
    return bad == 0;
}

// f of the last argument seen (compared by bit pattern, so signed zeros and NaNs are told apart):
// a per-frame map or coefficient of an input that mostly holds still costs one compare, with
// exactly the values that calling f every frame gives.
template <typename F>
class Memo {
public:
    explicit Memo(F f) : f_(f) {}
    auto operator()(float x) {
        const uint32_t k = std::bit_cast<uint32_t>(x);
        if (!have_ || k != key_) {
            key_ = k;
            val_ = f_(x);
            have_ = true;
        }
        return val_;
    }

private:
    F f_;
    uint32_t key_ = 0;
    bool have_ = false;
    std::invoke_result_t<F&, float> val_{};
};

inline constexpr auto kDenormPitch = [](float x) { return denorm_pitch(x); };
using PitchMemo = Memo<decltype(kDenormPitch)>;

// The integer value of a setting; a selector setting is limited to its range, so a stored value
// from an older or damaged patch can never pick a mode or size that does not exist.
inline int64_t setting_in_range(const SettingDef& d, const SAtom& a) {
    const int64_t v = a.i();
    return d.ui == AtomUi::Mode ? std::clamp(v, d.min, d.max) : v;
}

// A range map's constants, copied out of the catalogue row so that frame loops keep them in
// registers.
struct RangeMap {
    float a, b;
    float linear(float x) const { return denorm_linear(a, b, x); }
    float quadratic(float x) const { return denorm_quadratic(a, b, x); }
    float sixth_power(float x) const { return denorm_sixth_power(a, b, x); }
};

struct NodeBlock {
    const NodeTypeDef& def;
    size_t n;  // 1 .. 128, checked by Node::process
    const AudioIoContext& io;
    NodeExecContext& ectx;
    NodePortContext ports;
    std::span<const SAtom> atoms;
    std::span<const ProcBuf> inputs;
    std::span<ProcBuf> outputs;
    LedPhaseVals led;

    std::span<const float> in(size_t k) const { return {inputs[k].data(), n}; }
    std::span<float> out(size_t k) const { return {outputs[k].data(), n}; }
    RangeMap range(size_t k) const { return {def.inputs[k].a, def.inputs[k].b}; }
    bool in_connected(size_t k) const { return ((ports.in_connected >> k) & 1) != 0; }
    // Whether input k holds one value over the block, bit for bit: what a node maps from its
    // first frame then stands exactly for every frame's. What the engine knows is taken as it is;
    // otherwise the samples are looked at, so that a constant source counts too.
    bool constant(size_t k) const {
        if (k < 64 && ((ports.in_held >> k) & 1) != 0) return true;
        const float* p = inputs[k].data();
        const uint32_t first = std::bit_cast<uint32_t>(p[0]);
        uint32_t diff = 0;
        for (size_t i = 1; i < n; ++i) diff |= std::bit_cast<uint32_t>(p[i]) ^ first;
        return diff == 0;
    }

    const SAtom& atom(size_t k) const { return atoms[k]; }
    int64_t setting(size_t k) const { return setting_in_range(def.settings[k], atoms[k]); }

    void silence_outputs() const {
        for (size_t k = 0; k < def.outputs.size(); ++k) std::fill_n(outputs[k].data(), n, 0.0f);
    }
    // The value of the output at the block's last frame.
    float last(size_t out_k) const { return outputs[out_k].data()[n - 1]; }
    void set_led(float v) const { led.led.set(v); }
    void set_phase(float v) const { led.phase.set(v); }
};

// Key masks have 12 bits; one without any of them selects every key, like 0.
inline int64_t key_mask(const SAtom& a) { return a.i() & 0xfff; }

}  // namespace zelv
