// The bodies of the std builtins, one group per source file; std_table.cpp registers them.
#pragma once

#include <cstddef>

#include "qorla/core/vval.h"
#include "qorla/runtime/env.h"

namespace qorla::stdlib {

// Text helpers (std_string.cpp).
VResult str_len(Env& env, size_t argc);
VResult str_to_lowercase(Env& env, size_t argc);
VResult str_to_uppercase(Env& env, size_t argc);
VResult str_trim(Env& env, size_t argc);
VResult str_trim_start(Env& env, size_t argc);
VResult str_trim_end(Env& env, size_t argc);
VResult str_find(Env& env, size_t argc);
VResult str_pad_start(Env& env, size_t argc);
VResult str_pad_end(Env& env, size_t argc);
VResult str_cat(Env& env, size_t argc);
VResult str_replace_n(Env& env, size_t argc);
VResult str_replace(Env& env, size_t argc);
VResult str_join(Env& env, size_t argc);
VResult str_edit_distance(Env& env, size_t argc);
VResult char_to_lowercase(Env& env, size_t argc);
VResult char_to_uppercase(Env& env, size_t argc);

}  // namespace qorla::stdlib
