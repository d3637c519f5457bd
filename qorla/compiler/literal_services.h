// What the compiler uses of the string formatter and of the selector and pattern languages: each
// builds, at compile time, the function value that a literal stands for.
#pragma once

#include <expected>
#include <functional>
#include <string_view>

#include "qorla/core/ops.h"
#include "qorla/core/vval.h"
#include "qorla/formatter/formatter.h"
#include "qorla/parser/state.h"
#include "qorla/pattern/pattern_fun.h"
#include "qorla/pattern/selector.h"
#include "qorla/struct_pattern/struct_pattern.h"

namespace qorla {

// The function of a `$F` literal is create_formatter_fun (qorla/formatter/formatter.h).

// The function of a `$S` literal is create_selector_function (qorla/pattern/selector.h).

// The function of a `$r` literal is create_regex_find_function (qorla/pattern/pattern_fun.h).

// The function of a `$M` literal and the pattern tests of `match` are
// create_struct_pattern_function and create_struct_patterns_direct_fun
// (qorla/struct_pattern/struct_pattern.h).

}  // namespace qorla
