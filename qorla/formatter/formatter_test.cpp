// Formatter function values: argument counts, the text of every value kind under every part
// writer, byte output, and the failures of counts that cannot be given.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "qorla/formatter/formatter.h"
#include "qorla/testing/prelude_testing.h"

namespace qorla {
namespace {

using namespace testing::vals;

// Start of the message when writing an argument fails; the cases add " (placeholder N): " and the
// reason, with N counted from 1 over the placeholders of the format.
const std::string kFail = "error Formatter error: an error occurred when formatting an argument";
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

VVal Byt(Bytes b) { return VVal::new_byt(std::move(b)); }
VVal IV(int64_t x, int64_t y, int64_t z) { return VVal::new_ivec(IVecData::vec3(x, y, z)); }
VVal FV(double x, double y) { return VVal::fvec2(x, y); }
// Entries go in one at a time in the order listed. Some cases list them unsorted on purpose, so
// that the sorted keys in the expected text come from the formatter and not from the input.
VVal Map(std::initializer_list<std::pair<const char*, VVal>> entries) {
    VVal m = VVal::map();
    for (const auto& [k, v] : entries) (void)m.set_key_str(k, v);
    return m;
}

// A string's text; a byte string as "bytes" and its bytes in hex; an error as "error " and its
// message; a panic as "panic " and its value.
std::string result_text(const VResult& r) {
    // The failed result must be handled first: it holds no value, so the reads through r-> below
    // rely on this return.
    if (!r) return "panic " + r.error().value().s_raw();
    // An error value is the outcome of a call that succeeded, unlike a panic; the two prefixes let
    // a case tell which of them it got.
    if (r->is_err()) return "error " + r->err_box().v.s_raw();
    if (r->is_byt()) {
        std::string out = "bytes";
        static const char* hex = "0123456789ABCDEF";
        // A blank goes before each byte and the high half is written first, so 0xE4 gives " E4"
        // and an empty byte string gives just "bytes".
        for (uint8_t b : r->byt()) {
            out += ' ';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
        return out;
    }
    if (r->is_str()) return r->str();
    // No expected text begins with this prefix, so a result of another kind fails the comparison
    // and shows its literal text.
    return "unexpected " + r->s();
}

// Compiles a format, calls it in a test environment and turns the outcome into text, so that parse
// errors, panics, error values and results can all be compared as strings.
struct FormatterTest : ::testing::Test {
    // Builds a new formatter for each call; FormatsTheSameOnEveryCall covers calling one formatter
    // repeatedly. A format that does not compile returns here, before any call is made.
    std::string format(const VVal& fmt, std::vector<VVal> args) {
        auto f = create_formatter_fun(fmt);
        if (!f) return "parse error " + f.error().kind().text();
        return result_text(f->call(t.env, std::span<const VVal>(args)));
    }
    // Wraps the text as a string value, which gives string output; tests of byte output pass a
    // byte-string value to the other overload.
    std::string format(const char* fmt, std::vector<VVal> args) {
        return format(S(fmt), std::move(args));
    }
    testing::TestEnv t;
};

// One format, the whole argument list of its call, and the outcome in the form result_text gives
// it, prefixes included.
struct Case {
    const char* fmt;
    std::vector<VVal> args;
    std::string want;
};

// Uses EXPECT, so a failing case does not hide the later ones; the format is printed because the
// cases carry no other name.
void run_cases(FormatterTest& ft, const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(ft.format(c.fmt, c.args), c.want) << c.fmt;
}

// Without a part writer, "{:5}" puts the blanks after a number and ignores the zero flag, while
// "!i" and "!f" put them before it. A precision without a writer turns the value into a float, so
// "{:.3}" of "abcdef" is "0.000".
TEST_F(FormatterTest, PartWritersWriteEveryValueKind) {
    // In zero padding the sign counts towards the width and stays in front: -42 at width 5 is
    // "-0042". Centring puts the odd blank on the right: 42 at width 5 has three blanks, one
    // before and two after. Text is measured in UTF-8 bytes but a fill character counts as one:
    // "äb" is 3 bytes, so width 5 adds two blanks.
    const std::vector<Case> cases = {
        {"{:5!i}", {I(42)}, "   42"},
        {"{:<5!i}", {I(42)}, "42   "},
        {"{:^5!i}", {I(42)}, " 42  "},
        {"{:^6!i}", {I(42)}, "  42  "},
        {"{:05!i}", {I(-42)}, "-0042"},
        {"{:<05!i}", {I(42)}, "00042"},
        {"{:*>5!i}", {I(42)}, "   42"},
        {"{:2!i}", {I(12345)}, "12345"},
        {"{:!ix}", {I(255)}, "ff"},
        {"{:!ix}", {I(-1)}, "ffffffffffffffff"},
        {"{:!io}", {I(8)}, "10"},
        {"{:!io}", {I(-1)}, "1777777777777777777777"},
        {"{:!ib}", {I(5)}, "101"},
        {"{:!ib}", {I(-1)}, std::string(64, '1')},
        {"{:08!ib}", {I(5)}, "00000101"},
        {"{:6!ix}", {I(255)}, "    ff"},
        {"{:#!ix}", {I(255)}, "ff"},
        {"{:+!i}", {I(5)}, "5"},
        {"{:!i}", {I(INT64_MIN)}, "-9223372036854775808"},
        {"{:!i}", {F(3.99)}, "3"},
        {"{:!i}", {F(-3.99)}, "-3"},
        {"{:!i}", {F(1e300)}, "9223372036854775807"},
        {"{:!i}", {S("12")}, "12"},
        {"{:!i}", {S("12.5")}, "0"},
        {"{:!i}", {N()}, "0"},
        {"{:!f}", {I(1)}, "1"},
        {"{:!f}", {F(0.1)}, "0.1"},
        {"{:!f}", {F(1e21)}, "1000000000000000000000"},
        {"{:!f}", {F(1e-7)}, "0.0000001"},
        {"{:!f}", {F(-0.0)}, "-0"},
        {"{:!f}", {F(kNaN)}, "NaN"},
        {"{:!f}", {F(-kInf)}, "-inf"},
        {"{:!f}", {S("abc")}, "0"},
        {"{:.2!f}", {F(3.14159)}, "3.14"},
        {"{:.2}", {I(2)}, "2.00"},
        {"{:.0!f}", {F(0.5)}, "1"},
        {"{:.0!f}", {F(-0.5)}, "-1"},
        {"{:.0!f}", {F(1.5)}, "2"},
        {"{:.0!f}", {F(2.5)}, "2"},
        {"{:.2!f}", {F(0.125)}, "0.12"},
        {"{:.2!f}", {F(0.375)}, "0.38"},
        {"{:.2!f}", {F(-0.001)}, "-0.00"},
        {"{:.1!f}", {F(9.96)}, "10.0"},
        {"{:.20!f}", {F(0.1)}, "0.10000000000000000555"},
        {"{:.3!f}", {F(kNaN)}, "NaN"},
        {"{:8.3!f}", {F(3.14159)}, "   3.142"},
        {"{:08.3!f}", {F(-3.14159)}, "-003.142"},
        {"{:<8.3!f}", {F(3.14159)}, "3.142   "},
        {"{:^9.1!f}", {F(2.25)}, "   2.2   "},
        {"{:6!f}", {F(kNaN)}, "   NaN"},
        {"{:06!f}", {F(kInf)}, "000inf"},
        {"{:06!f}", {F(-kInf)}, "-00inf"},
        {"{:<6!f}", {F(1.5)}, "1.5   "},
        {"{:5}", {I(42)}, "42   "},
        {"{:05}", {I(42)}, "42   "},
        {"{}", {F(1.0)}, "1"},
        {"{}", {N()}, ""},
        {"{:3}", {N()}, "   "},
        {"{:>5}", {S("ab")}, "   ab"},
        {"{:*^5}", {S("ab")}, "*ab**"},
        {"{:*^6}", {S("ab")}, "**ab**"},
        {"{:^5}", {S("ab")}, " ab  "},
        {"{:2}", {S("abcdef")}, "abcdef"},
        {"{:5}", {S("äb")}, "äb  "},
        {"{:ä>4}", {S("ab")}, "ääab"},
        {"{:.3}", {S("abcdef")}, "0.000"},
        {"{:.3!w}", {S("abcdef")}, "\"abcdef\""},
        {"{}", {Byt({0x61, 0xE4})}, "aä"},
        {"{:>4}", {Byt({0x61, 0xE4})}, " aä"},
        {"{}", {VVal::new_byte(0xE4)}, "ä"},
        {"{}{}{}", {Sym("sy"), VVal::new_char(U'λ'), B(true)}, "syλ$true"},
        {"{}|{}", {Opt(S("in")), Opt0()}, "in|"},
        {"{:!w}", {Vec({I(1), S("a")})}, "$[1,\"a\"]"},
        {"{:>9!w}", {Vec({I(1), I(2)})}, "   $[1,2]"},
        {"{:3!i}", {Vec({I(1), I(22)})}, "[  1, 22]"},
        {"{:>3}", {Vec({I(1), I(22)})}, "[  1, 22]"},
        {"{:!ix}", {Vec({I(10), I(255)})}, "[a,ff]"},
        {"{}", {Vec({I(1), I(2), I(3)})}, "[1,2,3]"},
        {"{}", {Vec({})}, "[]"},
        {"{}", {VVal::map()}, "{}"},
        {"{}", {Pair(I(1), I(2))}, "(1,2)"},
        {"{}", {IV(1, 2, 3)}, "(1,2,3)"},
        {"{:.1}", {FV(0.25, 1.0)}, "(0.2,1.0)"},
        {"{}", {Vec({I(1), Vec({I(2), I(3)})})}, "[1,$[2,3]]"},
        {"{}", {Map({{"b", I(2)}, {"a", I(1)}})}, "{a:1, b:2}"},
        {"{}",
         {Map({{"b", I(1)}, {"a", I(2)}, {"B", I(3)}, {"ab", I(4)}})},
         "{B:3, a:2, ab:4, b:1}"},
        {"{:02!i}", {Map({{"ä", I(5)}})}, "{ä:05}"},
        {"{}", {Opt(Vec({I(1)}))}, "$[1]"},
    };
    // For vectors, pairs and maps the width and number writer apply to the elements: 1 and 22
    // under "{:3!i}" give "[  1, 22]". "!w" instead pads the whole literal: "$[1,2]" has 6
    // characters, so width 9 adds three blanks. Map keys come out in byte order, "B" before "a"
    // before "ab" before "b".
    run_cases(*this, cases);
}

// An explicit index or a key leaves the running counter alone: "{} {0} {}" over "a" and "b" gives
// "a a b". Keys are looked up in the first argument, and a missing key acts as none, which is
// empty text or, under "!i", 0.
TEST_F(FormatterTest, ArgumentsByIndexKeyAndCounter) {
    const std::vector<Case> cases = {
        {"", {}, ""},
        {"{}-{}", {I(1), I(2)}, "1-2"},
        {"{1}", {I(1), I(2)}, "2"},
        {"{} {0} {}", {S("a"), S("b")}, "a a b"},
        {"{007}", {N(), N(), N(), N(), N(), N(), N(), S("x")}, "x"},
        {"{a} {b}", {Map({{"a", I(1)}, {"b", I(2)}})}, "1 2"},
        {"{a}|{}", {Map({{"a", I(1)}})}, "1|{a:1}"},
        {"{a} {1}", {Map({{"a", I(1)}}), S("z")}, "1 z"},
        {"<{missing}><{missing:!i}>", {VVal::map()}, "<><0>"},
        {"{1}", {Vec({S("p"), S("q")}), N()}, ""},
        {"{x}", {FV(1.5, 2.0)}, "1.5"},
        {"{{{}}}", {I(7)}, "{7}"},
    };
    run_cases(*this, cases);
}

// ".*" takes two arguments from the counter, the count and then the value, so in "{:.*}|{}" the
// last placeholder reads the third argument. "1$" reads a count by index and "w$" by key, and
// neither moves the counter.
TEST_F(FormatterTest, CountsFromArguments) {
    const std::vector<Case> cases = {
        {"{:.*}", {I(2), F(3.14159)}, "3.14"},
        {"{:.*}|{}", {I(1), F(2.25), S("next")}, "2.2|next"},
        {"{:.*!w}", {I(100), S("x")}, "\"x\""},
        {"{:w$}|", {Map({{"w", I(4)}})}, "{w:4   }|"},
        {"{0:>1$}", {S("ab"), I(4)}, "  ab"},
        {"{0:1$!i}", {I(7), I(3)}, "  7"},
        {"{:.1$!f}", {F(1.0), I(2)}, "1.00"},
        // A negative or absurd count is the formatter's error, never an abort; it names the
        // count and the placeholder.
        {"{:.*}", {I(-1), F(1.0)}, kFail + " (placeholder 1): precision -1 is negative"},
        {"{0:>1$}", {S("ab"), I(-5)}, kFail + " (placeholder 1): width -5 is negative"},
        {"x{}{0:1$!i}",
         {I(1), I(INT64_MAX)},
         kFail + " (placeholder 2): width 9223372036854775807 is above the limit of 16777216"},
        {"{0:.1$}",
         {F(1.0), F(1e300)},
         kFail + " (placeholder 1): precision 9223372036854775807 is above the limit of 16777216"},
    };
    // The float 1e300 used as a count is first clamped to the largest 64-bit integer, which is why
    // the message names 9223372036854775807.
    run_cases(*this, cases);
}

// The limit is 2^24 = 16777216, for a single width or precision and also for the padding summed
// over one call. A breach is an error value from the call, not a parse error.
TEST_F(FormatterTest, RefusesPaddingOrDigitsBeyondSixteenMebibytes) {
    const std::string failure = kFail + " (placeholder 1): ";
    EXPECT_EQ(format("{:2000000000}", {S("x")}),
              failure + "width 2000000000 is above the limit of 16777216");
    // The largest 32-bit unsigned width: it must reach the limit check as it is and be named in
    // full, not wrap to a small number.
    EXPECT_EQ(format("{:4294967295}", {S("x")}),
              failure + "width 4294967295 is above the limit of 16777216");
    EXPECT_EQ(format("{:16777217!i}", {I(1)}),
              failure + "width 16777217 is above the limit of 16777216");
    EXPECT_EQ(format("{:.16777217}", {F(1.0)}),
              failure + "precision 16777217 is above the limit of 16777216");
    EXPECT_EQ(format("a{:.4294967295!f}", {F(1.0)}),
              failure + "precision 4294967295 is above the limit of 16777216");
    // The allowance holds for one call: many wide elements cannot add up past it.
    const std::string spent = failure + "the padding of one call is past 16777216 characters";
    // Each one-digit element needs 8388607 blanks. Two of them add up to 16777214, which still
    // fits; the third goes past the limit although the width itself is allowed.
    EXPECT_EQ(format("{:8388608}", {Vec({I(1), I(2), I(3)})}), spent);
    // Zeros past a double's binary expansion count as padding too.
    EXPECT_EQ(format("{:.9000000}", {Vec({F(1.0), F(2.0)})}), spent);
    // Digits of the binary expansion are not charged as padding, so this result may be longer than
    // the limit. Each element is "0." and 1074 digits, 1076 characters, plus a comma: 20000 *
    // 1077, less the last comma, plus two brackets, is 21540001.
    EXPECT_EQ(format("{:.1074}", {VVal::new_lst(std::vector<VVal>(20000, F(0.1)))}).size(),
              2 + 20000 * 1077 - 1);
    // Up to the limit formatting works, beyond the binary expansion with zeros.
    const std::string wide = format("{:>16777216}", {S("x")});
    // An ASSERT, since back() on an empty string would be undefined if formatting had failed to
    // give text.
    ASSERT_EQ(wide.size(), size_t{16} << 20);
    EXPECT_EQ(wide.back(), 'x');
    const std::string digits = format("{:.2000!f}", {F(0.5)});
    ASSERT_EQ(digits.size(), 2002u);
    EXPECT_EQ(digits.substr(0, 4), "0.50");
    // Index 2 holds the 5 of "0.5", so the search starts at 3: from there on the 2000 digits must
    // be zeros.
    EXPECT_EQ(digits.find_first_not_of('0', 3), std::string::npos);
}

// Printing has to end for a map and a vector that hold themselves. Only the start of each text is
// compared, enough to show that the container was opened and, under "!w", that the shared value
// got a number.
TEST_F(FormatterTest, ValuesThatContainThemselvesPrint) {
    VVal m = VVal::map();
    (void)m.set_key_str("self", m);
    VVal v = Vec({I(1)});
    v.push(v);
    const std::string map_text = format("{}", {m});
    // Both texts are taken while the cycles still exist; the checks wait until the cycles are
    // broken, as they need only the strings.
    const std::string vec_text = format("{:!w}", {v});
    // Break the cycles, or reference counting cannot free them.
    (void)m.set_key_str("self", N());
    v.set(1, N());
    EXPECT_EQ(map_text.substr(0, 6), "{self:");
    EXPECT_EQ(vec_text.substr(0, 4), "$<1=");
}

// The accepted count is exact. An index needs all arguments up to it, so "{1}" takes 2; ".*" takes
// 2, its count and its value; any number of keys share the one first argument.
TEST_F(FormatterTest, TakesExactlyTheArgumentsItUses) {
    const std::string at_least = "panic function expects at least 2 arguments, got 1";
    const std::string at_most = "panic function expects at most 2 arguments, got 3";
    EXPECT_EQ(format("{}{}", {I(1)}), at_least);
    EXPECT_EQ(format("{}{}", {I(1), I(2), I(3)}), at_most);
    EXPECT_EQ(format("{1}", {I(1)}), at_least);
    EXPECT_EQ(format("{:.*}", {I(1)}), at_least);
    EXPECT_EQ(format("{a} {b}", {}), "panic function expects at least 1 arguments, got 0");
    // An error value passed as an argument panics instead of being formatted. The first 36
    // characters are the fixed part of the message; the rest describes the error.
    EXPECT_EQ(format("{}", {Err(S("e"))}).substr(0, 36), "panic Error value in parameter list:");
    // The largest index needs 2^31 arguments, which still fits the argument count.
    auto f = create_formatter_fun(S("{2147483647}"));
    ASSERT_TRUE(f);
    // Index 2^31 - 1 is the last of 2^31 arguments. The shift is done in size_t because 2^31 does
    // not fit an int.
    EXPECT_EQ(f->fun().min_args, ArgLimit(size_t{1} << 31));
}

// A byte-string argument is copied unchanged, even inside a map, where 0x80 stays 80. A single
// byte value is treated as a character, so 0xE4 becomes C3 A4, the same bytes as the string "ä".
TEST_F(FormatterTest, ByteFormatterWritesBytes) {
    EXPECT_EQ(format(Byt({}), {}), "bytes");
    EXPECT_EQ(format(Byt({'{', '}'}), {Byt({0x61, 0xE4})}), "bytes 61 E4");
    EXPECT_EQ(format(Byt({'{', '}'}), {S("ä")}), "bytes C3 A4");
    EXPECT_EQ(format(Byt({'{', '}'}), {VVal::new_byte(0xE4)}), "bytes C3 A4");
    EXPECT_EQ(format(Byt({'{', ':', '>', '4', '}'}), {S("ab")}), "bytes 20 20 61 62");
    // Format bytes 0x80-0xFF are characters, written in their UTF-8 form (text and fill alike).
    EXPECT_EQ(format(Byt({'{', ':', 0xE9, '>', '4', '}'}), {S("ab")}), "bytes C3 A9 C3 A9 61 62");
    EXPECT_EQ(format(Byt({0xFF, '{', '}'}), {I(1)}), "bytes C3 BF 31");
    EXPECT_EQ(format(Byt({'{', '}'}), {Map({{"k", Byt({0x80})}})}), "bytes 7B 6B 3A 80 7D");
}

// The first arguments are given again after a call with other ones, so output or counts left over
// from an earlier call would show. 12345 is wider than 4 and is not cut; 1.25 is an exact tie and
// rounds to the even 1.2.
TEST_F(FormatterTest, FormatsTheSameOnEveryCall) {
    auto f = create_formatter_fun(S("{:>4}|{:.1}"));
    ASSERT_TRUE(f);
    const std::vector<VVal> a{S("x"), F(1.25)};
    const std::vector<VVal> b{I(12345), I(3)};
    EXPECT_EQ(result_text(f->call(t.env, a)), "   x|1.2");
    EXPECT_EQ(result_text(f->call(t.env, b)), "12345|3.0");
    EXPECT_EQ(result_text(f->call(t.env, a)), "   x|1.2");
}

}  // namespace
}  // namespace qorla
