// std:bytes:pack and std:bytes:unpack through scripts: every code, both byte orders, the value
// cursor, and the errors of formats and of data that runs short.
#include <bit>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

using testing::expect_scripts;
using testing::run;

// Each row pairs a script with the printed form of its result. 258 is 0x0102, so < writes 02 01
// and > writes 01 02. A value too wide for its code keeps its low bits: 300 as u8 is 300 - 256 =
// 44, which prints as a comma.
TEST(StdPack, IntegersInBothByteOrders) {
    // Script integers are signed 64-bit, so eight FF bytes read as u64 come back as -1, and -1
    // packed as u128 is sign-extended to sixteen FF bytes.
    expect_scripts({
        {"std:bytes:pack \"<i16\" 258", "$b\"\\x02\\x01\""},
        {"std:bytes:pack \">i16\" 258", "$b\"\\x01\\x02\""},
        {"std:bytes:pack \">u32 <u32\" $[1, 1]", "$b\"\\0\\0\\0\\x01\\x01\\0\\0\\0\""},
        {"std:bytes:pack \"u8 i8\" $[300, -1]", "$b\",\\xFF\""},
        {"std:bytes:pack \">i64\" -2", "$b\"\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFE\""},
        {"std:bytes:pack \">i128\" 1", "$b\"\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\x01\""},
        {"std:bytes:pack \"<u128\" -1",
         "$b\"\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\""},
        {"std:bytes:pack \"<i128\" -2",
         "$b\"\\xFE\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\""},
        {"std:bytes:unpack \"<i16 u8\" $b\"\\xFF\\xFF\\x80\"", "$[-1,128]"},
        {"std:bytes:unpack \"<u16\" $b\"\\xFF\\xFF\"", "$[65535]"},
        {"std:bytes:unpack \">u16 <i32\" $b\"\\x01\\x02\\xFE\\xFF\\xFF\\xFF\"", "$[258,-2]"},
        {"std:bytes:unpack \"<u64\" $b\"\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\"", "$[-1]"},
        {"std:bytes:unpack \">i128\" (std:bytes:pack \">i128\" -5)", "$[-5]"},
        {"std:bytes:unpack \"<i128 <u128\" (std:bytes:pack \"<i128 <u128\" $[-7, 7])", "$[-7,7]"},
    });
}

TEST(StdPack, TheDefaultOrderIsTheHosts) {
    // Without an order mark the bytes depend on the machine, so the expected text is chosen here.
    const bool little = std::endian::native == std::endian::little;
    EXPECT_EQ(run("std:bytes:pack \"i16\" 258"), little ? "$b\"\\x02\\x01\"" : "$b\"\\x01\\x02\"");
    // The = switches back to the host's order: the first 1 is little-endian everywhere, only the
    // second varies.
    EXPECT_EQ(run("std:bytes:pack \"<i16 = i16\" $[1, 1]"),
              little ? "$b\"\\x01\\0\\x01\\0\"" : "$b\"\\x01\\0\\0\\x01\"");
}

// 1.0 as a big-endian double starts with 3F F0, and 3F prints as a question mark. 0.1 has no exact
// binary form, so its trip through the narrower f returns the nearest float, widened. Strings
// packed with s16 and z come back as bytes.
TEST(StdPack, FloatsAndRoundTrip) {
    expect_scripts({
        {"std:bytes:pack \">d\" 1.0", "$b\"?\\xF0\\0\\0\\0\\0\\0\\0\""},
        {"std:bytes:pack \">f\" 1.5", "$b\"?\\xC0\\0\\0\""},
        {"std:bytes:unpack \"<f\" (std:bytes:pack \"<f\" 0.1)", "$[0.10000000149011612]"},
        {"std:bytes:unpack \"<d f i32 s16 z\" ~ std:bytes:pack \"<d f i32 s16 z\" "
         "$[2.5, 0.5, -9, \"ab\", \"cd\"]",
         "$[2.5,0.5,-9,$b\"ab\",$b\"cd\"]"},
    });
}

