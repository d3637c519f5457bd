// The serialisation and Base64 builtins run through scripts.
#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

using testing::expect_scripts;
using testing::ScriptContext;

TEST(StdSer, JsonBothWays) {
    // The flag is read for its truth, so $n picks the pretty form just as leaving it out does. The
    // reader takes the raw text of its argument, which is why a byte string parses like a string.
    expect_scripts({
        {"std:ser:json $[1, 2]", "\"[\\n  1,\\n  2\\n]\""},
        {"std:ser:json $[1, 2] $t", "\"[1,2]\""},
        {"std:ser:json $[1, 2] $n", "\"[\\n  1,\\n  2\\n]\""},
        {"std:ser:json ${a = $[1, \"x\"]} $t", "\"{\\\"a\\\":[1,\\\"x\\\"]}\""},
        {"std:deser:json \"[1, 2.5, \\\"x\\\", null, true]\"", "$[1,2.5,\"x\",$n,$true]"},
        {"(std:deser:json \"{\\\"a\\\": {\\\"b\\\": 3}}\").a.b", "3"},
        {"std:deser:json $b\"[7]\"", "$[7]"},
    });
}

TEST(StdSer, TomlBothWays) {
    // The compact form still ends its line with a newline. Reading turns the [t] table into a
    // nested map, so .t.b reaches its entry.
    expect_scripts({
        {"std:ser:toml ${a = 1} $t", "\"a = 1\\n\""},
        {"(std:deser:toml \"a = 1\\n[t]\\nb = \\\"x\\\"\").t.b", "\"x\""},
    });
}

TEST(StdSer, MsgpackBothWays) {
    // In the encoded form \x92 opens an array of two, \x01 is the integer 1 and \xA1 announces a
    // string of one byte. The round trip shows that floats, none and booleans keep their kind.
    expect_scripts({
        {"std:ser:msgpack $[1, \"a\"]", "$b\"\\x92\\x01\\xA1a\""},
        {"std:deser:msgpack ~ std:ser:msgpack ${a = $[1, 2.5, $n, $t]}", "${a=$[1,2.5,$n,$true]}"},
        {"std:deser:msgpack $b\"\\x92\\x01\\xA1a\"", "$[1,\"a\"]"},
    });
}

// Bad input must give an error value that a script can test and unwrap, not a panic. Among the
// MessagePack cases, \xC1 is a byte the format never uses, and \x92\x01 promises two elements but
// holds one. The messages without "failed: " come from the builtin's own type check, before the
// codec is reached.
TEST(StdSer, FailuresAreErrorValuesWithTheCodecsText) {
    ScriptContext sc;
    const struct {
        const char* code;
        // The start of the message without the quote that the printed string opens with; the loop
        // adds that quote.
        const char* prefix;
    } cases[] = {
        {"std:deser:json \"\"", "from_json failed: "},
        {"std:deser:json \"[1,\"", "from_json failed: "},
        {"std:deser:toml \"a = \"", "from_toml failed: "},
        {"std:deser:msgpack $b\"\\xC1\"", "from_msgpack failed: "},
        {"std:deser:msgpack $b\"\\x92\\x01\"", "from_msgpack failed: "},
        // Bytes after the value are refused, as deser:json refuses text after its value.
        {"std:deser:msgpack $b\"\\x01\\x02\"",
         "from_msgpack failed: trailing bytes at offset 1 of 2"},
        {"std:deser:json \"1 2\"", "from_json failed: trailing characters"},
        {"std:ser:toml 5", "to_toml failed: "},
        // A string is refused even when it holds MessagePack data.
        {"std:deser:msgpack \"\\x01\"", "deser:msgpack expects bytes"},
        {"std:deser:msgpack 1", "deser:msgpack expects bytes"},
    };
    // Each script is evaluated twice, first to see that it gives an error value and then to read
    // its message.
    for (const auto& c : cases) {
        EXPECT_EQ(sc.run(std::string("is_err ~ ") + c.code), "$true") << c.code;
        const std::string text = sc.run(std::string("unwrap_err ~ ") + c.code);
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for a prefix. The rest of the message may vary.
        EXPECT_EQ(text.rfind(std::string("\"") + c.prefix, 0), 0u) << c.code << ": " << text;
    }
    // The prefix check would accept further text, so this one compares the whole message.
    EXPECT_EQ(sc.run("unwrap_err ~ std:deser:msgpack \"\\x01\""),
              "\"deser:msgpack expects bytes\"");
}

