// The debug form of a text inside diagnostics: in double quotes, with quote, backslash and
// control characters escaped, so the error texts of every component quote names the same way.
#pragma once

#include <string>
#include <string_view>

namespace zv {

// "\"" and "\\" are escaped, as are line feed, carriage return, tab and NUL (\n, \r, \t, \0);
// other control characters and DEL become \u{hex}; every other byte is copied as it stands.
void append_debug_quoted(std::string& out, std::string_view text);
std::string debug_quoted(std::string_view text);

}  // namespace zv
