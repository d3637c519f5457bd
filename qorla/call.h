// Calling data values (strings, byte strings, characters, pairs, vectors, maps, iterators with
// one argument, integer vectors). The caller has set up the value frame: the call's arguments
// are read with Env::arg / Env::argv.
#pragma once

#include <cstddef>

#include "qorla/vval.h"

namespace qorla {

VResult call_data_value(const VVal& callee, Env& env, size_t argc);

}  // namespace qorla