TEST(StdSer, AValueThatContainsItselfFailsInsteadOfOverflowing) {
    ScriptContext sc;
    // The vector is wrapped in ${a = v} because TOML refuses a top level that is no map; one
    // script then serves all three writers. The result is kept in r so that the pop can break the
    // cycle before the message is unwrapped.
    for (const char* ser : {"std:ser:json", "std:ser:toml", "std:ser:msgpack"}) {
        const std::string code = std::string("!v = $[1]; std:push v v; !r = ") + ser +
                                 " ${a = v}; std:pop v; unwrap_err r";
        const std::string got = sc.run(code);
        EXPECT_NE(got.find("failed: "), std::string::npos) << ser << ": " << got;
        // The message must name the cycle as the cause, since a plain depth failure would also
        // contain "failed: ".
        EXPECT_NE(got.find("contains itself"), std::string::npos) << ser << ": " << got;
    }
    // Deep nesting that is no cycle fails too, written or read.
    sc.run("!deep = $[]; !c = deep; range 0 5000 1 {|| !n = $[]; std:push c n; .c = n }");
    // The variable deep lives on in the context from the run above, where each step pushed a new
    // empty vector into the innermost one and moved c to it. It holds no cycle, so the writers
    // must give up on depth alone. TOML again needs the map around it.
    EXPECT_EQ(sc.run("$[is_err ~ std:ser:json deep, is_err ~ std:ser:toml ${a = deep}, "
                     "is_err ~ std:ser:msgpack deep]"),
              "$[$true,$true,$true]");
    // The 200000 opening brackets are matched by as many closing ones, so the text is well formed
    // and only its depth can make the reader fail.
    EXPECT_EQ(sc.run("is_err ~ std:deser:json ~ std:str:cat (std:str:pad_end 200000 \"[\" \"\") "
                     "(std:str:pad_end 200000 \"]\" \"\")"),
              "$true");
    // Each \x91 opens an array of one element, so every byte adds a level. The string is converted
    // to bytes first because deser:msgpack refuses strings.
    EXPECT_EQ(sc.run("is_err ~ std:deser:msgpack ~ std:bytes:from_vec ~ std:str:to_char_vec ~ "
                     "std:str:pad_end 200000 \"\\x91\" \"\""),
              "$true");
}

TEST(StdSer, Base64Variants) {
    // The bytes FB FF split into the 6-bit groups 62, 63 and 60. The first two are the symbols in
    // which the alphabets differ, and two bytes need one "=", so this input tells all four
    // variants apart. The character U+00E9 is encoded as the single byte E9, while the string
    // holding it is encoded as its UTF-8 bytes C3 A9, hence "6Q==" against "w6k=". The number 12
    // is encoded as its text.
    expect_scripts({
        {"std:bytes:to_base64 \"abc\"", "\"YWJj\""},
        {"std:bytes:to_base64 $b\"\\xFB\\xFF\"", "\"+/8=\""},
        {"std:bytes:to_base64 $b\"\\xFB\\xFF\" \"url\"", "\"-_8=\""},
        {"std:bytes:to_base64 $b\"\\xFB\\xFF\" \"url_no_pad\"", "\"-_8\""},
        {"std:bytes:to_base64 $b\"\\xFB\\xFF\" \"std_no_pad\"", "\"+/8\""},
        {"std:bytes:to_base64 $b\"\\xFB\\xFF\" :url", "\"-_8=\""},
        {"std:bytes:to_base64 $b\"\\xFB\\xFF\" $o(\"url\")", "\"-_8=\""},
        // Unknown names, "std", none, an empty optional and characters pick the standard form.
        {"std:bytes:to_base64 $b\"\\xFB\\xFF\" \"URL\"", "\"+/8=\""},
        {"std:bytes:to_base64 $b\"\\xFB\\xFF\" \"std\"", "\"+/8=\""},
        {"std:bytes:to_base64 $b\"\\xFB\\xFF\" $n", "\"+/8=\""},
        {"std:bytes:to_base64 $b\"\\xFB\\xFF\" $o()", "\"+/8=\""},
        {"std:bytes:to_base64 $b\"\\xFB\\xFF\" 'u'", "\"+/8=\""},
        {"std:bytes:to_base64 \"\"", "\"\""},
        {"std:bytes:to_base64 $n", "\"\""},
        // A character is one byte: '\u{20AC}' is out of range and becomes '?'.
        {"std:bytes:to_base64 '\\u{20AC}'", "\"Pw==\""},
        {"std:bytes:to_base64 '\\u{E9}'", "\"6Q==\""},
        {"std:bytes:to_base64 $b'\\xFF'", "\"/w==\""},
        {"std:bytes:to_base64 \"\\u{E9}\"", "\"w6k=\""},
        {"std:bytes:to_base64 12", "\"MTI=\""},
        {"std:bytes:from_base64 \"YWJj\"", "$b\"abc\""},
        {"std:bytes:from_base64 \"-_8\" \"url_no_pad\"", "$b\"\\xFB\\xFF\""},
        {"std:bytes:from_base64 \"-_8=\" \"url\"", "$b\"\\xFB\\xFF\""},
        {"std:bytes:from_base64 $b\"YWJj\"", "$b\"abc\""},
        {"std:bytes:from_base64 ~ std:bytes:to_base64 $b\"\\x00\\x01\\x02\\xFE\"",
         "$b\"\\0\\x01\\x02\\xFE\""},
    });
}

