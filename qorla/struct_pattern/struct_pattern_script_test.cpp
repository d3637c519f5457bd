// Structure patterns in scripts: `$M` functions and `match` arms, run through the evaluator with
// the default global environment, with the bindings they leave in `\`.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

using testing::ScriptCase;

// A result of `$n` means the pattern did not match, while `${}` means it matched and bound
// nothing, so `?` gives `${}` where `_` binds under its own name. Literals compare by type: 10
// matches neither 10.0 nor "10". References are looked through for literals and regexes but not
// for `$o(x)`, and `_type?` sees the reference itself.
TEST(StructPatternScript, FormsMatchAndBind) {
    const ScriptCase cases[] = {
        {"($M x) $n", "${x=$n}"},
        {"($M ?) 3", "${}"},
        {"($M _) 3", "${_=3}"},
        {"($M 10) 10.0", "$n"},
        {"($M 10) \"10\"", "$n"},
        {"($M \"abc\") $&& \"abc\"", "${}"},
        {"($M :k) :k", "${}"},
        {"($M $o()) $o()", "${}"},
        {"($M $o()) $n", "$n"},
        {"($M $o(x)) $o(5)", "${x=5}"},
        {"($M $o(x)) $&& $o(5)", "$n"},
        {"($M ${a = x}) ${a=1,b=2}", "${x=1}"},
        {"($M ${a = x}) ${b=2}", "$n"},
        {"($M ${a = ?}) ${a=$n}", "${}"},
        {"($M ${(k $r/a*/) = v}) ${abc=1}", "${k=$[\"abc\"],v=1}"},
        {"($M ${:b = v}) ${a=1,b=2}", "${v=2}"},
        // Keys are offered as symbols, which a string never equals.
        {"($M ${\"b\" = v}) ${a=1,b=2}", "$n"},
        {"($M $i(x, y)) $i(1,2)", "${x=1,y=2}"},
        {"($M $i(x, y)) $i(1,2,3)", "$n"},
        {"($M $i(x, y)) $f(1,2)", "$n"},
        {"($M $f(x, 2.0, z)) $f(1,2,3)", "${x=1,z=3}"},
        {"($M ($error e)) $e 3", "${e=3}"},
        {"($M (x 1 2 3)) 2", "${x=2}"},
        {"($M (x 1 2 3)) 4", "$n"},
        {"($M (_type? :integer :float)) 3.5", "${}"},
        {"($M (_type? :integer :float)) \"3\"", "$n"},
        {"($M (_type? :ref_strong)) $&& 1", "${}"},
        {"($M (x $r/bc/)) \"abcd\"", "${x=$[\"bc\"]}"},
        {"($M (y $rg/b/)) \"abba\"", "${y=$[$[\"b\"],$[\"b\"]]}"},
        {"($M (y $rg/b/)) \"xyz\"", "$n"},
        {"($M (x $S(*/a))) $[${a=1},${a=2}]", "${x=$[1,2]}"},
        {"($M $p(:matrix_graph, _?)) $p(:matrix_graph, 3)", "${_?=3}"},
        {"($M $p(:a, x)) $p(:b, 3)", "$n"},
        {"($M x &and 5) 5", "${x=5}"},
        {"($M (x 1) &or (y 2)) 2", "${y=2}"},
        {"($M (p $p(a, b))) $p(1, 2)", "${a=1,b=2,p=$p(1,2)}"},
    };
    // A mismatch is reported with its script text and the later rows still run. Since a row gets
    // its own context, rows can be added or reordered freely.
    testing::expect_scripts(cases);
}

// A list pattern has to account for the whole list, so `$[1, 2]` rejects `$[1, 2, 3]`. Repeats
// take as much as the rest of the pattern allows: with `$[(a _*), (b _*)]` on `$[1, 2]`, a gets
// both elements and b an empty list, but in `$[(n (_* 1)), 1, 5]` on `$[1, 5]` n stays empty so
// that the plain 1 can match. A bare `_?` binds an optional, whereas `(_? 1)` binds the element
// itself or leaves the name out.
TEST(StructPatternScript, ListPatternsSplitAndBind) {
    const ScriptCase cases[] = {
        {"($M $[]) $[]", "${}"},
        {"($M $[]) $[1]", "$n"},
        {"($M $[1, 2]) $[1, 2, 3]", "$n"},
        {"$[($M $[1, _*]) $[1], ($M $[1, _*]) $[1,2,3], ($M $[1, _*]) $[], ($M $[1, _*]) $[2]]",
         "$[${},${},$n,$n]"},
        {"$[($M $[_*, 3]) $[3], ($M $[_*, 3]) $[1, 3], ($M $[_*, 3]) $[]]", "$[${},${},$n]"},
        {"($M $[(a _*), (b _*)]) $[1, 2]", "${a=$[1,2],b=$[]}"},
        {"($M $[(a _+), 5]) $[1, 2, 5]", "${a=$[1,2]}"},
        {"($M $[_+]) $[]", "$n"},
        {"($M $[(o _?), x]) $[7]", "${o=$o(),x=7}"},
        {"($M $[(o _?), x]) $[7, 8]", "${o=$o(7),x=8}"},
        {"($M $[(n (_* 1)), 2]) $[1, 1, 2]", "${n=$[1,1]}"},
        {"($M $[(n (_* 1)), 1, 5]) $[1, 5]", "${n=$[]}"},
        {"($M $[(n (_+ 1)), 2]) $[2]", "$n"},
        {"($M $[(v (_? 1)), 2]) $[2]", "${}"},
        {"($M $[(v (_? 1)), 2]) $[1, 2]", "${v=1}"},
        {"($M $[(x 1 2), 3]) $[2, 3]", "${x=2}"},
        {"($M $[(x 1 2), 3]) $[4, 3]", "$n"},
        {"($M $[x, x]) $[1, 2]", "${x=2}"},
        {"($M $[h, (t _*)]) $&& $[1, 2, 3]", "${h=1,t=$[2,3]}"},
        {"($M $[(_type? :integer), (s $r/b/)]) $[1, \"abc\"]", "${s=$[\"b\"]}"},
    };
    testing::expect_scripts(cases);
}

