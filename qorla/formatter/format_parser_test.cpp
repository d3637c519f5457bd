// The format-string parser: part descriptions of every form, and the exact parse errors.
#include <gtest/gtest.h>

#include <string>

#include "qorla/formatter/formatter.h"

namespace qorla {
namespace {

// "#0" a counted index, "#'07'" a written one, "@'w'" a key.
std::string arg_text(const VVal& a) {
    // Every argument description is a pair of kind and value. Widths and precisions pass through
    // here too, since a count is either a constant or an argument: `{:5}` gives c5, `{:w$}` gives
    // @'w'.
    const std::string head = a.v_(0).s_raw();
    const VVal v = a.v_(1);
    if (head == "key") return "@'" + v.s_raw() + "'";
    if (head == "count") return "c" + v.s_raw();
    // The value's type is all that tells the two index forms apart: a counted index is an integer,
    // a written one keeps its digits as text, leading zeros included. So `{} {0} {}` gives #0,
    // #'0', #1, and the written 0 does not advance the count.
    return v.is_int() ? "#" + v.s_raw() : "#'" + v.s_raw() + "'";
}

// A placeholder as F(argument options), the options as fill, alignment, "0", width, precision, cast
// and type ("-" without options); literal text as T'...'.
std::string parts_text(const VVal& parts) {
    std::string out;
    for (size_t i = 0; i < parts.len(); ++i) {
        const VVal p = parts.v_(i);
        if (!out.empty()) out += ' ';
        if (p.v_(0).s_raw() == "text") {
            out += "T'" + p.v_(1).s_raw() + "'";
            continue;
        }
        out += "F(" + arg_text(p.v_(1)) + ' ';
        // The third slot is a map only when the placeholder has options, so `{}` prints "-" while
        // `{:^}` prints a full option list.
        const VVal s = p.v_(2);
        if (!s.is_map()) {
            out += "-)";
            continue;
        }
        // Quotes keep the default blank fill visible.
        out += "'" + s.v_s_rawk("fill") + "'";
        // An absent alignment prints nothing, which differs from a left one: the compiler reads a
        // missing entry as 0 and then aligns numbers right but text left. Any code besides -1 and
        // 1 shows as "^"; centring is 2.
        if (auto a = s.get_key("align")) out += a->i() == -1 ? "<" : a->i() == 1 ? ">" : "^";
        if (s.v_bk("pad0")) out += "0";
        if (auto w = s.get_key("width")) out += "w" + arg_text(*w);
        if (auto q = s.get_key("precision")) out += "." + arg_text(*q);
        // Cast and type are printed even at 0. Casts are 1 for integer, 2 for float and 4 for
        // literal; a precision alone already selects 2, so `{:.3}` ends in !2t0.
        out += "!" + s.v_s_rawk("cast_type") + "t" + s.v_s_rawk("type") + ")";
    }
    return out;
}

// Folds both outcomes into one string, so a single table column can hold either the parts or the
// error with its position.
std::string parsed(const VVal& format) {
    auto r = parse_format(format);
    if (r) return parts_text(*r);
    return "ERR " + std::to_string(r.error().line()) + ":" + std::to_string(r.error().col()) + " " +
           r.error().kind().text();
}

TEST(FormatParser, ReadsEveryFormOrFailsWithItsText) {
    struct Case {
        const char* format;
        const char* parts;
    };
    // In `{:.*}{}` the star takes counted argument 0 as precision, the value is 1 and the next
    // placeholder gets 2. With a written index, `{2:.*}{}`, precision is argument 2 and the value
    // argument 3, while the count stays at 0. That extra step is why `{2147483647:.*}` exceeds the
    // index bound. At end of input the column is one past the last character: `{:!` fails at 4.
    const Case cases[] = {
        {"", ""},
        {"{{}}", "T'{}'"},
        {"a}}b", "T'a}b'"},
        {"a}b", "ERR 1:2 Unexpected token '}'. At format end"},
        {"{}{}", "F(#0 -) F(#1 -)"},
        {"{} {0} {}", "F(#0 -) T' ' F(#'0' -) T' ' F(#1 -)"},
        {"x={:5}!", "T'x=' F(#0 ' 'wc5!0t0) T'!'"},
        {"{:.*}{}", "F(#1 ' '.#0!2t0) F(#2 -)"},
        {"{2:.*}{}", "F(#3 ' '.#'2'!2t0) F(#0 -)"},
        {"{name:.*}", "ERR 1:9 can't use * in combination with named arg"},
        {"{ }", "F(@' ' -)"},
        {"{:5 }", "ERR 1:4 Expected token '}'. At format end"},
        {"{$}", "ERR 1:2 Expected token '}'. At format end"},
        {"{.5}", "ERR 1:2 Expected token '}'. At format end"},
        {"{:}>5}", "F(#0 '}'>wc5!0t0)"},
        {"{:5<}", "F(#0 '5'<!0t0)"},
        {"{:<<3}", "F(#0 '<'<wc3!0t0)"},
        {"{:^}", "F(#0 ' '^!0t0)"},
        {"{:0}", "F(#0 ' '0!0t0)"},
        {"{:05}", "F(#0 ' '0wc5!0t0)"},
        {"{:00}", "F(#0 ' '0wc0!0t0)"},
        {"{:+#08.3!f}", "F(#0 ' '0wc8.c3!2t0)"},
        {"{:08.3!f}", "F(#0 ' '0wc8.c3!2t0)"},
        {"{:-5}", "F(#0 ' 'wc5!0t0)"},
        {"{:.3}", "F(#0 ' '.c3!2t0)"},
        {"{:.3!w}", "F(#0 ' '.c3!4t0)"},
        {"{:5!i}", "F(#0 ' 'wc5!1t0)"},
        {"{:!ix}{:!io}{:!ib}", "F(#0 ' '!1t1) F(#1 ' '!1t2) F(#2 ' '!1t3)"},
        {"{0!i}", "F(@'0!i' -)"},
        {"{0:!i}", "F(#'0' ' '!1t0)"},
        {"{007}", "F(#'007' -)"},
        {"{:X}", "ERR 1:3 Expected token '}'. At format end"},
        {"{:!}", "ERR 1:4 Unknown cast type: }"},
        {"{:!q}", "ERR 1:4 Unknown cast type: q"},
        {"{:!", "ERR 1:4 EOF while parsing: Unexpected EOF"},
        {"{:5} costs 3$", "F(#0 ' 'wc5!0t0) T' costs 3$'"},
        {"{:w$}", "F(#0 ' 'w@'w'!0t0)"},
        {"{:.1$}", "F(#0 ' '.#'1'!2t0)"},
        {"{:4294967295}", "F(#0 ' 'wc4294967295!0t0)"},
        {"{:4294967296}", "ERR 1:13 expected proper integer"},
        {"{:.}", "ERR 1:4 expected proper integer"},
        {"{:.", "ERR 1:4 expected proper integer"},
        {"{{}", "ERR 1:3 Unexpected token '}'. At format end"},
        {"{", "ERR 1:2 EOF while parsing: Unexpected EOF"},
        {"{abc", "ERR 1:5 EOF while parsing: Unexpected EOF"},
        {"{:", "ERR 1:3 EOF while parsing: Unexpected EOF"},
        {"{:5", "ERR 1:4 EOF while parsing: Unexpected EOF"},
        {"{:>", "ERR 1:4 EOF while parsing: Unexpected EOF"},
        {"{:x", "ERR 1:4 Expected token '}'. At format end"},
        {"{0", "ERR 1:3 EOF while parsing: Unexpected EOF"},
        {"{:w$", "ERR 1:5 EOF while parsing: Unexpected EOF"},
        {"a\n}", "ERR 2:1 Unexpected token '}'. At format end"},
        {"# {} ", "T'# ' F(#0 -) T' '"},
        {"ä{:ä^3}", "T'ä' F(#0 'ä'^wc3!0t0)"},
        // Indexes stay within 31 bits, so that the argument count fits.
        {"{2147483647}", "F(#'2147483647' -)"},
        {"{0002147483647}", "F(#'0002147483647' -)"},
        {"{2147483648}", "ERR 1:12 argument index too large"},
        {"{99999999999999999999}", "ERR 1:22 argument index too large"},
        {"{2147483647:.*}", "ERR 1:15 argument index too large"},
        {"{:2147483648$}", "ERR 1:13 argument index too large"},
    };
    for (const Case& c : cases) {
        // A mismatch does not end the loop, so the format is streamed to identify the failing row.
        EXPECT_EQ(parsed(VVal::new_str(c.format)), c.parts) << c.format;
    }
}

TEST(FormatParser, ReadsBytesAsCharactersAndOtherValuesAsText) {
    // Byte 0xE9 becomes the character U+00E9, C3 A9 in UTF-8, both as a fill and in literal text.
    EXPECT_EQ(parsed(VVal::new_byt(Bytes{'{', ':', 0xE9, '>', '4', '}', 0xE9})),
              "F(#0 '\xC3\xA9'>wc4!0t0) T'\xC3\xA9'");
    EXPECT_EQ(parsed(VVal::new_int(42)), "T'42'");
    // The none value has empty raw text, which yields no parts at all.
    EXPECT_EQ(parsed(VVal()), "");
}

TEST(FormatParser, ErrorsNameTheFormatSourceAndShowTheRest) {
    auto r = parse_format(VVal::new_str("ab{:!q} and more"));
    // A fatal assertion, because error() below needs a failed result.
    ASSERT_FALSE(r);
    // Column 6 is the `q`, and the excerpt starts at that character instead of showing the whole
    // line.
    EXPECT_EQ(r.error().diagnostic(),
              "<selector>:1:6 Unknown cast type: q\nat code:\n1   | q} and more\n");
}

}  // namespace
}  // namespace qorla
