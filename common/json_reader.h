// The JSON reader, over a builder that makes the values as they are read: the document of
// json.h, or a caller's own values (the script language's) with no document in between. The
// failure texts and their positions are part of what the script language and the patch loader
// report, so the places where each failure is detected (and whether the position is that of the
// offending byte or of the end of what was read) are kept exactly.
//
// A builder provides the types Value, Key, Array and Object and these members:
//   Value null_value(); Value bool_value(bool); Value int_value(int64_t) (negative numbers);
//   Value uint_value(uint64_t); Value float_value(double); Value string_value(std::string_view);
//   Array new_array(); void push(Array&, Value&&); Value finish(Array&&);
//   Key key(std::string_view); Object new_object(); void put(Object&, Key&&, Value&&);
//   Value finish(Object&&).
// A string_view handed over lives only until the next call.
#pragma once

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/utf8.h"

namespace zv::json {

// Recursive-descent reader that walks the text once and hands what it finds to the builder.
// document() calls value(), which picks a branch on the first byte; array() and object() call
// value() again for their contents, while string() and number() read the leaves. They share the
// cursor i_, the nesting budget and the buffer for unescaped text. A failure returns at once
// through the callers with its position already worked out. Neither the cursor nor the budget is
// reset, so a Reader serves one document() call.
template <class Builder>
class Reader {
public:
    using BValue = typename Builder::Value;
    using Result = std::expected<BValue, ParseError>;

    // Keeps a view of the text and a reference to the builder, so both must outlive the reader.
    Reader(std::string_view text, Builder& b) : s_(text), b_(b) {}

    // Exactly one value with only whitespace after it.
    Result document() {
        auto v = value();
        if (!v) return v;
        // skip_ws() gives -1 only at the end, so a leftover byte is refused even when it is a NUL,
        // which comes back as 0.
        if (skip_ws() >= 0) return std::unexpected(peek_error(ErrorCode::TrailingCharacters));
        return v;
    }

private:
    using Text = std::expected<std::string_view, ParseError>;

    // The budget is decremented before it is compared with zero, so the 128th open bracket fails
    // and 127 levels are the deepest accepted.
    static constexpr int kMaxDepth = 128;

    std::string_view s_;
    Builder& b_;
    size_t i_ = 0;
    // Shared by arrays and objects, so mixed nesting counts against one limit. It is given back
    // only on a successful close; after a failure the read is over.
    int remaining_depth_ = kMaxDepth;
    // The text of a string with escapes, rebuilt here.
    std::string unescaped_;

    ParseError at_index(ErrorCode code, size_t idx) const {
        size_t line = 1;
        size_t line_start = 0;
        for (size_t k = 0; k < idx; ++k) {
            if (s_[k] == '\n') {
                ++line;
                line_start = k + 1;
            }
        }
        return {code, line, idx - line_start};
    }
    // Position after what was consumed (failures found on a consumed byte or at the end).
    ParseError error(ErrorCode code) const { return at_index(code, i_); }
    // Position of the byte looked at but not consumed.
    ParseError peek_error(ErrorCode code) const {
        // The extra 1 makes the column that of the byte at the cursor: "x" fails with i_ at 0 and
        // reports column 1. Clamping to the size makes this equal to error() at the end of input.
        // If the byte at the cursor is a newline, the position becomes column 0 of the next line.
        return at_index(code, std::min(s_.size(), i_ + 1));
    }

