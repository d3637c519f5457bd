// Binary arithmetic over integers, floats, numeric vectors and every other kind (as integers),
// and the ordering and equality ops.
#include "qorla/runtime/vm_arith.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace qorla {

namespace {

// Both operands must already be vectors of the same number type; vm_arith converts the right one.
// Any tag other than Add subtracts. Adding (1,2) and (1,1,7) gives (2,3,7), the third part being 0
// + 7.
template <class N>
NVec<N> combine(const NVec<N>& a, const NVec<N>& b, OpTag t) {
    // Components a vector lacks are 0, so the longer shape decides.
    NVec<N> r;
    r.kind = std::max(a.kind, b.kind);
    if constexpr (std::is_same_v<N, double>) {
        const bool add = t == OpTag::Add;
        r.x = add ? a.x + b.x : a.x - b.x;
        r.y = add ? a.y + b.y : a.y - b.y;
        r.z = add ? a.z + b.z : a.z - b.z;
        r.w = add ? a.w + b.w : a.w - b.w;
    } else {
        // Integer components wrap one by one, so an overflow in x does not disturb y.
        auto f = t == OpTag::Add ? wrap_add : wrap_sub;
        r.x = f(a.x, b.x);
        r.y = f(a.y, b.y);
        r.z = f(a.z, b.z);
        r.w = f(a.w, b.w);
    }
    return r;
}

// The dividend comes in as text because it may be one integer or a whole vector. The operands go
// into the panic unconverted, so its backtrace shows what the script really passed.
StackAction div_by_zero(const VVal& left, const VVal& right, std::string_view dividend,
                        const std::optional<SynPos>& pos) {
    return StackAction::panic_str(fmt::format("Division by 0: {}/0", dividend), pos,
                                  VVal::vec2(left, right));
}

// a and d are the converted numbers used for the sum, while left and right serve only the panic.
// Dividing the text "12" by none reports 12/0 but lists "12" and $n as operands.
VResult int_div(int64_t a, int64_t d, const VVal& left, const VVal& right,
                const std::optional<SynPos>& pos) {
    if (d == 0) return std::unexpected(div_by_zero(left, right, std::to_string(a), pos));
    return VVal::new_int(wrap_div(a, d));
}

// Takes the operands themselves because vectors end here too, reduced to one integer: $i(7,1) % 4
// is 3, from the first component. The divisor is cut to an integer before the zero test, so 7 %
// 0.5 panics.
VResult int_rem(const VVal& left, const VVal& right, const std::optional<SynPos>& pos) {
    const int64_t a = left.i();
    const int64_t d = right.i();
    if (d == 0) {
        return std::unexpected(StackAction::panic_str(
            fmt::format("Remainder with divisor of 0: {}%0", a), pos, VVal::vec2(left, right)));
    }
    return VVal::new_int(wrap_rem(a, d));
}

VResult int_arith(OpTag t, int64_t a, int64_t b, const VVal& left, const VVal& right,
                  const std::optional<SynPos>& pos) {
    switch (t) {
        case OpTag::Add: return VVal::new_int(wrap_add(a, b));
        case OpTag::Sub: return VVal::new_int(wrap_sub(a, b));
        case OpTag::Mul: return VVal::new_int(wrap_mul(a, b));
        case OpTag::Div: return int_div(a, b, left, right, pos);
        // Mod is the remaining case. int_rem converts the operands again, to the same values as a
        // and b.
        default: return int_rem(left, right, pos);
    }
}

}  // namespace

