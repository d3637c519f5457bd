// The pattern reader: the trees of the written forms and the errors of malformed texts.
#include "qorla/pattern/pattern_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace qorla::pattern {
namespace {

// Checks the pattern reader on its own, with no match being run. A text goes through tree_of,
// which turns both outcomes into one string: the written form of the tree, or "ERR " and the error
// text, so a table can compare trees and failures in the same way. The short texts are compared
// with exact strings. The texts that go past a limit are built in loops, and where only the kind
// of outcome matters just the start of the string is compared.
std::string tree_of(std::string_view text) {
    auto t = parse_pattern_text(text);
    return t ? t->s() : "ERR " + t.error().kind().text();
}

TEST(PatternParser, ReadsTheWrittenForms) {
    struct Case {
        const char* text;
        const char* tree;
    };
    // Class members are written as pairs of first and last character. "[a-c-e]" reads a-c as "ac",
    // then the second dash stands for itself as "--" and e as "ee". "[z-a]" has its ends in
    // falling order and keeps just the two ends, "zzaa".
    const Case cases[] = {
        {"", "$[]"},
        {"  \t ", "$[]"},
        {"#x", "$[]"},
        {"#x\ny", "$[$p(:I,:y)]"},
        {"\\#", "$[$p(:I,:\"#\")]"},
        {"a b", "$[$p(:I,:ab)]"},
        {"a\\ b", "$[$p(:I,:\"a b\")]"},
        {"$*ab", "$[$p(:N0,$p(:I,:a)),$p(:I,:b)]"},
        {"$ * a", "$[$p(:N0,$p(:I,:a))]"},
        {"a|b|c", "$[:Alt,$[$p(:I,:a)],$[:Alt,$[$p(:I,:b)],$[$p(:I,:c)]]]"},
        {"|", "$[:Alt,$[],$[]]"},
        {"(a|b)c", "$[$p(:PatSub,$[:Alt,$[$p(:I,:a)],$[$p(:I,:b)]]),$p(:I,:c)]"},
        {"( ^ a )", "$[$p(:PatCap,$[$p(:I,:a)])]"},
        {"[a-]", "$[$p(:CCls,\"aa--\")]"},
        {"[-a]", "$[$p(:CCls,\"--aa\")]"},
        {"[ a]", "$[$p(:CCls,\"  aa\")]"},
        {"[^]", "$[$p(:NCCls,\"\")]"},
        {"[a-c-e]", "$[$p(:CCls,\"ac--ee\")]"},
        {"[z-a]", "$[$p(:CCls,\"zzaa\")]"},
        {"[\\]\\-]", "$[$p(:CCls,\"]]--\")]"},
        // A full range stays two pairs around the surrogates.
        {"[\\u{0}-\\u{10FFFF}]", "$[$p(:CCls,\"\\0\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF\")]"},
        {"*.wav$$", "$[:Glob,$p(:I,:\".wav\"),:End]"},
        {"$^-(^$*?)$$", "$[:Start,$p(:I,:-),$p(:PatCap,$[$p(:N0,:Any)]),:End]"},
        {"$<+a$=b$!c", "$[$p(:N1-,$p(:I,:a)),$p(:ZwLA,$p(:I,:b)),$p(:ZwNegLA,$p(:I,:c))]"},
        {"$s$S$&L$&U", "$[:WsChar,:NWsChar,:ToLowercase,:ToUppercase]"},
        {"^{}.+!=/,", "$[$p(:I,:\"^{}.+!=/,\")]"},
    };
    for (const Case& c : cases) EXPECT_EQ(tree_of(c.text), c.tree) << c.text;
}

TEST(PatternParser, ReportsMalformedTexts) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"$", "EOF while parsing: Unexpected EOF"},
        {"$x", "Unexpected token 'x'. At regex pattern"},
        {"(a", "Expected token ')'. At sub pattern end"},
        {"a)", "Unexpected token ')'. At end of pattern"},
        {"[ab", "EOF while parsing: Unexpected EOF"},
        {"$&x", "Unexpected token 'x'. At match modifier"},
        {"$<x", "Unexpected token 'x'. At non-greedy regex pattern"},
        {"$*)", "Unexpected token ')'. At identifier character"},
        {"$?]", "Unexpected token ']'. At identifier character"},
        {"$(", "Unexpected token '('. At regex pattern"},
    };
    for (const Case& c : cases) EXPECT_EQ(tree_of(c.text), "ERR " + std::string(c.error)) << c.text;
}

TEST(PatternParser, RefusesDeepNestingAndOverlongPatterns) {
    EXPECT_EQ(tree_of(std::string(300, '(') + std::string(300, ')')).substr(0, 22),
              "ERR Nested too deeply:");
    // Nesting also grows without brackets: the operand of each "$*" is the next "$*", so a
    // thousand of them in a row are a thousand levels.
    EXPECT_EQ(tree_of([] {
                  std::string s;
                  for (int i = 0; i < 1000; ++i) s += "$*";
                  return s + "a";
              }())
                  .substr(0, 22),
              "ERR Nested too deeply:");
    std::string many;
    // The "?" keeps the letters apart: a plain run of "a" would be read as a single literal item.
    // Each round adds two items, a literal and :Any, so 4097 rounds ask for 8194 items against a
    // limit of 4096.
    for (size_t i = 0; i <= kMaxPatternItems; ++i) many += "a?";
    EXPECT_EQ(tree_of(many), "ERR pattern has too many items");
}

TEST(PatternParser, RefusesTooManyAlternativesAsSuch) {
    const auto alternatives = [](size_t n) {
        std::string s = "a";
        for (size_t i = 1; i < n; ++i) s += "|a";
        return s;
    };
    EXPECT_EQ(tree_of(alternatives(kMaxPatternAlternatives)).substr(0, 4), "$[:A");
    EXPECT_EQ(tree_of(alternatives(kMaxPatternAlternatives + 2)),
              "ERR pattern has more than 256 alternatives");
    // Alternatives nest to the right, so a thousand of them are deep as well as many; the error
    // must name the alternatives and not the nesting.
    EXPECT_EQ(tree_of(alternatives(1000)), "ERR pattern has more than 256 alternatives");
}

}  // namespace
}  // namespace qorla::pattern
