/*
 * Tests of the JSON reader and writers through the public functions of json.h. The reading tests
 * pin exact failure messages with their positions, the nesting limit, the kind chosen for each
 * number, and string and member handling. The writing tests compare whole output strings, and the
 * last one sends text through reader, writer and reader again. The tests share no state; only the
 * failure helper is used by more than one.
 */
#include "common/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using zv::json::Value;

// Gives the diagnostic, or "parsed" on success, so that one string comparison covers both outcomes
// and an input accepted by mistake shows up as a readable mismatch.
std::string failure(std::string_view text) {
    auto r = zv::json::parse(text);
    if (r) return "parsed";
    return r.error().diagnostic();
}

TEST(JsonRead, FailureTextsAndPositions) {
    struct Case {
        // A C string, so an input in this table ends at its first NUL byte.
        const char* text;
        const char* message;
    };
    // Neighbouring rows differ by a byte or so to pin which failure wins and where: "[1" is an
    // unfinished list, while "[1," is an unfinished value. Changing how far the reader's cursor
    // moves before a failure shows up here as a shifted column.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"[1] x", "trailing characters at line 1 column 5"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"x", "expected value at line 1 column 1"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"\"a\\x\"", "invalid escape at line 1 column 4"},
        {"\"a\x01\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
         "column 3"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 7"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
        {"\"\\u12x4\"", "invalid escape at line 1 column 6"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-x", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"1e400", "number out of range at line 1 column 5"},
        {"[\n  1,\n  x]", "expected value at line 3 column 3"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
    };
    // The input is streamed so that a failing row can be told from the others.
    for (const auto& c : cases) EXPECT_EQ(failure(c.text), c.message) << c.text;
}

TEST(JsonRead, NestingLimit) {
    // Both sides of the limit are tested: 127 levels read, and the 128th bracket is refused at its
    // own column.
    EXPECT_EQ(failure(std::string(127, '[') + std::string(127, ']')), "parsed");
    EXPECT_EQ(failure(std::string(128, '[') + std::string(128, ']')),
              "recursion limit exceeded at line 1 column 128");
    // Inside the first object a second brace stands where a name is due, so the reader stops at
    // column 3, long before the depth runs out.
    EXPECT_EQ(failure("[" + std::string(127, '{')), "key must be a string at line 1 column 3");
}

TEST(JsonRead, Numbers) {
    // The checks below go by index, so a number added in the middle shifts those after it.
    auto v = zv::json::parse(
        "[1, 2.0, 1e2, 18446744073709551615, -5, -0, "
        "-9223372036854775808, 18446744073709551616, 1e-400]");
    ASSERT_TRUE(v);
    const auto& a = v->as_array();
    EXPECT_EQ(a[0].kind(), zv::json::Kind::UInt);
    EXPECT_EQ(a[0].as_i64(), 1);
    EXPECT_TRUE(a[1].is_float());
    EXPECT_EQ(a[1].as_f64(), 2.0);
    EXPECT_EQ(a[2].as_f64(), 100.0);
    // The third index holds UINT64_MAX, whose 64 bits read as signed are -1.
    EXPECT_EQ(a[3].as_i64(), -1);
    EXPECT_EQ(a[4].kind(), zv::json::Kind::Int);
    EXPECT_EQ(a[4].as_i64(), -5);
    EXPECT_TRUE(a[5].is_float());
    // Negative zero compares equal to zero, so only the sign bit shows that the minus survived.
    EXPECT_TRUE(std::signbit(a[5].as_f64()));
    EXPECT_EQ(a[6].as_i64(), INT64_MIN);
    EXPECT_TRUE(a[7].is_float());
    // One above UINT64_MAX, so it falls back to a float; 2^64 is a power of two and therefore
    // exact as a double.
    EXPECT_EQ(a[7].as_f64(), 18446744073709551616.0);
    // Too small for a double, which reads as zero and is not a failure, unlike 1e400 in the table
    // above.
    EXPECT_EQ(a[8].as_f64(), 0.0);
}

TEST(JsonRead, StringsAndObjects) {
    auto v =
        zv::json::parse(R"({"x": 1, "s": "a\n\u00e4\ud83c\udfb5\/", "x": [true, false, null]})");
    ASSERT_TRUE(v);
    // Three, because both members named x are kept.
    EXPECT_EQ(v->as_object().size(), 3u);
    // Covers a short escape, a two-byte character, a surrogate pair joined into one four-byte
    // character, and the escaped slash.
    EXPECT_EQ(v->find("s")->as_string(), "a\n\xC3\xA4\xF0\x9F\x8E\xB5/");
    ASSERT_TRUE(v->find("x")->is_array());  // the later member wins
    EXPECT_EQ(v->find("nope"), nullptr);
}

TEST(JsonWrite, CompactAndSorted) {
    zv::json::Object o;
    o.push_back({"b", Value(zv::json::Array{Value(1), Value(2.5)})});
    o.push_back({"a", Value(1)});
    // JSON has no NaN, so null is expected in its place.
    o.push_back({"n", Value(std::numeric_limits<double>::quiet_NaN())});
    // Mixes a quote, a backslash, a control byte without a short escape, a tab, and a two-byte
    // character that must come out unescaped.
    o.push_back({"s", Value("q\"\\\x01\t\xC3\xA4")});
    Value v(o);
    EXPECT_EQ(zv::json::write_compact(v), R"({"b":[1,2.5],"a":1,"n":null,"s":"q\"\\\u0001\tä"})");
    // Sorting moves the members by name, but the array keeps its order.
    EXPECT_EQ(zv::json::write_compact(v, zv::json::KeyOrder::Sorted),
              R"({"a":1,"b":[1,2.5],"n":null,"s":"q\"\\\u0001\tä"})");
    // Widening 0.06f to double exposes the float's rounding, and the writer must give the double's
    // digits, not 0.06.
    EXPECT_EQ(zv::json::write_compact(Value(static_cast<double>(0.06f))), "0.05999999865889549");
    // The ".0" keeps the number a float when read back; a bare 1 would read as an unsigned
    // integer.
    EXPECT_EQ(zv::json::write_compact(Value(1.0)), "1.0");
    EXPECT_EQ(zv::json::write_compact(Value(uint64_t{18446744073709551615u})),
              "18446744073709551615");
}

// Nested elements indent two spaces further, while an empty array or object stays on its member's
// line with no break inside.
TEST(JsonWrite, Pretty) {
    zv::json::Object o;
    o.push_back({"a", Value(1)});
    o.push_back({"b", Value(zv::json::Array{Value(1), Value(2.5)})});
    o.push_back({"e", Value(zv::json::Array{})});
    o.push_back({"o", Value(zv::json::Object{})});
    EXPECT_EQ(zv::json::write_pretty(Value(o)),
              "{\n  \"a\": 1,\n  \"b\": [\n    1,\n    2.5\n  ],\n  \"e\": [],\n  \"o\": {}\n}");
}

TEST(JsonWrite, ReadBackGivesTheSameValue) {
    const char* texts[] = {R"({"k":[1,-2,3.25,"x",null,true,{"z":[]}]})", "[1e21,1e-7,0.1]"};
    for (const char* t : texts) {
        auto v = zv::json::parse(t);
        ASSERT_TRUE(v);
        auto again = zv::json::parse(zv::json::write_compact(*v));
        ASSERT_TRUE(again);
        // Compares the documents and not the texts, so the writer may spell a number such as 1e21
        // differently from the input.
        EXPECT_EQ(*v, *again);
    }
}

}  // namespace
