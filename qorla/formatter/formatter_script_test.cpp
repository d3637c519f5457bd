// Formatters in scripts: a `$F` literal and a function made by std:formatter give the same
// results, run through the evaluator with the default global environment.
#include <gtest/gtest.h>

#include <string>

#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

struct ScriptCase {
    const char* format;  // as written between the double quotes of a string literal
    const char* args;    // the call's arguments in script syntax
    const char* want;    // the result's literal text
};

TEST(FormatterScript, LiteralAndStdFormatterAgree) {
    const ScriptCase cases[] = {
        {"[c11:{:8}] chan={:2!i} note=[c14:{:3!i}]", "\"Osc\" 3 60",
         "\"[c11:Osc     ] chan= 3 note=[c14: 60]\""},
        {"{:.2} {:!ix} {:>5}", "3.14159 255 \"ab\"", "\"3.14 ff    ab\""},
        {"{name}={value:.1}", "${name = \"gain\", value = 0.25}", "\"gain=0.2\""},
        {"{}", "$[1, 2.5, \"x\"]", "\"[1,2.5,x]\""},
        {"{:!w}", "$[1, \"x\"]", "\"$[1,\\\"x\\\"]\""},
        {"{:3!i}", "$i(1, 22, 333)", "\"(  1, 22,333)\""},
        {"{}", "${b = 2, a = 1}", "\"{a:1, b:2}\""},
        {"{:.*}", "3 1.0", "\"1.000\""},
        {"{{{}}}", "$n", "\"{}\""},
        {"{0:>1$}", "\"ab\" -1",
         "$e \"Formatter error: an error occurred when formatting an argument (placeholder 1): "
         "width -1 is negative\""},
        {"{:2000000000}", "1",
         "$e \"Formatter error: an error occurred when formatting an argument (placeholder 1): "
         "width 2000000000 is above the limit of 16777216\""},
    };
    for (const ScriptCase& c : cases) {
        const std::string lit = std::string("$F\"") + c.format + "\" " + c.args;
        const std::string fun = std::string("(std:formatter \"") + c.format + "\") " + c.args;
        std::string got_lit = testing::run(lit);
        std::string got_fun = testing::run(fun);
        // An error value's position depends on where it was made.
        for (std::string* s : {&got_lit, &got_fun}) {
            const size_t at = s->find(" [@ ");
            if (at != std::string::npos) s->resize(at);
        }
        EXPECT_EQ(got_lit, c.want) << lit;
        EXPECT_EQ(got_fun, c.want) << fun;
    }
}

TEST(FormatterScript, ByteStringFormatsGiveByteStrings) {
    EXPECT_EQ(testing::run("$F$b\"<{}>\" \"\\xE4\""), "$b\"<\\xC3\\xA4>\"");
    EXPECT_EQ(testing::run("(std:formatter $b\"<{}>\") $b\"\\xE4\""), "$b\"<\\xE4>\"");
}

TEST(FormatterScript, BadFormatsAreReported) {
    // The literal fails to compile; the builtin gives an error value naming the format.
    EXPECT_EQ(testing::run("$F\"a}b\""),
              "Compile error: t.qo:1:8 Compilation Error: bad formatter: <selector>:1:2 "
              "Unexpected token '}'. At format end\nat code:\n1   | }b\n");
    const std::string err = testing::run("std:formatter \"a}b\"");
    EXPECT_EQ(err.substr(0, 62),
              "$e \"bad formatter: <selector>:1:2 Unexpected token \\'}\\'. At f");
    EXPECT_NE(err.find(", formatter was: /a}b/\""), std::string::npos) << err;
    EXPECT_NE(testing::run("std:formatter \"{}\" 1")
                  .find("Panic: \"function expects at most 1 arguments, got 2\""),
              std::string::npos);
}

}  // namespace
}  // namespace qorla
