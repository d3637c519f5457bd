// Floating-point mathematics on any value (converted with VVal::f), the integer-aware abs and
// signum, interpolation, and the unit-interval conversions of 64-bit integers.
#include <bit>
#include <cmath>

#include "common/splitmix64.h"
#include "qorla/stdlib/std_bodies.h"

namespace qorla::stdlib {

namespace {

// A float, the usual argument, is read where it lies: without the copy and the general
// conversion.
double f_arg(Env& env, size_t i) {
    if (const VVal* a = env.arg_ref(i); a && a->is_flt()) return a->flt();
    return env.arg(i).f();
}

uint64_t u_arg(Env& env) { return static_cast<uint64_t>(env.arg(0).i()); }

// Two's-complement negation without the overflow of the smallest integer.
int64_t wrapping_abs(int64_t i) {
    return i < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(i)) : i;
}

// The inverse hyperbolic functions use these closed forms on purpose: scripts rely on their
// exact results, the overflow to infinity beyond about 1.3e154 included.
double asinh_formula(double x) {
    return std::copysign(std::log(std::fabs(x) + std::sqrt(x * x + 1.0)), x);
}
double acosh_formula(double x) {
    if (x < 1.0) return NAN;
    return std::log(x + std::sqrt(x * x - 1.0));
}
double atanh_formula(double x) { return 0.5 * std::log1p((2.0 * x) / (1.0 - x)); }

}  // namespace

// The one-argument functions, in the frameless form (NativeFun::direct).
#define QORLA_NUM_UNARY(name, expr)             \
    VVal num_##name(const VVal* args, size_t) { \
        const double x = args[0].f();           \
        return VVal::new_flt(expr);             \
    }

QORLA_NUM_UNARY(ceil, std::ceil(x))
QORLA_NUM_UNARY(floor, std::floor(x))
QORLA_NUM_UNARY(round, std::round(x))
QORLA_NUM_UNARY(trunc, std::trunc(x))
QORLA_NUM_UNARY(fract, x - std::trunc(x))
QORLA_NUM_UNARY(sqrt, std::sqrt(x))
QORLA_NUM_UNARY(cbrt, std::cbrt(x))
QORLA_NUM_UNARY(recip, 1.0 / x)
QORLA_NUM_UNARY(to_degrees, x * 57.29577951308232)
QORLA_NUM_UNARY(to_radians, x * 0.017453292519943295)
QORLA_NUM_UNARY(sin, std::sin(x))
QORLA_NUM_UNARY(cos, std::cos(x))
QORLA_NUM_UNARY(tan, std::tan(x))
QORLA_NUM_UNARY(asin, std::asin(x))
QORLA_NUM_UNARY(acos, std::acos(x))
QORLA_NUM_UNARY(atan, std::atan(x))
QORLA_NUM_UNARY(sinh, std::sinh(x))
QORLA_NUM_UNARY(cosh, std::cosh(x))
QORLA_NUM_UNARY(tanh, std::tanh(x))
QORLA_NUM_UNARY(asinh, asinh_formula(x))
QORLA_NUM_UNARY(acosh, acosh_formula(x))
QORLA_NUM_UNARY(atanh, atanh_formula(x))
QORLA_NUM_UNARY(ln, std::log(x))
QORLA_NUM_UNARY(log2, std::log2(x))
QORLA_NUM_UNARY(log10, std::log10(x))
QORLA_NUM_UNARY(exp, std::exp(x))
QORLA_NUM_UNARY(exp2, std::exp2(x))
QORLA_NUM_UNARY(exp_m1, std::expm1(x))

#undef QORLA_NUM_UNARY

VResult num_log(Env& env, size_t) {
    const double x = f_arg(env, 0);
    const double base = f_arg(env, 1);
    return VVal::new_flt(std::log(x) / std::log(base));
}
VResult num_atan2(Env& env, size_t) {
    const double y = f_arg(env, 0);
    return VVal::new_flt(std::atan2(y, f_arg(env, 1)));
}
VResult num_hypot(Env& env, size_t) {
    const double x = f_arg(env, 0);
    return VVal::new_flt(std::hypot(x, f_arg(env, 1)));
}
VResult num_pow(Env& env, size_t) {
    const double base = f_arg(env, 0);
    return VVal::new_flt(std::pow(base, f_arg(env, 1)));
}

VResult num_abs(Env& env, size_t) {
    const VVal v = env.arg(0);
    if (v.tag() == VTag::Flt) return VVal::new_flt(std::fabs(v.flt()));
    return VVal::new_int(wrapping_abs(v.i()));
}

VResult num_signum(Env& env, size_t) {
    const VVal v = env.arg(0).deref();
    if (v.tag() == VTag::Int) {
        const int64_t i = v.int_val();
        return VVal::new_int(i > 0 ? 1 : (i < 0 ? -1 : 0));
    }
    const double x = v.f();
    return VVal::new_flt(std::isnan(x) ? x : std::copysign(1.0, x));
}

VResult num_lerp(Env& env, size_t) {
    const double a = f_arg(env, 0);
    const double b = f_arg(env, 1);
    const double t = f_arg(env, 2);
    return VVal::new_flt(a * (1.0 - t) + b * t);
}

VResult num_smoothstep(Env& env, size_t) {
    const double e0 = f_arg(env, 0);
    const double e1 = f_arg(env, 1);
    const double x = f_arg(env, 2);
    double t = (x - e0) / (e1 - e0);
    t = t > 0.0 ? t : 0.0;  // a NaN t becomes 0
    t = t < 1.0 ? t : 1.0;
    return VVal::new_flt((3.0 - (t + t)) * (t * t));
}

VResult num_int_to_open01(Env& env, size_t) { return VVal::new_flt(zv::u64_to_open01(u_arg(env))); }
VResult num_int_to_open_closed01(Env& env, size_t) {
    return VVal::new_flt(zv::u64_to_open_closed01(u_arg(env)));
}
VResult num_int_to_closed_open01(Env& env, size_t) {
    return VVal::new_flt(zv::u64_to_closed_open01(u_arg(env)));
}

}  // namespace qorla::stdlib
