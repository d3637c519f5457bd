// What a script sees of a call from one script function to another: results through closures
// and recursion, the refusals of arguments, panics with the backtrace of every frame, returns
// and loop exits that cross frames, and the depth limit. Each case runs twice: with calls that
// nest runs, and as deep in the thread's runs as calls that run inside the calling loop.
#include <cstddef>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"
#include "qorla/vm/vm.h"
#include "testkit/small_stack.h"

namespace qorla {
namespace {

struct Script {
    const char* name;
    const char* code;
    const char* outcome;
};

// The thread's run depth raised while it lives, as if the script ran under that many runs.
class RunsBelow {
public:
    explicit RunsBelow(size_t n) : depth_(vm_run_depth()) { vm_reset_run_depth(depth_ + n); }
    ~RunsBelow() { vm_reset_run_depth(depth_); }
    RunsBelow(const RunsBelow&) = delete;
    RunsBelow& operator=(const RunsBelow&) = delete;

private:
    size_t depth_;
};

void expect_outcomes(std::initializer_list<Script> cases) {
    for (const Script& s : cases) {
        EXPECT_EQ(testing::run(s.code), s.outcome) << s.name << ": " << s.code;
        RunsBelow deep(kNestedRuns);
        EXPECT_EQ(testing::run(s.code), s.outcome) << "deep: " << s.name << ": " << s.code;
    }
}

TEST(ScriptCalls, ResultsPassThroughClosuresRecursionAndNativeCallees) {
    expect_outcomes({
        {"recursion through a captured variable",
         "!fib = $n; .fib = { ? _ < 2 { _ } { (fib _ - 1) + (fib _ - 2) } }; fib 15", "610"},
        {"closures keep their own captures", "!mk = { !k = _; { k + _ } }; $[(mk 10) 1, (mk 20) 2]",
         "$[11,22]"},
        {"a captured top-level variable",
         "!n = 3; !add = { _ + n }; !twice = { add (add _) }; twice 1", "7"},
        {"a native callee", "!f = { len _ }; f \"abc\"", "3"},
        {"a native callback calling recursive functions",
         "!f = $n; .f = { ? _ == 0 { 0 } { 1 + (f _ - 1) } }; "
         "!g = { std:fold 0 {|2| (f _) + (f _1) } _ }; g $[3, 4]",
         "7"},
        {"an unlabelled return", "!f = { return 5; 6 }; f[]", "5"},
        {"a labelled return caught two frames out",
         "!f = \\:out { !g = { !h = { return :out _ * 10 }; h _; 1 }; g _; 99 }; (f 4) + 1", "41"},
    });
}

TEST(ScriptCalls, BreakAndNextRaisedInACalleeEndTheCallersLoop) {
    expect_outcomes({
        {"break", "!g = { break[] }; !v = $[]; iter i $[1,2,3,4] { ? i == 3 { g[] }; v +> i }; v",
         "$[1,2]"},
        {"next", "!g = { next[] }; !v = $[]; iter i $[1,2,3,4] { ? i == 3 { g[] }; v +> i }; v",
         "$[1,2,4]"},
        {"break through two frames",
         "!g = { break[] }; !h = { g[] }; !v = $[]; iter i $[1,2,3] { ? i == 2 { h[] }; v +> i }; "
         "v",
         "$[1]"},
    });
}

TEST(ScriptCalls, RefusedArgumentsPanicWithTheCalleesEntry) {
    expect_outcomes({
        {"too few", "!f = {|2| _ + _1 }; f 1",
         "Runtime error: Panic: \"function expects at least 2 arguments, got 1\"\n    t.qo:1:6 "
         "Func[f] [1]\n"
         "    t.qo:1:23 Call [1]\n"},
        {"too many", "!f = {|2| _ + _1 }; f 1 2 3",
         "Runtime error: Panic: \"function expects at most 2 arguments, got 3\"\n    t.qo:1:6 "
         "Func[f] [1, 2, "
         "3]\n    t.qo:1:23 Call [1, 2, 3]\n"},
        {"an error value", "!f = { _ }; !g = { f _ }; g 1; f ($e 5)",
         "Runtime error: Panic: \"Error value in parameter list: 5\"\n    t.qo:1:38 Err [$e 5 [@ "
         "t.qo:1:38 Err]]\n    t.qo:1:34 Call [$e 5 [@ t.qo:1:38 Err]]\n"},
    });
}

// Each frame between the panic and the host adds the function's entry and the calling op's.
TEST(ScriptCalls, APanicThreeFramesDeepCarriesEveryFrame) {
    expect_outcomes({
        {"function calls", "!c = { panic _ }; !b = { c _ + 2 }; !a = { b _ + 1 }; a 0",
         "Runtime error: Panic: 3\n    t.qo:1:6 Func[c] $n\n    t.qo:1:14 Call [3]\n    t.qo:1:6 "
         "Func[c] [3]\n"
         "    t.qo:1:28 Call [3]\n    t.qo:1:24 Func[b] [1]\n    t.qo:1:46 Call [1]\n"
         "    t.qo:1:42 Func[a] [0]\n    t.qo:1:57 Call [0]\n"},
        {"from a method",
         "!c = { panic _ }; !b = { c _ + 2 }; !a = { b _ + 1 }; !o = ${ m = { a _ } }; o.m 5",
         "Runtime error: Panic: 8\n    t.qo:1:6 Func[c] $n\n    t.qo:1:14 Call [8]\n    t.qo:1:6 "
         "Func[c] [8]\n"
         "    t.qo:1:28 Call [8]\n    t.qo:1:24 Func[b] [6]\n    t.qo:1:46 Call [6]\n"
         "    t.qo:1:42 Func[a] [5]\n    t.qo:1:71 Call [5]\n    t.qo:1:67 Func[m] [5]\n"
         "    t.qo:1:82 Call [5]\n"},
    });
}

// The depth limit counts every nested call: the deepest recursion that passes and the first that
// does not, whose panic names the limit. Counted from the runs the thread has in progress: the
// script's own top level and the call of f take two more.
TEST(ScriptCalls, RecursionEndsAtTheDepthLimit) {
    // On a stack large enough for the sanitizers' frames too, so that the depth limit and not
    // the native stack's end stops the recursion.
    testkit::run_on_stack(size_t{256} << 20, [] {
        auto recurse = [](size_t n) {
            return testing::run(
                fmt::format("!f = $n; .f = {{ ? _ == 0 {{ 0 }} {{ 1 + (f _ - 1) }} }}; f {}", n));
        };
        const size_t deepest = kMaxRunDepth - 2 - vm_run_depth();
        EXPECT_EQ(recurse(deepest), std::to_string(deepest));
        const std::string refused = recurse(deepest + 1);
        EXPECT_TRUE(refused.starts_with(
            "Runtime error: Panic: \"Call depth limit exceeded: more than 200000 "
            "nested calls\"\n    t.qo:1:15 "
            "Func[f] [0]\n    t.qo:1:41 Call [0]\n"))
            << refused.substr(0, 300);
    });
}

// Past the first runs, a script's recursion runs in one dispatch loop: to the depth limit on a
// thread stack too small for that many nested runs, ending there with the same panic.
TEST(ScriptCalls, DeepRecursionTakesNoNativeStack) {
    testkit::run_on_stack(testkit::kSmallStack, [] {
        auto recurse = [](size_t n) {
            return testing::run(
                fmt::format("!f = $n; .f = {{ ? _ == 0 {{ 0 }} {{ 1 + (f _ - 1) }} }}; f {}", n));
        };
        const size_t deepest = kMaxRunDepth - 2 - vm_run_depth();
        EXPECT_EQ(recurse(deepest), std::to_string(deepest));
        EXPECT_TRUE(recurse(deepest + 1)
                        .starts_with("Runtime error: Panic: \"Call depth limit exceeded: more than "
                                     "200000 nested calls\""));
        // Loop exits and labelled returns from the deepest frames reach their targets.
        EXPECT_EQ(testing::run("!f = $n; .f = { ? _ == 0 { break 7 } { f _ - 1 } }; "
                               "!r = 0; while $t { f 150000; .r = 1 }; r"),
                  "0");
        EXPECT_EQ(testing::run("!g = $n; .g = { ? _ == 0 { return :out 9 } { g _ - 1 } }; "
                               "!f = \\:out { g _; 1 }; f 150000"),
                  "9");
    });
}

// Calls that nest runs on the native stack (here method calls) have a bound of their own below
// the depth limit, which holds where the stack's end cannot be found.
TEST(ScriptCalls, MethodRecursionEndsAtTheNativeRunLimit) {
    testkit::run_on_stack(size_t{256} << 20, [] {
        auto recurse = [](size_t n) {
            return testing::run(fmt::format(
                "!o = $n; .o = ${{ m = {{ ? _ == 0 {{ 0 }} {{ 1 + (o.m _ - 1) }} }} }}; o.m {}",
                n));
        };
        const size_t deepest = kMaxNativeRuns - 2 - vm_native_runs();
        EXPECT_EQ(recurse(deepest), std::to_string(deepest));
        EXPECT_TRUE(recurse(deepest + 1)
                        .starts_with("Runtime error: Panic: \"Call depth limit exceeded: more than "
                                     "4000 calls nested on the native stack\""))
            << recurse(deepest + 1).substr(0, 300);
        EXPECT_EQ(vm_native_runs(), 0u);
    });
}

// Runaway method recursion on a small thread stack ends in the panic of one bound or the other.
TEST(ScriptCalls, RunawayMethodRecursionOnASmallStackIsAPanic) {
    testkit::run_on_stack(testkit::kSmallStack, [] {
        EXPECT_TRUE(testing::run("!o = $n; .o = ${ m = { 1 + (o.m _) } }; o.m 1")
                        .starts_with("Runtime error: Panic: \"Call depth limit exceeded: "));
        EXPECT_EQ(vm_native_runs(), 0u);
    });
}

}  // namespace
}  // namespace qorla
