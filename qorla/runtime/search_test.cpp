/*
 * Checks finding, splitting and replacing on values, in text mode, which counts characters, and in
 * byte mode, which counts raw bytes. Inputs are built by three short helpers, and results are
 * compared as literal text, as raw bytes or as split pieces joined into one string. Empty patterns
 * and split limits give different answers in the two modes, so a change made for one mode must not
 * leak into the other.
 */
#include "qorla/core/search.h"

#include <gtest/gtest.h>

#include "qorla/core/vval.h"

namespace qorla {
namespace {

VVal I(int64_t i) { return VVal::new_int(i); }
VVal S(const char* s) { return VVal::new_str(s); }
// The bytes need not be valid UTF-8, which the byte mode cases rely on. A plain C string passed
// here ends at its first zero byte.
VVal B(std::string_view s) { return VVal::new_byt(Bytes(s.begin(), s.end())); }

// The pieces of a split as raw texts joined by "|".
std::string pieces(const VVal& v) {
    std::string out;
    for (const VVal& e : v.lst_box().v) {
        // Comparing addresses rather than values finds the first element, so a later piece equal
        // to the first still gets its separator. An empty list never reaches front().
        if (&e != &v.lst_box().v.front()) out += '|';
        out += e.is_byt() ? std::string(e.byt().begin(), e.byt().end()) : e.str();
    }
    return out;
}

TEST(Find, TextAndByteMode) {
    struct Case {
        VVal hay, pat;
        int64_t start;
        bool bytes;
        const char* result;
    };
    // Results are offsets from the start of the hay, not from the search start: "b" sought from 2
    // in "abcb" is at 3. An empty pattern at the very end (4) is found in byte mode but not in
    // text mode. In byte mode a character pattern is one byte, so 0xF6 misses the UTF-8 pair c3
    // b6, and 8364, which does not fit a byte, matches "?".
    const Case cases[] = {
        {S("abcb"), S("b"), 2, false, "3"},
        {S("abcb"), S("b"), 4, false, "$n"},
        {S("abcb"), S(""), 1, false, "1"},
        {S("abcb"), S(""), 4, false, "$n"},
        {B("abcb"), B(""), 4, true, "4"},
        {B("abcb"), B(""), 5, true, "$n"},
        {B("abcb"), B("cbx"), 2, true, "$n"},
        {S("abcb"), S("b"), -1, false, "$n"},
        {B("abcb"), B("b"), -1, true, "$n"},
        {S("x\xc3\xb6y"), VVal::new_char(0xF6), 0, false, "1"},
        {B("x\xc3\xb6y"), VVal::new_char(0xF6), 0, true, "$n"},
        {B("\xff\xfe\x80z"), S("z"), 1, true, "3"},
        {B("\xff\xfe\x80z"), VVal::new_byte(0x80), 0, true, "2"},
        {S("a1b1"), I(1), 2, false, "3"},
        {S("ab:c"), VVal::new_sym(":c"), 0, false, "2"},
        {S("abc"), VVal(), 0, false, "0"},
        {VVal::new_sym("sym"), S("m"), 0, false, "2"},
        {B("a?b"), VVal::new_char(8364), 0, true, "1"},
    };
    for (const Case& c : cases) {
        // A start of -1 turns into the largest uint64_t, which lies past the end of the hay and so
        // finds nothing, written "$n".
        EXPECT_EQ(VVal::find(c.hay, c.pat, static_cast<uint64_t>(c.start), c.bytes).s(), c.result)
            << c.hay.s() << " " << c.pat.s() << " " << c.start;
    }
}

TEST(Split, TextMode) {
    struct Case {
        const char* hay;
        const char* pat;
        int64_t limit;
        const char* result;
        size_t count;
    };
    // In text mode a positive limit is the greatest number of pieces, so 1 returns the hay uncut;
    // 0 and -1 set no limit. An empty pattern cuts at each character boundary, both ends included:
    // "abc" gives an empty piece, a, b, c and another empty piece, and an empty hay gives two
    // empty pieces.
    const Case cases[] = {
        {"a,b,,c,", ",", 0, "a|b||c|", 5},
        {"a,b,,c,", ",", 2, "a|b,,c,", 2},
        {"a,b,,c,", ",", 1, "a,b,,c,", 1},
        {"a,b,,c,", ",", -1, "a|b||c|", 5},
        {"abc", "", 0, "|a|b|c|", 5},
        {"abc", "", 2, "|abc", 2},
        {"a\xc3\xa9", "", 0, "|a|\xc3\xa9|", 4},
        {"", ",", 0, "", 1},
        {"", "", 0, "|", 2},
        {"abc", "x", 0, "abc", 1},
        {"x--y----z", "--", 0, "x|y||z", 4},
        {"line1\nline2\n", "\n", 0, "line1|line2|", 3},
    };
    for (const Case& c : cases) {
        VVal r = VVal::split(S(c.hay), S(c.pat), c.limit, false);
        EXPECT_EQ(pieces(r), c.result) << c.hay << " / " << c.pat << " / " << c.limit;
        // The joined text alone cannot tell an empty list from a list of one empty piece, so the
        // count is checked too.
        EXPECT_EQ(r.lst_box().v.size(), c.count);
        for (const VVal& e : r.lst_box().v) EXPECT_TRUE(e.is_str());
    }
}

TEST(Split, ByteMode) {
    struct Case {
        const char* hay;
        const char* pat;
        int64_t limit;
        const char* result;
        size_t count;
    };
    // Here a limit of 1 still cuts once, giving the same two pieces as a limit of 2, unlike text
    // mode. An empty hay stays one piece even with an empty pattern. Matches are taken from the
    // left without overlap, so "aaa" cut at "aa" leaves an empty piece and "a".
    const Case cases[] = {
        {"a--b", "--", 0, "a|b", 2},   {"x", "--", 0, "x", 1},
        {"--", "--", 0, "|", 2},       {"a--bc--", "--", 0, "a|bc|", 3},
        {"a,b,c", ",", 1, "a|b,c", 2}, {"a,b,c", ",", 2, "a|b,c", 2},
        {"a,b,c", ",", 3, "a|b|c", 3}, {"abc", "x", 1, "abc", 1},
        {"", "--", 0, "", 1},          {"", "", 0, "", 1},
        {"ab", "", 0, "|a|b|", 4},     {"aaa", "aa", 0, "|a", 2},
    };
    for (const Case& c : cases) {
        VVal r = VVal::split(B(c.hay), B(c.pat), c.limit, true);
        EXPECT_EQ(pieces(r), c.result) << c.hay << " / " << c.pat << " / " << c.limit;
        EXPECT_EQ(r.lst_box().v.size(), c.count);
        // pieces() accepts texts and bytes alike, so the kind of the elements needs its own check.
        for (const VVal& e : r.lst_box().v) EXPECT_TRUE(e.is_byt());
    }
}

TEST(BytesReplace, LeftToRightWithoutRescanning) {
    struct Case {
        const char* hay;
        const char* pat;
        const char* repl;
        const char* result;
    };
    // Replaced output is not searched again: "xabab" becomes "xxab", although the new x followed
    // by "ab" would match once more. An empty pattern inserts before each byte but not at the end,
    // and leaves an empty hay empty.
    const Case cases[] = {
        {"aa", "a", "xy", "xyxy"},
        {"abab", "ab", "a", "aa"},
        {"aaa", "aa", "b", "ba"},
        {"xabab", "xab", "xx", "xxab"},
        {"abc", "", "-", "-a-b-c"},
        {"abc", "", "", "abc"},
        {"", "a", "b", ""},
        {"", "", "b", ""},
        {"abc", "abcd", "x", "abc"},
        {"a\xff"
         "a",
         "\xff", "", "aa"},
    };
    for (const Case& c : cases) {
        VVal r = VVal::bytes_replace(B(c.hay), B(c.pat), B(c.repl));
        ASSERT_TRUE(r.is_byt());
        EXPECT_EQ(std::string(r.byt().begin(), r.byt().end()), c.result) << c.hay;
    }
    // Operands of other kinds are taken as their bytes.
    VVal r = VVal::bytes_replace(B("1-2"), VVal::new_char('-'), I(99));
    EXPECT_EQ(std::string(r.byt().begin(), r.byt().end()), "1992");
}

TEST(TextReplace, CharactersAndTexts) {
    EXPECT_EQ(replace_char("a]b]\xc3\xa9", ']', 0xE9),
              "a\xc3\xa9"
              "b\xc3\xa9\xc3\xa9");
    // The literal is split because a hexadecimal escape takes in every hex digit that follows, so
    // "\xffa" would be one oversized escape. The stray byte ff is not valid UTF-8 and must come
    // through unchanged.
    EXPECT_EQ(replace_char("a\xff"
                           "a",
                           'a', 'b'),
              "b\xff"
              "b");
    EXPECT_EQ(replace_text("a]b]]", "]", "]]"), "a]]b]]]]");
    // Text mode also inserts after the last character, where bytes_replace does not, and gives one
    // insertion for an empty text.
    EXPECT_EQ(replace_text("ab", "", "-"), "-a-b-");
    EXPECT_EQ(replace_text("", "", "-"), "-");
    EXPECT_EQ(replace_text("aaa", "aa", "b"), "ba");
    EXPECT_EQ(replace_text("x\xc3\xa9", "", "."), ".x.\xc3\xa9.");
}

}  // namespace
}  // namespace qorla
