// Unicode character classes the language needs beyond the UTF-8 layer (from ICU).
#pragma once

namespace qorla {

// Alphabetic, or a number of general category Nd, Nl or No.
bool is_alphanumeric(char32_t c);

}  // namespace qorla
