// The std fold, wrapper, printer and integer bit builtins run through scripts.
#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

using testing::expect_scripts;

// Results wrap around. The u32 forms work on the low 32 bits of their argument: -1 reads as
// 4294967295, whose negation modulo 2^32 is 1, and 4294967296 reads as 0. The smallest i64 has no
// positive counterpart, so negating it gives it back.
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
    // The builtins return strings, so each expected text is itself a quoted literal with its inner
    // quotes escaped. In the cyclic case the text is taken first, and the pop then removes the
    // vector from itself before s is returned.
    expect_scripts({
        {"std:error_to_str $e \"x\"", "\"$e \\\"x\\\" [@ t.qo:1:21 Err]\""},
        {"std:ser:qorla $[1, \"a\"]", "\"$[1,\\\"a\\\"]\""},
        {"!v = $[1]; std:push v v; !s = std:ser:qorla v; std:pop v; s", "\"$<1=>$[1,$<1>]\""},
        {"std:ser:qorla $e 1", "\"$e 1 [@ t.qo:1:18 Err]\""},
    });
    // A non-error argument panics instead of yielding a value. The panic comes back as text from
    // run, and a substring search leaves its backtrace out of the comparison.
    testing::ScriptContext sc;
    const std::string got = sc.run("std:error_to_str 5");
    EXPECT_NE(got.find("Panic: \"std:error_to_str on non error value: 5\""), std::string::npos)
        << got;
}

TEST(StdSeq, FunctionTransformers) {
    // For std:to_drop, n is read before d is overwritten: 0 shows that wrapping does not call the
    // function, and the later entry in log shows that giving up the value does. A closure that
    // declares one parameter runs as well.
    expect_scripts({
        {"!f = std:to_no_arity {|1| _ }; f 1 2 3", "1"},
        {"std:to_no_arity 5", "5"},
        // Builtins without their limits read a missing argument as none and ignore extra ones.
        {"$[(std:to_no_arity int)[], (std:to_no_arity len)[], (std:to_no_arity int) \"7\" 8]",
         "$[0,0,7]"},
        {"$[(std:to_no_arity std:cmp:str:asc) \"b\", (std:to_no_arity std:cmp:num:desc)[]]",
         "$[-1,0]"},
        {"!log = $[]; !d = std:to_drop { std:push log 1 }; !n = len log; .d = $n; $[n, log]",
         "$[0,$[1]]"},
        {"!log = $[]; !d = std:to_drop {|1| std:push log 1 }; .d = 0; log", "$[1]"},
    });
}

TEST(StdSeq, FoldPassesTheValueFirst) {
    // The element is _ and the accumulator _1. break replaces the whole result, while next[] keeps
    // the accumulator: 1 + 3 + 5 = 9 with the even numbers skipped. Calling the iterator inside
    // the body takes nothing from the fold, so the sum stays 6.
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
    // The counter or element follows the caller's own arguments, so it is _ in f[] but _1 in f 9.
    // Each wrapper counts for itself: f and h share g, yet after one earlier call f gives 1 and h
    // gives 0. An exhausted std:zip goes on passing $n.
    expect_scripts({
        {"!f = std:enumerate {|1| _ }; $[f[], f[], f[]]", "$[0,1,2]"},
        {"!g = { _1 }; !f = std:enumerate g; f 9; !h = std:enumerate g; $[f 9, h 9]", "$[1,0]"},
        {"!f = std:zip $[10, 20] {|1| _ }; $[f[], f[], f[]]", "$[10,20,$n]"},
        {"!f = std:zip \"ab\" {|2| $[_, _1] }; f 1", "$[1,'a']"},
        // The wrapped function's own limits hold: the counter is its second argument.
        {"!f = std:enumerate {|2| $[_, _1] }; f 7; f 7", "$[7,1]"},
    });
}

