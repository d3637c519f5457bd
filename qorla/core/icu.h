// The ICU functions the language calls, from ICU's shared library loaded when first needed: most
// scripts never map case or classify a character beyond ASCII, and loading ICU at start-up would
// cost more than the rest of an empty program.
#pragma once

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace qorla {

struct IcuFunctions {
    decltype(&u_hasBinaryProperty) has_binary_property;
    decltype(&u_charType) char_type;
    decltype(&u_strToLower) str_to_lower;
    decltype(&u_strToUpper) str_to_upper;
    decltype(&ucasemap_open) casemap_open;
    decltype(&ucasemap_close) casemap_close;
    decltype(&ucasemap_utf8ToLower) casemap_utf8_to_lower;
    decltype(&ucasemap_utf8ToUpper) casemap_utf8_to_upper;
};

// Loads the library on the first call (from any thread); a missing library is a broken
// installation and panics.
const IcuFunctions& icu();

}  // namespace qorla
