// The std text helpers run through scripts in a default environment.
#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"
#include "testkit/sanitized.h"

namespace qorla {
namespace {

using testing::expect_scripts;
using testing::ScriptContext;

// Length counts characters for a string and bytes for a byte string: "ä" counts as 1 inside "äbc",
// while its two bytes as a byte string count as 2. Other kinds are measured by their raw text.
TEST(StdString, LengthsAndCase) {
    // Each pair holds a script and the printed form of its result. The quotes matter: upper-casing
    // the number 12 must give the string "12", not a number.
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

// White space is meant in the Unicode sense: U+00A0 and U+3000 are removed. The zero-width space
// U+200B does not count as white, so that text keeps its length of 2.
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

// The start offset is inclusive, so "l" is found at 3 when starting from 3. An empty pattern is
// found at 0, but not when the search starts at the end of the text.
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

// Padding "a" to 4 with "äö" leaves 3 characters to fill: one whole pad and one character more.
// The end gets "äö" + "ä" and the start "ö" + "äö", so the cut falls between characters and not
// inside their two bytes.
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
    // The first length is far over the limit of 268435456 bytes, the second only moderately. With
    // a one-byte pad and an empty text, 300000000 characters need exactly that many bytes.
    for (const char* code :
         {"std:str:pad_start 1000000000000 \"ab\" \"x\"", "std:str:pad_end 300000000 \"a\" \"\""}) {
        const std::string got = sc.run(std::string("is_err ~ ") + code);
        EXPECT_EQ(got, "$true") << code;
    }
    // A normal length still works on an empty text: 1000 characters are 500 whole pads with no
    // rest.
    EXPECT_EQ(sc.run("std:str:len ~ std:str:pad_end 1000 \"ab\" \"\""), "1000");
}

TEST(StdString, CatJoinsTexts) {
    expect_scripts({
        {"std:str:cat \"a\" 1 $n $[2, \"b\", $n] 'c'", "\"a12bc\""},
        {"std:str:cat[]", "\"\""},
        {"std:str:cat $[$[1, 2]] :sym $b'A'", "\"$[1,2]symA\""},
    });
}

// Matches are taken from left to right: "aaaa" holds "aa" at 0 and 2, not at 1, so two
// replacements remain. A count of -1 means all and 0 means none.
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
    // In the byte string element, the byte E9 joins as the character with the same number, "é".
    // The distance is counted in characters, so "ä" against "a" is 1 although the byte lengths
    // differ.
    expect_scripts({
        {"std:str:join \",\" $[1, \"x\", $n]", "\"1,x,\""},
        {"std:str:join \",\" $[]", "\"\""},
        {"std:str:join 'ä' $[$b\"\\xE9\", :s]", "\"éäs\""},
        {"std:str:edit_distance \"flaw\" \"lawn\"", "2"},
        {"std:str:edit_distance \"\" \"abc\"", "3"},
        {"std:str:edit_distance \"ä\" \"a\"", "1"},
    });
    ScriptContext sc;
    // The quotes of the rejected string are part of the message, and printing the error value
    // escapes them once more.
    EXPECT_EQ(sc.run("std:str:join \",\" \"ab\""),
              "$e \"str:join only works with lists as second argument, got \\'\\\"ab\\\"\\'\"");
}

// Characters by position, one at a time and in slices: ASCII and other scripts, combining marks
// (each code point is one character), the end, past it and negative positions, in texts long
// enough that a lookup far in starts from marks taken on the way, and in texts that grew after
// a lookup.
TEST(StdString, CharactersByPosition) {
    expect_scripts({
        {"!s = \"hello\"; $[s.(0), s.(4), s.(5), s.(99), s.(-1)]", "$['h','o',$n,$n,$n]"},
        {"!s = \"hello\"; $[s 1 3, s 3 99, s 5 1, s 6 1, s -1 2, s 1 -1, s 0 0]",
         "$[\"ell\",\"lo\",\"\",\"\",\"\",\"ello\",\"\"]"},
        {"!s = \"hello\"; $[s $[1, 2], s $[3], s $i(1, 3), s $[-1, 2]]",
         "$[\"el\",\"lo\",\"ell\",\"\"]"},
        {"!s = \"aé日🎵b\"; $[s.(0), s.(1), s.(2), s.(3), s.(4), s.(5), s.(-2)]",
         "$['a','é','日','🎵','b',$n,$n]"},
        {"!s = \"aé日🎵b\"; $[s 1 2, s 2 99, s 4 1, s 5 1, s 0 -1, s $i(3, 1)]",
         "$[\"é日\",\"日🎵b\",\"b\",\"\",\"aé日🎵b\",\"🎵\"]"},
        {"!s = \"e\\u{301}x\"; $[s.(0), s.(1), s.(2), s.(3), s 1 1, std:str:len s]",
         "$['e','\xcc\x81','x',$n,\"\xcc\x81\",3]"},
        {"!s = \"\"; $[s.(0), s 0 1, s 1 1]", "$[$n,\"\",\"\"]"},
        {"!s = $@s iter i $i(0, 200) { $+ \"a\" }; "
         "$[s.(63), s.(64), s.(199), s.(200), s 62 4, s 198 9]",
         "$['a','a','a',$n,\"aaaa\",\"aa\"]"},
        {"!s = ($@s iter i $i(0, 100) { $+ \"a\" }) ($@s iter i $i(0, 100) { $+ \"é\" }) \"Z\"; "
         "$[s.(99), s.(100), s.(163), s.(164), s.(199), s.(200), s.(201), s 98 4, s 190 20, "
         "s 200 1]",
         "$['a','é','é','é','é','Z',$n,\"aaéé\",\"ééééééééééZ\",\"Z\"]"},
        {"!s = $@s iter i $i(0, 300) { $+ (? i % 3 == 0 \"日\" \"b\") }; "
         "$[s.(0), s.(1), s.(128), s.(129), s.(299), s.(300), s 127 3, s 298 5]",
         "$['日','b','b','日','b',$n,\"bb日\",\"bb\"]"},
        {"!s = \"ab\"; !c = s.(1); .s = s \"ü\"; $[c, s.(2), s.(3), s 1 2]",
         "$['b','ü',$n,\"bü\"]"},
        {"!s = $@s iter i $i(0, 70) { $+ \"ö\" }; !a = s.(69); std:push s \"Z\"; "
         "$[a, s.(69), s.(70), s 68 9]",
         "$['ö','ö',$n,\"öö\"]"},
        {"!s = $@s iter i $i(0, 70) { $+ \"o\" }; !a = s.(69); .s = s +> \"ü\"; "
         "$[a, s.(69), s.(70), s.(71)]",
         "$['o','o','ü',$n]"},
    });
}

// Every builder of a string, byte string, vector or map stops at the value limit with the
// same panic. Each case builds about as little as it takes to get there.
TEST(StdBuilders, RefuseToGrowPastTheValueLimit) {
    const std::string refused =
        "Runtime error: Panic: \"out of memory: value would grow past 268435456 bytes\"";
    // 17 * 2^23 bytes, made once: two of them pass the limit.
    ScriptContext s;
    // 23 doublings of 17 bytes give 142606336 bytes. That is below the limit of 268435456, and two
    // copies come to 285212672, which is above it.
    EXPECT_EQ(s.run("!p = \"xxxxxxxxxxxxxxxxx\"; iter i $i(0, 23) { .p = p p }"), "$n");
    // Each script crosses the limit on a different path. Hex text needs two digits per byte, so
    // one p is enough there. The slice for to_char_vec has 2^24 + 1 characters, one more than fit
    // when each element counts 16 bytes.
    const char* const cases[] = {
        "std:str:cat p p",
        "std:str:cat $[p, p]",
        "std:str:replace \"a\" p \"aa\"",
        "$F \"{}{}\" p p",
        "std:bytes:to_hex (std:str:to_bytes p)",
        "std:str:to_char_vec (p 0 16777217)",
    };
    // The cases share one context, so this also shows that a script can still run, and p still
    // holds its text, after a panic.
    for (const char* code : cases) EXPECT_EQ(s.run(code), refused) << code;
    // Lets go of the large text before the next large value is built.
    EXPECT_EQ(s.run(".p = $n"), "$n");
    // A JSON array reaches the limit only element by element: too slow under a sanitizer.
    if (!testkit::kSanitized) {
        // 17 * 2^20 elements and the closing 0 make 17825793 in all. The JSON text is about 35.7
        // million bytes, well under the limit, so the refusal comes from the list being built and
        // not from its source. The trailing comma in t lets copies be put end to end.
        EXPECT_EQ(testing::run("!t = \"0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,\"; "
                               "iter i $i(0, 20) { .t = t t }; std:deser:json (\"[\" t \"0]\")"),
                  refused);
    }
    // Below the limit each builds what it always did.
    expect_scripts({
        {"std:str:cat \"a\" $[1, \"b\"] 'c'", "\"a1bc\""},
        {"std:str:replace \"a\" \"xy\" \"banana\"", "\"bxynxynxy\""},
        {"std:bytes:to_hex $b\"\\x01\\xAB\" 2 \":\"", "\"01:AB\""},
        {"std:str:to_char_vec \"aé\"", "$[97,233]"},
        {"std:str:edit_distance \"kitten\" \"sitting\"", "3"},
    });
    // 10001 * 10000 is 100010000, just over the 100000000 allowed. The refusal is an ordinary
    // error value here, not a panic.
    EXPECT_EQ(testing::run("std:str:edit_distance (std:str:pad_end 10001 \"x\" \"\") "
                           "(std:str:pad_end 10000 \"y\" \"\")"),
              "$e \"str:edit_distance: the lengths of the texts multiply to more than 100000000\"");
}

}  // namespace
}  // namespace qorla
