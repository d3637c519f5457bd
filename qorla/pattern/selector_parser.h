// The selector reader: selector text ("*:type=map/^name", "**!key=x*:(name)") into a tree of
// script values headed by form symbols (Path, NK, NCap, RecGlob, NotKey, And, Or, Not, LA,
// Str, Type, KV). Keys and conditions are patterns read in selector mode.
#pragma once

#include <string_view>

#include "qorla/core/vval.h"
#include "qorla/parser/state.h"

namespace qorla::pattern {

// A whole selector text (source name "<selector>"); nothing may follow the selector.
parser::PResult<VVal> parse_selector_text(std::string_view text);

}  // namespace qorla::pattern
