// The string formatter: a format string ("x={:5!i} y={:.2}") read once into part descriptions,
// compiled once into format parts, and wrapped into a function value that formats its arguments.
#pragma once

#include "qorla/core/vval.h"
#include "qorla/parser/state.h"

namespace qorla {

// The formatter function of a format (a byte string gives one that writes byte strings; any
// other value is read as its raw text), or the format string's parse error. The function takes
// exactly as many arguments as the format uses.
parser::PResult<VVal> create_formatter_fun(const VVal& format);

// The part descriptions of a format, in source order: [:text, "run"] for literal text and
// [:format, argument, option map or none] for a placeholder. Arguments are [:index, n] (n an
// integer when counted, the digits as written otherwise) or [:key, "name"]; counts are
// [:count, n] or an argument.
parser::PResult<VVal> parse_format(const VVal& format);

// The function value of parsed descriptions; `bytes` makes a byte formatter.
VVal compile_formatter(const VVal& descriptions, bool bytes);

}  // namespace qorla
