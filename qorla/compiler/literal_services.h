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

namespace qorla {

// The function of a `$F` literal is create_formatter_fun (qorla/formatter/formatter.h).

// The function of a `$S` literal is create_selector_function (qorla/pattern/selector.h).

// The function of a `$r` literal is create_regex_find_function (qorla/pattern/pattern_fun.h).

// The one-argument function of a `$M` literal: the map of bound variables or none. The pattern's
// variable names are collected into var_map.
std::expected<VVal, CompileError> create_struct_pattern_function(const VVal& pattern,
                                                                 const VVal& var_map,
                                                                 const VVal& cell);

// For `match`: given a binding callback and a clearing callback, the function that tries the
// patterns in order and gives the index of the first that matches (-1 for none).
using StructBind = std::function<void(const Symbol&, const VVal&)>;
using StructClear = std::function<void()>;
using StructPatternsCtor = std::function<DirectFun::Fn(StructBind, StructClear)>;
std::expected<StructPatternsCtor, CompileError> create_struct_patterns_direct_fun(
    const VVal& patterns, const VVal& var_map);

}  // namespace qorla
