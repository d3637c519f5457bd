// JSON reader and writers. The reader's failure texts and their positions are part of what the
// script language and the patch loader report, so the places where each failure is detected (and
// whether the position is that of the offending byte or of the end of what was read) are kept
// exactly.
#include "common/json.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "common/float_text.h"
#include "common/utf8.h"

namespace zv::json {

int64_t Value::as_i64() const {
    switch (kind()) {
        case Kind::Int: return std::get<int64_t>(v_);
        case Kind::UInt: return static_cast<int64_t>(std::get<uint64_t>(v_));
        default: return 0;
    }
}

uint64_t Value::as_u64() const {
    switch (kind()) {
        case Kind::Int: return static_cast<uint64_t>(std::get<int64_t>(v_));
        case Kind::UInt: return std::get<uint64_t>(v_);
        default: return 0;
    }
}

double Value::as_f64() const {
    switch (kind()) {
        case Kind::Int: return static_cast<double>(std::get<int64_t>(v_));
        case Kind::UInt: return static_cast<double>(std::get<uint64_t>(v_));
        case Kind::Float: return std::get<double>(v_);
        default: return 0.0;
    }
}

const Value* Value::find(std::string_view name) const {
    if (!is_object()) return nullptr;
    const Object& o = as_object();
    for (auto it = o.rbegin(); it != o.rend(); ++it)
        if (it->name == name) return &it->value;
    return nullptr;
}

bool Value::operator==(const Value& o) const { return v_ == o.v_; }

std::string_view error_text(ErrorCode code) {
    switch (code) {
        case ErrorCode::EofWhileParsingList: return "EOF while parsing a list";
        case ErrorCode::EofWhileParsingObject: return "EOF while parsing an object";
        case ErrorCode::EofWhileParsingString: return "EOF while parsing a string";
        case ErrorCode::EofWhileParsingValue: return "EOF while parsing a value";
        case ErrorCode::ExpectedColon: return "expected `:`";
        case ErrorCode::ExpectedListCommaOrEnd: return "expected `,` or `]`";
        case ErrorCode::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
        case ErrorCode::ExpectedSomeIdent: return "expected ident";
        case ErrorCode::ExpectedSomeValue: return "expected value";
        case ErrorCode::InvalidEscape: return "invalid escape";
        case ErrorCode::InvalidNumber: return "invalid number";
        case ErrorCode::NumberOutOfRange: return "number out of range";
        case ErrorCode::InvalidUnicodeCodePoint: return "invalid unicode code point";
        case ErrorCode::ControlCharacterWhileParsingString:
            return "control character (\\u0000-\\u001F) found while parsing a string";
        case ErrorCode::KeyMustBeAString: return "key must be a string";
        case ErrorCode::LoneLeadingSurrogateInHexEscape:
            return "lone leading surrogate in hex escape";
        case ErrorCode::TrailingComma: return "trailing comma";
        case ErrorCode::TrailingCharacters: return "trailing characters";
        case ErrorCode::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
        case ErrorCode::RecursionLimitExceeded: return "recursion limit exceeded";
    }
    return "";
}

std::string ParseError::diagnostic() const {
    return fmt::format("{} at line {} column {}", error_text(code), line, column);
}

namespace {

constexpr int kMaxDepth = 128;

class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    std::expected<Value, ParseError> document() {
        auto v = value();
        if (!v) return v;
        if (skip_ws() >= 0) return std::unexpected(peek_error(ErrorCode::TrailingCharacters));
        return v;
    }

private:
    using Result = std::expected<Value, ParseError>;

    std::string_view s_;
    size_t i_ = 0;
    int remaining_depth_ = kMaxDepth;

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
        return at_index(code, std::min(s_.size(), i_ + 1));
    }

