/*
 * Compares the quoted debug form of plain, escaped and non-ASCII texts with their exact expected
 * spelling.
 */
#include "common/debug_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DebugText, QuotesAndEscapes) {
    const struct {
        // A std::string, not a char pointer, so that the case with an embedded NUL keeps its
        // length.
        std::string in;
        const char* out;
    } cases[] = {
        {"", "\"\""},
        {"x", "\"x\""},
        {"a\"b", "\"a\\\"b\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"l1\nl2\r\t", "\"l1\\nl2\\r\\t\""},
        {std::string("nul\0!", 5), "\"nul\\0!\""},
        {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
        {"it's \xcf\x80", "\"it's \xcf\x80\""},
    };
    for (const auto& c : cases) EXPECT_EQ(zv::debug_quoted(c.in), c.out);
}

}  // namespace
