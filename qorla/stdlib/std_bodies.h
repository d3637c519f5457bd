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

// Vector and map helpers (std_list.cpp).
VResult unshift(Env& env, size_t argc);
VResult push(Env& env, size_t argc);
VResult reverse(Env& env, size_t argc);
VResult keys(Env& env, size_t argc);
VResult values(Env& env, size_t argc);
VResult accum(Env& env, size_t argc);
VResult delete_(Env& env, size_t argc);
VResult prepend(Env& env, size_t argc);
VResult append(Env& env, size_t argc);
VResult pop(Env& env, size_t argc);
VResult take(Env& env, size_t argc);
VResult drop(Env& env, size_t argc);

}  // namespace qorla::stdlib
