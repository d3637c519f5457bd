// Debug forms of payload values inside the diagnostic texts of the block-code language's errors.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelv {

// A text in double quotes with backslash escapes ("a\"b\n").
void append_debug_quoted(std::string& out, std::string_view s);
std::string debug_quoted(std::string_view s);
// Some("a") or None.
std::string debug_optional_text(const std::optional<std::string>& s);

}  // namespace zelv
