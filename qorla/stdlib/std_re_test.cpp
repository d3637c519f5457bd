// The regular-expression builtins run through scripts.
#include <string>

#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

using testing::expect_scripts;
using testing::ScriptContext;

// A group that took no part in the match, such as (x)? here, arrives as $n, while an empty match
// arrives as "". Without a match the function isn't called and the result is $n, which the
// untouched counter confirms.
TEST(StdRe, FirstMatchHandsTheCapturesToTheFunction) {
    expect_scripts({
        {"std:re:match \"(a)(x)?\" \"ba\" { _ }", "$[\"a\",\"a\",$n]"},
        {"!n = 0; $[std:re:match \"(a)(x)?\" \"cc\" {|| .n = n + 1 }, n]", "$[$n,0]"},
        {"std:re:match \"a\" \"a\" {|| 42 }", "42"},
        {"std:re:match \"(\\\\d+)-(\\\\d+)\" \"x 12-345 6-7\" { _ }",
         "$[\"12-345\",\"12\",\"345\"]"},
        {"std:re:match \"[0-9]+\" 12345 { _.0 }", "\"12345\""},
        {"std:re:match \"é+\" \"aéé\" { _.0 }", "\"éé\""},
        {"std:re:match \"\" \"abc\" { _ }", "$[\"\"]"},
        {"std:re:match \"x\" $n { _ }", "$n"},
    });
}

// The expression is compiled once, when match_compile runs, so a bad one gives the error value
// there instead of a function.
TEST(StdRe, ACompiledExpressionTakesSubjectThenFunction) {
    expect_scripts({
        {"!m = std:re:match_compile \"b(.)\"; $[m \"abc\" { _.1 }, m \"xbz\" { _.1 }, m \"x\" {|| "
         "1 "
         "}]",
         "$[\"c\",\"z\",$n]"},
        {"is_err ~ std:re:match_compile \"(\"", "$true"},
    });
    // The returned function is declared with exactly two arguments, so a call with the subject
    // alone fails on arity before any matching.
    ScriptContext sc;
    EXPECT_NE(sc.run("!m = std:re:match_compile \"b\"; m \"b\"")
                  .find("function expects at least 2 arguments, got 1"),
              std::string::npos);
}

// The callbacks panic so that a call made despite the failed compilation would show up in place of
// the expected error value.
TEST(StdRe, ACompileFailureIsAnErrorValue) {
    ScriptContext sc;
    for (const char* code :
         {"std:re:match \"(\" \"x\" {|| panic 1 }", "std:re:map \"(\" {|| panic 1 } \"x\"",
          "std:re:replace_all \"(\" {|| panic 1 } \"x\"", "std:re:match_compile \"(\""}) {
        const std::string got = sc.run(std::string("unwrap_err ~ ") + code);
        // Searching backwards from position 0 makes this a prefix test. The reason that RE2
        // appends after the colon is left unchecked.
        EXPECT_EQ(got.rfind("\"Regex \\'(\\' did not compile: ", 0), 0u) << code << ": " << got;
    }
}

// The group count is checked before RE2 sees the text, and the limit is inclusive: 128 groups
// compile, 129 don't. Non-capturing groups count too. In "[](]" the first "]" is a member of the
// class, so the "(" stays inside it. The a{1000} case opens no group and so reaches RE2's own
// memory limit.
TEST(StdRe, LargeExpressionsAreRefusedWithAnErrorValue) {
    const auto nested = [](int n) { return std::string(n, '(') + std::string(n, ')'); };
    const auto repeated = [](const char* item, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += item;
        return s;
    };
    struct Case {
        std::string expr;
        const char* error;  // nullptr: compiles
    };
    const Case cases[] = {
        {nested(10000), "more than 128 groups"},
        {nested(1001), "more than 128 groups"},
        {nested(255), "more than 128 groups"},
        {nested(129), "more than 128 groups"},
        {nested(128), nullptr},
        {repeated("(?:a)", 129), "more than 128 groups"},
        // Escaped parentheses and class members open no group.
        {repeated("\\\\(", 300), nullptr},
        {repeated("[(]", 300), nullptr},
        {repeated("[](]", 300), nullptr},
        // Past RE2's memory budget of 8 MiB.
        {repeated("a{1000}", 1000), "pattern too large"},
    };
    ScriptContext sc;
    for (const Case& c : cases) {
        const std::string code = "!e = \"" + c.expr + "\"; std:re:map e {|| 1 } \"a\"";
        const std::string got = sc.run(code);
        if (!c.error) {
            EXPECT_EQ(got.find("did not compile"), std::string::npos) << c.expr << ": " << got;
            continue;
        }
        // Two checks are needed: the first shows that compilation failed, the second that it
        // failed for the expected reason, the group limit or RE2's memory budget.
        EXPECT_NE(got.find("did not compile"), std::string::npos) << c.expr.substr(0, 40) << got;
        EXPECT_NE(got.find(c.error), std::string::npos) << c.expr.substr(0, 40) << ": " << got;
    }
}

