// The grammar of Qorla above the literals: blocks, statements, definitions and assignments,
// pipes, calls by juxtaposition, field access, binary operators and function literals.
#pragma once

#include <optional>
#include <string>

#include "qorla/core/vval.h"
#include "qorla/parser/state.h"

namespace qorla::parser {

// An ASCII letter, a Unicode alphabetic character, "?", "@", "_" or a backquote.
bool is_ident_start(char32_t c);

PResult<VVal> parse_block(State& ps, bool arity, bool braces, bool stop_at_close);
PResult<VVal> parse_stmt(State& ps);
PResult<VVal> parse_assignment(State& ps, bool is_def);
PResult<VVal> parse_expr(State& ps);
PResult<VVal> parse_call(State& ps, bool no_binop);
// Appends the arguments of "[" ... "]" to the call node (an Apply for "[[" ... "]]").
PResult<VVal> parse_arg_list(State& ps, VVal call);
// Precedence climbing from the left operand (read here when not given).
PResult<VVal> parse_binop(State& ps, std::optional<VVal> left, uint8_t min_power);
PResult<VVal> parse_value(State& ps);
// "|" min "<" max "|" as the list [min, max]; "||" as [true, true].
PResult<VVal> parse_arity(State& ps);
// A name: a backquoted one, or the run up to white space or a delimiter (possibly empty).
PResult<std::string> parse_identifier(State& ps);

}  // namespace qorla::parser