// Script closures as the folded function: steps and their order, next, break and returns,
// panics with their backtraces, argument checks, callees that are no functions, and a vector
// changed while it is folded.
TEST(StdSeq, FoldCallsTheClosureAsForAnyCall) {
    // The log shows each result becoming the next accumulator: 0, 1, 3, then 6. The Func frames
    // list the element before the accumulator, as in [1, 0]. An error value panics both as the
    // initial value and as an element, but at different frames. The return to :out leaves the fold
    // and skips the 0 behind it. In the last case 10 is pushed during the first step and still
    // visited, giving 1 + 2 + 3 + 10 = 16.
    expect_scripts({
        {"!log = $[]; !r = std:fold 0 { std:push log $[_, _1]; _ + _1 } $[1, 2, 3]; $[r, log]",
         "$[6,$[$[1,0],$[2,1],$[3,3]]]"},
        {"std:fold 0 { _ + _1 } ${a = 1}", "1"},
        {"std:fold \"\" { _1 +> _ } \"abc\"", "\"abc\""},
        {"std:fold 0 { _ + _1 } $i(1, 5)", "10"},
        {"std:fold $[] { std:push _1 _ } $[\"x\", $[1]]", "$[\"x\",$[1]]"},
        {"std:fold 5 { _ } $[]", "5"},
        {"std:fold 0 { (_ == 2) { break 99 }; _ + _1 } $[1, 2, 3]", "99"},
        {"std:fold 0 { (_ == 2) { next[] }; _ + _1 } $[1, 2, 3]", "4"},
        {"!f = \\:out { std:fold 0 {|2| (_ == 2) { return :out 20 }; _ } $[1, 2, 3]; 0 }; f[]",
         "20"},
        {"std:fold 0 {|2| _; panic \"x\" } $[1]",
         "Runtime error: Panic: \"x\"\n    t.qo:1:12 Func $n\n    t.qo:1:26 Call [\"x\"]\n    "
         "t.qo:1:12 Func [1, 0]\n    t.qo:1:10 Call [0, &F{@t.qo:1:12 Func,amin=2,amax=2,lo..., "
         "$[1]]\n"},
        {"!g = {|1| panic _ }; std:fold 0 {|2| g _ } $[1]",
         "Runtime error: Panic: 1\n    t.qo:1:6 Func[g] $n\n    t.qo:1:17 Call [1]\n    t.qo:1:6 "
         "Func[g] [1]\n    t.qo:1:40 Call [1]\n    t.qo:1:33 Func[g] [1, 0]\n    t.qo:1:31 Call "
         "[0, &F{@t.qo:1:33 Func[g],amin=2,amax=2..., $[1]]\n"},
        {"std:fold 0 {|1| _ } $[1]",
         "Runtime error: Panic: \"function expects at most 1 arguments, got 2\"\n    t.qo:1:12 "
         "Func [1, 0]\n    t.qo:1:10 Call [0, &F{@t.qo:1:12 Func,amin=1,amax=1,lo..., $[1]]\n"},
        {"std:fold 0 {|3| _ } $[1]",
         "Runtime error: Panic: \"function expects at least 3 arguments, got 2\"\n    t.qo:1:12 "
         "Func [1, 0]\n    t.qo:1:10 Call [0, &F{@t.qo:1:12 Func,amin=3,amax=3,lo..., $[1]]\n"},
        {"!v = map { $e _ } $[1]; std:fold 0 {|2| _ } v",
         "Runtime error: Panic: \"Error value in parameter list: 1\"\n    t.qo:1:15 Err [$e 1 [@ "
         "t.qo:1:15 Err], 0]\n    t.qo:1:34 Call [0, &F{@t.qo:1:36 Func[v],amin=2,amax=2..., $[$e "
         "1 [@ t.qo:1:15 Err]]]\n"},
        {"std:fold ($e 1) { _ } $[1]",
         "Runtime error: Panic: \"Error value in parameter list: 1\"\n    t.qo:1:14 Err [$e 1 [@ "
         "t.qo:1:14 Err], &F{@t.qo:1:17 Func,amin=1,amax=1,lo..., $[1]]\n    t.qo:1:10 Call [$e 1 "
         "[@ t.qo:1:14 Err], &F{@t.qo:1:17 Func,amin=1,amax=1,lo..., $[1]]\n"},
        {"std:fold 0 :a $[${a = 1}]", "1"},
        {"std:fold 0 $n $[1]",
         "Runtime error: Panic: \"Calling $none is invalid\"\n        [1, 0]\n    t.qo:1:10 Call "
         "[0, $n, $[1]]\n"},
        {"!v = $[1, 2, 3]; std:fold 0 { (_ == 1) { std:push v 10 }; _ + _1 } v", "16"},
    });
}

}  // namespace
}  // namespace qorla