VResult vm_arith(OpTag t, const VVal& left, const VVal& right, const std::optional<SynPos>& pos) {
    switch (left.tag()) {
        // The right operand is cut to an integer whatever its kind, so 1 + 2.5 is 3, while 2.5 + 1
        // takes the float case and gives 3.5.
        case VTag::Int: return int_arith(t, left.int_val(), right.i(), left, right, pos);
        case VTag::Flt: {
            const double a = left.flt();
            // Float division has no zero check, as it cannot panic: 7.0 / 0 is infinity. The
            // remainder from fmod takes the sign of the left operand, so -7.5 % 2 is -1.5.
            const double b = right.f();
            switch (t) {
                case OpTag::Add: return VVal::new_flt(a + b);
                case OpTag::Sub: return VVal::new_flt(a - b);
                case OpTag::Mul: return VVal::new_flt(a * b);
                case OpTag::Div: return VVal::new_flt(a / b);
                default: return VVal::new_flt(std::fmod(a, b));
            }
        }
        case VTag::FVec: {
            const FVecData& a = left.fvec();
            switch (t) {
                case OpTag::Add:
                // A plain number on the right becomes a vector with only its x set, so adding 5 to
                // $i(1,2) gives $i(6,2). Multiplying and dividing instead apply one number to all
                // components.
                case OpTag::Sub: return VVal::new_fvec(combine(a, right.nvec<double>(), t));
                case OpTag::Mul:
                case OpTag::Div: {
                    const double s = right.f();
                    const bool mul = t == OpTag::Mul;
                    FVecData r = a;
                    r.x = mul ? a.x * s : a.x / s;
                    r.y = mul ? a.y * s : a.y / s;
                    // Components the vector lacks must stay 0, because combine reads them when a
                    // longer vector is added. Without this test, dividing a two-part vector by 0
                    // would leave 0/0, not a number, in z.
                    if (a.dims() > 2) r.z = mul ? a.z * s : a.z / s;
                    if (a.dims() > 3) r.w = mul ? a.w * s : a.w / s;
                    return VVal::new_fvec(r);
                }
                default: return int_rem(left, right, pos);
            }
        }
        case VTag::IVec: {
            const IVecData& a = left.ivec();
            switch (t) {
                case OpTag::Add:
                case OpTag::Sub: return VVal::new_ivec(combine(a, right.nvec<int64_t>(), t));
                case OpTag::Mul: {
                    const int64_t s = right.i();
                    IVecData r = a;
                    r.x = wrap_mul(a.x, s);
                    r.y = wrap_mul(a.y, s);
                    if (a.dims() > 2) r.z = wrap_mul(a.z, s);
                    if (a.dims() > 3) r.w = wrap_mul(a.w, s);
                    return VVal::new_ivec(r);
                }
                case OpTag::Div: {
                    const int64_t s = right.i();
                    // One test covers all components, and it must come before wrap_div, which does
                    // not accept 0. The message shows the whole vector, as in $i(1,2)/0.
                    if (s == 0) return std::unexpected(div_by_zero(left, right, left.s(), pos));
                    IVecData r = a;
                    r.x = wrap_div(a.x, s);
                    r.y = wrap_div(a.y, s);
                    if (a.dims() > 2) r.z = wrap_div(a.z, s);
                    if (a.dims() > 3) r.w = wrap_div(a.w, s);
                    return VVal::new_ivec(r);
                }
                default: return int_rem(left, right, pos);
            }
        }
        // Texts, none and the other kinds count as their integer value: "3" + 4 is 7, and a text
        // without a number, such as "abc", counts as 0.
        default: return int_arith(t, left.i(), right.i(), left, right, pos);
    }
}

bool vm_compare(OpTag t, const VVal& left, const VVal& right) {
    // Equality converts nothing, so 1 and 1.0 are not equal even though neither is ordered before
    // the other. It has to be settled first, since the switches below take an unlisted tag as Gt.
    if (t == OpTag::Eq) return left.eqv(right);
    // With a float on the left, a NaN on either side makes all four orderings false, so a > b
    // cannot be replaced by the negation of a <= b.
    if (left.is_flt()) {
        const double a = left.flt();
        const double b = right.f();
        switch (t) {
            case OpTag::Le: return a <= b;
            case OpTag::Lt: return a < b;
            case OpTag::Ge: return a >= b;
            default: return a > b;
        }
    }
    // The fraction of a float on the right is lost here: 1 < 1.5 compares 1 with 1 and is false.
    // Texts compare as numbers, so "10" < "9" is false too.
    const int64_t a = left.i();
    const int64_t b = right.i();
    switch (t) {
        case OpTag::Le: return a <= b;
        case OpTag::Lt: return a < b;
        case OpTag::Ge: return a >= b;
        default: return a > b;
    }
}

}  // namespace qorla