    // The cast keeps bytes from 0x80 up positive where char is signed, so that 0xFF is not taken
    // for the -1 that marks the end.
    int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }
    // Does not tell the end from a NUL byte. That suffices where the result is only compared with
    // digits or punctuation; a caller that must name the end asks peek().
    int peek_or_null() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : 0; }
    // Leaves the cursor in place at the end, so a following error() reports the text's full
    // length.
    int next() { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_++]) : -1; }

    int skip_ws() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
            ++i_;
        }
        return peek();
    }

    // Matches the rest of a literal whose first letter the caller consumed. The mismatching byte
    // is consumed before the failure, so error() lands on it: "nulx" reports column 4. What
    // follows the literal is left to the caller, so "nullx" fails in document() as trailing
    // characters.
    std::expected<void, ParseError> ident(std::string_view rest) {
        for (char expected : rest) {
            int c = next();
            if (c < 0) return std::unexpected(error(ErrorCode::EofWhileParsingValue));
            if (c != static_cast<unsigned char>(expected))
                return std::unexpected(error(ErrorCode::ExpectedSomeIdent));
        }
        return {};
    }

    Result value() {
        int c = skip_ws();
        if (c < 0) return std::unexpected(peek_error(ErrorCode::EofWhileParsingValue));
        switch (c) {
            case 'n':
                ++i_;
                if (auto r = ident("ull"); !r) return std::unexpected(r.error());
                return b_.null_value();
            case 't':
                ++i_;
                if (auto r = ident("rue"); !r) return std::unexpected(r.error());
                return b_.bool_value(true);
            case 'f':
                ++i_;
                if (auto r = ident("alse"); !r) return std::unexpected(r.error());
                return b_.bool_value(false);
            // number() expects the minus sign consumed but the first digit of a positive number
            // still unread, hence the step here and none for the digits below.
            case '-': ++i_; return number(false);
            case '"': {
                ++i_;
                Text s = string();
                if (!s) return std::unexpected(s.error());
                // The view may point into unescaped_, so the builder gets it before another string
                // can be read.
                return b_.string_value(*s);
            }
            case '[': return array();
            case '{': return object();
            default:
                if (c >= '0' && c <= '9') return number(true);
                return std::unexpected(peek_error(ErrorCode::ExpectedSomeValue));
        }
    }

    Result array() {
        // Tested before the bracket is consumed, so peek_error() points at the bracket that went
        // too deep: column 128 for 128 open brackets.
        if (--remaining_depth_ == 0)
            return std::unexpected(peek_error(ErrorCode::RecursionLimitExceeded));
        ++i_;
        auto a = b_.new_array();
        bool first = true;
        for (;;) {
            int c = skip_ws();
            if (c == ']') break;
            // A comma counts as a separator only after an element. In "[,1]" it falls through to
            // value(), which reports an expected value at column 2.
            if (c == ',' && !first) {
                ++i_;
                c = skip_ws();
            } else if (c >= 0) {
                if (!first) return std::unexpected(peek_error(ErrorCode::ExpectedListCommaOrEnd));
                first = false;
            } else {
                return std::unexpected(peek_error(ErrorCode::EofWhileParsingList));
            }
            // Reachable only after a comma, since a plain closing bracket has already left the
            // loop. "[1,]" therefore fails at column 4, while "[]" is accepted.
            if (c == ']') return std::unexpected(peek_error(ErrorCode::TrailingComma));
            // After a comma a value is due, so "[1," reports the end while parsing a value, but
            // "[1" above reports the end while parsing a list.
            if (c < 0) return std::unexpected(peek_error(ErrorCode::EofWhileParsingValue));
            auto v = value();
            if (!v) return v;
            b_.push(a, std::move(*v));
        }
        ++i_;
        ++remaining_depth_;
        return b_.finish(std::move(a));
    }

    // Runs the same separator steps as array(), with a quoted name and a colon required before the
    // value. Duplicate names are passed on to the builder as they come.
    Result object() {
        if (--remaining_depth_ == 0)
            return std::unexpected(peek_error(ErrorCode::RecursionLimitExceeded));
        ++i_;
        auto o = b_.new_object();
        bool first = true;
        for (;;) {
            int c = skip_ws();
            if (c == '}') break;
            if (c == ',' && !first) {
                ++i_;
                c = skip_ws();
            } else if (c >= 0) {
                if (!first) return std::unexpected(peek_error(ErrorCode::ExpectedObjectCommaOrEnd));
                first = false;
            } else {
                return std::unexpected(peek_error(ErrorCode::EofWhileParsingObject));
            }
            if (c == '}') return std::unexpected(peek_error(ErrorCode::TrailingComma));
            if (c < 0) return std::unexpected(peek_error(ErrorCode::EofWhileParsingValue));
            if (c != '"') return std::unexpected(peek_error(ErrorCode::KeyMustBeAString));
            ++i_;
            Text name = string();
            if (!name) return std::unexpected(name.error());
            // The key must be made now: the name may be a view of unescaped_, which a string
            // inside the member's value can overwrite.
            auto key = b_.key(*name);
            c = skip_ws();
            if (c != ':') {
                // An end of input here belongs to the object, so "{\"a\"" reports an unfinished
                // object and "{\"a\" 1}" a missing colon at column 6.
                return std::unexpected(peek_error(c < 0 ? ErrorCode::EofWhileParsingObject
                                                        : ErrorCode::ExpectedColon));
            }
            ++i_;
            auto v = value();
            if (!v) return v;
            b_.put(o, std::move(key), std::move(*v));
        }
        ++i_;
        ++remaining_depth_;
        return b_.finish(std::move(o));
    }

    // Reads the four digits after the u of an escape; "00e4" gives 0xE4.
    std::expected<uint16_t, ParseError> hex4() {
        if (s_.size() < i_ + 4) {
            // With fewer than four bytes left, the cursor jumps to the end so that the failure is
            // placed there, even if one of those bytes is the closing quote or no digit.
            i_ = s_.size();
            return std::unexpected(error(ErrorCode::EofWhileParsingString));
        }
        uint16_t n = 0;
        for (int k = 0; k < 4; ++k) {
            char c = s_[i_++];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return std::unexpected(error(ErrorCode::InvalidEscape));
            n = static_cast<uint16_t>((n << 4) | d);
        }
        return n;
    }

    // Decodes one escape whose backslash is already consumed and appends its text to out.
    std::expected<void, ParseError> escape(std::string& out) {
        int c = next();
        if (c < 0) return std::unexpected(error(ErrorCode::EofWhileParsingString));
        switch (c) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                auto n1 = hex4();
                if (!n1) return std::unexpected(n1.error());
                char32_t cp = *n1;
                // The second half of a surrogate pair cannot come first.
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    return std::unexpected(error(ErrorCode::LoneLeadingSurrogateInHexEscape));
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    int p = peek();
                    if (p < 0) return std::unexpected(error(ErrorCode::EofWhileParsingString));
                    if (p != '\\')
                        return std::unexpected(error(ErrorCode::UnexpectedEndOfHexEscape));
                    ++i_;
                    p = peek();
                    if (p < 0) return std::unexpected(error(ErrorCode::EofWhileParsingString));
                    if (p != 'u')
                        return std::unexpected(error(ErrorCode::UnexpectedEndOfHexEscape));
                    ++i_;
                    auto n2 = hex4();
                    if (!n2) return std::unexpected(n2.error());
                    if (*n2 < 0xDC00 || *n2 > 0xDFFF)
                        return std::unexpected(error(ErrorCode::LoneLeadingSurrogateInHexEscape));
                    cp = (((cp - 0xD800) << 10) | (*n2 - 0xDC00u)) + 0x10000;
                }
                utf8::append(out, cp);
                break;
            }
            default: return std::unexpected(error(ErrorCode::InvalidEscape));
        }
        return {};
    }

    // The text of the string whose opening quote was consumed: a view of the input when it has
    // no escapes, else of the rebuilt text.
    Text string() {
        // Marks the first byte after the quote, for the unescaped result and for the UTF-8 check.
        const size_t begin = i_;
        bool has_raw_bytes = false;
        bool escaped = false;
        for (;;) {
            size_t start = i_;
            while (i_ < s_.size()) {
                unsigned char c = static_cast<unsigned char>(s_[i_]);
                if (c == '"' || c == '\\' || c < 0x20) break;
                if (c >= 0x80) has_raw_bytes = true;
                ++i_;
            }
            if (i_ == s_.size()) return std::unexpected(error(ErrorCode::EofWhileParsingString));
            // The buffer is taken into use at the first escape only. On that pass start still
            // equals begin, so the append below also picks up the plain text before the escape;
            // later passes add the run since the previous one.
            if (!escaped && s_[i_] == '\\') {
                unescaped_.clear();
                escaped = true;
            }
            if (escaped) unescaped_.append(s_.substr(start, i_ - start));
            char c = s_[i_];
            if (c == '"') {
                // The quote is consumed before the check, so invalid UTF-8 anywhere in the string
                // is reported at the closing quote.
                ++i_;
                // Raw (unescaped) bytes must be UTF-8; escapes always produce valid text.
                if (has_raw_bytes && !utf8::is_valid(s_.substr(begin, i_ - 1 - begin)))
                    return std::unexpected(error(ErrorCode::InvalidUnicodeCodePoint));
                if (escaped) return std::string_view(unescaped_);
                return s_.substr(begin, i_ - 1 - begin);
            }
            if (c == '\\') {
                ++i_;
                if (auto r = escape(unescaped_); !r) return std::unexpected(r.error());
                continue;
            }
            // The scan stops only at a quote, a backslash or a byte below 0x20, so a control
            // character is what remains. Consuming it puts error() on it.
            ++i_;
            return std::unexpected(error(ErrorCode::ControlCharacterWhileParsingString));
        }
    }

    static bool is_digit(int c) { return c >= '0' && c <= '9'; }

    // The digits of the number are scanned by the grammar; the value of a float is then taken
    // from its text with correct rounding.
    Result number(bool positive) {
        // Steps back over the consumed minus sign so that the slice converted later includes it.
        const size_t start = positive ? i_ : i_ - 1;
        int c = next();
        if (c < 0) return std::unexpected(error(ErrorCode::EofWhileParsingValue));
        uint64_t sig = 0;
        bool overflowed = false;
        if (c == '0') {
            // A leading zero stands alone: "01" fails at the second digit, while "0.5" goes on.
            if (is_digit(peek_or_null()))
                return std::unexpected(peek_error(ErrorCode::InvalidNumber));
        } else if (c >= '1' && c <= '9') {
            sig = static_cast<uint64_t>(c - '0');
            while (is_digit(peek_or_null())) {
                uint64_t d = static_cast<uint64_t>(peek_or_null() - '0');
                // Checks that sig * 10 + d fits before computing it. For 18446744073709551615 the
                // last digit gives a limit of 1844674407370955161, which sig just meets; a last
                // digit of 6 lowers the limit by one and overflows. From then on sig is stale, the
                // digits are only skipped, and the number becomes a float.
                if (!overflowed && (sig > (UINT64_MAX - d) / 10)) overflowed = true;
                if (!overflowed) sig = sig * 10 + d;
                ++i_;
            }
        } else {
            return std::unexpected(error(ErrorCode::InvalidNumber));
        }
        bool is_float = overflowed;
        if (peek_or_null() == '.') {
            ++i_;
            if (!is_digit(peek_or_null())) {
                // peek_or_null() cannot tell why no digit follows, so peek() decides: "1." is an
                // early end, "1.x" an invalid number.
                return std::unexpected(peek_error(peek() < 0 ? ErrorCode::EofWhileParsingValue
                                                             : ErrorCode::InvalidNumber));
            }
            while (is_digit(peek_or_null())) ++i_;
            is_float = true;
        }
        bool exp_overflow = false;
        bool exp_positive = true;
        if (peek_or_null() == 'e' || peek_or_null() == 'E') {
            ++i_;
            if (peek_or_null() == '+') {
                ++i_;
            } else if (peek_or_null() == '-') {
                exp_positive = false;
                ++i_;
            }
            int d = next();
            if (d < 0) return std::unexpected(error(ErrorCode::EofWhileParsingValue));
            if (!is_digit(d)) return std::unexpected(error(ErrorCode::InvalidNumber));
            int64_t e = d - '0';
            while (is_digit(peek_or_null())) {
                e = e * 10 + (peek_or_null() - '0');
                ++i_;
                // Tested after each digit, so e is at most INT32_MAX before the next
                // multiplication and cannot overflow its 64 bits. The exponent's value serves only
                // this test; the conversion below reads the text.
                if (e > INT32_MAX) {
                    exp_overflow = true;
                    while (is_digit(peek_or_null())) ++i_;
                    break;
                }
            }
            is_float = true;
        }
        if (!is_float) {
            if (positive) return b_.uint_value(sig);
            // "-0" and values below INT64_MIN read as floats.
            int64_t neg = static_cast<int64_t>(0 - sig);
            if (neg >= 0) return b_.float_value(-static_cast<double>(sig));
            return b_.int_value(neg);
        }
        if (exp_overflow) {
            // An exponent this large is settled without conversion. Zero digits give zero whatever
            // the exponent, a negative exponent gives zero, and the rest is out of range; the sign
            // of the zero is kept.
            bool zero_digits = true;
            for (size_t k = start; k < i_ && s_[k] != 'e' && s_[k] != 'E'; ++k)
                if (s_[k] >= '1' && s_[k] <= '9') zero_digits = false;
            if (!zero_digits && exp_positive)
                return std::unexpected(error(ErrorCode::NumberOutOfRange));
            return b_.float_value(positive ? 0.0 : -0.0);
        }
        const std::string_view text = s_.substr(start, i_ - start);
        double v = 0.0;
        // The grammar above has already accepted the whole slice, so only the range can fail here.
        auto res = std::from_chars(text.data(), text.data() + text.size(), v);
        if (res.ec == std::errc::result_out_of_range) {
            // from_chars leaves the value alone; strtod tells overflow (refused rather than read
            // as infinity) from underflow (read as zero).
            v = std::strtod(std::string(text).c_str(), nullptr);
        }
        if (std::isinf(v)) return std::unexpected(error(ErrorCode::NumberOutOfRange));
        return b_.float_value(v);
    }
};

}  // namespace zv::json
