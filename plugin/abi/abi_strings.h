// Text into and out of the fixed-size string fields of the plug-in ABIs: UTF-8 into char arrays,
// UTF-8 into the UTF-16 arrays of VST3, and UTF-16 back to UTF-8. Every copy is cut to fit and
// NUL-terminated, and a cut never splits a UTF-8 sequence or a surrogate pair.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/utf8.h"

namespace zelvora::plug {

// Copies `src` into `dst` of `cap` bytes (cap > 0).
inline void copy_cstr(char* dst, size_t cap, std::string_view src) {
    if (cap == 0) return;
    size_t n = 0;
    size_t pos = 0;
    while (pos < src.size()) {
        const zv::utf8::Decoded d = zv::utf8::decode(src, pos);
        if (n + d.len > cap - 1) break;
        for (size_t k = 0; k < d.len; ++k) dst[n++] = src[pos + k];
        pos += d.len;
    }
    dst[n] = '\0';
}

template <size_t N>
void copy_cstr(char (&dst)[N], std::string_view src) {
    copy_cstr(dst, N, src);
}

// Copies UTF-8 `src` as UTF-16 into `dst` of `cap` code units (cap > 0).
inline void copy_utf16(char16_t* dst, size_t cap, std::string_view src) {
    if (cap == 0) return;
    size_t n = 0;
    size_t pos = 0;
    while (pos < src.size()) {
        const zv::utf8::Decoded d = zv::utf8::decode(src, pos);
        pos += d.len;
        const char32_t cp = d.cp;
        if (cp >= 0x10000) {
            if (n + 2 > cap - 1) break;
            const char32_t v = cp - 0x10000;
            dst[n++] = static_cast<char16_t>(0xD800 + (v >> 10));
            dst[n++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            if (n + 1 > cap - 1) break;
            dst[n++] = static_cast<char16_t>(cp);
        }
    }
    dst[n] = u'\0';
}

template <size_t N>
void copy_utf16(char16_t (&dst)[N], std::string_view src) {
    copy_utf16(dst, N, src);
}

// Reads UTF-16 up to its NUL or `max_units` code units; unpaired surrogates become U+FFFD.
inline std::string utf16_to_utf8(const char16_t* src, size_t max_units) {
    std::string out;
    if (!src) return out;
    for (size_t k = 0; k < max_units && src[k] != 0; ++k) {
        char32_t cp = src[k];
        if (cp >= 0xD800 && cp < 0xDC00) {
            if (k + 1 < max_units && src[k + 1] >= 0xDC00 && src[k + 1] < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (src[k + 1] - 0xDC00);
                ++k;
            } else {
                cp = 0xFFFD;
            }
        } else if (cp >= 0xDC00 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        zv::utf8::append(out, cp);
    }
    return out;
}

// The length of a C string read no further than `cap` bytes; `cap` when it has no NUL there.
inline size_t bounded_strlen(const char* s, size_t cap) {
    size_t n = 0;
    while (n < cap && s[n] != '\0') ++n;
    return n;
}

}  // namespace zelvora::plug
