// The binding protocol of structure patterns, seen through a recording callback: what is
// reported, in which order, and that failed attempts leave their reports made.
#include "qorla/struct_pattern/struct_pattern.h"

#include <gtest/gtest.h>

#include <string>

#include "qorla/parser/parser.h"
#include "qorla/testing/compiler_testing.h"

namespace qorla::struct_pattern {
namespace {

// The reports are joined by single spaces as name=value in the order of the calls, so comparing
// one string checks names, values, order and repeats together.
struct Outcome {
    bool matched;
    std::string reports;
};

// Compiles the pattern written after "$M" and runs it on the value of the script `value`.
Outcome run(std::string_view pattern, std::string_view value) {
    auto p = parser::parse("$M " + std::string(pattern), "t.qo");
    testing::ScriptContext ctx;
    auto v = ctx.ctx.eval_string(value, "v.qo");
    EXPECT_TRUE(p && v) << pattern;
    // The first index picks the only statement of the parsed block, the second the pattern behind
    // the `$M` head, which is what the pattern compiler takes.
    const VVal tree = p->v_(1).v_(1);
    const VVal var_map = VVal::map();
    auto m = compile_struct_pattern(tree, var_map, std::nullopt);
    EXPECT_TRUE(m) << pattern;
    if (!m) return {false, ""};
    std::string reports;
    // The callback appends to the local string by reference, so it must not be used after this
    // function returns.
    const StructBind record = [&reports](const Symbol& k, const VVal& val) {
        reports += (reports.empty() ? "" : " ") + k.deref() + "=" + val.s();
    };
    const bool matched = (*m)(*v, record);
    return {matched, reports};
}

TEST(StructPatternBinding, ReportsInProtocolOrder) {
    struct Case {
        const char* pattern;
        const char* value;
        bool matched;
        const char* reports;
    };
    // Inner patterns report before the name around them, so `(a (b 1))` gives b first. A list
    // repeat reports after the rest of the list has matched: `$[(a _*), b]` on `$[1, 2]` reports
    // b=2, then a=$[1]. A repeated name is reported twice, and keeping the last value is left to
    // the receiver.
    const Case cases[] = {
        {"x", "5", true, "x=5"},
        {"(a (b 1))", "1", true, "b=1 a=1"},
        {"(a b)", "2", true, "a=2 b=2"},
        {"x &and 5", "6", false, "x=6"},
        {"(x 1) &or (y 2)", "2", true, "y=2"},
        {"$p(x, 5)", "$p(6, 1)", false, "x=6"},
        {"$[(a _*), b]", "$[1, 2]", true, "b=2 a=$[1]"},
        {"$[x, x]", "$[1, 2]", true, "x=1 x=2"},
        {"$[(o _?), 3]", "$[3]", true, "o=$o()"},
        {"${a = x, b = 2}", "${a=1, b=3}", false, "x=1"},
        {"(? 1 x)", "2", true, "x=2"},
        {"?", "2", true, ""},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.pattern, c.value);
        EXPECT_EQ(r.matched, c.matched) << c.pattern;
        EXPECT_EQ(r.reports, c.reports) << c.pattern;
    }
}

TEST(StructPatternBinding, VariableMapCollectsNames) {
    // No value is matched here: the names are gathered while compiling, including those in nested
    // patterns. `?` and `_type?` are entered too, although they bind nothing, so the map is not a
    // list of bound variables.
    auto p = parser::parse("$M $[(a _*), (? b), (_type? :integer), ?, $p(c, _?)]", "t.qo");
    ASSERT_TRUE(p);
    const VVal var_map = VVal::map();
    ASSERT_TRUE(compile_struct_pattern(p->v_(1).v_(1), var_map, std::nullopt));
    EXPECT_EQ(var_map.s(), "${?=$true,_?=$true,_type?=$true,a=$true,b=$true,c=$true}");
}

}  // namespace
}  // namespace qorla::struct_pattern
