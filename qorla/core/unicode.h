// Unicode character classes the language needs beyond the UTF-8 layer (from ICU).
#pragma once

#include <string>

namespace qorla {

// The Unicode Alphabetic property.
bool is_alphabetic(char32_t c);

// Alphabetic, or a number of general category Nd, Nl or No.
bool is_alphanumeric(char32_t c);

// Appends the full lower-case (upper-case) mapping of one character, which may be several
// characters, as UTF-8 (one character at a time: no context such as a final sigma).
void append_lowercase(std::string& out, char32_t c);
void append_uppercase(std::string& out, char32_t c);
// Whether the lower-case (upper-case) mapping changes the character.
bool case_mapping_changes(char32_t c, bool upper);

}  // namespace qorla
