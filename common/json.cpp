// The JSON document, its reading (through json_reader.h) and its writers.
#include "common/json.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "common/float_text.h"
#include "common/json_reader.h"

namespace zv::json {

// An unsigned value above the int64_t maximum wraps modulo 2^64, so 18446744073709551615 comes
// back as -1. A Float is not converted: it gives 0 like the remaining kinds.
int64_t Value::as_i64() const {
    switch (kind()) {
        case Kind::Int: return std::get<int64_t>(v_);
        case Kind::UInt: return static_cast<int64_t>(std::get<uint64_t>(v_));
        default: return 0;
    }
}

// Negative integers wrap here, -1 becoming 18446744073709551615, so check the kind first where the
// sign matters.
uint64_t Value::as_u64() const {
    switch (kind()) {
        case Kind::Int: return static_cast<uint64_t>(std::get<int64_t>(v_));
        case Kind::UInt: return std::get<uint64_t>(v_);
        default: return 0;
    }
}

// Integers beyond 2^53 may lose their low digits: 9007199254740993 becomes 9007199254740992.
double Value::as_f64() const {
    switch (kind()) {
        case Kind::Int: return static_cast<double>(std::get<int64_t>(v_));
        case Kind::UInt: return static_cast<double>(std::get<uint64_t>(v_));
        case Kind::Float: return std::get<double>(v_);
        default: return 0.0;
    }
}

// Searches from the back, so the last of several members with one name wins: {"a":1,"a":2} yields
// 2. The pointer refers to the stored member and is valid only as long as that is. Null means no
// such member, or that this value is no object.
const Value* Value::find(std::string_view name) const {
    if (!is_object()) return nullptr;
    const Object& o = as_object();
    for (auto it = o.rbegin(); it != o.rend(); ++it)
        if (it->name == name) return &it->value;
    return nullptr;
}

// The held alternatives must match as well as their contents, so an Int 1 and a Float 1.0 are
// unequal, and a NaN is unequal to itself.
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

// The document of json.h, built as it is read.
struct DocumentBuilder {
    using Value = json::Value;
    using Key = std::string;
    using Array = json::Array;
    using Object = json::Object;

    Value null_value() { return Value(); }
    Value bool_value(bool b) { return Value(b); }
    Value int_value(int64_t v) { return Value(v); }
    Value uint_value(uint64_t v) { return Value(v); }
    Value float_value(double v) { return Value(v); }
    Value string_value(std::string_view s) { return Value(s); }
    Array new_array() { return {}; }
    void push(Array& a, Value&& v) { a.push_back(std::move(v)); }
    Value finish(Array&& a) { return Value(std::move(a)); }
    Key key(std::string_view name) { return Key(name); }
    Object new_object() { return {}; }
    // Appends without looking for an equal name, so duplicates stay in the document in the order
    // they are put; Value::find relies on that order.
    void put(Object& o, Key&& name, Value&& v) { o.push_back({std::move(name), std::move(v)}); }
    Value finish(Object&& o) { return Value(std::move(o)); }
};

// Recurses once per nesting level, so stack use grows with the depth of the document.
void write_value(Writer& w, const Value& v, KeyOrder order) {
    switch (v.kind()) {
        case Kind::Null: w.null(); break;
        case Kind::Bool: w.boolean(v.as_bool()); break;
        case Kind::Int: w.number(v.as_i64()); break;
        case Kind::UInt: w.number(v.as_u64()); break;
        case Kind::Float: w.number(v.as_f64()); break;
        case Kind::String: w.string(v.as_string()); break;
        case Kind::Array: {
            w.begin_array();
            for (const Value& e : v.as_array()) write_value(w, e, order);
            w.end_array();
            break;
        }
        case Kind::Object: {
            const Object& o = v.as_object();
            // Sorting pointers leaves the const document untouched and copies no values.
            std::vector<const Member*> members;
            members.reserve(o.size());
            for (const Member& m : o) members.push_back(&m);
            if (order == KeyOrder::Sorted) {
                // Names compare bytewise, so B precedes a. Stability keeps equal names in stored
                // order, so the last one stays last in the text.
                std::stable_sort(
                    members.begin(), members.end(),
                    [](const Member* a, const Member* b) { return a->name < b->name; });
            }
            w.begin_object();
            for (const Member* m : members) {
                w.key(m->name);
                write_value(w, m->value, order);
            }
            w.end_object();
            break;
        }
    }
}

}  // namespace

std::expected<Value, ParseError> parse(std::string_view text) {
    DocumentBuilder b;
    return Reader<DocumentBuilder>(text, b).document();
}

void append_quoted(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Characters that need no escape go in as whole runs.
    size_t run = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Unsigned, since a byte of 0x80 or more would be negative in a signed char and be taken
        // for a control character.
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // For a"b the quote at index 1 flushes a, the next run starts at 2, and the append after
        // the loop adds b.
        out.append(s.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
        }
    }
    // If the last character was escaped, run equals the size and substr gives an empty view.
    out.append(s.substr(run));
    out += '"';
}

// Writes what must stand before the next key or value. filled_ holds one flag per open container,
// telling whether it already has an element. A value right after its key needs neither comma nor
// new line, so the flag set by key() is used up here; at top level there is no container and
// nothing to write.
void Writer::element() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (filled_.empty()) return;
    if (filled_.back()) out_ += ',';
    filled_.back() = true;
    if (pretty_) {
        out_ += '\n';
        out_.append(filled_.size() * 2, ' ');
    }
}

void Writer::open(char c) {
    // Must run before the push, so that the comma and indent belong to the enclosing container.
    element();
    out_ += c;
    filled_.push_back(false);
}

// Needs a matching open(), as back() on an empty stack is undefined. The indent is computed after
// the pop, which puts the closing bracket at the enclosing level; an empty container stays on one
// line as [] or {}.
void Writer::close(char c) {
    const bool filled = filled_.back();
    filled_.pop_back();
    if (pretty_ && filled) {
        out_ += '\n';
        out_.append(filled_.size() * 2, ' ');
    }
    out_ += c;
}

// A value must follow, or the next key would be taken for it and lose its comma.
void Writer::key(std::string_view name) {
    element();
    append_quoted(out_, name);
    out_ += pretty_ ? ": " : ":";
    after_key_ = true;
}

void Writer::number(int64_t v) {
    element();
    fmt::format_to(std::back_inserter(out_), "{}", v);
}

void Writer::number(uint64_t v) {
    element();
    fmt::format_to(std::back_inserter(out_), "{}", v);
}

void Writer::number(double v) {
    element();
    // JSON has no NaN or infinity, so they are written as null and do not survive a round trip.
    if (!std::isfinite(v)) {
        out_ += "null";
    } else {
        append_float_json(out_, v);
    }
}

std::string write_compact(const Value& v, KeyOrder order) {
    std::string s;
    write_compact(s, v, order);
    return s;
}

void write_compact(std::string& out, const Value& v, KeyOrder order) {
    Writer w(out, false);
    write_value(w, v, order);
}

std::string write_pretty(const Value& v) {
    std::string s;
    Writer w(s, true);
    write_value(w, v, KeyOrder::AsStored);
    return s;
}

}  // namespace zv::json
