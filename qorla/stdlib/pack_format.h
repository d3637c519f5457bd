// Binary records by pack format strings: one-letter codes (some with a size) and byte-order
// switches, read with the parser's cursor so that every problem is a positioned parse error.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "qorla/core/value_limit.h"
#include "qorla/core/vval.h"
#include "qorla/parser/state.h"

namespace qorla::stdlib {

// Output beyond this many bytes is refused: a count in a format must not exhaust memory.
inline constexpr size_t kMaxPackBytes = kMaxValueBytes;

// The byte string the format makes of data (a vector: one element per value-taking code).
parser::PResult<VVal> do_pack(std::string_view format, const VVal& data);
// The vector of values the format reads from the bytes.
parser::PResult<VVal> do_unpack(std::string_view format, std::span<const uint8_t> data);
// The decimal count at the cursor (the size of `c`), then the white space after it.
parser::PResult<size_t> parse_size(parser::State& ps);

}  // namespace qorla::stdlib
