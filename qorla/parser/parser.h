// The entry of the Qorla parser: source text to syntax tree.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "qorla/core/vval.h"
#include "qorla/parser/state.h"

namespace qorla::parser {

// The whole text as a [Block, statement...] tree, or the first parse error.
PResult<VVal> parse_tree(std::string_view code, std::string_view file);
// The same with the error rendered to its text.
std::expected<VVal, std::string> parse(std::string_view code, std::string_view file);

}  // namespace qorla::parser
