// The arithmetic and ordering of the binary operator ops: the left operand's kind decides, the
// right operand is converted to what it needs.
#pragma once

#include <optional>

#include "qorla/core/ops.h"
#include "qorla/core/vval.h"

namespace qorla {

// Add, Sub, Mul, Div, Mod. An integer divisor of 0 gives the division or remainder panic with
// pos and the operands (left first) as its backtrace entry; nothing else fails.
VResult vm_arith(OpTag t, const VVal& left, const VVal& right, const std::optional<SynPos>& pos);
// Le, Lt, Ge, Gt, Eq.
bool vm_compare(OpTag t, const VVal& left, const VVal& right);

// Two's complement arithmetic without undefined behaviour on overflow.
inline int64_t wrap_add(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t wrap_sub(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t wrap_mul(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
// d must not be 0; INT64_MIN / -1 wraps to INT64_MIN.
inline int64_t wrap_div(int64_t a, int64_t d) {
    if (d == -1) return static_cast<int64_t>(uint64_t{0} - static_cast<uint64_t>(a));
    return a / d;
}
// d must not be 0; the sign follows a, and anything modulo -1 is 0.
inline int64_t wrap_rem(int64_t a, int64_t d) {
    if (d == -1) return 0;
    return a % d;
}

}  // namespace qorla