// c pads with zero bytes or cuts to its size, and c0 still uses up a value: "x" writes nothing and
// 9 goes to u8. b takes the first byte of the value's text, so 65 gives "6", and an empty text
// gives a zero byte. x writes a zero byte without taking a value.
TEST(StdPack, StringsCountsAndBytes) {
    // Reading z accepts the end of the data in place of the zero byte. Lengths count bytes, not
    // characters: the s8 length 1 takes just C3, the first of the two UTF-8 bytes of ä.
    expect_scripts({
        {"std:bytes:pack \">s16\" \"abc\"", "$b\"\\0\\x03abc\""},
        {"std:bytes:pack \"<s128\" \"a\"",
         "$b\"\\x01\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0a\""},
        {"std:bytes:pack \"c4\" \"ab\"", "$b\"ab\\0\\0\""},
        {"std:bytes:pack \"c2\" \"abcd\"", "$b\"ab\""},
        {"std:bytes:pack \"c0 u8\" $[\"x\", 9]", "$b\"\\t\""},
        {"std:bytes:pack \"z\" \"ab\"", "$b\"ab\\0\""},
        {"std:bytes:pack \"y\" $n", "$b\"\""},
        {"std:bytes:pack \"z\" $n", "$b\"\\0\""},
        {"std:bytes:pack \"b\" 65", "$b\"6\""},
        {"std:bytes:pack \"b\" 'A'", "$b\"A\""},
        {"std:bytes:pack \"b x b\" $[$b\"\", \"q\"]", "$b\"\\0\\0q\""},
        {"std:bytes:unpack \"b c2 x y\" $b\"abcdefg\"", "$[$b\"a\",$b\"bc\",$b\"efg\"]"},
        {"std:bytes:unpack \"z z\" $b\"a\\0b\"", "$[$b\"a\",$b\"b\"]"},
        {"std:bytes:unpack \"z\" $b\"ab\"", "$[$b\"ab\"]"},
        {"std:bytes:unpack \">s16 u8\" $b\"\\0\\x02hi!\"", "$[$b\"hi\",33]"},
        {"std:bytes:unpack \"s8\" \"\\x01ä\"", "$[$b\"\\xC3\"]"},
    });
}

// A single value serves the first code that needs one; codes left without a value write zeros, and
// surplus values are ignored. Comments and order marks produce no bytes.
TEST(StdPack, TheValueCursor) {
    expect_scripts({
        {"std:bytes:pack \"u8 u8\" 7", "$b\"\\x07\\0\""},
        {"std:bytes:pack \"u8 d\" $[1]", "$b\"\\x01\\0\\0\\0\\0\\0\\0\\0\\0\""},
        {"std:bytes:pack \"u8\" $[1, 2, 3]", "$b\"\\x01\""},
        {"std:bytes:pack \"\" 1", "$b\"\""},
        {"std:bytes:pack \"  # a comment line\n  < > =  \" 1", "$b\"\""},
        {"std:bytes:unpack \"# c\n< u8\" $b\"\\x05\"", "$[5]"},
        {"std:bytes:unpack \"\" $b\"abc\"", "$[]"},
    });
}

// Once the data is used up, the rest of the format is not examined, so i80 passes here although
// pack rejects it. A code that finds some but too few bytes is an error instead.
TEST(StdPack, UnpackStopsWhereTheDataEnds) {
    expect_scripts({
        {"std:bytes:unpack \"u8 u8 u8\" $b\"\\x01\\x02\"", "$[1,2]"},
        {"std:bytes:unpack \"u8 q\" $b\"\\x01\"", "$[1]"},
        {"std:bytes:unpack \"i80 #\" $b\"\"", "$[]"},
        {"std:bytes:unpack \"u8\" $b\"\\x01\\x02\"", "$[1]"},
    });
}

// A failure: an error value (not a panic) whose message holds the text.
struct Failure {
    const char* code;
    const char* message;
};

void expect_failures(std::span<const Failure> cases) {
    for (const Failure& c : cases) {
        // A fresh context for each case keeps one script's state from reaching the next.
        testing::ScriptContext sc;
        EvalResult r = sc.ctx.eval_string(c.code, "t.qo");
        // A failed assertion returns from this helper only, skipping the remaining cases but not
        // the rest of the calling test; it also keeps err_box() from being reached without an
        // error value.
        ASSERT_TRUE(r && r->is_err()) << c.code << " gave " << testing::outcome(r);
        const std::string msg = r->err_box().v.s_raw();
        EXPECT_NE(msg.find(c.message), std::string::npos) << c.code << " gave " << msg;
    }
}

