// The std table: the builtins of module `std`, which the default global environment registers
// beside the core table and imports under the prefix "std:".
#pragma once

#include <cstdint>
#include <span>

#include "qorla/builtins/prelude.h"

namespace qorla {

// The std table in registration order; names are written without the "std:" prefix.
std::span<const BuiltinDef> std_builtins();
// The std table by name (builtins_by_name).
std::span<const uint16_t> std_builtins_by_name();

}  // namespace qorla
