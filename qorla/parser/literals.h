// Literal values of Qorla: numbers, strings, byte strings and characters with their escapes,
// the code-text literal, lists, maps, numeric vectors and the "$" special values.
#pragma once

#include <cstdint>
#include <string>

#include "qorla/core/vval.h"
#include "qorla/parser/state.h"

namespace qorla::parser {

// The result of one backslash escape: a character or a byte.
struct EscSeqValue {
    enum Kind : uint8_t { Char, Byte };
    Kind kind;
    char32_t code;  // 0..255 for a byte

    static EscSeqValue chr(char32_t c) { return {Char, c}; }
    static EscSeqValue byte(uint8_t b) { return {Byte, b}; }
};

// A number (integer or float value), or [Var, "+"] / [Var, "-"] for a lone sign.
PResult<VVal> parse_num(State& ps);

// Every string and character literal form: a double quote, "'", "$q", "$Q", "$b", "$c", "$code".
PResult<VVal> parse_string_lit(State& ps);
// [Str, text] or [Str, bytes] from a double-quoted literal with escapes.
PResult<VVal> parse_string(State& ps, bool bytes);
// [Str, ...] from a delimited literal without escapes ("$q" and "$Q").
PResult<VVal> parse_q_string(State& ps, bool bytes);
// A character value, or a byte value.
PResult<VVal> parse_char(State& ps, bool bytes);
// The text of a delimited literal without escapes.
PResult<std::string> parse_quoted(State& ps);
// One escape; the cursor stands after the backslash.
PResult<EscSeqValue> parse_str_backslash(State& ps);
PResult<uint8_t> parse_2hex(State& ps);
PResult<char32_t> parse_unicode_hex(State& ps);
PResult<uint8_t> parse_ascii_char_name(State& ps);
// Appends a character as UTF-8 to a byte buffer or a text.
void add_c_to_vec(Bytes& out, char32_t c);
void addchr(std::string& out, char32_t c);

// What follows "$" (which is consumed, as is the white space after it).
PResult<VVal> parse_special_value(State& ps);
PResult<VVal> parse_list(State& ps);
PResult<VVal> parse_map(State& ps);
// An integer or float vector; the cursor stands after the "i" or "f".
PResult<VVal> parse_nvec_body(State& ps, bool is_float);

}  // namespace qorla::parser