TEST(StdPack, FormatAndDataErrorsAreErrorValues) {
    // The position is line and column in the format: i80 is read as i8, then fails on the 0 in
    // column 3. Offsets count data bytes: s8 has read its prefix, so its error names offset 1.
    const Failure cases[] = {
        {"std:bytes:pack \"c 4\" 1", "Bad pack 'c 4': <pack string>:1:2 Bad number as size"},
        {"std:bytes:pack \"i 8\" 1",
         "Bad pack 'i 8': <pack string>:1:2 unknown size in i<n> pack string"},
        {"std:bytes:pack \"u7\" 1", "unknown size in u<n> pack string"},
        {"std:bytes:pack \"s\" 1", "unknown size in s<n> pack string"},
        {"std:bytes:pack \"i80\" 1", "<pack string>:1:3 Unexpected token '0'. At in pack string"},
        {"std:bytes:pack \"u8 # no\" 1", "Unexpected token '#'"},
        {"std:bytes:pack \"c99999999999999999999\" 1", "Bad number as size"},
        {"std:bytes:unpack \"u16\" $b\"\\x01\"",
         "Bad (un)pack 'u16': <pack string>:1:4 data too small at offset=0, expected len=2"},
        {"std:bytes:unpack \"u8 d\" $b\"\\x01\\x02\"",
         "data too small at offset=1, expected len=8"},
        {"std:bytes:unpack \"s8\" $b\"\\x05AB\"",
         "'s' not enough data after offset=1, expected at least len=5"},
        {"std:bytes:unpack \"c3\" $b\"AB\"", "'c3' data too small at offset=0"},
        {"std:bytes:unpack \"u8 c18446744073709551615\" $b\"AB\"",
         "'c18446744073709551615' data too small at offset=1"},
        {"std:bytes:unpack \"<s64\" $b\"\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\xFF\\x01\"",
         "'s' not enough data after offset=8, expected at least len=18446744073709551615"},
        {"std:bytes:unpack \"<s128\" $b\"\\0\\0\\0\\0\\0\\0\\0\\0\\x01\\0\\0\\0\\0\\0\\0\\0\"",
         "'s' not enough data after offset=16, expected at least len=18446744073709551615"},
    };
    // The huge sizes catch a bounds check that adds and wraps: 8 + (2^64 - 1) becomes 7, which
    // would seem to fit the 9 bytes given. The s128 length of 2^64 is reported as 2^64 - 1.
    expect_failures(cases);
}

// Faults the plain byte layout would hide: a length prefix that cannot hold the length, wide
// integers cut to 64 bits, and counts that would exhaust memory.
TEST(StdPack, WhatDoesNotFitIsAnErrorNotACutRecord) {
    // The halves 0 and 1 form 2^64. The halves -1 and 0 form 2^64 - 1, which is refused for i128
    // because it exceeds the signed 64-bit range. Each c200000000 alone is below the limit, but
    // together they need 400000000 bytes, so the limit applies to the whole result.
    const Failure cases[] = {
        {"std:bytes:pack \"s8\" (std:str:pad_start 300 \"x\" \"\")",
         "'s8' length prefix too small for len=300"},
        {"std:bytes:pack \"<s16\" (std:str:pad_start 65536 \"x\" \"\")",
         "'s16' length prefix too small for len=65536"},
        {"std:bytes:unpack \"<i128\" (std:bytes:pack \"<u64 <u64\" $[0, 1])",
         "i128 value does not fit 64 bits at offset=0"},
        {"std:bytes:unpack \">u128\" (std:bytes:pack \">i128\" -1)",
         "u128 value does not fit 64 bits at offset=0"},
        {"std:bytes:unpack \"<i128\" (std:bytes:pack \"<u64 <u64\" $[-1, 0])",
         "i128 value does not fit 64 bits"},
        {"std:bytes:pack \"c18446744073709551615\" 1",
         "'c18446744073709551615' makes the result larger than 268435456 bytes"},
        {"std:bytes:pack \"c200000000 c200000000\" 1", "'c200000000' makes the result larger"},
    };
    expect_failures(cases);
    // The largest lengths that still fit their prefixes.
    expect_scripts({
        {"len (std:bytes:unpack \"s8\" (std:bytes:pack \"s8\" (std:str:pad_start 255 \"x\" "
         "\"\"))).0",
         "255"},
        {"len ~ std:bytes:pack \"<s16\" (std:str:pad_start 65535 \"x\" \"\")", "65537"},
    });
}

TEST(StdPack, ArgumentsAreConvertedAndErrorsRefused) {
    // The symbol :u8 serves as a format because its text is used.
    expect_scripts({
        {"std:bytes:pack :u8 65", "$b\"A\""},
        {"std:bytes:unpack \"u8\" \"A\"", "$[65]"},
    });
    EXPECT_NE(run("std:bytes:pack \"u8\" ($e 1)").find("Error value in parameter list"),
              std::string::npos);
    // The call is refused before the body runs, which is why bytes_pack can read both arguments
    // without looking at the count.
    EXPECT_NE(run("std:bytes:pack \"u8\"").find("function expects at least 2 arguments"),
              std::string::npos);
}

}  // namespace
}  // namespace qorla
