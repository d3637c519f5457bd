// Calling data values (strings, byte strings, characters, pairs, vectors, maps, iterators with
// one argument, integer vectors). The caller has set up the value frame: the call's arguments
// are read with Env::arg / Env::argv.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qorla/vval.h"

namespace qorla {

VResult call_data_value(const VVal& callee, Env& env, size_t argc);

// The callee's text (or bytes) followed by those of the call's n arguments, as a new string (or
// byte string).
VVal concat_operation(bool byte_mode, const VVal& callee, size_t n, Env& env);
// Skips start and takes count (both unsigned) characters, bytes, elements, iterator items or
// components of v; for a character, whether start <= code <= count.
VVal range_extract(int64_t start, int64_t count, const VVal& v);
// The pair (a, b) applied to v: a range test, replacement, split, slice, search or choice.
VVal pair_extract(const VVal& a, const VVal& b, const VVal& v);

}  // namespace qorla
