// The selector reader: the trees of the written forms and the errors of malformed selectors.
#include "qorla/pattern/selector_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace qorla::pattern {
namespace {

// Folds both outcomes into one string so that one table can hold trees and errors alike. A failure
// gives "ERR " and the text of the error's kind, and the expected texts therefore carry no source
// position.
std::string tree_of(std::string_view text) {
    auto t = parse_selector_text(text);
    return t ? t->s() : "ERR " + t.error().kind().text();
}

// RecGlob has three slots: the key condition after '!', the node condition after ':' and the
// condition after '='. A slot left out prints as $n, so "^**" shows three of them.
TEST(SelectorParser, ReadsTheWrittenForms) {
    struct Case {
        const char* text;
        const char* tree;
    };
    // The rows also pin precedence. In "a:!str=b&:(c)" the Not wraps just the Str and the And
    // joins it to the look-ahead, while '|' gives Or between node conditions but Alt inside a key.
    // "007" is read as the integer 7, yet "1*" stays a text pattern.
    const Case cases[] = {
        {"a/0", "$[:Path,$[:NK,$[$p(:I,:a)]],$[:NK,0]]"},
        {"*:type=map", "$[:Path,$[:NK,$[:Glob],$[:Type,$[$p(:I,:map)]]]]"},
        {"**!key=x*:(name)",
         "$[:Path,$[:RecGlob,$[:NotKey,$[$p(:I,:x),:Glob]],$[:LA,$[:Path,$[:NK,$[$p(:I,:name)]]]]"
         ",$n]]"},
        {"^a/b:{x=1,y=2}",
         "$[:Path,$[:NCap,$[:NK,$[$p(:I,:a)]]],$[:NK,$[$p(:I,:b)],$[:KV,$[$[$p(:I,:x)],$[$p(:I,:"
         "1)]],$[$[$p(:I,:y)],$[$p(:I,:2)]]]]]"},
        {"a:!str=b&:(c)",
         "$[:Path,$[:NK,$[$p(:I,:a)],$[:And,$[:Not,$[:Str,$[$p(:I,:b)]]],$[:LA,$[:Path,$[:NK,$[$"
         "p(:I,:c)]]]]]]]"},
        {"a//b", "$[:Path,$[:NK,$[$p(:I,:a)]],$[:NK,$[]],$[:NK,$[$p(:I,:b)]]]"},
        {"007", "$[:Path,$[:NK,7]]"},
        {"1*", "$[:Path,$[:NK,$[$p(:I,:1),:Glob]]]"},
        {"^**", "$[:Path,$[:NCap,$[:RecGlob,$n,$n,$n]]]"},
        {"a :type = map", "$[:Path,$[:NK,$[$p(:I,:a)],$[:Type,$[$p(:I,:map)]]]]"},
        {"a:(x)|:(y)",
         "$[:Path,$[:NK,$[$p(:I,:a)],$[:Or,$[:LA,$[:Path,$[:NK,$[$p(:I,:x)]]]],$[:LA,$[:Path,$[:"
         "NK,$[$p(:I,:y)]]]]]]]"},
        {"**=:type=map", "$[:Path,$[:RecGlob,$n,$n,$[:Type,$[$p(:I,:map)]]]]"},
        {"a|b", "$[:Path,$[:NK,$[:Alt,$[$p(:I,:a)],$[$p(:I,:b)]]]]"},
    };
    for (const Case& c : cases) EXPECT_EQ(tree_of(c.text), c.tree) << c.text;
}

TEST(SelectorParser, ReportsMalformedSelectors) {
    struct Case {
        const char* text;
        const char* error;
    };
    // In "a:str=x|:str=y" the refused token is ':' and not '|', because the '|' has already been
    // taken as part of the value pattern. The twenty nines do not fit in 64 bits, hence the index
    // error.
    const Case cases[] = {
        {"", "EOF while parsing: Unexpected EOF"},
        {"a/", "EOF while parsing: Unexpected EOF"},
        {"**!", "EOF while parsing: Unexpected EOF"},
        {"1a", "Unexpected token 'a'. At end of selector"},
        {"99999999999999999999", "Bad number as index"},
        {"**a", "Unexpected token 'a'. At end of selector"},
        {"a:str=x|:str=y", "Unexpected token ':'. At end of selector"},
        {"a:type=map&:str=x|:(y)", "Unexpected token ':'. At end of selector"},
        {"a&b", "Unexpected token '&'. At end of selector"},
        {":", "EOF while parsing: Unexpected EOF"},
        {"a:x", "Unexpected token 'x'. At node match"},
        {"a:s=1", "Unexpected token 's'. At node match"},
        {"a:{x=1", "EOF while parsing: Unexpected EOF"},
        {"a:{x=1)", "Expected token '}'. At in key/value node pattern end"},
        {"a:{x}", "Expected token '='. At key/value pattern"},
        {"**=type=map", "Expected token ':'. At start of node match"},
        {"**!kex", "Unexpected token 'k'. At recursion condition"},
        {"**!key x", "Expected token '='. At `key =` in recursion condition"},
        {"a:str x", "Expected token '='. At str node match"},
        {"a:type x", "Expected token '='. At type node match"},
        {"a:(b", "Expected token ')'. At at end of look-ahead selector"},
        {"a;", "Unexpected token ';'. At identifier character"},
    };
    // The explicit std::string is needed because two character pointers cannot be added.
    for (const Case& c : cases) EXPECT_EQ(tree_of(c.text), "ERR " + std::string(c.error)) << c.text;
}

// The 400 openings are never closed, so the depth error must come before the end of the text is
// reached. The first 22 characters are exactly the compared prefix, which leaves the rest of the
// message free.
TEST(SelectorParser, RefusesDeepNesting) {
    std::string deep;
    for (int i = 0; i < 400; ++i) deep += "a:(";
    EXPECT_EQ(tree_of(deep).substr(0, 22), "ERR Nested too deeply:");
    EXPECT_EQ(tree_of(std::string(400, '^') + "a").substr(0, 22), "ERR Nested too deeply:");
}

TEST(SelectorParser, RefusesTooManySegments) {
    struct Case {
        std::string text;
        bool ok;
    };
    const auto path = [](size_t n) {
        std::string s = "*";
        for (size_t i = 1; i < n; ++i) s += "/*";
        return s;
    };
    // The rows sit on both sides of the limit: 256 segments pass and 257 fail. In the last row the
    // outer "a" adds one to the 256 inside the look-ahead, making 257.
    const Case cases[] = {
        {path(kMaxSelectorSegments), true},
        {path(kMaxSelectorSegments + 1), false},
        {path(700000), false},
        // Look-ahead selectors count toward the same limit.
        {"a:(" + path(kMaxSelectorSegments) + ")", false},
    };
    for (const Case& c : cases) {
        // The failure note is the length and not the text, which reaches 1,399,999 characters in
        // the longest row.
        EXPECT_EQ(tree_of(c.text).starts_with("ERR selector has more than 256 path segments"),
                  !c.ok)
            << c.text.size();
    }
}

}  // namespace
}  // namespace qorla::pattern
