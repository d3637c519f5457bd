// The operator builtins: arithmetic folds, comparisons, equality, 32-bit bit operations, power,
// the default-value choices and collection add. The first argument's kind picks float or
// integer arithmetic; integer arithmetic wraps (computed in unsigned).
#include <cmath>
#include <cstdint>
#include <vector>

#include "qorla/iter.h"
#include "qorla/prelude.h"
#include "qorla/prelude_core.h"
#include "qorla/stack_action.h"

namespace qorla {

namespace {

using core::arg_at;

enum class Fold { Add, Sub, Mul, Div, Mod };

// Signed overflow is undefined in C++ while unsigned arithmetic wraps, so sums go through u and
// come back through s. The largest int64_t plus 1 thus becomes INT64_MIN.
uint64_t u(int64_t v) { return static_cast<uint64_t>(v); }
int64_t s(uint64_t v) { return static_cast<int64_t>(v); }

// Truncating division and remainder; the divisor is not 0. A divisor of -1 is negation and
// remainder 0, which also covers INT64_MIN / -1 (wrapping to INT64_MIN) without trapping.
int64_t wrap_div(int64_t a, int64_t d) { return d == -1 ? s(0 - u(a)) : a / d; }
// The remainder takes the sign of the dividend: -7 by 3 leaves -1.
int64_t wrap_rem(int64_t a, int64_t d) { return d == -1 ? 0 : a % d; }

// Folds from the left, reading each later argument as a float whatever its kind: 7.0, 2 and 1
// under Sub give 4.0. There is no zero check as in int_fold, since a float division by zero yields
// an infinity or NaN and does not trap.
VResult float_fold(Fold op, Env& env, size_t argc) {
    double acc = arg_at(env, 0).flt();
    for (size_t i = 1; i < argc; ++i) {
        const double d = arg_at(env, i).f();
        switch (op) {
            case Fold::Add: acc += d; break;
            case Fold::Sub: acc -= d; break;
            case Fold::Mul: acc *= d; break;
            case Fold::Div: acc /= d; break;
            // fmod keeps the sign of the accumulator and gives NaN for a zero divisor.
            case Fold::Mod: acc = std::fmod(acc, d); break;
        }
    }
    return VVal::new_flt(acc);
}

// The first argument has already chosen integer arithmetic, so later floats are read through i()
// too. Division truncates at each step: 20, 3 and 2 under Div go 20, 6, 3.
VResult int_fold(Fold op, Env& env, size_t argc) {
    int64_t acc = arg_at(env, 0).i();
    for (size_t i = 1; i < argc; ++i) {
        const int64_t d = arg_at(env, i).i();
        switch (op) {
            case Fold::Add: acc = s(u(acc) + u(d)); break;
            case Fold::Sub: acc = s(u(acc) - u(d)); break;
            case Fold::Mul: acc = s(u(acc) * u(d)); break;
            case Fold::Div:
                // This must come before wrap_div, because an integer division by zero is
                // undefined. The check runs for each divisor, so a zero in a later position also
                // ends the fold with a panic.
                if (d == 0) {
                    return std::unexpected(
                        StackAction::panic_str("Division by 0", std::nullopt, env.argv()));
                }
                acc = wrap_div(acc, d);
                break;
            case Fold::Mod:
                if (d == 0) {
                    return std::unexpected(StackAction::panic_str("Remainder with divisor by 0",
                                                                  std::nullopt, env.argv()));
                }
                acc = wrap_rem(acc, d);
                break;
        }
    }
    return VVal::new_int(acc);
}

// Without arguments the result is a default VVal. With one argument neither fold enters its loop,
// so that argument comes back as a float or an integer.
VResult fold(Fold op, Env& env, size_t argc) {
    if (argc == 0) return VVal();
    if (arg_at(env, 0).is_flt()) return float_fold(op, env, argc);
    return int_fold(op, env, argc);
}

VVal negate(const VVal& v) {
    switch (v.tag()) {
        // Negating through unsigned lets INT64_MIN map to itself instead of overflowing.
        case VTag::Int: return VVal::new_int(s(0 - u(v.int_val())));
        case VTag::Flt: return VVal::new_flt(-v.flt());
        case VTag::FVec: {
            // The signs are flipped on a local copy, so the argument keeps its value.
            FVecData n = v.fvec();
            n.x = -n.x;
            n.y = -n.y;
            n.z = -n.z;
            n.w = -n.w;
            return VVal::new_fvec(n);
        }
        case VTag::IVec: {
            IVecData n = v.ivec();
            n.x = s(0 - u(n.x));
            n.y = s(0 - u(n.y));
            n.z = s(0 - u(n.z));
            n.w = s(0 - u(n.w));
            return VVal::new_ivec(n);
        }
        default: return VVal::new_int(v.i());
    }
}

// The ordering of the first two arguments, as floats when the first is a float (NaN makes every
// comparison false), else as signed integers.
template <class Cmp>
VResult compare(Env& env, Cmp cmp) {
    // The first operand alone decides how both are read. Integer 1 against float 1.5 compares the
    // i() of each, while float 1.5 against integer 1 compares floats, so swapping the operands can
    // change more than the direction.
    const VVal& a = arg_at(env, 0);
    const VVal& b = arg_at(env, 1);
    if (a.is_flt()) return VVal::new_bol(cmp(a.flt(), b.f()));
    return VVal::new_bol(cmp(a.i(), b.i()));
}

// Drops the upper 32 bits and the sign: -1 becomes 4294967295.
uint32_t low32(const VVal& v) { return static_cast<uint32_t>(u(v.i())); }

// The result is widened from unsigned, so it lies between 0 and 4294967295 and is not negative: -1
// or-ed with 0 gives 4294967295.
template <class Op>
VResult bits(Env& env, Op op) {
    const uint32_t r = op(low32(arg_at(env, 0)), low32(arg_at(env, 1)));
    return VVal::new_int(static_cast<int64_t>(r));
}

// The first argument, or the second when the first counts as missing; present optionals are
// opened by the operators that look at optionals.
VResult choose(Env& env, bool missing, bool open_opt) {
    const VVal& a = arg_at(env, 0);
    if (missing) return env.arg(1);
    // The box is read without a null check, so a caller that passes open_opt must have reported an
    // empty optional as missing.
    if (open_opt && a.is_opt()) return a.opt_box()->v;
    return a;
}

bool is_empty_opt(const VVal& v) { return v.is_opt() && !v.opt_box(); }

// The outcome of one call of a collection-add function target: true to go on with the values of
// the current argument, false to stop them (a break); an action ends the whole operation.
std::expected<bool, StackAction> add_call(const VVal& target, VVal item, Env& env, VVal& result) {
    // The item is the call's single argument. It is popped before the outcome is looked at, which
    // keeps the stack level even when the call ends in an action.
    env.push(std::move(item));
    VResult r = target.call_internal(env, 1);
    env.popn(1);
    if (r) {
        result = std::move(*r);
        return true;
    }
    switch (r.error().kind()) {
        // A Next leaves result as the previous call set it, while a Break replaces it with its own
        // value.
        case StackAction::Kind::Next: return true;
        case StackAction::Kind::Break: result = r.error().value(); return false;
        default: return std::unexpected(std::move(r.error()));
    }
}

// Calls the target once for each value and returns what the last call left in result, or a default
// VVal if no call was made. Counting starts at 1 because argument 0 is the target itself.
VResult add_with_function(const VVal& target, Env& env, size_t argc) {
    VVal result;
    for (size_t i = 1; i < argc; ++i) {
        const VVal item = env.arg(i);
        if (!item.is_iter()) {
            auto go_on = add_call(target, item, env, result);
            // Only an action that is neither Next nor Break ends the loop here. A Break on a plain
            // value has nothing further to stop in that argument, so the next argument is still
            // handled.
            if (!go_on) return std::unexpected(std::move(go_on.error()));
            continue;
        }
        // The lambda's return goes to with_iter, so an action is carried out in an optional and
        // returned from the outer function afterwards.
        std::optional<StackAction> failed = item.with_iter([&](ValueIter& it) {
            std::optional<StackAction> f;
            while (auto step = it.next()) {
                auto go_on = add_call(target, std::move(step->value), env, result);
                if (!go_on) {
                    f = std::move(go_on.error());
                    break;
                }
                // Leaves this iterator only. With two iterators as arguments, a Break in the first
                // still lets the second run from its start.
                if (!*go_on) break;
            }
            return f;
        });
        if (failed) return std::unexpected(std::move(*failed));
    }
    return result;
}

}  // namespace

VResult collection_add(Env& env, size_t argc, CollectionAddSide side) {
    const VVal target = env.arg(0);
    if (target.is_fun()) return add_with_function(target, env, argc);
    // Copies: adding an iterator can run script code, and the stack may move meanwhile.
    std::vector<VVal> vals;
    // With argc 0 the subtraction would wrap to a huge size and the reserve would fail.
    if (argc > 1) vals.reserve(argc - 1);
    for (size_t i = 1; i < argc; ++i) vals.push_back(env.arg(i));
    return target.add(vals, side);
}

namespace core {

// A lone argument does not go through fold, which yields only a float or an integer, so that
// vectors come back whole.
VResult add(Env& env, size_t argc) {
    if (argc == 1) {
        const VVal& a = arg_at(env, 0);
        switch (a.tag()) {
            case VTag::Int:
            case VTag::Flt:
            case VTag::FVec:
            case VTag::IVec: return a;
            default: return VVal::new_int(a.i());
        }
    }
    return fold(Fold::Add, env, argc);
}

// One argument is negated; more are subtracted from the first in turn, so 10, 3 and 2 give 5.
VResult sub(Env& env, size_t argc) {
    if (argc == 1) return negate(arg_at(env, 0));
    return fold(Fold::Sub, env, argc);
}

VResult mul(Env& env, size_t argc) { return fold(Fold::Mul, env, argc); }
VResult div(Env& env, size_t argc) { return fold(Fold::Div, env, argc); }
VResult mod(Env& env, size_t argc) { return fold(Fold::Mod, env, argc); }

VResult lt(Env& env, size_t) {
    return compare(env, [](auto a, auto b) { return a < b; });
}
VResult gt(Env& env, size_t) {
    return compare(env, [](auto a, auto b) { return a > b; });
}
VResult le(Env& env, size_t) {
    return compare(env, [](auto a, auto b) { return a <= b; });
}
VResult ge(Env& env, size_t) {
    return compare(env, [](auto a, auto b) { return a >= b; });
}

// Equality relies on eqv and not on compare, so the kind of the first argument does not convert
// the second one here.
VResult eq(Env& env, size_t) { return VVal::new_bol(arg_at(env, 0).eqv(arg_at(env, 1))); }
VResult ne(Env& env, size_t) { return VVal::new_bol(!arg_at(env, 0).eqv(arg_at(env, 1))); }

VResult bit_or(Env& env, size_t) {
    return bits(env, [](uint32_t a, uint32_t b) { return a | b; });
}
VResult bit_and(Env& env, size_t) {
    return bits(env, [](uint32_t a, uint32_t b) { return a & b; });
}
VResult bit_xor(Env& env, size_t) {
    return bits(env, [](uint32_t a, uint32_t b) { return a ^ b; });
}
// A shift by 32 or more is undefined for a 32-bit value, so only the low five bits of the count
// are used: a count of 33 shifts by 1.
VResult shl(Env& env, size_t) {
    return bits(env, [](uint32_t a, uint32_t b) { return a << (b & 31u); });
}
// The shift is on unsigned values and fills with zeros: -1 shifted by 28 gives 15.
VResult shr(Env& env, size_t) {
    return bits(env, [](uint32_t a, uint32_t b) { return a >> (b & 31u); });
}

VResult pow(Env& env, size_t) {
    const VVal& a = arg_at(env, 0);
    const VVal& b = arg_at(env, 1);
    if (a.is_flt()) return VVal::new_flt(std::pow(a.flt(), b.f()));
    uint64_t base = u(a.i());
    // Only the low 32 bits of the exponent count, which bounds the loop to 32 rounds. A negative
    // integer exponent is not a fraction here: -1 is taken as 4294967295.
    uint32_t exp = low32(b);
    uint64_t r = 1;
    // Squares the base once per exponent bit and multiplies it in where the bit is set. For 3 to
    // the 5th (binary 101), r becomes 3, the base goes 9 then 81, and r ends as 243. Exponent 0
    // leaves r at 1, and overflow wraps.
    while (exp != 0) {
        if (exp & 1u) r *= base;
        base *= base;
        exp >>= 1;
    }
    return VVal::new_int(s(r));
}

VResult some_or(Env& env, size_t) {
    const VVal& a = arg_at(env, 0);
    return choose(env, a.is_none(), true);
}
VResult ext_some_or(Env& env, size_t) {
    const VVal& a = arg_at(env, 0);
    return choose(env, a.is_none() || a.is_err(), true);
}
// Compares the tag itself, so an optional is never missing here, even an empty one, and is
// returned unopened.
VResult none_or(Env& env, size_t) { return choose(env, arg_at(env, 0).tag() == VTag::None, false); }
VResult opt_or(Env& env, size_t) { return choose(env, is_empty_opt(arg_at(env, 0)), true); }
// Only an error value yields the second argument; a present optional is handed back still wrapped.
VResult err_or(Env& env, size_t) { return choose(env, arg_at(env, 0).is_err(), false); }

VResult col_add_back(Env& env, size_t argc) {
    return collection_add(env, argc, CollectionAddSide::Back);
}
VResult col_add_front(Env& env, size_t argc) {
    return collection_add(env, argc, CollectionAddSide::Front);
}

}  // namespace core

}  // namespace qorla
