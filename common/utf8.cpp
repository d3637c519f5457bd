/*
 * Reads UTF-8 one sequence at a time by its lead byte and writes code points back as bytes.
 * Validation and counting step through text by the length decode() returns. ill_formed_len() works
 * from the allowed byte ranges instead, so that the lossy conversion can replace a broken sequence
 * as one unit rather than byte by byte. The functions keep no state between calls.
 */
#include "common/utf8.h"

#include <cstring>

namespace zv::utf8 {

Decoded decode(std::string_view text, size_t pos) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    const unsigned char b0 = s[pos];
    if (b0 < 0x80) return {b0, 1, true};
    const Decoded bad{0xFFFD, 1, false};
    size_t len;
    char32_t cp;
    // The smallest value that needs this many bytes; anything lower is an overlong form. For C0
    // AF, cp comes to 0x2F, below 0x80, so it is rejected.
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return bad;
    }
    // Checked before the loop so that no continuation byte is read past the end.
    if (pos + len > n) return bad;
    for (size_t i = 1; i < len; ++i) {
        const unsigned char b = s[pos + i];
        if ((b & 0xC0) != 0x80) return bad;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return bad;
    return {cp, static_cast<uint8_t>(len), true};
}

void append(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // U+00E4 gives 0xC0 | 0x3 and 0x80 | 0x24, the bytes C3 A4.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool is_valid(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        // Runs of ASCII eight bytes at a time: most text is mostly ASCII.
        while (i + 8 <= text.size()) {
            uint64_t w;
            std::memcpy(&w, text.data() + i, 8);
            // A set top bit marks a non-ASCII byte, and testing all eight at once works in either
            // byte order. decode() then takes over from the first byte of this word.
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= text.size()) break;
        const Decoded d = decode(text, i);
        if (!d.valid) return false;
        i += d.len;
    }
    return true;
}

size_t ill_formed_len(std::string_view text, size_t pos) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char b0 = s[pos];
    if (b0 < 0x80) return 1;
    // The width a lead byte announces and the range its first continuation byte must lie in
    // (the narrower ranges exclude overlong forms, surrogates and values above U+10FFFF).
    size_t width = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        width = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        width = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        width = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 1;
    }
    for (size_t k = 1; k < width; ++k) {
        if (pos + k >= text.size()) return 0;
        const unsigned char b = s[pos + k];
        // The k bytes before this one were in range, so it is left to start the next sequence: E2
        // 82 28 gives 2, and the 28 survives.
        if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return k;
    }
    return width;
}

std::string to_valid_lossy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const Decoded d = decode(text, i);
        if (d.valid) {
            out.append(text.substr(i, d.len));
            i += d.len;
            continue;
        }
        append(out, 0xFFFD);
        const size_t bad = ill_formed_len(text, i);
        // The rest of the text is one cut-off sequence. The U+FFFD just appended stands for all of
        // it, and without the break i would never advance.
        if (bad == 0) break;
        i += bad;
    }
    return out;
}

size_t count(std::string_view text) {
    size_t c = 0;
    for (size_t i = 0; i < text.size(); ++c) i += decode(text, i).len;
    return c;
}

bool is_white_space(char32_t cp) {
    if (cp >= 0x09 && cp <= 0x0D) return true;
    if (cp < 0x80) return cp == 0x20;
    switch (cp) {
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000: return true;
        default: return cp >= 0x2000 && cp <= 0x200A;
    }
}

}  // namespace zv::utf8
