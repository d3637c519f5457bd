// The std fold, wrapper, printer and integer bit builtins run through scripts.
#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

using testing::expect_scripts;

TEST(StdSeq, IntegerBitsWrap) {
    expect_scripts({
        {"std:not_i64 0", "-1"},
        {"std:neg_i64 (-9223372036854775807 - 1)", "-9223372036854775808"},
        {"std:neg_i64 5", "-5"},
        {"std:not_u32 4294967295", "0"},
        {"std:not_u32 0", "4294967295"},
        {"std:not_u32 -1", "0"},
        {"std:neg_u32 -1", "1"},
        {"std:neg_u32 1", "4294967295"},
        {"std:neg_u32 0", "0"},
        {"std:neg_u32 4294967296", "0"},
    });
}

TEST(StdSeq, LiteralPrinters) {
    expect_scripts({
        {"std:error_to_str $e \"x\"", "\"$e \\\"x\\\" [@ t.qo:1:21 Err]\""},
        {"std:ser:qorla $[1, \"a\"]", "\"$[1,\\\"a\\\"]\""},
        {"!v = $[1]; std:push v v; !s = std:ser:qorla v; std:pop v; s", "\"$<1=>$[1,$<1>]\""},
        {"std:ser:qorla $e 1", "\"$e 1 [@ t.qo:1:18 Err]\""},
    });
    testing::ScriptContext sc;
    const std::string got = sc.run("std:error_to_str 5");
    EXPECT_NE(got.find("Panic: \"std:error_to_str on non error value: 5\""), std::string::npos)
        << got;
}

TEST(StdSeq, FunctionTransformers) {
    expect_scripts({
        {"!f = std:to_no_arity {|1| _ }; f 1 2 3", "1"},
        {"std:to_no_arity 5", "5"},
        {"!log = $[]; !d = std:to_drop { std:push log 1 }; !n = len log; .d = $n; $[n, log]",
         "$[0,$[1]]"},
        {"!log = $[]; !d = std:to_drop {|1| std:push log 1 }; .d = 0; log", "$[1]"},
    });
}

TEST(StdSeq, FoldPassesTheValueFirst) {
    expect_scripts({
        {"std:fold 0 {|2| _ + _1 } $[1, 2, 3]", "6"},
        {"std:fold 0 {|2| _ + _1 } $[]", "0"},
        {"std:fold 0 {|2| (_ == 2) { break 99 }; _ + _1 } $[1, 2, 3]", "99"},
        {"std:fold 0 {|2| (_ % 2 == 0) { next[] }; _ + _1 } $[1, 2, 3, 4, 5]", "9"},
        {"std:fold $[] {|2| std:push _1 _ } $[1, 2, 3]", "$[1,2,3]"},
        {"std:fold 0 {|2| _ + _1 } $iter $[4, 5]", "9"},
        {"!it = $iter $[1, 2, 3]; std:fold 0 {|2| it[]; _ + _1 } it", "6"},
    });
    testing::ScriptContext sc;
    EXPECT_NE(sc.run("std:fold 0 {|2| panic \"no\" } $[1]").find("Panic: \"no\""),
              std::string::npos);
}

TEST(StdSeq, EnumerateAndZipCountTheirCalls) {
    expect_scripts({
        {"!f = std:enumerate {|1| _ }; $[f[], f[], f[]]", "$[0,1,2]"},
        {"!g = { _1 }; !f = std:enumerate g; f 9; !h = std:enumerate g; $[f 9, h 9]", "$[1,0]"},
        {"!f = std:zip $[10, 20] {|1| _ }; $[f[], f[], f[]]", "$[10,20,$n]"},
        {"!f = std:zip \"ab\" {|2| $[_, _1] }; f 1", "$[1,'a']"},
        // The wrapped function's own limits hold: the counter is its second argument.
        {"!f = std:enumerate {|2| $[_, _1] }; f 7; f 7", "$[7,1]"},
    });
}

}  // namespace
}  // namespace qorla