    int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }
    int peek_or_null() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : 0; }
    int next() { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_++]) : -1; }

    int skip_ws() {
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
            ++i_;
        }
        return peek();
    }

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
                return Value();
            case 't':
                ++i_;
                if (auto r = ident("rue"); !r) return std::unexpected(r.error());
                return Value(true);
            case 'f':
                ++i_;
                if (auto r = ident("alse"); !r) return std::unexpected(r.error());
                return Value(false);
            case '-': ++i_; return number(false);
            case '"': {
                ++i_;
                std::string s;
                if (auto r = string(s); !r) return std::unexpected(r.error());
                return Value(std::move(s));
            }
            case '[': return array();
            case '{': return object();
            default:
                if (c >= '0' && c <= '9') return number(true);
                return std::unexpected(peek_error(ErrorCode::ExpectedSomeValue));
        }
    }

    Result array() {
        if (--remaining_depth_ == 0)
            return std::unexpected(peek_error(ErrorCode::RecursionLimitExceeded));
        ++i_;
        Array a;
        bool first = true;
        for (;;) {
            int c = skip_ws();
            if (c == ']') break;
            if (c == ',' && !first) {
                ++i_;
                c = skip_ws();
            } else if (c >= 0) {
                if (!first) return std::unexpected(peek_error(ErrorCode::ExpectedListCommaOrEnd));
                first = false;
            } else {
                return std::unexpected(peek_error(ErrorCode::EofWhileParsingList));
            }
            if (c == ']') return std::unexpected(peek_error(ErrorCode::TrailingComma));
            if (c < 0) return std::unexpected(peek_error(ErrorCode::EofWhileParsingValue));
            auto v = value();
            if (!v) return v;
            a.push_back(std::move(*v));
        }
        ++i_;
        ++remaining_depth_;
        return Value(std::move(a));
    }

    Result object() {
        if (--remaining_depth_ == 0)
            return std::unexpected(peek_error(ErrorCode::RecursionLimitExceeded));
        ++i_;
        Object o;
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
            std::string name;
            if (auto r = string(name); !r) return std::unexpected(r.error());
            c = skip_ws();
            if (c != ':') {
                return std::unexpected(peek_error(c < 0 ? ErrorCode::EofWhileParsingObject
                                                        : ErrorCode::ExpectedColon));
            }
            ++i_;
            auto v = value();
            if (!v) return v;
            o.push_back({std::move(name), std::move(*v)});
        }
        ++i_;
        ++remaining_depth_;
        return Value(std::move(o));
    }

    std::expected<uint16_t, ParseError> hex4() {
        if (s_.size() < i_ + 4) {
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

    std::expected<void, ParseError> string(std::string& out) {
        const size_t begin = i_;
        bool has_raw_bytes = false;
        for (;;) {
            size_t start = i_;
            while (i_ < s_.size()) {
                unsigned char c = static_cast<unsigned char>(s_[i_]);
                if (c == '"' || c == '\\' || c < 0x20) break;
                if (c >= 0x80) has_raw_bytes = true;
                ++i_;
            }
            if (i_ == s_.size()) return std::unexpected(error(ErrorCode::EofWhileParsingString));
            out.append(s_.substr(start, i_ - start));
            char c = s_[i_];
            if (c == '"') {
                ++i_;
                // Raw (unescaped) bytes must be UTF-8; escapes always produce valid text.
                if (has_raw_bytes && !utf8::is_valid(s_.substr(begin, i_ - 1 - begin)))
                    return std::unexpected(error(ErrorCode::InvalidUnicodeCodePoint));
                return {};
            }
            if (c == '\\') {
                ++i_;
                if (auto r = escape(out); !r) return r;
                continue;
            }
            ++i_;
            return std::unexpected(error(ErrorCode::ControlCharacterWhileParsingString));
        }
    }

    static bool is_digit(int c) { return c >= '0' && c <= '9'; }

    // The digits of the number are scanned by the grammar; the value of a float is then taken
    // from its text with correct rounding.
    Result number(bool positive) {
        const size_t start = positive ? i_ : i_ - 1;
        int c = next();
        if (c < 0) return std::unexpected(error(ErrorCode::EofWhileParsingValue));
        uint64_t sig = 0;
        bool overflowed = false;
        if (c == '0') {
            if (is_digit(peek_or_null()))
                return std::unexpected(peek_error(ErrorCode::InvalidNumber));
        } else if (c >= '1' && c <= '9') {
            sig = static_cast<uint64_t>(c - '0');
            while (is_digit(peek_or_null())) {
                uint64_t d = static_cast<uint64_t>(peek_or_null() - '0');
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
                if (e > INT32_MAX) {
                    exp_overflow = true;
                    while (is_digit(peek_or_null())) ++i_;
                    break;
                }
            }
            is_float = true;
        }
        if (!is_float) {
            if (positive) return Value(sig);
            // "-0" and values below INT64_MIN read as floats.
            int64_t neg = static_cast<int64_t>(0 - sig);
            if (neg >= 0) return Value(-static_cast<double>(sig));
            return Value(neg);
        }
        if (exp_overflow) {
            bool zero_digits = true;
            for (size_t k = start; k < i_ && s_[k] != 'e' && s_[k] != 'E'; ++k)
                if (s_[k] >= '1' && s_[k] <= '9') zero_digits = false;
            if (!zero_digits && exp_positive)
                return std::unexpected(error(ErrorCode::NumberOutOfRange));
            return Value(positive ? 0.0 : -0.0);
        }
        const std::string_view text = s_.substr(start, i_ - start);
        double v = 0.0;
        auto res = std::from_chars(text.data(), text.data() + text.size(), v);
        if (res.ec == std::errc::result_out_of_range) {
            // from_chars leaves the value alone; strtod tells overflow (refused rather than read
            // as infinity) from underflow (read as zero).
            v = std::strtod(std::string(text).c_str(), nullptr);
        }
        if (std::isinf(v)) return std::unexpected(error(ErrorCode::NumberOutOfRange));
        return Value(v);
    }
};

void write_value(std::string& out, const Value& v, KeyOrder order, int indent);

void write_number(std::string& out, const Value& v) {
    switch (v.kind()) {
        case Kind::Int: fmt::format_to(std::back_inserter(out), "{}", v.as_i64()); break;
        case Kind::UInt: fmt::format_to(std::back_inserter(out), "{}", v.as_u64()); break;
        default: {
            double d = v.as_f64();
            if (!std::isfinite(d))
                out += "null";
            else
                append_float_json(out, d);
        }
    }
}

void newline(std::string& out, int indent) {
    out += '\n';
    out.append(static_cast<size_t>(indent) * 2, ' ');
}

// indent < 0: compact.
void write_value(std::string& out, const Value& v, KeyOrder order, int indent) {
    switch (v.kind()) {
        case Kind::Null: out += "null"; break;
        case Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
        case Kind::Int:
        case Kind::UInt:
        case Kind::Float: write_number(out, v); break;
        case Kind::String: append_quoted(out, v.as_string()); break;
        case Kind::Array: {
            const Array& a = v.as_array();
            out += '[';
            for (size_t k = 0; k < a.size(); ++k) {
                if (k) out += ',';
                if (indent >= 0) newline(out, indent + 1);
                write_value(out, a[k], order, indent >= 0 ? indent + 1 : -1);
            }
            if (indent >= 0 && !a.empty()) newline(out, indent);
            out += ']';
            break;
        }
        case Kind::Object: {
            const Object& o = v.as_object();
            std::vector<const Member*> members;
            members.reserve(o.size());
            for (const Member& m : o) members.push_back(&m);
            if (order == KeyOrder::Sorted) {
                std::stable_sort(
                    members.begin(), members.end(),
                    [](const Member* a, const Member* b) { return a->name < b->name; });
            }
            out += '{';
            for (size_t k = 0; k < members.size(); ++k) {
                if (k) out += ',';
                if (indent >= 0) newline(out, indent + 1);
                append_quoted(out, members[k]->name);
                out += indent >= 0 ? ": " : ":";
                write_value(out, members[k]->value, order, indent >= 0 ? indent + 1 : -1);
            }
            if (indent >= 0 && !members.empty()) newline(out, indent);
            out += '}';
            break;
        }
    }
}

}  // namespace

std::expected<Value, ParseError> parse(std::string_view text) { return Reader(text).document(); }

void append_quoted(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 15];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

std::string write_compact(const Value& v, KeyOrder order) {
    std::string s;
    write_value(s, v, order, -1);
    return s;
}

void write_compact(std::string& out, const Value& v, KeyOrder order) {
    write_value(out, v, order, -1);
}

std::string write_pretty(const Value& v) {
    std::string s;
    write_value(s, v, KeyOrder::AsStored, 0);
    return s;
}

}  // namespace zv::json