TEST(StdSer, Base64DecodeFailuresNameTheFault) {
    // The messages give the offending byte as a decimal number with its offset: 42 is "*", and 45
    // is "-", which the standard alphabet lacks. A fifth symbol alone carries 6 bits, too few for
    // a byte. In "YR==" two symbols carry 12 bits for one byte, so the last four must be zero; R
    // stands for 17, binary 010001, and leaves a 1 there.
    expect_scripts({
        {"unwrap_err ~ std:bytes:from_base64 \"YW*j\"",
         "\"bytes:from_base64: Invalid byte 42, offset 2.\""},
        {"unwrap_err ~ std:bytes:from_base64 \"-_8=\"",
         "\"bytes:from_base64: Invalid byte 45, offset 0.\""},
        {"unwrap_err ~ std:bytes:from_base64 \"YWJjY\"",
         "\"bytes:from_base64: Encoded text cannot have a 6-bit remainder.\""},
        {"unwrap_err ~ std:bytes:from_base64 \"YR==\"",
         "\"bytes:from_base64: Invalid last symbol 82, offset 1.\""},
    });
}

// The JSON writer's text for values of every kind, compact and pretty, as it has always been.
TEST(StdSer, JsonTextOfEveryKindOfValue) {
    // Most values are written twice, with $t for the compact and $f for the pretty form, which
    // keeps empty arrays and maps on one line. Pairs, optionals and numeric vectors become arrays,
    // bytes become numbers, and references are written as what they refer to. JSON has no infinity
    // or NaN, so these become null. The float -0.0 keeps its sign, while the integer -0 is 0. A
    // vector that appears several times without containing itself is written out in full at each
    // place, so the cycle check must not refuse mere sharing.
    expect_scripts({
        {"!v = ($[1, -2, 0.5, -0.0, $n, $t, $f, \"a\\\"b\\\\c\\n\\t\\u{1}é/\\u{7f}\", :sym, :\"a "
         "b\", 'x', $b'A', $b\"\\x00\\xff\", $p(1, 2), $o(), $o(3), $i(1, 2), $f(1.5, 2, 3), $i(1, "
         "2, 3, 4)]); std:ser:json v $t",
         "\"[1,-2,0.5,-0.0,null,true,false,\\\"a\\\\\\\"b\\\\\\\\c\\\\n\\\\t\\\\u0001é/"
         "\\x7F\\\",\\\"sym\\\",\\\"a "
         "b\\\",\\\"x\\\",65,[0,255],[1,2],[],[3],[1,2],[1.5,2.0,3.0],[1,2,3,4]]\""},
        {"!v = ($[1, -2, 0.5, -0.0, $n, $t, $f, \"a\\\"b\\\\c\\n\\t\\u{1}é/\\u{7f}\", :sym, :\"a "
         "b\", 'x', $b'A', $b\"\\x00\\xff\", $p(1, 2), $o(), $o(3), $i(1, 2), $f(1.5, 2, 3), $i(1, "
         "2, 3, 4)]); std:ser:json v $f",
         "\"[\\n  1,\\n  -2,\\n  0.5,\\n  -0.0,\\n  null,\\n  true,\\n  false,\\n  "
         "\\\"a\\\\\\\"b\\\\\\\\c\\\\n\\\\t\\\\u0001é/\\x7F\\\",\\n  \\\"sym\\\",\\n  \\\"a "
         "b\\\",\\n  \\\"x\\\",\\n  65,\\n  [\\n    0,\\n    255\\n  ],\\n  [\\n    1,\\n    2\\n  "
         "],\\n  [],\\n  [\\n    3\\n  ],\\n  [\\n    1,\\n    2\\n  ],\\n  [\\n    1.5,\\n    "
         "2.0,\\n    3.0\\n  ],\\n  [\\n    1,\\n    2,\\n    3,\\n    4\\n  ]\\n]\""},
        {"!v = (${\"d e\"=$[${x=$[1, $[2]]}]}); std:ser:json v $t",
         "\"{\\\"d e\\\":[{\\\"x\\\":[1,[2]]}]}\""},
        {"!v = (${\"d e\"=$[${x=$[1, $[2]]}]}); std:ser:json v $f",
         "\"{\\n  \\\"d e\\\": [\\n    {\\n      \\\"x\\\": [\\n        1,\\n        [\\n          "
         "2\\n        ]\\n      ]\\n    }\\n  ]\\n}\""},
        {"!v = (${\"q\\\"k\"=$n}); std:ser:json v $t", "\"{\\\"q\\\\\\\"k\\\":null}\""},
        {"!v = (${\"q\\\"k\"=$n}); std:ser:json v $f", "\"{\\n  \\\"q\\\\\\\"k\\\": null\\n}\""},
        {"!v = ($[$[], ${}, $[$[]], ${z=${}}, $p($[], ${})]); std:ser:json v $t",
         "\"[[],{},[[]],{\\\"z\\\":{}},[[],{}]]\""},
        {"!v = ($[$[], ${}, $[$[]], ${z=${}}, $p($[], ${})]); std:ser:json v $f",
         "\"[\\n  [],\\n  {},\\n  [\\n    []\\n  ],\\n  {\\n    \\\"z\\\": {}\\n  },\\n  [\\n    "
         "[],\\n    {}\\n  ]\\n]\""},
        {"!v = ({ !x = $&& 5; !w = $&& $[1]; $[x, w, $&& ${a=x}, $& 3] }[]); std:ser:json v $t",
         "\"[5,[1],{\\\"a\\\":5},3]\""},
        {"!v = ({ !x = $&& 5; !w = $&& $[1]; $[x, w, $&& ${a=x}, $& 3] }[]); std:ser:json v $f",
         "\"[\\n  5,\\n  [\\n    1\\n  ],\\n  {\\n    \\\"a\\\": 5\\n  },\\n  3\\n]\""},
        {"!v = ($[0.1, 1.0 / 3.0, 0.0000001, 123456789.5, 1.0 / 0.0, -1.0 / 0.0, 0.0 / 0.0, "
         "0.000001 * 0.000001, 2.0 ^ 70, 2.0 ^ 100 * 1000.0]); std:ser:json v $t",
         "\"[0.1,0.3333333333333333,1e-7,123456789.5,null,null,null,1e-12,1.1805916207174113e21,1."
         "2676506002282294e33]\""},
        {"!v = ($[0.1, 1.0 / 3.0, 0.0000001, 123456789.5, 1.0 / 0.0, -1.0 / 0.0, 0.0 / 0.0, "
         "0.000001 * 0.000001, 2.0 ^ 70, 2.0 ^ 100 * 1000.0]); std:ser:json v $f",
         "\"[\\n  0.1,\\n  0.3333333333333333,\\n  1e-7,\\n  123456789.5,\\n  null,\\n  null,\\n  "
         "null,\\n  1e-12,\\n  1.1805916207174113e21,\\n  1.2676506002282294e33\\n]\""},
        {"!v = ($[9223372036854775807, -9223372036854775808, 0, -0]); std:ser:json v $t",
         "\"[9223372036854775807,-9223372036854775808,0,0]\""},
        {"!v = ($[9223372036854775807, -9223372036854775808, 0, -0]); std:ser:json v $f",
         "\"[\\n  9223372036854775807,\\n  -9223372036854775808,\\n  0,\\n  0\\n]\""},
        {"!v = (\"plain\"); std:ser:json v $t", "\"\\\"plain\\\"\""},
        {"!v = (\"plain\"); std:ser:json v $f", "\"\\\"plain\\\"\""},
        {"!v = (42); std:ser:json v $t", "\"42\""},
        {"!v = (42); std:ser:json v $f", "\"42\""},
        {"!v = ($n); std:ser:json v $t", "\"null\""},
        {"!v = ($n); std:ser:json v $f", "\"null\""},
        {"!v = ({ !v = $[1, \"x\"]; $[v, v, ${a=v}, $p(v, v)] }[]); std:ser:json v $t",
         "\"[[1,\\\"x\\\"],[1,\\\"x\\\"],{\\\"a\\\":[1,\\\"x\\\"]},[[1,\\\"x\\\"],[1,\\\"x\\\"]]]"
         "\""},
        {"!v = ({ !v = $[1, \"x\"]; $[v, v, ${a=v}, $p(v, v)] }[]); std:ser:json v $f",
         "\"[\\n  [\\n    1,\\n    \\\"x\\\"\\n  ],\\n  [\\n    1,\\n    \\\"x\\\"\\n  ],\\n  {\\n "
         "   \\\"a\\\": [\\n      1,\\n      \\\"x\\\"\\n    ]\\n  },\\n  [\\n    [\\n      1,\\n  "
         "    \\\"x\\\"\\n    ],\\n    [\\n      1,\\n      \\\"x\\\"\\n    ]\\n  ]\\n]\""},
    });
}

}  // namespace
}  // namespace qorla
