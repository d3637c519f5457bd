/*
 * Checks decoding, validation, encoding and white space against hand-written data. Malformed input
 * is tried as single sequences, for the length of the bad part, and inside strings, for the number
 * of U+FFFD.
 */
#include "common/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8, DecodesEveryLength) {
    const std::string s = "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x8E\xB5";
    size_t pos = 0;
    const char32_t expected[] = {U'a', U'\u00E4', U'\u20AC', U'\U0001F3B5'};
    for (char32_t cp : expected) {
        auto d = zv::utf8::decode(s, pos);
        EXPECT_TRUE(d.valid);
        EXPECT_EQ(d.cp, cp);
        pos += d.len;
    }
    EXPECT_EQ(pos, s.size());
    EXPECT_EQ(zv::utf8::count(s), 4u);
}

TEST(Utf8, RejectsMalformedSequences) {
    // In order: an overlong slash, the surrogate U+D800, a value above U+10FFFF, a sequence cut
    // short, a lone continuation byte and a byte that never occurs in UTF-8.
    const char* bad[] = {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                         "\xE2\x82", "\x80",         "\xFF"};
    for (const char* b : bad) {
        auto d = zv::utf8::decode(b, 0);
        EXPECT_FALSE(d.valid) << b;
        EXPECT_EQ(d.len, 1);
        EXPECT_FALSE(zv::utf8::is_valid(b));
    }
}

TEST(Utf8, IllFormedPartsAreMaximalSubparts) {
    struct Case {
        std::string text;
        size_t len;
    };
    // In E0 80 80 the second byte is below A0, so the bad part is the lead byte alone.
    const Case cases[] = {
        {"\xFF", 1},         {"\x80", 1},          {"\xC0\x80", 1},
        {"\xC3(", 1},        {"\xE2\x82(", 2},     {"\xE0\x80\x80", 1},
        {"\xED\xA0\x80", 1}, {"\xF0\x9F\x8E(", 3}, {"\xF4\x90\x80\x80", 1},
        {"\xC3", 0},         {"\xF0\x9F\x8E", 0},  {"\xC3\xA4", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(zv::utf8::ill_formed_len(c.text, 0), c.len) << c.text;
}

TEST(Utf8, LossyConversionReplacesEachSubpartOnce) {
    EXPECT_EQ(zv::utf8::to_valid_lossy("a\xFF"
                                       "b"),
              "a\xEF\xBF\xBD"
              "b");
    // Two replacements, not five: F0 9F 8E goes as one, the bracket stays, and the cut-off E2 82
    // goes as one.
    EXPECT_EQ(zv::utf8::to_valid_lossy("\xF0\x9F\x8E(\xE2\x82"), "\xEF\xBF\xBD(\xEF\xBF\xBD");
    // C0 can never lead a sequence, and the 80 left over is bad by itself, hence two.
    EXPECT_EQ(zv::utf8::to_valid_lossy("\xC0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(zv::utf8::to_valid_lossy("\xC3\xA4x"), "\xC3\xA4x");
}

TEST(Utf8, EncodesRoundTrip) {
    // The lowest and highest code points of each encoded length.
    for (char32_t cp :
         {U'\0', U'\x7F', U'\x80', U'\u07FF', U'\u0800', U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
        std::string s;
        zv::utf8::append(s, cp);
        auto d = zv::utf8::decode(s, 0);
        EXPECT_TRUE(d.valid);
        EXPECT_EQ(d.cp, cp);
        EXPECT_EQ(d.len, s.size());
    }
    std::string s;
    zv::utf8::append(s, 0xD800);
    EXPECT_EQ(s, "\xEF\xBF\xBD");
}

}  // namespace

TEST(Utf8, WhiteSpaceIsTheUnicodePropertyAndNothingElse) {
    const char32_t yes[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,  0x1680,
                            0x2000, 0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    // Includes near misses: 0x08 and 0x0E sit on either side of the control range, and 0x200B
    // comes right after the run from 0x2000 to 0x200A.
    const char32_t no[] = {0x00, 0x08, 0x0E,   0x1F,   'a',    ',',    '=',
                           0x7F, 0x84, 0x180E, 0x200B, 0x2060, 0xFEFF, 0x10FFFF};
    for (char32_t c : yes) EXPECT_TRUE(zv::utf8::is_white_space(c)) << static_cast<int>(c);
    for (char32_t c : no) EXPECT_FALSE(zv::utf8::is_white_space(c)) << static_cast<int>(c);
}
