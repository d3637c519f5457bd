// Unicode character classes the language needs beyond the UTF-8 layer (from ICU).
#pragma once

namespace qorla {

// The Unicode Alphabetic property.
bool is_alphabetic(char32_t c);

// Alphabetic, or a number of general category Nd, Nl or No.
bool is_alphanumeric(char32_t c);

}  // namespace qorla