// Bindings written before an arm fails stay visible: `$p(x, 5)` on `$p(6, 1)` leaves `${x=6}`.
// Arms made of literals leave `\` as it was, which is why the regex captures survive in the second
// row. The rows with `!m` pin down that the map is reused: m taken after `(x 1)` reads `${y=2}`
// once a later match has bound y.
TEST(StructPatternScript, MatchArmsLeaveTheirBindingsInTheVariable) {
    const ScriptCase cases[] = {
        {"match 2 1 => :a 2 => :b", ":b"},
        {"$r/(^a)/ \"a\"; match 2 1 => :a 2 => :b; $\\", "$[\"a\",\"a\"]"},
        {"match 2 (x 1) => :a (y 2) => :b; $\\", "${y=2}"},
        {"match 2 (x 1) => :a (y 2) => { $\\.y * 10 }", "20"},
        {"match $p(6, 1) $p(x, 5) => :a; $\\", "${x=6}"},
        {"match 3 (x 1) => :a :none", ":none"},
        {"match $p(:ev, 9) $p(:ev, n) => $\\.n", "9"},
        {"match 1 ? => :any; $\\", "${}"},
        {"match 5 x &and 6 => :a; $\\", "${x=5}"},
        {"match 1 (x 1) => 0; !m = $\\; match 2 (y 2) => 0; m", "${y=2}"},
        {"!m = ($M (x 1)) 1; match 2 (y 2) => 0; m", "${y=2}"},
        {"!m = ($M (x 1)) 1; ($M (x 1)) 1; m", "${x=1}"},
        {"($M (x 1)) 1; ($M (x 1)) 2; $\\", "${x=1}"},
        {"match \"ab\" (x $r/(^b)/) => $\\.x", "$[\"b\",\"b\"]"},
    };
    testing::expect_scripts(cases);
}

TEST(StructPatternScript, BadPatternsFailToCompile) {
    struct ErrCase {
        const char* code;
        const char* message;
    };
    // Messages quote the syntax tree of the offending part, so a change to how the parser names
    // its nodes also changes these rows. The last row has its bad pattern in the second arm, which
    // must fail the whole `match` at compile time.
    const ErrCase cases[] = {
        {"$M 1 + 2", "invalid structure pattern: $[$%:BinOpAdd,1,2]"},
        {"$M (_type? integer)",
         "invalid type test in structure pattern, must be a symbol: $[$%:Var,:integer]"},
        {"$M (_foo 1)", "invalid test function in structure pattern: _foo"},
        {"$M (f[1] 2)", "invalid variable binding in structure pattern: $[$%:Call,$[$%:Var,:f],1]"},
        {"$M $[(_* 1 2)]",
         "_* takes only 1 argument in list structure pattern: $[$%:Call,$[$%:Var,:\"_*\"],1,2]"},
        {"$M $[(_+ 1 2)]",
         "_+ takes only 1 argument in list structure pattern: $[$%:Call,$[$%:Var,:_+],1,2]"},
        {"$M (x $r/$q/)", "bad pattern: <pattern>:1:2 Unexpected token 'q'. At regex pattern"},
        {"$M (x $S(a/))", "bad pattern: <selector>:1:3 EOF while parsing: Unexpected EOF"},
        {"match 1 2 => 0 (1 + 2) => 1", "invalid structure pattern: $[$%:BinOpAdd,1,2]"},
    };
    for (const ErrCase& c : cases) {
        const std::string got = testing::run(c.code);
        // Searching backwards from position 0 makes this a starts-with test. It catches a pattern
        // that compiled after all, since the outcome would then be the text of a value. The
        // message is looked for separately, anywhere in the text.
        EXPECT_EQ(got.rfind("Compile error: ", 0), 0u) << c.code << ": " << got;
        EXPECT_NE(got.find(c.message), std::string::npos) << c.code << ": " << got;
    }
    // These two patterns are valid and the calls are wrong: a `$M` function takes exactly one
    // argument, so both two and none are refused. They stay outside the table because its loop
    // demands the compile error prefix.
    EXPECT_NE(testing::run("($M x) 1 2").find("at most 1 arguments"), std::string::npos);
    EXPECT_NE(testing::run("($M x)[]").find("at least 1 arguments"), std::string::npos);
}

}  // namespace
}  // namespace qorla
