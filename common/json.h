// The project's one JSON implementation: a document value, a reader with exact failure texts and
// positions (json_reader.h, which also builds other values directly), and compact/pretty writers.
// Patch files, the plug-in state, block-code snapshots and the script language all read and write
// JSON through here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zv::json {

class Value;
using Array = std::vector<Value>;
struct Member;
// Members keep their input order; a name read twice appears twice (`find` gives the last).
using Object = std::vector<Member>;

enum class Kind : uint8_t { Null, Bool, Int, UInt, Float, String, Array, Object };

class Value {
public:
    // Defined below Member: clang instantiates the variant's constructors where they are named,
    // and they need Member complete.
    Value();
    Value(std::nullptr_t);
    Value(bool b);
    Value(int v);
    Value(int64_t v);
    Value(uint64_t v);
    Value(double v);
    Value(const char* s);
    Value(std::string s);
    Value(std::string_view s);
    Value(Array a);
    Value(Object o);

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_bool() const { return kind() == Kind::Bool; }
    // Int holds what was signed (negative numbers read), UInt what was unsigned.
    bool is_integer() const { return kind() == Kind::Int || kind() == Kind::UInt; }
    bool is_float() const { return kind() == Kind::Float; }
    bool is_number() const { return is_integer() || is_float(); }
    bool is_string() const { return kind() == Kind::String; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }

    bool as_bool() const { return std::get<bool>(v_); }
    // The integer's 64 bits as signed (an unsigned value above INT64_MAX wraps).
    int64_t as_i64() const;
    uint64_t as_u64() const;
    // Any number as a double.
    double as_f64() const;
    const std::string& as_string() const { return std::get<std::string>(v_); }
    const Array& as_array() const { return std::get<Array>(v_); }
    Array& as_array() { return std::get<Array>(v_); }
    const Object& as_object() const { return std::get<Object>(v_); }
    Object& as_object() { return std::get<Object>(v_); }

    // Object member lookup: the last member with that name, or null when absent or not an object.
    const Value* find(std::string_view name) const;

    bool operator==(const Value& o) const;

private:
    std::variant<std::monostate, bool, int64_t, uint64_t, double, std::string, Array, Object> v_;
};

struct Member {
    std::string name;
    Value value;
    bool operator==(const Member&) const = default;
};

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : v_(b) {}
inline Value::Value(int v) : v_(int64_t{v}) {}
inline Value::Value(int64_t v) : v_(v) {}
inline Value::Value(uint64_t v) : v_(v) {}
inline Value::Value(double v) : v_(v) {}
inline Value::Value(const char* s) : v_(std::string(s)) {}
inline Value::Value(std::string s) : v_(std::move(s)) {}
inline Value::Value(std::string_view s) : v_(std::string(s)) {}
inline Value::Value(Array a) : v_(std::move(a)) {}
inline Value::Value(Object o) : v_(std::move(o)) {}

enum class ErrorCode : uint8_t {
    EofWhileParsingList,
    EofWhileParsingObject,
    EofWhileParsingString,
    EofWhileParsingValue,
    ExpectedColon,
    ExpectedListCommaOrEnd,
    ExpectedObjectCommaOrEnd,
    ExpectedSomeIdent,
    ExpectedSomeValue,
    InvalidEscape,
    InvalidNumber,
    NumberOutOfRange,
    InvalidUnicodeCodePoint,
    ControlCharacterWhileParsingString,
    KeyMustBeAString,
    LoneLeadingSurrogateInHexEscape,
    TrailingComma,
    TrailingCharacters,
    UnexpectedEndOfHexEscape,
    RecursionLimitExceeded,
};

std::string_view error_text(ErrorCode code);

struct ParseError {
    ErrorCode code;
    size_t line;    // from 1
    size_t column;  // byte column; 0 at the very start of a line
    // "<text> at line L column C"
    std::string diagnostic() const;
};

// Exactly one value with only whitespace after it; arrays and objects nest at most 127 deep.
std::expected<Value, ParseError> parse(std::string_view text);

enum class KeyOrder : uint8_t { AsStored, Sorted };

// Compact: no whitespace. Non-finite floats are written as null.
std::string write_compact(const Value& v, KeyOrder order = KeyOrder::AsStored);
void write_compact(std::string& out, const Value& v, KeyOrder order = KeyOrder::AsStored);
// Pretty: one element or member per line, two spaces per level, "name": value.
std::string write_pretty(const Value& v);

// A JSON string literal with the standard escapes, quotes included.
void append_quoted(std::string& out, std::string_view s);

// Writes JSON text into a string as the values are given, compact or pretty, in the same form as
// the writers of a document above (which write through it): no document is built in between.
class Writer {
public:
    Writer(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

    void null() {
        element();
        out_ += "null";
    }
    void boolean(bool b) {
        element();
        out_ += b ? "true" : "false";
    }
    void number(int64_t v);
    void number(uint64_t v);
    // Non-finite values are written as null.
    void number(double v);
    void string(std::string_view s) {
        element();
        append_quoted(out_, s);
    }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    void begin_object() { open('{'); }
    // The name of the object member whose value comes next.
    void key(std::string_view name);
    void end_object() { close('}'); }

private:
    // What goes before an element or member: its separator and, pretty, its line.
    void element();
    void open(char c);
    void close(char c);

    std::string& out_;
    bool pretty_;
    bool after_key_ = false;
    // For each open array or object: whether it has an element yet.
    std::vector<bool> filled_;
};

}  // namespace zv::json
