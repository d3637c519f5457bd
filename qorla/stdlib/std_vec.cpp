// Small-vector geometry on numeric vectors and colour conversions. The first argument picks the
// mode: a float vector computes in floats, anything else in integers.
#include <algorithm>
#include <cmath>
#include <string>

#include "common/sat_cast.h"
#include "qorla/runtime/util.h"
#include "qorla/stdlib/std_bodies.h"

namespace qorla::stdlib {

namespace {

using FV = NVec<double>;
using IV = NVec<int64_t>;

// Builds a vector of the wanted size from four components. Those beyond the size are dropped, so
// callers can compute all four without checking dims().
template <class N>
NVec<N> make(int dims, N x, N y, N z, N w) {
    if (dims <= 2) return NVec<N>::vec2(x, y);
    if (dims == 3) return NVec<N>::vec3(x, y, z);
    return NVec<N>::vec4(x, y, z, w);
}

// f also runs on components the vector lacks, so it must accept a 0 there.
template <class N, class F>
NVec<N> each(const NVec<N>& v, F f) {
    return make<N>(v.dims(), f(v.x), f(v.y), f(v.z), f(v.w));
}

// Component-wise over the larger of the two sizes; missing components are 0 in NVec.
template <class N, class F>
NVec<N> combine(const NVec<N>& a, const NVec<N>& b, F f) {
    return make<N>(std::max(a.dims(), b.dims()), f(a.x, b.x), f(a.y, b.y), f(a.z, b.z),
                   f(a.w, b.w));
}

// Sums in double even for integer vectors, so large components lose precision but do not overflow.
template <class N>
double sum_sq(const NVec<N>& v) {
    double s = 0.0;
    for (int i = 0; i < v.dims(); ++i) {
        const auto c = static_cast<double>(v.comp(i));
        s += c * c;
    }
    return s;
}

FV to_f(const IV& v) {
    return make<double>(v.dims(), static_cast<double>(v.x), static_cast<double>(v.y),
                        static_cast<double>(v.z), static_cast<double>(v.w));
}

// Halves round away from zero, so 2.5 becomes 3 and -2.5 becomes -3; results too large for int64_t
// are clamped to its limits.
int64_t round_sat(double x) { return zv::sat_cast<int64_t>(std::round(x)); }

IV rounded(const FV& v) {
    return make<int64_t>(v.dims(), round_sat(v.x), round_sat(v.y), round_sat(v.z), round_sat(v.w));
}

// Wrapping integer arithmetic, for the integer dot and cross products.
int64_t wmul(int64_t a, int64_t b) {
    // The product is taken unsigned because signed overflow is undefined in C++, while unsigned
    // arithmetic wraps modulo 2^64.
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
int64_t wadd(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wsub(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

// Only the first argument decides. fv_arg and iv_arg then read the second in the same mode,
// whatever kind of vector it is.
bool float_mode(const VVal& first) { return first.tag() == VTag::FVec; }

FV fv_arg(Env& env, size_t i) { return env.arg(i).nvec<double>(); }
IV iv_arg(Env& env, size_t i) { return env.arg(i).nvec<int64_t>(); }

double dot_f(const FV& a, const FV& b) {
    const int d = std::max(a.dims(), b.dims());
    double s = a.x * b.x + a.y * b.y;
    if (d >= 3) s += a.z * b.z;
    if (d >= 4) s += a.w * b.w;
    return s;
}

// t is not clamped, so values outside 0 to 1 extrapolate. From 2 to 6 at t = 0.25 the result is 2
// * 0.75 + 6 * 0.25 = 3.
FV lerp_f(const FV& a, const FV& b, double t) {
    return combine<double>(a, b, [t](double p, double q) { return p * (1.0 - t) + q * t; });
}

FV norm_f(const FV& v) {
    const double m = std::sqrt(sum_sq(v));
    // A zero vector has no direction and comes back unchanged, which avoids computing 0 / 0.
    if (m == 0.0) return v;
    return each<double>(v, [m](double c) { return c / m; });
}

// Interpolates along the arc between two vectors of unit length, since acos takes their dot
// product as a cosine and gives NaN outside -1 to 1. For (1, 0) and (0, 1) at t = 0.5 both weights
// are about 0.707.
FV slerp_f(FV a, const FV& b, double t) {
    const FV sum = combine<double>(a, b, [](double p, double q) { return p + q; });
    // Exact opposites sum to zero, and at an angle of pi the sine used as divisor nearly vanishes.
    // The first vector is shifted slightly and normalised again before the angle is taken.
    if (sum_sq(sum) == 0.0) {
        a.x += 1e-5;
        a.y += 1e-5;
        a = norm_f(a);
    }
    const double theta = std::acos(dot_f(a, b));
    const double s = std::sin(theta);
    const double wa = std::sin((1.0 - t) * theta) / s;
    const double wb = std::sin(t * theta) / s;
    return combine<double>(a, b, [wa, wb](double p, double q) { return p * wa + q * wb; });
}

VVal colour_err(Env& env) { return env.new_err("expects 3 or 4 dimensional vectors"); }

// A float or integer vector of 3 or 4 components behind the argument (through a reference).
bool colour_vec(const VVal& v) {
    if (v.tag() == VTag::FVec) return v.fvec().dims() >= 3;
    if (v.tag() == VTag::IVec) return v.ivec().dims() >= 3;
    return false;
}

std::array<uint8_t, 4> rgba_arg(Env& env) { return hex2rgba(env.arg(0).s_raw()); }

// The four bytes are read directly as hue, saturation, value and alpha, with no conversion from
// RGB. 255 maps to 360 degrees for the hue and to 100 for the others.
FV hsva_f(const std::array<uint8_t, 4>& c) {
    return FV::vec4(c[0] / 255.0 * 360.0, c[1] / 255.0 * 100.0, c[2] / 255.0 * 100.0,
                    c[3] / 255.0 * 100.0);
}

// Hue sectors of the HSV to RGB conversion: 0 .. 5 for [0, 60) .. [240, 300), 5 also for the
// rest (300 and above, negative, NaN).
std::array<double, 3> hsv_rgb(int sector, double h, double s, double v) {
    const double c = s * v;
    // The middle channel rises and falls within each pair of sectors. For h = 90, s = v = 1 it is
    // 1 - |1.5 - 1| = 0.5, and sector 1 gives (0.5, 1, 0).
    const double x = c * (1.0 - std::fabs(std::fmod(h / 60.0, 2.0) - 1.0));
    const double m = v - c;
    // These starting values are the ones for sector 5, so the default case leaves them alone.
    double r = c, g = 0.0, b = x;
    switch (sector) {
        case 0: r = c, g = x, b = 0.0; break;
        case 1: r = x, g = c, b = 0.0; break;
        case 2: r = 0.0, g = c, b = x; break;
        case 3: r = 0.0, g = x, b = c; break;
        case 4: r = x, g = 0.0, b = c; break;
        default: break;
    }
    return {r + m, g + m, b + m};
}

// Compares in the vector's own number type. A hue of 360 falls in sector 5, where x is 0, and so
// gives the same red as 0.
template <class N>
int sector_of(N h) {
    if (h >= N(0) && h < N(60)) return 0;
    if (h >= N(60) && h < N(120)) return 1;
    if (h >= N(120) && h < N(180)) return 2;
    if (h >= N(180) && h < N(240)) return 3;
    if (h >= N(240) && h < N(300)) return 4;
    return 5;
}

std::array<double, 3> rgb_hsv(double r, double g, double b) {
    // fmax and fmin pass over a NaN.
    const double mx = std::fmax(std::fmax(r, g), b);
    const double mn = std::fmin(std::fmin(r, g), b);
    const double d = mx - mn;
    double h = 0.0;
    // For greys the spread d is almost 0, so the hue stays 0 instead of being divided by it.
    if (!(d < 1e-6)) {
        if (std::fabs(r - mx) < 1e-6) {
            // fmod keeps the sign of its first operand: (1, 0, 0.5) gives -0.5 and a hue of -30,
            // which the correction below turns into 330.
            h = 60.0 * std::fmod((g - b) / d, 6.0);
        } else if (std::fabs(g - mx) < 1e-6) {
            h = 60.0 * ((b - r) / d + 2.0);
        } else {
            h = 60.0 * ((r - g) / d + 4.0);
        }
    }
    if (h < 0.0) h += 360.0;
    if (h > 360.0) h -= 360.0;
    // Black has no saturation, and the test keeps mx from being a divisor near 0.
    const double s = mx < 1e-6 ? 0.0 : d / mx;
    return {h, s, mx};
}

uint8_t channel_f(double c) {
    const double v = std::round(c * 255.0);
    // Written as a negation so that NaN also yields 0. Both range tests come before the cast,
    // because converting an out-of-range double to uint8_t is undefined.
    if (!(v > 0.0)) return 0;
    return v >= 255.0 ? 255 : static_cast<uint8_t>(v);
}

}  // namespace

VResult v_dims(Env& env, size_t) {
    const VVal v = env.arg(0);
    return VVal::new_int(float_mode(v) ? v.fvec().dims() : iv_arg(env, 0).dims());
}

VResult v_mag2(Env& env, size_t) {
    const VVal v = env.arg(0);
    // The result is a float in both modes, as it is for v_mag.
    return VVal::new_flt(float_mode(v) ? sum_sq(v.fvec()) : sum_sq(iv_arg(env, 0)));
}

VResult v_mag(Env& env, size_t) {
    const VVal v = env.arg(0);
    return VVal::new_flt(std::sqrt(float_mode(v) ? sum_sq(v.fvec()) : sum_sq(iv_arg(env, 0))));
}

VResult v_norm(Env& env, size_t) {
    const VVal v = env.arg(0);
    if (float_mode(v)) return VVal::new_fvec(norm_f(v.fvec()));
    const IV iv = iv_arg(env, 0);
    // The length is truncated before the division, and the division truncates again: (3, 4) has
    // length 5 and becomes (0, 0), while (2, 0) becomes (1, 0). A nonzero integer vector has a
    // length of at least 1, so m is 0 only for the zero vector.
    const int64_t m = zv::sat_cast<int64_t>(std::sqrt(sum_sq(iv)));
    if (m == 0) return VVal::new_ivec(iv);
    return VVal::new_ivec(each<int64_t>(iv, [m](int64_t c) { return c / m; }));
}

VResult v_dot(Env& env, size_t) {
    if (float_mode(env.arg(0))) return VVal::new_flt(dot_f(fv_arg(env, 0), fv_arg(env, 1)));
    const IV a = iv_arg(env, 0);
    const IV b = iv_arg(env, 1);
    const int d = std::max(a.dims(), b.dims());
    int64_t s = wadd(wmul(a.x, b.x), wmul(a.y, b.y));
    if (d >= 3) s = wadd(s, wmul(a.z, b.z));
    if (d >= 4) s = wadd(s, wmul(a.w, b.w));
    return VVal::new_int(s);
}

// The result has three components whatever the inputs have. Missing ones count as 0, so (1, 0) and
// (0, 1) give (0, 0, 1).
VResult v_cross(Env& env, size_t) {
    if (float_mode(env.arg(0))) {
        const FV a = fv_arg(env, 0);
        const FV b = fv_arg(env, 1);
        return VVal::new_fvec(
            FV::vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x));
    }
    const IV a = iv_arg(env, 0);
    const IV b = iv_arg(env, 1);
    return VVal::new_ivec(IV::vec3(wsub(wmul(a.y, b.z), wmul(a.z, b.y)),
                                   wsub(wmul(a.z, b.x), wmul(a.x, b.z)),
                                   wsub(wmul(a.x, b.y), wmul(a.y, b.x))));
}

VResult v_lerp(Env& env, size_t) {
    const double t = env.arg(2).f();
    if (float_mode(env.arg(0))) return VVal::new_fvec(lerp_f(fv_arg(env, 0), fv_arg(env, 1), t));
    // Integer vectors are interpolated in floats and rounded once at the end, so 0 and 5 at t =
    // 0.5 give 3.
    return VVal::new_ivec(rounded(lerp_f(to_f(iv_arg(env, 0)), to_f(iv_arg(env, 1)), t)));
}

VResult v_slerp(Env& env, size_t) {
    const double t = env.arg(2).f();
    if (float_mode(env.arg(0))) return VVal::new_fvec(slerp_f(fv_arg(env, 0), fv_arg(env, 1), t));
    return VVal::new_ivec(rounded(slerp_f(to_f(iv_arg(env, 0)), to_f(iv_arg(env, 1)), t)));
}

// Uses x and y only and returns radians between -pi and pi; (0, 1) gives pi / 2.
VResult v_vec2rad(Env& env, size_t) {
    const VVal v = env.arg(0);
    if (float_mode(v)) return VVal::new_flt(std::atan2(v.fvec().y, v.fvec().x));
    const IV iv = iv_arg(env, 0);
    return VVal::new_flt(std::atan2(static_cast<double>(iv.y), static_cast<double>(iv.x)));
}

VResult v_rad2vec(Env& env, size_t) {
    const double a = env.arg(0).f();
    return VVal::new_fvec(FV::vec2(std::cos(a), std::sin(a)));
}

VResult v_hex2rgba_i(Env& env, size_t) {
    const auto c = rgba_arg(env);
    return VVal::new_ivec(IV::vec4(c[0], c[1], c[2], c[3]));
}

VResult v_hex2rgba_f(Env& env, size_t) {
    const auto c = rgba_arg(env);
    return VVal::new_fvec(FV::vec4(c[0] / 255.0, c[1] / 255.0, c[2] / 255.0, c[3] / 255.0));
}

VResult v_hex2hsva_f(Env& env, size_t) { return VVal::new_fvec(hsva_f(rgba_arg(env))); }
VResult v_hex2hsva_i(Env& env, size_t) { return VVal::new_ivec(rounded(hsva_f(rgba_arg(env)))); }

VResult v_rgba2hex(Env& env, size_t) {
    // References are resolved first because the checks below look at the value's own tag.
    const VVal v = env.arg(0).deref();
    if (!colour_vec(v)) return colour_err(env);
    std::array<uint8_t, 4> c{};
    if (v.tag() == VTag::IVec) {
        const IV& iv = v.ivec();
        // Integer channels keep their low eight bits, so 256 becomes 0 and -1 becomes 255, whereas
        // channel_f clamps float channels. With three components the alpha is 255 in both modes.
        c = {static_cast<uint8_t>(iv.x & 0xFF), static_cast<uint8_t>(iv.y & 0xFF),
             static_cast<uint8_t>(iv.z & 0xFF),
             iv.dims() == 4 ? static_cast<uint8_t>(iv.w & 0xFF) : uint8_t{255}};
    } else {
        const FV& fv = v.fvec();
        c = {channel_f(fv.x), channel_f(fv.y), channel_f(fv.z),
             fv.dims() == 4 ? channel_f(fv.w) : uint8_t{255}};
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // The high half of each byte comes first, so 10 is written "0a" and the text has eight digits,
    // alpha included.
    for (uint8_t b : c) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return VVal::new_str(std::move(out));
}

VResult v_hsv2rgb(Env& env, size_t) {
    const VVal v = env.arg(0).deref();
    if (!colour_vec(v)) return colour_err(env);
    if (v.tag() == VTag::FVec) {
        const FV& f = v.fvec();
        // Float vectors hold the hue in degrees and the other components as fractions of 1; the
        // fourth passes through unchanged.
        const auto rgb = hsv_rgb(sector_of(f.x), f.x, f.y, f.z);
        return VVal::new_fvec(make<double>(f.dims(), rgb[0], rgb[1], rgb[2], f.w));
    }
    const IV& i = v.ivec();
    // Integer vectors hold saturation, value and alpha in percent and return channels up to 255:
    // (120, 100, 100) becomes (0, 255, 0). The hue stays in degrees and is not scaled.
    const auto rgb = hsv_rgb(sector_of(i.x), static_cast<double>(i.x),
                             static_cast<double>(i.y) / 100.0, static_cast<double>(i.z) / 100.0);
    // The alpha is computed even for three components, and make drops it again.
    return VVal::new_ivec(make<int64_t>(i.dims(), round_sat(rgb[0] * 255.0),
                                        round_sat(rgb[1] * 255.0), round_sat(rgb[2] * 255.0),
                                        round_sat(static_cast<double>(i.w) / 100.0 * 255.0)));
}

VResult v_rgb2hsv(Env& env, size_t) {
    const VVal v = env.arg(0).deref();
    if (!colour_vec(v)) return colour_err(env);
    if (v.tag() == VTag::FVec) {
        const FV& f = v.fvec();
        const auto hsv = rgb_hsv(f.x, f.y, f.z);
        return VVal::new_fvec(make<double>(f.dims(), hsv[0], hsv[1], hsv[2], f.w));
    }
    const IV& i = v.ivec();
    // The inverse scaling of v_hsv2rgb: channels are divided by 255 first, and all but the hue are
    // multiplied by 100 afterwards, so (0, 255, 0) becomes (120, 100, 100). Rounding to whole
    // numbers means a round trip need not return the exact input.
    const auto hsv = rgb_hsv(static_cast<double>(i.x) / 255.0, static_cast<double>(i.y) / 255.0,
                             static_cast<double>(i.z) / 255.0);
    return VVal::new_ivec(make<int64_t>(i.dims(), round_sat(hsv[0]), round_sat(hsv[1] * 100.0),
                                        round_sat(hsv[2] * 100.0),
                                        round_sat(static_cast<double>(i.w) / 255.0 * 100.0)));
}

}  // namespace qorla::stdlib
