// The bodies of the core builtins, one family per source file; prelude.cpp registers them.
#pragma once

#include <cstddef>

#include "qorla/core/vval.h"
#include "qorla/runtime/env.h"

namespace qorla::core {

// Argument i of the running call, in place; none when missing. Bodies never rely on the limits
// for safety, since a copy of a builtin can have them switched off. The reference stays valid
// until the next push onto env's stack.
inline const VVal& arg_at(const Env& env, size_t i) {
    static const VVal none;
    const VVal* a = env.arg_ref(i);
    return a ? *a : none;
}

// Operators (prelude_arith.cpp).
VResult add(Env& env, size_t argc);
VResult sub(Env& env, size_t argc);
VResult mul(Env& env, size_t argc);
VResult div(Env& env, size_t argc);
VResult mod(Env& env, size_t argc);
VResult lt(Env& env, size_t argc);
VResult gt(Env& env, size_t argc);
VResult le(Env& env, size_t argc);
VResult ge(Env& env, size_t argc);
VResult eq(Env& env, size_t argc);
VResult ne(Env& env, size_t argc);
VResult bit_or(Env& env, size_t argc);
VResult bit_and(Env& env, size_t argc);
VResult bit_xor(Env& env, size_t argc);
VResult shl(Env& env, size_t argc);
VResult shr(Env& env, size_t argc);
VResult pow(Env& env, size_t argc);
VResult some_or(Env& env, size_t argc);
VResult ext_some_or(Env& env, size_t argc);
VResult none_or(Env& env, size_t argc);
VResult opt_or(Env& env, size_t argc);
VResult err_or(Env& env, size_t argc);
VResult col_add_back(Env& env, size_t argc);
VResult col_add_front(Env& env, size_t argc);

// Logic and control (prelude_control.cpp).
VResult not_(Env& env, size_t argc);
VResult panic(Env& env, size_t argc);
VResult block(Env& env, size_t argc);
VResult err_return(Env& env, size_t argc);
VResult unwrap_err(Env& env, size_t argc);
VResult unwrap(Env& env, size_t argc);
VResult on_error(Env& env, size_t argc);
VResult return_(Env& env, size_t argc);
VResult break_(Env& env, size_t argc);
VResult next(Env& env, size_t argc);
VResult pick(Env& env, size_t argc);

// Numeric vectors, conversions, kind tests and value helpers (prelude_convert.cpp).
VResult ivec(Env& env, size_t argc);
VResult ivec2(Env& env, size_t argc);
VResult ivec3(Env& env, size_t argc);
VResult ivec4(Env& env, size_t argc);
VResult fvec(Env& env, size_t argc);
VResult fvec2(Env& env, size_t argc);
VResult fvec3(Env& env, size_t argc);
VResult fvec4(Env& env, size_t argc);
VResult is_nvec(Env& env, size_t argc);
VResult is_ivec(Env& env, size_t argc);
VResult is_fvec(Env& env, size_t argc);
VResult nvec_len(Env& env, size_t argc);
VResult to_bool(Env& env, size_t argc);
VVal float_of(const VVal* args, size_t argc);
VVal int_of(const VVal* args, size_t argc);
VResult to_char(Env& env, size_t argc);
VResult to_byte(Env& env, size_t argc);
VResult to_str(Env& env, size_t argc);
VResult to_sym(Env& env, size_t argc);
VResult is_some(Env& env, size_t argc);
VResult is_none(Env& env, size_t argc);
VResult is_err(Env& env, size_t argc);
VResult is_map(Env& env, size_t argc);
VResult is_vec(Env& env, size_t argc);
VResult is_fun(Env& env, size_t argc);
VResult is_str(Env& env, size_t argc);
VResult is_wref(Env& env, size_t argc);
VResult is_ref(Env& env, size_t argc);
VResult is_bool(Env& env, size_t argc);
VResult is_bytes(Env& env, size_t argc);
VResult is_sym(Env& env, size_t argc);
VResult is_float(Env& env, size_t argc);
VResult is_pair(Env& env, size_t argc);
VResult is_optional(Env& env, size_t argc);
VResult is_iter(Env& env, size_t argc);
VResult is_int(Env& env, size_t argc);
VResult is_char(Env& env, size_t argc);
VResult is_byte(Env& env, size_t argc);
VVal len_of(const VVal* args, size_t argc);
VResult type(Env& env, size_t argc);
VResult cons(Env& env, size_t argc);

// Iteration (prelude_iter.cpp).
VResult filter(Env& env, size_t argc);
VResult map(Env& env, size_t argc);
VResult for_(Env& env, size_t argc);
VResult range(Env& env, size_t argc);

}  // namespace qorla::core
