// ICU-backed character classes.
#include "qorla/core/unicode.h"

#include <unicode/utf16.h>

#include <bitset>

#include "common/utf8.h"
#include "qorla/core/icu.h"

namespace qorla {

bool is_alphabetic(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return icu().has_binary_property(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_alphanumeric(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }
    const auto cp = static_cast<UChar32>(c);
    if (icu().has_binary_property(cp, UCHAR_ALPHABETIC)) return true;
    const int8_t t = icu().char_type(cp);
    // These categories add numbers that are not alphabetic, for example the superscript two
    // U+00B2, which is of category No.
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

namespace {

using CaseFn = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

// ICU's case functions work on UTF-16, so c is encoded to one or two units, mapped, and decoded
// again into UTF-8. If encoding or mapping fails, c is appended unchanged. U+00DF in upper case,
// for example, gives the two characters "SS".
void append_mapped(std::string& out, char32_t c, CaseFn map) {
    UChar src[2];
    int32_t src_len = 0;
    UBool err = false;
    U16_APPEND(src, src_len, 2, static_cast<UChar32>(c), err);
    if (err) {
        zv::utf8::append(out, c);
        return;
    }
    // A full mapping is at most three characters.
    UChar dst[8];
    // Must start as success: ICU functions return without working when the status passed in
    // already holds a failure.
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale name selects ICU's root rules, so the result does not depend on the
    // language settings of the machine.
    const int32_t n = map(dst, 8, src, src_len, "", &status);
    if (U_FAILURE(status) || n > 8) {
        zv::utf8::append(out, c);
        return;
    }
    // U16_NEXT itself moves i on by one unit, or by two for a surrogate pair, so the loop header
    // has no increment.
    for (int32_t i = 0; i < n;) {
        UChar32 m;
        U16_NEXT(dst, i, n, m);
        zv::utf8::append(out, static_cast<char32_t>(m));
    }
}

// The characters of the Basic Multilingual Plane that a mapping changes: most text maps to
// itself, and a table lookup is much cheaper than asking ICU for each character.
struct ChangesTable {
    explicit ChangesTable(UProperty p) {
        const auto has = icu().has_binary_property;
        for (UChar32 c = 0; c < 0x10000; ++c) bits[c] = has(c, p);
    }
    std::bitset<0x10000> bits;
};

void append_case(std::string& out, char32_t c, bool upper) {
    if (c < 0x80) {
        const bool change = upper ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z');
        out += static_cast<char>(change ? (upper ? c - 32 : c + 32) : c);
        return;
    }
    if (!case_mapping_changes(c, upper)) {
        zv::utf8::append(out, c);
        return;
    }
    append_mapped(out, c, upper ? icu().str_to_upper : icu().str_to_lower);
}

}  // namespace

bool case_mapping_changes(char32_t c, bool upper) {
    if (c < 0x80) return upper ? (c >= 'a' && c <= 'z') : (c >= 'A' && c <= 'Z');
    // Past the table the answer is a cautious true: append_case then asks ICU, and a character
    // without a mapping comes back as itself.
    if (c >= 0x10000) return true;
    // Both tables are built by the first call that gets this far, at 65,536 property queries each.
    // C++ makes this initialisation safe when several threads arrive together.
    static const ChangesTable lower_changes(UCHAR_CHANGES_WHEN_LOWERCASED);
    static const ChangesTable upper_changes(UCHAR_CHANGES_WHEN_UPPERCASED);
    return (upper ? upper_changes : lower_changes).bits[c];
}

void append_lowercase(std::string& out, char32_t c) { append_case(out, c, false); }

void append_uppercase(std::string& out, char32_t c) { append_case(out, c, true); }

}  // namespace qorla
