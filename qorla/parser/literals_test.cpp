// Tests of the literal values: numbers, strings, escapes, characters, quote strings, the code
// text literal, collections and the "$" special values.
#include "qorla/parser/literals.h"

#include <gtest/gtest.h>

#include "qorla/testing/parser_testing.h"

namespace qorla::parser {
namespace {

using testing::stmt;
using testing::tree;

// One table row: a source text and the expected result, which is either the printed tree or "ERR",
// line, column and message.
struct Case {
    std::string_view src;
    std::string_view want;
};

// The expectation does not stop the loop, so one run shows each failing row, and the source is
// printed to identify it.
void expect_stmts(std::span<const Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(stmt(c.src), c.want) << c.src;
}

// Covers prefixes, explicit radixes, fractions and the 64-bit limits. "36rzZ" shows that digit
// letters ignore case: 35 * 36 + 35 = 1295. "0010" is plain decimal, and "300r5" pins the fallback
// to radix 10.
TEST(Literals, NumbersInEveryRadix) {
    const Case cases[] = {
        {"0", "0"},
        {"42", "42"},
        {"-42", "-42"},
        {"+7", "7"},
        {"0xff", "255"},
        {"0xFF", "255"},
        {"16rff", "255"},
        {"0b101", "5"},
        {"0o17", "15"},
        {"8r17", "15"},
        {"36rzZ", "1295"},
        {"1.5", "1.5"},
        {"-0.25", "-0.25"},
        {"0x1.8", "1.5"},
        {"2r1.1", "1.5"},
        {"3.05", "3.05"},
        {"18446744073709551615", "-1"},
        {"9223372036854775808", "-9223372036854775808"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"-18446744073709551615", "1"},
        {"300r5", "5"},
        {"0010", "10"},
        {"5 # a comment", "5"},
    };
    expect_stmts(cases);
    // The digits of the radix end the number; the rest is the next value.
    EXPECT_EQ(stmt("2r102"), "$[$%:Call,2,2]");
    // "g" is not a hex digit, so the number ends at 15 and g becomes the argument of a call.
    EXPECT_EQ(stmt("0xfg"), "$[$%:Call,15,$[$%:Var,:g]]");
    // There is no exponent form: "1e5" is the number 1 called with the variable e5.
    EXPECT_EQ(stmt("1e5"), "$[$%:Call,1,$[$%:Var,:e5]]");
}

// A sign without a digit directly behind it is a variable, which can be called like another
// function.
TEST(Literals, LoneSignsAreTheOperatorFunctions) {
    EXPECT_EQ(stmt("-"), "$[$%:Var,:-]");
    EXPECT_EQ(stmt("+ 1 2"), "$[$%:Call,$[$%:Var,:+],1,2]");
}

// The columns are part of the contract. They show where the cursor stood on failure: "12x3"
// reports column 4 because the prefix letter is consumed before the check, and an overlong number
// reports the column after its last digit.
TEST(Literals, NumberErrorsHaveTheExactTexts) {
    const Case cases[] = {
        {"0x",
         "ERR 1:3 '' can't be parsed with radix '16': cannot parse integer from empty string"},
        {"0xg",
         "ERR 1:3 '' can't be parsed with radix '16': cannot parse integer from empty string"},
        {"0b2",
         "ERR 1:3 '' can't be parsed with radix '2': cannot parse integer from empty string"},
        {"36r!",
         "ERR 1:4 '' can't be parsed with radix '36': cannot parse integer from empty string"},
        {"1.", "ERR 1:3 Invalid fractional digits: "},
        {"1. 5", "ERR 1:3 Invalid fractional digits: "},
        {"0.18446744073709551616", "ERR 1:23 Invalid fractional digits: 18446744073709551616"},
        {"37r1", "ERR 1:4 Unsupported radix: 37"},
        {"0r1", "ERR 1:3 Unsupported radix: 0"},
        {"1r1", "ERR 1:3 Unsupported radix: 1"},
        {"12x3", "ERR 1:4 Unsupported radix prefix. Must be '0x'. Found '12x'"},
        {"1b0", "ERR 1:3 Unsupported radix prefix. Must be '0b'. Found '1b'"},
        {"00o7", "ERR 1:4 Unsupported radix prefix. Must be '0o'. Found '00o'"},
        {"18446744073709551616",
         "ERR 1:21 '18446744073709551616' can't be parsed with radix '10': number too large to "
         "fit in target type"},
        {"0x1ffffffffffffffff",
         "ERR 1:20 '1ffffffffffffffff' can't be parsed with radix '16': number too large to fit "
         "in target type"},
    };
    expect_stmts(cases);
}

// The string value of a [Str, ...] statement, bytes as they are.
std::string str_value(std::string_view src) {
    // Works on the tree itself instead of its printed form, so that raw bytes can be compared
    // without the escapes of the printer.
    auto t = parse_tree(src, "t.qo");
    // The message is returned without a position, which is enough to make the comparison fail with
    // a readable reason.
    if (!t) return "ERR " + t.error().kind().text();
    // Item 0 of the tree is the head of the block, so the first statement is item 1.
    const VVal node = t->v_(1);
    // Other node kinds give a marked text, so a literal that parses as something else shows up as
    // a mismatch.
    if (node.v_(0).syntax_type() != "Str") return "NOT A STRING " + node.s();
    const VVal v = node.v_(1);
    // The prefix tells byte strings from texts, which could otherwise hold the same bytes.
    // Building from iterators keeps zero bytes.
    if (v.is_byt()) return "B:" + std::string(v.byt().begin(), v.byt().end());
    return v.str();
}

// Rows with zero bytes give an explicit length, because a string_view made from a plain literal
// stops at the first zero. One expected literal is split before its "A", since C++ would read that
// letter as another hex digit, while the parser takes exactly two.
TEST(Literals, StringsAndTheirEscapes) {
    const Case cases[] = {
        {R"("abc")", "abc"},
        {R"("")", ""},
        {R"("a\"b\\c")", "a\"b\\c"},
        {R"("\n\r\t\0")", std::string_view("\n\r\t\0", 4)},
        {R"("\q\'")", "q'"},
        {"\"a\\\nb\"", "a\nb"},
        {"\"line\nnext\"", "line\nnext"},
        {R"("a#b")", "a#b"},
        {R"("\x41\x7a")", "Az"},
        {R"("\xFF")", "\u00ff"},
        {R"($b"\xFF\x00A")", std::string_view("B:\xff\x00"
                                              "A",
                                              5)},
        {R"("\u{41}\u{e9}\u{1F600}")", "A\u00e9\U0001F600"},
        {R"($b"\u{e9}")", "B:\xc3\xa9"},
        {"\"\u00e9\"", "\u00e9"},
        {"$b\"\u00e9\"", "B:\xc3\xa9"},
        {R"("\<NBSP>")", "\u00ff"},
        {R"($b"\<NBSP>")", "B:\xff"},
        {R"("\<SOH>\<SO>\<so>\<space>\<DEL>\<null>")",
         std::string_view("\x01\x0e\x0e\x20\x7f\0", 6)},
        {R"("\<SPACE>x")", " x"},
        {"$q(a(b)", "a(b"},
        {"$q[x]", "x"},
        {"$q{x}", "x"},
        {"$q<x>", "x"},
        {"$q/a\\nb/", "a\\nb"},
        {"$q|\u00e9|", "\u00e9"},
        {"$q'it'", "it"},
        {"$Q/ab/", "B:ab"},
        {"$Q(\u00e9)", "B:\xc3\xa9"},
        {"$code 1 + 2 # c\n", "1 + 2 # c\n"},
        {"$c x.y", "x.y"},
        {"$c{ x; y # c\n}", "x; y # c\n"},
        {"$code{}", ""},
        {"$c{ $c{ a } b }", "$c{ a } b "},
    };
    // Uses str_value, not stmt, so the rows compare the content of the string and not its printed
    // form.
    for (const Case& c : cases) EXPECT_EQ(str_value(c.src), c.want) << c.src;
}

// The columns tell how far each escape was read. "\xZZ" fails behind both characters. A name
// without its ">" still reports column 4, the start of the name, because a matched name is passed
// without counting columns.
TEST(Literals, StringErrorsHaveTheExactTexts) {
    const Case cases[] = {
        {R"("abc)", "ERR 1:5 Expected token '\"'. At string end"},
        {R"("\)", "ERR 1:3 EOF while parsing: Unexpected EOF"},
        {R"("\x4)", "ERR 1:4 EOF while parsing: string hex escape"},
        {R"("\xZZ")", "ERR 1:6 Bad hex escape in string"},
        {R"("\x+F")", "ERR 1:6 Bad hex escape in string"},
        {R"("\u41")", "ERR 1:4 Expected token '{'. At unicode escape start"},
        {R"("\u{41")", "ERR 1:7 Expected token '}'. At unicode escape end"},
        {R"("\u{}")", "ERR 1:5 Bad unicode hex escape in string"},
        {R"("\u{123456789}")", "ERR 1:14 Bad unicode hex escape in string"},
        {R"("\u{D800}")", "ERR 1:9 Bad char in unicode escape in string"},
        {R"("\u{110000}")", "ERR 1:11 Bad char in unicode escape in string"},
        {R"("\<XYZ>")", "ERR 1:4 Bad ascii character name escape"},
        {R"("\<Soh>")", "ERR 1:4 Bad ascii character name escape"},
        {R"("\<SOHx")", "ERR 1:4 Bad ascii character name escape, does not end with '>'"},
        {"$q(abc", "ERR 1:7 Expected token ')'. At quote string end"},
        {"$q", "ERR 1:3 EOF while parsing: string"},
        {"$b", "ERR 1:3 EOF while parsing: string"},
        {"$c{ 1", "ERR 1:6 Expected token '}'. At block end"},
        {"$c", "ERR 1:3 EOF while parsing: Unexpected EOF"},
    };
    expect_stmts(cases);
}

// The byte rows mark the limit of one byte: U+00E9 becomes E9, while U+0100 and U+0101 become "?".
// Both ways to write such a character, escaped and direct, must agree.
TEST(Literals, CharactersAndBytes) {
    const Case cases[] = {
        {"'a'", "'a'"},
        {"'\\n'", "'\\n'"},
        {"'\\x41'", "'A'"},
        {"'\\xFF'", "'\u00ff'"},
        {"'\\u{e9}'", "'\u00e9'"},
        {"'\\''", "'\\''"},
        {"'''", "'\\''"},
        {"'\"'", "'\\\"'"},
        {"'\u00e9'", "'\u00e9'"},
        {"$b'a'", "$b'a'"},
        {"$b'\\xFF'", "$b'\\xFF'"},
        {"$b'\\<NBSP>'", "$b'\\xFF'"},
        {"$b'\u00e9'", "$b'\\xE9'"},
        {"$b'\\u{100}'", "$b'?'"},
        {"$b'\u0101'", "$b'?'"},
        {"'a' # c", "'a'"},
        {"'a", "ERR 1:3 Expected token '''. At character end"},
        {"'ab'", "ERR 1:3 Expected token '''. At character end"},
        {"'", "ERR 1:2 EOF while parsing: Unexpected EOF"},
        {"$b'", "ERR 1:4 EOF while parsing: Unexpected EOF"},
    };
    expect_stmts(cases);
}

// Long and short spellings have to give the same tree, for example "$t" and "$true". The rows with
// blanks show where white space is allowed, such as after "$" or before the "(" of "$o".
TEST(Literals, SpecialValues) {
    const Case cases[] = {
        {"$t", "$true"},
        {"$true", "$true"},
        {"$ t", "$true"},
        {"$ # note\n t", "$true"},
        {"$f", "$false"},
        {"$false", "$false"},
        {"$n", "$n"},
        {"$none", "$n"},
        {"$o()", "$[$%:Opt]"},
        {"$o ( 1 )", "$[$%:Opt,1]"},
        {"$p(1, 2)", "$p(1,2)"},
        {"$p(1)", "$p(1,$n)"},
        {"$i(1, 2)", "$[$%:IVec,1,2]"},
        {"$f(1,2,3,4)", "$[$%:FVec,1,2,3,4]"},
        {"$%:Block", "$%:Block"},
        {"$%:StructPattern", "$%:StructPattern"},
        {"$&&x", "$[$%:Ref,$[$%:Var,:x]]"},
        {"$&x", "$[$%:HRef,$[$%:Var,:x]]"},
        {"$*x", "$[$%:Deref,$[$%:Var,:x]]"},
        {"$w&x", "$[$%:WRef,$[$%:Var,:x]]"},
        {"$weak& x", "$[$%:WRef,$[$%:Var,:x]]"},
        // A single value: the field applies to the reference.
        {"$&& x.y", "$[$%:GetSym,$[$%:Ref,$[$%:Var,:x]],:y]"},
        {"$+", "$[$%:Accum]"},
        {"$@@", "$[$%:Accum,:@]"},
        {"$@i x", "$[$%:Accum,:int,$[$%:Var,:x]]"},
        {"$@int x", "$[$%:Accum,:int,$[$%:Var,:x]]"},
        {"$@f x", "$[$%:Accum,:float,$[$%:Var,:x]]"},
        {"$@float x", "$[$%:Accum,:float,$[$%:Var,:x]]"},
        {"$@s x", "$[$%:Accum,:string,$[$%:Var,:x]]"},
        {"$@string x", "$[$%:Accum,:string,$[$%:Var,:x]]"},
        {"$@b x", "$[$%:Accum,:bytes,$[$%:Var,:x]]"},
        {"$@bytes x", "$[$%:Accum,:bytes,$[$%:Var,:x]]"},
        {"$@v x", "$[$%:Accum,:vec,$[$%:Var,:x]]"},
        {"$@vec x", "$[$%:Accum,:vec,$[$%:Var,:x]]"},
        {"$@m x", "$[$%:Accum,:map,$[$%:Var,:x]]"},
        {"$@map x", "$[$%:Accum,:map,$[$%:Var,:x]]"},
        {"$:x", "$[$%:CaptureRef,:x]"},
        {"$DEBUG", "$[$%:DebugPrint]"},
        {"$F\"a{}\"", "$[$%:Formatter,$[$%:Str,\"a{}\"]]"},
        {"$F $q/x/", "$[$%:Formatter,$[$%:Str,\"x\"]]"},
        {"$M x", "$[$%:StructPattern,$[$%:Var,:x]]"},
        {"$S/a/", "$[$%:Selector,\"a\"]"},
        {"$S(a/b)", "$[$%:Selector,\"a/b\"]"},
        {"$r/a/", "$[$%:Pattern,\"a\",\"f\"]"},
        {"$rg{a}", "$[$%:Pattern,\"a\",\"g\"]"},
        {"$rs<a>", "$[$%:Pattern,\"a\",\"s\"]"},
        {"$\\", "$[$%:Var,:\"\\\"]"},
        {"$d", "$[$%:SelfData]"},
        {"$data", "$[$%:SelfData]"},
        {"$s", "$[$%:SelfObj]"},
        {"$self", "$[$%:SelfObj]"},
        {"$e x", "$[$%:Err,$[$%:Var,:x]]"},
        {"$error x", "$[$%:Err,$[$%:Var,:x]]"},
        {"$iter x", "$[$%:Iter,$[$%:Var,:x]]"},
    };
    expect_stmts(cases);
}

// Covers empty and nested collections, trailing commas and splices. In maps a bare name, even one
// with a colon such as "std:x", becomes a symbol key, while a string, number or parenthesized name
// stays an expression.
TEST(Literals, ListsAndMaps) {
    const Case cases[] = {
        {"$[]", "$[$%:Lst]"},
        {"$[ 1, 2 , ]", "$[$%:Lst,1,2]"},
        {"$[1, *x, f a]",
         "$[$%:Lst,1,$[$%:VecSplice,$[$%:Var,:x]],$[$%:Call,$[$%:Var,:f],$[$%:Var,:a]]]"},
        {"$[$[1]]", "$[$%:Lst,$[$%:Lst,1]]"},
        {"${}", "$[$%:Map]"},
        {"${a = 1, b=2,}", "$[$%:Map,$[:a,1],$[:b,2]]"},
        {"${\"a b\" = 1}", "$[$%:Map,$[$[$%:Str,\"a b\"],1]]"},
        {"${(k) = 1, 2 = 3}", "$[$%:Map,$[$[$%:Var,:k],1],$[2,3]]"},
        {"${*m, std:x = 1}", "$[$%:Map,$[$%:MapSplice,$[$%:Var,:m]],$[:\"std:x\",1]]"},
    };
    expect_stmts(cases);
}

// Unknown words report column 2, which shows that a failed lookahead consumes nothing. The length
// error of a vector is reported behind its ")", because elements are counted after the vector is
// closed. "$[" and "$[1" fail with different messages, as the end of input is met at different
// steps.
TEST(Literals, SpecialValueErrorsHaveTheExactTexts) {
    const Case cases[] = {
        {"$", "ERR 1:2 EOF while parsing: literal value"},
        {"$x", "ERR 1:2 Expected special value, unknown special value identifier 'x'"},
        {"$w", "ERR 1:2 Expected special value, unknown special value identifier 'w'"},
        {"$weak", "ERR 1:2 Expected special value, unknown special value identifier 'w'"},
        {"$D", "ERR 1:2 Expected special value, unknown special value identifier 'D'"},
        {"$%Block", "ERR 1:3 Expected token ':'. At syntax symbol start"},
        {"$% :Block", "ERR 1:3 Expected token ':'. At syntax symbol start"},
        {"$%:Blah", "ERR 1:8 Expected valid Qorla syntax type identifier ($%:Block, $%:Call, ...)"},
        {"$%:block",
         "ERR 1:9 Expected valid Qorla syntax type identifier ($%:Block, $%:Call, ...)"},
        {"$@x", "ERR 1:2 Expected accumulator value"},
        {"$o 1", "ERR 1:4 Expected token '('. At start of optional value"},
        {"$o(1", "ERR 1:5 Expected token ')'. At end of optional value"},
        {"$p 1", "ERR 1:4 Expected token '('. At pair start"},
        {"$p(1", "ERR 1:5 Expected token ')'. At pair end"},
        {"$i(1)", "ERR 1:6 Numerical Vectors must have 2 to 4 values, inclusive!"},
        {"$f(1,2,3,4,5)", "ERR 1:14 Numerical Vectors must have 2 to 4 values, inclusive!"},
        {"$i (1, 2)", "ERR 1:3 Expected token '('. At numerical vector start"},
        {"$i(1,2", "ERR 1:7 Expected token ')'. At numerical vector end"},
        {"$i", "ERR 1:3 EOF while parsing: Unexpected EOF"},
        {"$[", "ERR 1:3 EOF while parsing: Unexpected EOF"},
        {"$[1", "ERR 1:4 Expected token ']'. At list end"},
        {"$[1)", "ERR 1:4 Expected token ']'. At list end"},
        {"${", "ERR 1:3 EOF while parsing: Unexpected EOF"},
        {"${a 1}", "ERR 1:5 Expected token '='. At map key"},
        {"${a=1", "ERR 1:6 Expected token '}'. At map end"},
        {"$S", "ERR 1:3 EOF while parsing: string"},
        {"$r/a", "ERR 1:5 Expected token '/'. At quote string end"},
    };
    expect_stmts(cases);
}

TEST(Literals, EscapeReaderIsUsableOnItsOwn) {
    // The string formatter reads escapes with the same function.
    State ps("x41\\u{e9}", "t");
    // The input starts at the "x" because the function expects the backslash to be consumed
    // already.
    auto b = parse_str_backslash(ps);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->kind, EscSeqValue::Byte);
    EXPECT_EQ(b->code, 0x41u);
    // Steps over the second backslash, which is the caller's task.
    ps.consume();
    auto c = parse_str_backslash(ps);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->kind, EscSeqValue::Char);
    EXPECT_EQ(c->code, 0xe9u);
    // The closing "}" belongs to the escape, so nothing may be left after it.
    EXPECT_TRUE(ps.at_end());
}

TEST(Literals, QuotedTextReaderSkipsAfterTheClosingDelimiter) {
    // Blanks inside the braces must be kept, while the blank, the comment and the line end behind
    // them must be skipped.
    State ps("{a b} # c\n x", "t");
    auto t = parse_quoted(ps);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(*t, "a b");
    // The cursor has moved on to the next line, so a caller can read the next token without
    // skipping first.
    EXPECT_EQ(ps.peek(), U'x');
}

}  // namespace
}  // namespace qorla::parser
