// The std byte-string and text conversion builtins run through scripts in a default environment.
#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

using testing::expect_scripts;

// Checks the byte and text builtins with pairs of a script and the printed form of its result. In
// those results $n is none, $e an error value and $b a byte string. The tests keep no state
// between them, so a case can be added to any list on its own. The decoding cases set strict
// UTF-8, which reports where it failed, against the lossy form, which puts U+FFFD in place of the
// bad bytes.
TEST(StdBytes, DecodingByteStrings) {
    expect_scripts({
        {"std:str:from_utf8 $b\"hi\"", "\"hi\""},
        {"std:str:from_utf8 $b\"\\xC3(\"",
         "$e \"str:from_utf8 decoding error: invalid utf-8 sequence of 1 bytes from index 0\""},
        {"std:str:from_utf8 $b\"a\\xE2\\x82(\"",
         "$e \"str:from_utf8 decoding error: invalid utf-8 sequence of 2 bytes from index 1\""},
        {"std:str:from_utf8 $b\"\\xC3\"",
         "$e \"str:from_utf8 decoding error: incomplete utf-8 byte sequence from index 0\""},
        {"std:str:from_utf8 \"hi\"", "$n"},
        {"std:str:from_utf8_lossy $b\"a\\xFF\\x62\"", "\"a\uFFFDb\""},
        {"std:str:from_utf8_lossy $b\"\\xF0\\x9F\\x8E(\"", "\"\uFFFD(\""},
        {"std:str:from_utf8_lossy \"x\"", "$n"},
        {"std:str:from_latin1 $b\"\\xE9\"", "\"é\""},
        {"std:str:from_latin1 5", "$n"},
    });
}

TEST(StdBytes, CharacterVectorsAndEncodings) {
    // The same "é" is one entry, 233, as a character vector but two, 195 and 169, as bytes. "€"
    // lies above 255, so Latin-1 can only give "?" for it.
    expect_scripts({
        {"std:str:to_char_vec \"aé\"", "$[97,233]"},
        {"std:str:to_char_vec \"\"", "$[]"},
        {"std:str:from_char_vec $[97, 233]", "\"aé\""},
        {"std:str:from_char_vec $[55296]", "\"?\""},
        {"std:str:from_char_vec $[4294967393]", "\"a\""},
        {"std:str:from_char_vec $iter $[98, 99]", "\"bc\""},
        {"std:str:to_bytes_latin1 \"é€\"", "$b\"\\xE9?\""},
        {"std:str:to_bytes \"é\"", "$b\"\\xC3\\xA9\""},
        {"std:bytes:to_vec \"é\"", "$[195,169]"},
        {"std:bytes:to_vec $b\"\\x01\\xFF\"", "$[1,255]"},
        {"std:bytes:from_vec $[1, 256, -1]", "$b\"\\x01\\0\\xFF\""},
        {"std:bytes:from_vec \"ab\"", "$n"},
    });
}

TEST(StdBytes, FindAndReplaceWorkOnBytes) {
    // An empty pattern matches at each offset up to and including the length, so start 3 in "abc"
    // finds 3 and start 4 finds nothing. The character 'é' searches as the single byte E9, which
    // the text "xé" lacks because it holds C3 A9. Replacing an empty pattern inserts before each
    // byte but not after the last.
    expect_scripts({
        {"std:bytes:find $b\"b\" $b\"abc\"", "1"},
        {"std:bytes:find $b\"b\" $b\"abc\" 2", "$n"},
        {"std:bytes:find $b\"\" $b\"abc\" 3", "3"},
        {"std:bytes:find $b\"\" $b\"abc\" 4", "$n"},
        {"std:bytes:find $b\"abcd\" $b\"abc\"", "$n"},
        {"std:bytes:find $b\"c\" $b\"abc\" -1", "$n"},
        {"std:bytes:find 'é' $b\"x\\xE9\"", "1"},
        {"std:bytes:find 'é' \"xé\"", "$n"},
        {"std:bytes:replace $b\"aXa\" $b\"a\" $b\"xy\"", "$b\"xyXxy\""},
        {"std:bytes:replace $b\"aa\" $b\"a\" $b\"xy\"", "$b\"xyxy\""},
        {"std:bytes:replace $b\"abab\" $b\"ab\" $b\"\"", "$b\"\""},
        {"std:bytes:replace $b\"abc\" $b\"\" $b\"X\"", "$b\"XaXbXc\""},
        {"std:bytes:replace $b\"abc\" $b\"\" $b\"\"", "$b\"abc\""},
        {"std:bytes:replace \"ab\" 'b' 'c'", "$b\"ac\""},
    });
}

TEST(StdBytes, HexTexts) {
    // In "0xzä1f" the digits are 0, 1 and f: the first two make the byte 01 and the f has no
    // partner. Group sizes count digits, so 4 puts two bytes in a group, and a $n separator acts
    // like an omitted one.
    expect_scripts({
        {"std:bytes:from_hex \"DE:ad-BE ef\"", "$b\"\\xDE\\xAD\\xBE\\xEF\""},
        {"std:bytes:from_hex \"abc\"", "$b\"\\xAB\""},
        {"std:bytes:from_hex \"\"", "$b\"\""},
        {"std:bytes:from_hex \"0xzä1f\"", "$b\"\\x01\""},
        {"std:bytes:to_hex $b\"\\x01\\xAB\"", "\"01AB\""},
        {"std:bytes:to_hex $b\"\\x01\\xAB\" 2", "\"01 AB\""},
        {"std:bytes:to_hex $b\"\\x01\\xAB\" 2 \":\"", "\"01:AB\""},
        {"std:bytes:to_hex $b\"\\x01\\xAB\" 1", "\"0 1 A B\""},
        {"std:bytes:to_hex $b\"\\x01\\xAB\" 0", "\" 0 1 A B\""},
        {"std:bytes:to_hex $b\"\\x01\\xAB\\x02\" 4 $n", "\"01AB 02\""},
        {"std:bytes:to_hex $b\"\\x01\\xAB\" 3 \"-\"", "\"01A-B\""},
        {"std:bytes:to_hex \"ab\"", "$n"},
    });
}

}  // namespace
}  // namespace qorla
