// Text replacement of pair application on strings: character for character, and text for text.
#pragma once

#include <string>
#include <string_view>

namespace qorla {

// Every occurrence of the character a replaced by b; bytes that decode to nothing stay as they are.
std::string replace_char(std::string_view text, char32_t a, char32_t b);
// Every occurrence of a, left to right without overlap, replaced by b; an empty a puts b before
// every character and at the end.
std::string replace_text(std::string_view text, std::string_view a, std::string_view b);

}  // namespace qorla
