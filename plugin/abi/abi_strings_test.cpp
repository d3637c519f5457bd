/*
 * Checks that text copied into fixed arrays is cut between whole characters with room left for the
 * NUL, and that reading it back stops at the given bound.
 */
#include "plugin/abi/abi_strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zelvora::plug {
namespace {

TEST(AbiStrings, CopiesAreCutToFitAndNulTerminated) {
    struct Case {
        const char* src;
        size_t cap;
        const char* want;
    } cases[] = {
        {"Zelvora", 64, "Zelvora"},    {"Zelvora", 8, "Zelvora"},
        {"Zelvora", 7, "Zelvor"},      {"Zelvora", 1, ""},
        {"a\xC3\xA9", 3, "a"},  // "é" needs two bytes and a NUL: it does not fit
        {"a\xC3\xA9", 4, "a\xC3\xA9"}, {"\xE2\x82\xAC\xE2\x82\xAC", 6, "\xE2\x82\xAC"},
    };
    for (const Case& c : cases) {
        char buf[64];
        // Filled with x so that a missing NUL shows up as stray characters in the comparison.
        std::memset(buf, 'x', sizeof buf);
        copy_cstr(buf, c.cap, c.src);
        EXPECT_STREQ(buf, c.want) << c.src << " in " << c.cap;
    }
}

TEST(AbiStrings, Utf16KeepsSurrogatePairsWhole) {
    char16_t buf[8];
    copy_utf16(buf, 8, "A\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(std::u16string(buf), u"A\u00E9\u20AC");
    copy_utf16(buf, 3, "a\xF0\x9F\x8E\xB9");  // the pair does not fit beside the NUL
    EXPECT_EQ(std::u16string(buf), u"a");
    // One unit for the letter, two for the pair and one for the NUL fill all four.
    copy_utf16(buf, 4, "a\xF0\x9F\x8E\xB9");
    EXPECT_EQ(std::u16string(buf), u"a\U0001F3B9");
    EXPECT_EQ(utf16_to_utf8(buf, 8), "a\xF0\x9F\x8E\xB9");
}

TEST(AbiStrings, Utf16ReadingStopsAtItsBound) {
    const char16_t unterminated[3] = {u'a', u'b', u'c'};
    EXPECT_EQ(utf16_to_utf8(unterminated, 3), "abc");
    EXPECT_EQ(utf16_to_utf8(unterminated, 2), "ab");
    // D800 is followed by x and DC00 comes after x, so neither has a partner and each becomes
    // U+FFFD.
    const char16_t lone[] = {0xD800, u'x', 0xDC00, 0};
    EXPECT_EQ(utf16_to_utf8(lone, 8), "\xEF\xBF\xBDx\xEF\xBF\xBD");
    EXPECT_EQ(utf16_to_utf8(nullptr, 8), "");
    EXPECT_EQ(bounded_strlen("abc", 8), 3u);
    EXPECT_EQ(bounded_strlen("abc", 2), 2u);
}

}  // namespace
}  // namespace zelvora::plug
