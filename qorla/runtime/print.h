// The print builtins' writers.
#pragma once

#include <cstddef>
#include <string_view>

#include "qorla/core/vval.h"

namespace qorla {

// Writes the argc arguments of the running call, literal (raw false) or raw, separated by
// blanks and ended by a line feed; gives the last argument (none for none).
VVal print_value(Env& env, size_t argc, bool raw);
// Writes prefix, " DEBUG: " and the arguments with their type names.
VVal debug_print_value(Env& env, size_t argc, std::string_view prefix);

}  // namespace qorla