// Both limits multiply by the subject's length. 20004 instructions allow 2^27 / 20004 = 6709
// bytes, so 20000 are refused; 128 capture groups allow 2^22 / 128 = 32768 bytes, so 40000 are
// refused. On "xxx" the same groups pass and match empty at positions 0 to 3, hence 4 calls.
TEST(StdRe, ASubjectTooLongForTheExpressionIsRefusedBeforeMatching) {
    // Each refusal comes before any matching; the calls that pass run on short subjects.
    const std::string nested128 = std::string(128, '(') + std::string(128, ')');
    const std::string lit = [] {
        std::string s;
        for (int i = 0; i < 10000; ++i) s += "ab";
        return s;
    }();
    struct Case {
        std::string code;
        const char* want;  // a part of the result
    };
    const Case cases[] = {
        // A long periodic literal against itself: RE2 would walk it with every instruction.
        {"!e = \"" + lit + "\"; std:re:match e e {|| 1 }",
         "refused on a subject of 20000 bytes: 20004 instructions times the subject"},
        {"!e = \"" + lit + "\"; (std:re:match_compile e) e {|| 1 }", "instructions times"},
        {"!e = \"" + lit + "\"; std:re:replace_all e \"x\" e", "instructions times"},
        // Capture groups that match everywhere.
        {"std:re:map \"" + nested128 + "\" {|| 1 } (std:str:pad_end 40000 \"x\" \"\")",
         "refused on a subject of 40000 bytes: 128 capture groups times the subject"},
        {"!n = 0; std:re:map \"" + nested128 + "\" {|| .n = n + 1 } \"xxx\"; n", "4"},
        {"std:re:match \"b\" (std:str:pad_end 100000 \"a\" \"b\") {|| _.0 }", "\"b\""},
    };
    ScriptContext sc;
    for (const Case& c : cases) {
        const std::string got = sc.run(c.code);
        EXPECT_NE(got.find(c.want), std::string::npos) << c.code.substr(0, 60) << ": " << got;
    }
}

// The result is that of the last call that finished normally, or the value given to break; next[]
// keeps the earlier one, so the third match leaves 2. In "éxxé" the matches start at bytes 0, 2, 4
// and 6: the step after an empty match skips both bytes of "é", and an empty match may directly
// follow "xx".
TEST(StdRe, MapWalksEveryMatchAndKeepsTheLastResult) {
    expect_scripts({
        {"!l = $[]; $[std:re:map \"[0-9]+\" { std:push l _.0; len l } \"a1b22c333\", l]",
         "$[3,$[\"1\",\"22\",\"333\"]]"},
        {"std:re:map \"[0-9]+\" { _.0 } \"abc\"", "$n"},
        {"!n = 0; $[std:re:map \"[0-9]+\" {|| .n = n + 1; (n == 2) { break :b }; n } \"1 2 3\", n]",
         "$[:b,2]"},
        {"!n = 0; std:re:map \"[0-9]+\" {|| .n = n + 1; (n == 3) { next[] }; n } \"1 2 3\"", "2"},
        // An empty match moves on by one character, not one byte.
        {"!l = $[]; std:re:map \"x*\" { std:push l _.0 } \"éxxé\"; l", "$[\"\",\"xx\",\"\",\"\"]"},
        {"!l = $[]; std:re:map \"\\\\b\" {|| std:push l 1 } \"ab cd\"; len l", "4"},
        {"!l = $[]; std:re:map \"^a\" { std:push l _.0 } \"aaa\"; l", "$[\"a\"]"},
    });
    ScriptContext sc;
    EXPECT_NE(sc.run("!n = 0; std:re:map \"[0-9]\" {|| .n = n + 1; panic \"p\" } \"123\"")
                  .find("Panic: \"p\""),
              std::string::npos);
    // The context keeps its variables between runs, so n can be read back after the block has been
    // left.
    sc.run("!n = 0");
    // The return has to pass through the walk to reach block :x. It ends the walk at the first
    // match, so n stays 1 although "123" has three.
    EXPECT_EQ(sc.run("block :x { std:re:map \"[0-9]\" {|| .n = n + 1; return :x 7 } \"123\" }"),
              "7");
    EXPECT_EQ(sc.run("n"), "1");
}

