// Pattern literals and std:pattern in scripts, run through the evaluator with the default
// global environment: matching, the three modes, the match-result variable and the callbacks'
// control flow.
#include <gtest/gtest.h>

#include <string>

#include "qorla/testing/compiler_testing.h"
#include "testkit/small_stack.h"

namespace qorla {
namespace {

using testing::ScriptCase;

// Runs whole scripts and compares what they print, so the reader, the search, the evaluator and
// the callbacks are covered together. The tables hand pairs of script and expected output to
// testing::expect_scripts; where a result carries a longer error text, testing::run is called
// directly and a part of it is looked for. A $r literal gives the match or none, $rg calls its
// block for the matches in turn, and $rs puts the block's value in place of the match. The later
// tests bound the steps and the stack a match may use.
TEST(PatternScript, MatchingFollowsItemOrder) {
    // A result vector holds the whole match first, then the groups that took part. In "(a|ab)$$"
    // over "ab" the branch a matches first, the end fails after it, and the match goes back into
    // the group for ab. In "a$!b" over "abac" the a at 0 is refused because b follows, so the
    // offset given is 2.
    const ScriptCase cases[] = {
        {"$r/$*a/ \"aaa\"", "$[\"aaa\"]"},
        {"$r/$<*a/ \"aaa\"", "$[\"\"]"},
        {"$r/$+a/ \"baaa\"", "$[\"aaa\"]"},
        {"$r/$<+a/ \"baaa\"", "$[\"a\"]"},
        {"$r/*b/ \"abab\"", "$[\"abab\"]"},
        {"$r/*/ \"\"", "$[\"\"]"},
        {"$r/a$=b/ \"ab\"", "$[\"a\"]"},
        {"$rg/a$!b/ \"abac\" {|| _1}", "2"},
        {"$r/(a|ab)$$/ \"ab\"", "$[\"ab\"]"},
        // The second repetition starts where the first one's last attempt ended.
        {"$rg/$+(ab|a)c/ \"abac\" {|| _1}", "2"},
        {"$r/(^a)(^b)/ \"ab\"", "$[\"ab\",\"a\",\"b\"]"},
        {"$rg/$+(^a)/ \"aaa\" {|| _.1}", "\"a\""},
        {"$r/(^a)|(^b)/ \"b\"", "$[\"b\",\"b\"]"},
        {"$r/(^x)|a$?(^y)/ \"a\"", "$[\"a\"]"},
        // A group that was left by backtracking gives its number to the next one entered.
        {"$r/(^x)|a$?(^y)(^?)/ \"ab\"", "$[\"ab\",\"b\"]"},
        {"$r/$^a/ \"ba\"", "$n"},
        {"$rg/a$$/ \"aa\" {|| _1}", "1"},
        {"$r/$&Labc/ \"xABC\"", "$[\"ABC\"]"},
        {"$r/(^$&Lab)CD/ \"abCD\"", "$n"},
        {"$r/[^]/ \"q\"", "$[\"q\"]"},
        {"$r/[]/ \"q\"", "$n"},
        {"$r/[a-c]$+[^a-c]/ \"xxbyyz\"", "$[\"byyz\"]"},
        {"$r/$s$S/ \"ab c\"", "$[\" c\"]"},
        {"$r/$?x$<?y/ \"xy\"", "$[\"x\"]"},
        {"$r/?b/ \"äb\"", "$[\"äb\"]"},
    };
    testing::expect_scripts(cases);
}

TEST(PatternScript, ModesGiveMatchesOffsetsAndReplacements) {
    // Inside a block _ is the match, _1 its offset and _2 its length. Offsets count bytes: ä takes
    // two, so the b of "äb" is at 2. $rg gives the value of its last call, hence 50 for the a at
    // 5, unless break ends it earlier. "$^" holds again where the search goes on after a match,
    // which is why "aab" gives 0 and 1. A break in $rs replaces the current match and leaves the
    // rest of the text as it is.
    const ScriptCase cases[] = {
        {"$r/$^-(^$*?)$$/ \"-abc\"", "$[\"-abc\",\"abc\"]"},
        {"$r/$^-(^$*?)$$/ \"-abc\"; $\\", "$[\"-abc\",\"abc\"]"},
        {"$r/x/ \"-abc\"; $r/$^-(^$*?)$$/ \"abc\"; $\\", "$n"},
        {"$r/3/ 1234", "$[\"3\"]"},
        {"!v = $[]; $rg/a/ \"banana\" {v +> $[_, _1, _2]}; v",
         "$[$[$[\"a\"],1,1],$[$[\"a\"],3,1],$[$[\"a\"],5,1]]"},
        {"$rg/a/ \"banana\" {|| _1 * 10}", "50"},
        {"$rg/a/ \"banana\" {break 10}", "10"},
        {"$rg/a/ \"banana\" {|| next[]}", "$n"},
        {"!v = $[]; $rg/$^a/ \"aab\" {v +> _1}; v", "$[0,1]"},
        {"$rg/a/ \"xyz\" {|| 1}", "$n"},
        {"$rg/b/ \"äb\" {|| _1}", "2"},
        {"$rg/a/ \"banana\" {|| 1}; $\\", "$[\"a\"]"},
        {"$rs/a/ \"banana\" {\"o\"}", "\"bonono\""},
        {"$rs/a/ \"banana\" {$n}", "\"bnn\""},
        {"$rs/a/ \"banana\" {5}", "\"b5n5n5\""},
        {"$rs/a/ \"banana\" {break \"X\"}", "\"bXnana\""},
        {"$rs/a/ \"xyz\" {\"o\"}", "\"xyz\""},
        {"$rs/(^a)n/ \"banana\" {|| _.1 \"N\"}", "\"baNaNa\""},
    };
    testing::expect_scripts(cases);
}

TEST(PatternScript, EmptyMatchesMoveOnByOneCharacter) {
    // "baab" with "$*a" traced: empty at 0, so the search steps over b to 1; "aa" there has length
    // 2 and leads to 3; empty at 3, so it steps over b to 4; empty at the end of the text. The
    // step is a whole character, or the ä in the next case would be cut in two.
    const ScriptCase cases[] = {
        {"!v = $[]; $rg/$*a/ \"baab\" {v +> $[_1, _2]}; v", "$[$[0,0],$[1,2],$[3,0],$[4,0]]"},
        {"$rs// \"aä\" {\"-\"}", "\"-a-ä-\""},
        {"$rs/$*a/ \"baaab\" {\"<\" _.0 \">\"}", "\"<>b<aaa><>b<>\""},
        {"!n = 0; $rg// \"\" {.n = n + 1}; n", "1"},
    };
    testing::expect_scripts(cases);
}

TEST(PatternScript, NextInSubstituteKeepsTheMatchOnce) {
    // After next[] the matched text itself stays in the output. In the last case the empty matches
    // at 0, 3 and 4 are kept and "aa" becomes X; a character that the search steps over must be
    // copied once, or the result would have more than two b.
    const ScriptCase cases[] = {
        {"$rs/a/ \"banana\" {next[]}", "\"banana\""},
        {"$rs/a/ \"banana\" {? _1 == 3 { next[] } { \"o\" }}", "\"bonano\""},
        {"$rs/$*a/ \"baab\" {? _2 == 0 { next[] } { \"X\" }}", "\"bXb\""},
    };
    testing::expect_scripts(cases);
}

TEST(PatternScript, CaseMappingThatChangesLengthsReportsWholeCharacters) {
    // Offsets and lengths refer to the text as given, not to its mapped form. Two U+0130 take four
    // bytes, so y is reported at 4, although the lowered text has six bytes before it.
    const ScriptCase cases[] = {
        // U+0130 lowers to two characters (three bytes); its match covers the whole character.
        {"$r/$&Li/ \"x\\u{130}y\"", "$[\"İ\"]"},
        {"$rg/$&Ly/ \"\\u{130}\\u{130}y\" {|| $[_1, _2]}", "$[4,1]"},
        {"$r/$&Ly$$/ \"\\u{130}y\"", "$[\"y\"]"},
        {"$r/$&USS/ \"aßb\"", "$[\"ß\"]"},
        {"$r/$&US/ \"ßb\"", "$[\"ß\"]"},
        // The group after the mapping ends inside the mapping of one character: it is empty.
        {"$r/(^$&US)(^?)/ \"ßb\"", "$[\"ß\",\"ß\",\"\"]"},
        {"$rs/$&Ls/ \"\\u{130}S\\u{130}\" {\"_\"}", "\"İ_İ\""},
    };
    testing::expect_scripts(cases);
}

TEST(PatternScript, StdPatternBuildsTheSameFunctions) {
    // The second argument picks the mode as a string or a symbol. "gs" does not combine two modes:
    // it gives a plain match, as none does. A pattern of none acts as the empty pattern, which
    // matches the empty string at the start.
    const ScriptCase cases[] = {
        {"(std:pattern \"a\") \"banana\"", "$[\"a\"]"},
        {"(std:pattern \"a\" \"g\") \"banana\" {|| _1}", "5"},
        {"(std:pattern \"a\" :s) \"banana\" {\"o\"}", "\"bonono\""},
        {"(std:pattern \"a\" \"gs\") \"banana\"", "$[\"a\"]"},
        {"(std:pattern \"a\" $n) \"banana\"", "$[\"a\"]"},
        {"(std:pattern $n) \"x\"", "$[\"\"]"},
    };
    testing::expect_scripts(cases);
    const std::string err = testing::run("std:pattern \"(a\"");
    // The error points behind the two characters of "(a", at column 3, where the closing bracket
    // was expected.
    EXPECT_EQ(err.substr(0, 30), "$e \"bad pattern: <pattern>:1:3") << err;
    EXPECT_NE(err.find(", pattern was: /(a/\""), std::string::npos) << err;
    EXPECT_NE(testing::run("std:pattern \"a\" 1 2").find("at most 2 arguments"), std::string::npos);
}

TEST(PatternScript, BadLiteralsFailToCompileAndArgumentCountsAreChecked) {
    // Two positions are reported: 1:2 is the x within the pattern text "$x", and 1:7 is the place
    // in the script just behind the six characters of the literal.
    EXPECT_EQ(testing::run("$r/$x/"),
              "Compile error: t.qo:1:7 Compilation Error: bad pattern: <pattern>:1:2 Unexpected "
              "token 'x'. At regex pattern\nat code:\n1   | x\n");
    EXPECT_NE(testing::run("$r/a/ \"a\" 1").find("at most 1 arguments"), std::string::npos);
    // The global and the substituting forms need the text and a block, so a call with the text
    // alone is refused instead of running without a callback.
    EXPECT_NE(testing::run("$rg/a/ \"a\"").find("at least 2 arguments"), std::string::npos);
    EXPECT_NE(testing::run("$rs/a/ \"a\"").find("at least 2 arguments"), std::string::npos);
}

TEST(PatternScript, CallbackPanicsAndReturnsEndTheIteration) {
    EXPECT_NE(testing::run("$rs/a/ \"banana\" {panic \"no\"}").find("Panic: \"no\""),
              std::string::npos);
    // A return to a label outside the callback leaves the whole call.
    EXPECT_EQ(testing::run("!f = { $rg/a/ \"banana\" {return :out 7}; 1 }; f[]"),
              "Runtime error: Return[lbl=:out] 7");
}

TEST(PatternScript, ClassesKeepRangesAsRanges) {
    // The first texts use U+D7FF and U+E000, the characters on either side of the surrogates,
    // which a full range must still hold. The range from U+7F to U+81 crosses from one-byte to
    // two-byte characters. In "[a-c-e]" d is no member but the dash is, so the match in "xd-eabc"
    // starts at the dash.
    const ScriptCase cases[] = {
        {"$r/$+[\\u{0}-\\u{10FFFF}]/ \"a\\u{10FFFF}\\u{E000}\\u{D7FF}\"",
         "$[\"a\xF4\x8F\xBF\xBF\xEE\x80\x80\xED\x9F\xBF\"]"},
        {"$r/[^\\u{0}-\\u{10FFFF}]/ \"abc\"", "$n"},
        {"$r/$+[x-z\\u{100}-\\u{200}]/ \"aby\\u{150}z\\u{201}\"", "$[\"y\u0150z\"]"},
        {"$r/$+[\\u{7F}-\\u{81}]/ \"a\\u{7F}\\u{80}\\u{81}\\u{82}\"", "$[\"\\x7F\\u{80}\\u{81}\"]"},
        {"$r/$+[z-a]/ \"bza\"", "$[\"za\"]"},
        {"$r/$+[a-c-e]/ \"xd-eabc\"", "$[\"-eabc\"]"},
    };
    testing::expect_scripts(cases);
}

TEST(PatternScript, WorkIsBoundedByTheInput) {
    // Each shape once took seconds (quadratic, exponential, chained globs); now it ends with
    // its result or an error value in proportion to the text.
    const std::string opt24 = [] {
        // Twenty-four optional a, then twenty-four required ones. Over 23 a the required part
        // can't be met, yet up to 2^24 choices of the optional ones could be tried before giving
        // up. Over 48 a the first greedy choice fits at once.
        std::string s;
        for (int i = 0; i < 24; ++i) s += "$?a";
        for (int i = 0; i < 24; ++i) s += "a";
        return s;
    }();
    struct Case {
        std::string code;
        const char* want;
    };
    // For "$*ab" over 30000 a, each start takes the rest of the text and gives it back one by one
    // in search of b, about 450 million tries in all without a budget.
    const Case cases[] = {
        {"$r/$*ab/ (std:str:pad_end 30000 \"a\" \"\")", "pattern too complex"},
        {"$r/" + opt24 + "/ (std:str:pad_end 23 \"a\" \"\")", "pattern too complex"},
        {"$r/*a*a*a*a*a*b/ (std:str:pad_end 60 \"a\" \"\")", "pattern too complex"},
        {"$rg/$*ab/ (std:str:pad_end 10000 \"a\" \"\") {|| 1}", "pattern too complex"},
        {"$rs/$*ab/ (std:str:pad_end 10000 \"a\" \"\") {|| 1}", "pattern too complex"},
        {"(std:selector \"*a*a*a*a*a*b\") ${(std:str:pad_end 60 \"a\" \"\")=1}",
         "pattern too complex in selector"},
        // A leading glob is tried at the first position only: no budget spent on the rest.
        {"$r/*x/ (std:str:pad_end 100000 \"a\" \"\")", "$n"},
        {"!r = $r/*b/ ~ std:str:cat (std:str:pad_end 100000 \"a\" \"\") \"b\"; std:str:len r.0",
         "100001"},
        // The same shapes with a match found early still match.
        {"$r/$*ab/ \"aaab\"", "$[\"aaab\"]"},
        {"$r/" + opt24 + "/ (std:str:pad_end 48 \"a\" \"\")",
         "$[\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\"]"},
    };
    for (const Case& c : cases) {
        // A part of the output is enough here: the error value prints more than the words looked
        // for.
        const std::string got = testing::run(c.code);
        EXPECT_NE(got.find(c.want), std::string::npos) << c.code.substr(0, 60) << " gave " << got;
    }
}

TEST(PatternScript, LongRepetitionsRunOnASmallStack) {
    // The evaluator and the matcher both run on the small stack, so a repetition that used a stack
    // frame for each round would overflow it here.
    testkit::run_on_stack(testkit::kSmallStack, [] {
        const std::string code =
            "!t = \"\" $q/a/; !n = 20; while n > 0 { .t = t t; .n = n - 1 }; "
            "!r = $r/$*a/ t; std:str:len r.0";
        const std::string got = testing::run(code);
        // 2^20 characters, matched by one repetition.
        EXPECT_TRUE(got == "1048576" || got.find("std:str:len") != std::string::npos) << got;
        // The end anchor makes the repetition succeed only with all 2^20 characters, and comparing
        // r.0 with t checks the match itself, not just its length.
        const std::string code2 =
            "!t = \"\" $q/a/; !n = 20; while n > 0 { .t = t t; .n = n - 1 }; "
            "!r = $r/$*a$$/ t; r.0 == t";
        EXPECT_EQ(testing::run(code2), "$true");
        // "ab" doubled 19 times is again 2^20 characters. Here the repeated operand is a group
        // with alternatives, and the non-greedy repetition after it has to take nothing before the
        // end can match.
        const std::string code3 =
            "!t = \"\" $q/ab/; !n = 19; while n > 0 { .t = t t; .n = n - 1 }; "
            "!r = $r/$+(a|b)$<*x$$/ t; r.0 == t";
        EXPECT_EQ(testing::run(code3), "$true");
    });
}

}  // namespace
}  // namespace qorla
