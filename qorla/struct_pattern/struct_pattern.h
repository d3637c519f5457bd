// Structure patterns: a pattern written in script syntax ($p(:note_on, n), ${type = :cc, v = x},
// $[head, (rest _*)]) compiled once, unevaluated, into a matcher that tests a value and reports
// every name it binds through a callback. Used by `$M` literals and the arms of `match`.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "qorla/core/ops.h"
#include "qorla/core/vval.h"

namespace qorla {

// Receives every binding a matcher makes; a repeated name is the callback's business.
using StructBind = std::function<void(const Symbol&, const VVal&)>;
using StructClear = std::function<void()>;

// For `match`: given a binding callback and a clearing callback, the function that tries the
// patterns in order (clearing before each) and gives the index of the first that matches, or -1.
using StructPatternsCtor = std::function<DirectFun::Fn(StructBind, StructClear)>;
// Every variable name of the patterns is entered into var_map (with true).
std::expected<StructPatternsCtor, CompileError> create_struct_patterns_direct_fun(
    const VVal& patterns, const VVal& var_map);

// The one-argument function of a `$M` literal: a new map of the bound names (also stored into
// `cell`), or none when the value does not match.
std::expected<VVal, CompileError> create_struct_pattern_function(const VVal& pattern,
                                                                 const VVal& var_map,
                                                                 const VVal& cell);

namespace struct_pattern {

// Tests a value; bindings go to the callback, and are never withdrawn when a later part fails.
using StructPatternMatcher = std::function<bool(const VVal&, const StructBind&)>;
// Whether the items from this one on match the vector's elements from `pos` to its end.
using StructListMatcher = std::function<bool(const VVal&, size_t, const StructBind&)>;
using ListRest = std::shared_ptr<const StructListMatcher>;

// `bind`, when given, is reported with the form's value after the form matched.
std::expected<StructPatternMatcher, CompileError> compile_struct_pattern(
    const VVal& tree, const VVal& var_map, const std::optional<Symbol>& bind);

// One item of a list pattern followed by `rest`.
std::expected<StructListMatcher, CompileError> compile_struct_list_pattern(
    const VVal& item, const VVal& var_map, const std::optional<Symbol>& bind, ListRest rest);

// The syntax kind of a node (Block for anything without a syntax head) and its variable name
// (for a Var node).
Syntax kind_of(const VVal& node);
std::optional<std::string> var_name(const VVal& node);

}  // namespace struct_pattern
}  // namespace qorla
