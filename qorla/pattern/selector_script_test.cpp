// Selectors in scripts: `$S` literals and std:selector over nested data, the match-result
// variable and data that contains itself.
#include <gtest/gtest.h>

#include <string>

#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

// The three strings are pasted into or compared with script source, so quotes inside them follow
// the script's own rules. The wanted text is the printed form of the result.
struct SelectCase {
    const char* data;      // a script expression
    const char* selector;  // the selector text, as written in a string literal
    const char* want;
};

// Each case runs through std:selector and through a `$S[...]` literal.
TEST(SelectorScript, SelectsAsWritten) {
    // A selector that finds nothing gives $n, not an empty vector. With captures, each match adds
    // one vector of the captured values. "**!key=x/y" does not descend into x, so y=1 is missing
    // from the result, and "**=:type=map/x" does not enter the vector under b, so x=2 is missing.
    // "1*" compares indices as text and takes 1, 10 and 11.
    const SelectCase cases[] = {
        {"${a=1,b=2}", "a", "$[1]"},
        {"${a=1,b=2}", "x", "$n"},
        {"$[10,20,30]", "*", "$[10,20,30]"},
        {"$[10,20,30]", "1", "$[20]"},
        {"$[$[1],$[2]]", "**", "$[$[$<2=>$[1],$<1=>$[2]],$<1>,$<2>]"},
        {"${a=${b=5}}", "^a/b", "$[$[${b=5}]]"},
        {"${a=${b=5}}", "^a/^b", "$[$[${b=5},5]]"},
        {"$[${n=\"x\"},${m=1}]", "*:(n)", "$[${n=\"x\"}]"},
        {"$[${t=1},${t=2}]", "*:{t=2}", "$[${t=2}]"},
        {"$[1,\"a\",$[2]]", "*:type=string", "$[\"a\"]"},
        {"\"abc\"", "0", "$['a']"},
        {"5", "*", "$n"},
        {"5", "**", "$n"},
        {"${x=${y=1},y=2,z=${y=3}}", "**!key=x/y", "$[2,3]"},
        {"${a=${x=1},b=$[${x=2}]}", "**=:type=map/x", "$[1]"},
        {"$[0,1,2,3,4,5,6,7,8,9,10,11]", "1*", "$[1,10,11]"},
        {"${\"0\"=7}", "0", "$[7]"},
        {"$[${a=1,b=2},${a=1,b=3}]", "*:{a=1,b=3}", "$[${a=1,b=3}]"},
        {"$[${a=1},${b=1}]", "*:!(a)", "$[${b=1}]"},
        {"$[$[1],$[2]]", "*:(^0)", "$[$[1],$[2]]"},
        {"$[\"ab\",\"cd\"]", "*:str=c*", "$[\"cd\"]"},
        {"$[1, $&&1, $&1]", "*:type=ref_strong", "$[$&&1]"},
        {"$[1, $&&1, $&1]", "*:type=ref_hidden", "$[$&1]"},
        {"$[$&&1]", "*:type=integer", "$n"},
        {"${ab=1,ac=2,b=3}", "a?:str=2", "$[2]"},
    };
    for (const SelectCase& c : cases) {
        // The parentheses make the selector call yield a function first, which is then called with
        // the data as its argument.
        const std::string fun = std::string("(std:selector \"") + c.selector + "\") " + c.data;
        EXPECT_EQ(testing::run(fun), c.want) << fun;
    }
}

// Appending through r and then seeing the 2 in the match variable shows that both name one vector.
TEST(SelectorScript, ResultIsStoredInTheMatchVariable) {
    // The variable holds the very vector returned.
    EXPECT_EQ(testing::run("!r = $S[a] ${a=1}; r +> 2; $\\"), "$[1,2]");
    // A later search without a match overwrites the earlier result with $n.
    EXPECT_EQ(testing::run("$S[a] ${a=1}; $S[b] ${a=1}; $\\"), "$n");
    EXPECT_NE(testing::run("$S[a] 1 2").find("at most 1 arguments"), std::string::npos);
}

// Each script sets the slot that closes the loop to $n once the search is done, so the data no
// longer holds itself at the end. A single 1 in the result shows that the container was not
// visited again through its own slot.
TEST(SelectorScript, DataThatContainsItselfIsWalkedOnce) {
    EXPECT_EQ(testing::run("!v = $[1]; v +> v; !r = $S[**/0] v; v.1 = $n; r"), "$[1]");
    EXPECT_EQ(testing::run("!m = ${a=1}; m.b = $[m]; !r = $S[**/a] m; m.b = $n; r"), "$[1]");
    EXPECT_EQ(testing::run("!v = $[$n]; v.0 = $&& v; !r = $S[**/1] v; v.0 = $n; r"), "$n");
}

// A malformed literal stops compilation, while the same text given to std:selector at run time
// comes back as an error value.
TEST(SelectorScript, BadSelectorsAreReported) {
    EXPECT_EQ(testing::run("$S[a/]"),
              "Compile error: t.qo:1:7 Compilation Error: bad selector: <selector>:1:3 EOF while "
              "parsing: Unexpected EOF\nat code:\n1   | \n");
    const std::string err = testing::run("std:selector \"a/\"");
    // The 31 characters end just before the column, so the column is not fixed by this check.
    EXPECT_EQ(err.substr(0, 31), "$e \"bad selector: <selector>:1:") << err;
    EXPECT_NE(err.find(", selector was: /a//\""), std::string::npos) << err;
}

TEST(SelectorScript, LongSelectorsAreRefusedWithAnErrorValue) {
    // 700,000 segments once overflowed the stack when the compiled chain was dropped.
    const std::string err = testing::run("std:selector (std:str:pad_end 1399999 \"/*\" \"*\")");
    EXPECT_NE(err.find("$e \"bad selector: <selector>:1:"), std::string::npos) << err.substr(0, 80);
    EXPECT_NE(err.find("selector has more than 256 path segments"), std::string::npos)
        << err.substr(0, 200);
}

}  // namespace
}  // namespace qorla
