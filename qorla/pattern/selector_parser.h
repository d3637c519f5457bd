// The selector reader: selector text ("*:type=map/^name", "**!key=x*:(name)") into a tree of
// script values headed by form symbols (Path, NK, NCap, RecGlob, NotKey, And, Or, Not, LA,
// Str, Type, KV). Keys and conditions are patterns read in selector mode.
#pragma once

#include <cstddef>
#include <string_view>

#include "qorla/core/vval.h"
#include "qorla/parser/state.h"

namespace qorla::pattern {

// The most path segments one selector may hold, its look-ahead selectors included: each segment
// is a step that calls the next, so their number bounds the depth of a match (and of dropping
// the compiled selector).
inline constexpr size_t kMaxSelectorSegments = 256;

// A whole selector text (source name "<selector>"); nothing may follow the selector.
parser::PResult<VVal> parse_selector_text(std::string_view text);

}  // namespace qorla::pattern
