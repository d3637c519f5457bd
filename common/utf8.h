// The UTF-8 layer: decoding and encoding code points. Every subsystem that looks inside text
// (JSON, the script language, the editor's text widgets) uses these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zv::utf8 {

// What decoding one code point at a position gave.
struct Decoded {
    char32_t cp;  // the code point; U+FFFD for an invalid sequence
    uint8_t len;  // bytes consumed: 1..4 (an invalid sequence consumes its first byte only)
    bool valid;
};

// Decodes the code point that starts at `pos` (which must be < text.size()). Rejects overlong
// forms, surrogates and values above U+10FFFF.
Decoded decode(std::string_view text, size_t pos);

// Appends the UTF-8 form of a code point (surrogates and values above U+10FFFF as U+FFFD).
void append(std::string& out, char32_t cp);

bool is_valid(std::string_view text);

// For a sequence that decode() rejects at `pos`: the length of its maximal ill-formed subpart
// (1 to 3 bytes; what one U+FFFD replaces), or 0 when the text ends inside a sequence that
// could still have been well-formed. For a well-formed sequence: its length.
size_t ill_formed_len(std::string_view text, size_t pos);

// The text with each maximal ill-formed subpart (and an incomplete end) replaced by U+FFFD.
std::string to_valid_lossy(std::string_view text);

// Number of code points; an invalid byte counts as one.
size_t count(std::string_view text);

// The Unicode White_Space property (a fixed table: it has not changed since Unicode 6.3).
bool is_white_space(char32_t cp);

}  // namespace zv::utf8
