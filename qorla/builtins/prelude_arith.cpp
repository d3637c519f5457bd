// The operator builtins: arithmetic folds, comparisons, equality, 32-bit bit operations, power,
// the default-value choices and collection add. The first argument's kind picks float or
// integer arithmetic; integer arithmetic wraps (computed in unsigned).
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "qorla/builtins/prelude.h"
#include "qorla/builtins/prelude_core.h"
#include "qorla/core/iter.h"
#include "qorla/core/stack_action.h"
#include "qorla/runtime/vm_arith.h"

namespace qorla {

namespace {

using core::arg_at;

enum class Fold { Add, Sub, Mul, Div, Mod };

VResult float_fold(Fold op, Env& env, size_t argc) {
    double acc = arg_at(env, 0).flt();
    for (size_t i = 1; i < argc; ++i) {
        const double d = arg_at(env, i).f();
        switch (op) {
            case Fold::Add: acc += d; break;
            case Fold::Sub: acc -= d; break;
            case Fold::Mul: acc *= d; break;
            case Fold::Div: acc /= d; break;
            case Fold::Mod: acc = std::fmod(acc, d); break;
        }
    }
    return VVal::new_flt(acc);
}

VResult int_fold(Fold op, Env& env, size_t argc) {
    int64_t acc = arg_at(env, 0).i();
    for (size_t i = 1; i < argc; ++i) {
        const int64_t d = arg_at(env, i).i();
        switch (op) {
            case Fold::Add: acc = wrap_add(acc, d); break;
            case Fold::Sub: acc = wrap_sub(acc, d); break;
            case Fold::Mul: acc = wrap_mul(acc, d); break;
            case Fold::Div:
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

VResult fold(Fold op, Env& env, size_t argc) {
    if (argc == 0) return VVal();
    if (arg_at(env, 0).is_flt()) return float_fold(op, env, argc);
    return int_fold(op, env, argc);
}

// Negates the vector's own components; the unused ones stay 0.
template <class N, class Neg>
NVec<N> negated(NVec<N> n, Neg neg) {
    const int d = n.dims();
    n.x = neg(n.x);
    n.y = neg(n.y);
    if (d >= 3) n.z = neg(n.z);
    if (d >= 4) n.w = neg(n.w);
    return n;
}

VVal negate(const VVal& v) {
    const auto neg_int = [](int64_t i) { return wrap_sub(0, i); };
    switch (v.tag()) {
        case VTag::Int: return VVal::new_int(neg_int(v.int_val()));
        case VTag::Flt: return VVal::new_flt(-v.flt());
        case VTag::FVec: return VVal::new_fvec(negated(v.fvec(), [](double f) { return -f; }));
        case VTag::IVec: return VVal::new_ivec(negated(v.ivec(), neg_int));
        default: return VVal::new_int(v.i());
    }
}

// The ordering of the first two arguments, as floats when the first is a float (NaN makes every
// comparison false), else as signed integers.
template <class Cmp>
VResult compare(Env& env, Cmp cmp) {
    const VVal& a = arg_at(env, 0);
    const VVal& b = arg_at(env, 1);
    if (a.is_flt()) return VVal::new_bol(cmp(a.flt(), b.f()));
    return VVal::new_bol(cmp(a.i(), b.i()));
}

uint32_t low32(const VVal& v) { return static_cast<uint32_t>(static_cast<uint64_t>(v.i())); }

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
    if (open_opt && a.is_opt()) return a.opt_box()->v;
    return a;
}

bool is_empty_opt(const VVal& v) { return v.is_opt() && !v.opt_box(); }

// Calls a function target once per further argument, or once per item of an iterator
// argument. Each argument's outcome is that of its last call (none when it had no item): a value
// or a break value becomes the result, a next keeps the result from before this argument, and
// an error value, a panic or a return ends everything.
VResult add_with_function(const VVal& target, Env& env, size_t argc) {
    VVal result;
    for (size_t i = 1; i < argc; ++i) {
        VResult outcome = VVal();
        env.arg(i).with_value_or_iter_values([&](VVal item, std::optional<VVal>) {
            env.push(std::move(item));
            outcome = target.call_internal(env, 1);
            env.popn(1);
            return outcome ? !outcome->is_err() : outcome.error().kind() == StackAction::Kind::Next;
        });
        if (auto end = loop_outcome(std::move(outcome), result)) {
            // A break ends only this argument's calls.
            if (!*end || (*end)->is_err()) return std::move(*end);
            result = std::move(**end);
        }
    }
    return result;
}

}  // namespace

VResult collection_add(Env& env, size_t argc, bool front) {
    const VVal target = env.arg(0);
    if (target.is_fun()) return add_with_function(target, env, argc);
    // Copies: adding an iterator can run script code, and the stack may move meanwhile. The
    // usual few values are copied to this frame rather than a new vector.
    const CollectionAddSide side = front ? CollectionAddSide::Front : CollectionAddSide::Back;
    const size_t n = argc > 1 ? argc - 1 : 0;
    constexpr size_t kFew = 4;
    if (n <= kFew) {
        std::array<VVal, kFew> few;
        for (size_t i = 0; i < n; ++i) few[i] = env.arg(i + 1);
        return target.add(std::span<const VVal>(few.data(), n), side);
    }
    std::vector<VVal> vals;
    vals.reserve(n);
    for (size_t i = 1; i < argc; ++i) vals.push_back(env.arg(i));
    return target.add(vals, side);
}

namespace {

class CollectionAddFun final : public NativeFun {
public:
    explicit CollectionAddFun(bool front) : front_(front) {}
    VResult call(Env& env, size_t argc) const override { return collection_add(env, argc, front_); }

private:
    bool front_;
};

}  // namespace

VVal collection_add_fun(bool front) {
    return VValFun::new_val(Rc<NativeFun>::adopt(new CollectionAddFun(front)), {}, 0, std::nullopt,
                            std::nullopt, true, {}, Rc<UpvalueList>::make());
}

namespace core {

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
VResult shl(Env& env, size_t) {
    return bits(env, [](uint32_t a, uint32_t b) { return a << (b & 31u); });
}
VResult shr(Env& env, size_t) {
    return bits(env, [](uint32_t a, uint32_t b) { return a >> (b & 31u); });
}

VResult pow(Env& env, size_t) {
    const VVal& a = arg_at(env, 0);
    const VVal& b = arg_at(env, 1);
    if (a.is_flt()) return VVal::new_flt(std::pow(a.flt(), b.f()));
    int64_t base = a.i();
    uint32_t exp = low32(b);
    int64_t r = 1;
    while (exp != 0) {
        if (exp & 1u) r = wrap_mul(r, base);
        base = wrap_mul(base, base);
        exp >>= 1;
    }
    return VVal::new_int(r);
}

VResult some_or(Env& env, size_t) {
    const VVal& a = arg_at(env, 0);
    return choose(env, a.is_none(), true);
}
VResult ext_some_or(Env& env, size_t) {
    const VVal& a = arg_at(env, 0);
    return choose(env, a.is_none() || a.is_err(), true);
}
VResult none_or(Env& env, size_t) { return choose(env, arg_at(env, 0).tag() == VTag::None, false); }
VResult opt_or(Env& env, size_t) { return choose(env, is_empty_opt(arg_at(env, 0)), true); }
VResult err_or(Env& env, size_t) { return choose(env, arg_at(env, 0).is_err(), false); }

VResult col_add_back(Env& env, size_t argc) { return collection_add(env, argc, false); }
VResult col_add_front(Env& env, size_t argc) { return collection_add(env, argc, true); }

}  // namespace core

}  // namespace qorla
