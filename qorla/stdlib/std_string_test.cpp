// The std text helpers run through scripts in a default environment.
#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

using testing::expect_scripts;
using testing::ScriptContext;

TEST(StdString, LengthsAndCase) {
    expect_scripts({
        {"std:str:len \"äbc\"", "3"},
        {"std:str:len $b\"\\xC3\\xA4\"", "2"},
        {"std:str:len $n", "0"},
        {"std:str:len 'x'", "1"},
        {"std:str:len 123", "3"},
        {"std:str:to_uppercase \"straße\"", "\"STRASSE\""},
        {"std:str:to_lowercase \"ΣΑΣ\"", "\"σας\""},
        {"std:str:to_lowercase \"ÄB\"", "\"äb\""},
        {"std:str:to_uppercase 12", "\"12\""},
        {"std:char:to_uppercase 'ß'", "'S'"},
        {"std:char:to_uppercase $b'a'", "'A'"},
        {"std:char:to_lowercase 'Ä'", "'ä'"},
        {"std:char:to_lowercase '1'", "'1'"},
    });
}

TEST(StdString, Trimming) {
    expect_scripts({
        {"std:str:trim \"\\t a b\\u{a0}\"", "\"a b\""},
        {"std:str:trim_end \"  x  \"", "\"  x\""},
        {"std:str:trim_start \"\\u{3000}\\n x \"", "\"x \""},
        {"std:str:len ~ std:str:trim \"\\u{200b}x\"", "2"},
        {"std:str:trim \" \\t \"", "\"\""},
        {"std:str:trim_start \"\"", "\"\""},
    });
}

TEST(StdString, FindGivesByteOffsets) {
    expect_scripts({
        {"std:str:find \"lo\" \"hello\"", "3"},
        {"std:str:find \"l\" \"hello\" 3", "3"},
        {"std:str:find \"l\" \"hello\" 4", "$n"},
        {"std:str:find \"\" \"abc\"", "0"},
        {"std:str:find \"\" \"abc\" 3", "$n"},
        {"std:str:find \"x\" \"äx\"", "2"},
        {"std:str:find 'é' \"café\"", "3"},
        {"std:str:find \"a\" \"abc\" -1", "$n"},
        {"std:str:find \"z\" \"abc\"", "$n"},
        {"std:str:find \"b\" \"äb\" 1", "2"},
    });
}

TEST(StdString, PaddingFillsToTheLengthInCharacters) {
    expect_scripts({
        {"std:str:pad_start 6 \"abc\" \"x\"", "\"bcabcx\""},
        {"std:str:pad_end 6 \"abc\" \"x\"", "\"xabcab\""},
        {"std:str:pad_start 3 \"0\" 7", "\"007\""},
        {"std:str:pad_start 5 \"\" \"abc\"", "\"abc\""},
        {"std:str:pad_start 2 \"x\" \"abc\"", "\"abc\""},
        {"std:str:pad_end 4 \"äö\" \"a\"", "\"aäöä\""},
        {"std:str:pad_start 4 \"äö\" \"a\"", "\"öäöa\""},
        // A negative length leaves the text as it is.
        {"std:str:pad_start -1 \"x\" \"abc\"", "\"abc\""},
        {"std:str:pad_end -5 \"x\" \"abc\"", "\"abc\""},
    });
}

TEST(StdString, PaddingBeyondTheMemoryLimitIsAnErrorValue) {
    ScriptContext sc;
    for (const char* code :
         {"std:str:pad_start 1000000000000 \"ab\" \"x\"", "std:str:pad_end 300000000 \"a\" \"\""}) {
        const std::string got = sc.run(std::string("is_err ~ ") + code);
        EXPECT_EQ(got, "$true") << code;
    }
    EXPECT_EQ(sc.run("std:str:len ~ std:str:pad_end 1000 \"ab\" \"\""), "1000");
}

TEST(StdString, CatJoinsTexts) {
    expect_scripts({
        {"std:str:cat \"a\" 1 $n $[2, \"b\", $n] 'c'", "\"a12bc\""},
        {"std:str:cat[]", "\"\""},
        {"std:str:cat $[$[1, 2]] :sym $b'A'", "\"$[1,2]symA\""},
    });
}

TEST(StdString, ReplaceScansOnceWithoutOverlap) {
    expect_scripts({
        {"std:str:replace \"a\" \"b\" \"aaa\"", "\"bbb\""},
        {"std:str:replace \"aa\" \"a\" \"aaaa\"", "\"aa\""},
        {"std:str:replace \"\" \"-\" \"ab\"", "\"-a-b-\""},
        {"std:str:replace \"\" \"-\" \"äb\"", "\"-ä-b-\""},
        {"std:str:replace \"x\" \"xx\" \"axb\"", "\"axxb\""},
        {"std:str:replace_n \"a\" \"b\" 2 \"aaaa\"", "\"bbaa\""},
        {"std:str:replace_n \"a\" \"b\" -1 \"aaaa\"", "\"bbbb\""},
        {"std:str:replace_n \"a\" \"b\" 0 \"aaaa\"", "\"aaaa\""},
        {"std:str:replace_n \"\" \"-\" 2 \"abc\"", "\"-a-bc\""},
    });
}

TEST(StdString, JoinAndEditDistance) {
    expect_scripts({
        {"std:str:join \",\" $[1, \"x\", $n]", "\"1,x,\""},
        {"std:str:join \",\" $[]", "\"\""},
        {"std:str:join 'ä' $[$b\"\\xE9\", :s]", "\"éäs\""},
        {"std:str:edit_distance \"flaw\" \"lawn\"", "2"},
        {"std:str:edit_distance \"\" \"abc\"", "3"},
        {"std:str:edit_distance \"ä\" \"a\"", "1"},
    });
    ScriptContext sc;
    EXPECT_EQ(sc.run("std:str:join \",\" \"ab\""),
              "$e \"str:join only works with lists as second argument, got \\'\\\"ab\\\"\\'\"");
}

}  // namespace
}  // namespace qorla