// Replacement text is inserted as it is, so "$0$1" isn't expanded, and $n inserts nothing. With a
// function, break "X" replaces the current match and leaves the rest alone, giving "Xbc", while
// next[] keeps only the current match's own text. The empty expression matches before "a", before
// "b" and at the end.
TEST(StdRe, ReplaceAllWithLiteralTextOrAFunction) {
    expect_scripts({
        {"std:re:replace_all \"[0-9]\" \"#\" \"a1b2\"", "\"a#b#\""},
        {"std:re:replace_all \"([0-9])\" \"$0$1\" \"a1b2\"", "\"a$0$1b$0$1\""},
        {"std:re:replace_all \"[0-9]\" $n \"a1b2\"", "\"ab\""},
        {"std:re:replace_all \"[0-9]\" $[1] \"a1\"", "\"a$[1]\""},
        {"std:re:replace_all \"[a-z]+\" { std:str:to_uppercase _.0 } \"ab 1 cd\"", "\"AB 1 CD\""},
        {"std:re:replace_all \"[a-z]\" {|| break \"X\" } \"abc\"", "\"Xbc\""},
        {"std:re:replace_all \"[a-z]\" { (_.0 == \"b\") { next[] }; \"-\" } \"abc\"", "\"-b-\""},
        {"std:re:replace_all \"[a-z]\" {|| $n } \"a1b\"", "\"1\""},
        {"std:re:replace_all \"\" \"-\" \"ab\"", "\"-a-b-\""},
        {"std:re:replace_all \"x\" \"y\" 1234", "\"1234\""},
    });
    ScriptContext sc;
    // A panic is passed on as the call's outcome, and the output built up to then is dropped.
    EXPECT_NE(
        sc.run("std:re:replace_all \"[a-z]\" {|| panic \"boom\" } \"abc\"").find("Panic: \"boom\""),
        std::string::npos);
    // After the panic the function is not called again.
    sc.run("!n = 0");
    sc.run("std:re:replace_all \"[a-z]\" {|| .n = n + 1; panic 1 } \"abc\"");
    EXPECT_EQ(sc.run("n"), "1");
}

// The subject must stay within the cost limits, or the call would give a refusal instead of a
// match. At 1048576 bytes there is room for 128 instructions and 4 capture groups; a fifth group
// would lower the limit to 838860 bytes.
TEST(StdRe, NestedRepetitionOverAMebibyteStaysLinear) {
    ScriptContext sc;
    // A backtracking matcher would never finish these.
    EXPECT_EQ(sc.run("!s = std:str:pad_end 1048576 \"a\" \"\"; std:re:match \"(a*)*b\" s {|| 1 }"),
              "$n");
    // The match spans the whole subject, 1048576 times "a" plus the final "b", hence 1048577.
    EXPECT_EQ(sc.run("!s = std:str:cat (std:str:pad_end 1048576 \"a\" \"\") \"b\"; std:re:match "
                     "\"(a*)*b\" s { len _.0 }"),
              "1048577");
    // Nothing matches without a "b", so the whole text is copied to the output and keeps its
    // length.
    EXPECT_EQ(sc.run("!s = std:str:pad_end 1048576 \"a\" \"\"; std:re:replace_all \"(a*)*b\" \"x\" "
                     "s | std:str:len"),
              "1048576");
}

}  // namespace
}  // namespace qorla
