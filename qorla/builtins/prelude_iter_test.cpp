// The iteration builtins filter, map, for and range: steps, keys, the outcome rule for next,
// break, panic and return, iterator consumption, and the end of integer ranges at the limit.
#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"
#include "qorla/testing/prelude_testing.h"
#include "testkit/small_stack.h"

namespace qorla {
namespace {

using namespace testing::vals;
using testing::CoreEnv;
using testing::native_fn;
using testing::outcome;

// The two ends of int64_t. The limit test near the end of the file builds its bounds from them,
// because one more step up from kMax or down from kMin has no value in the type.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// A function that records the literal text of each call's argument vector and answers with
// body(first argument, call number).
struct Recorder {
    // The stored function captures this, so it writes into the calls member of this very object. A
    // Recorder must stay where it was built and outlive each use of fn; a copy's fn would still
    // append to the original's list.
    explicit Recorder(std::function<VResult(const VVal&, size_t)> body)
        : fn(native_fn([this, body = std::move(body)](Env& e, size_t) -> VResult {
              // Recorded before body runs, so the first call has number 1, and a call that ends in
              // break, next, return or a panic is counted too.
              calls.push_back(e.argv().s());
              return body(e.arg(0), calls.size());
          })) {}
    // One entry per call, holding the whole argument vector as text: "$[3]" for a vector item,
    // "$[1,\"a\"]" for a map entry, which arrives as value and then key. The number of arguments
    // is therefore checked along with their values.
    std::vector<std::string> calls;
    VVal fn;
};

// With the identity as body, the result of for or range is the last item visited, so a test can
// check where the loop ended from the result alone.
VResult same(const VVal& v, size_t) { return v; }
VResult is_even(const VVal& v, size_t) { return VVal::new_bol(v.i() % 2 == 0); }
VResult tenfold(const VVal& v, size_t) { return VVal::new_int(v.i() * 10); }

using Calls = std::vector<std::string>;

// With a single entry, the order in which a map is walked cannot affect a test. A failed insertion
// marks the test as failed but still returns the map, since EXPECT does not leave the function.
VVal map1(std::string_view key, VVal v) {
    VVal m = VVal::map();
    EXPECT_TRUE(m.set_key_str(key, std::move(v)));
    return m;
}

TEST(CoreIter, FilterKeepsTheAcceptedValuesOrValueKeyPairs) {
    CoreEnv t;
    Recorder even(is_even);
    // filter { (_ % 2) == 0 } $[1,2,3,4]
    EXPECT_EQ(outcome(t.call("filter", {even.fn, Vec({I(1), I(2), I(3), I(4)})})), "vector $[2,4]");
    // The rejected items 1 and 3 are in the list as well: the function is asked once per item, in
    // order, with the item as sole argument.
    EXPECT_EQ(even.calls, (Calls{"$[1]", "$[2]", "$[3]", "$[4]"}));

    // filter {|2| _ == 2} ${a=1,b=2}: map entries come with their key, and are kept as pairs.
    Recorder two([](const VVal& v, size_t) { return VVal::new_bol(v.i() == 2); });
    // The function sees the value first and the key second, and the kept pair has the same order:
    // value 2, then key "b".
    EXPECT_EQ(outcome(t.call("filter", {two.fn, VVal::map2("a", I(1), "b", I(2))})),
              "vector $[$p(2,\"b\")]");
    // Sorting makes the check independent of the order in which the map hands out its entries.
    std::sort(two.calls.begin(), two.calls.end());
    EXPECT_EQ(two.calls, (Calls{"$[1,\"a\"]", "$[2,\"b\"]"}));

    // Truth by the value's own rules: strings by their integer value.
    Recorder text([](const VVal& v, size_t) { return VVal::new_str(v.i() == 2 ? "1" : "0"); });
    // The function answers "1" for item 2 and "0" for the others. Both are non-empty strings, so
    // keeping just the 2 shows that the integer value decides, not the length.
    EXPECT_EQ(outcome(t.call("filter", {text.fn, Vec({I(1), I(2), I(3)})})), "vector $[2]");
}

TEST(CoreIter, MapCollectsEveryResultAndForKeepsTheLast) {
    CoreEnv t;
    Recorder ten(tenfold);
    EXPECT_EQ(outcome(t.call("map", {ten.fn, Vec({I(1), I(2), I(3)})})), "vector $[10,20,30]");
    // for takes the iterable first and the function second, the reverse of map and filter. Of the
    // results 10, 20 and 30 it returns the last.
    EXPECT_EQ(outcome(t.call("for", {Vec({I(1), I(2), I(3)}), ten.fn})), "integer 30");

    // None and error values are results like any other.
    Recorder odd([](const VVal& v, size_t) {
        // The error here is an ordinary value on the success side of VResult, not a StackAction,
        // so it does not end the loop. Its empty position is why the text below is a bare $e 2
        // without a source location.
        return v.i() == 1 ? VVal() : VVal::new_err(VVal::new_int(v.i()), SynPos::empty());
    });
    EXPECT_EQ(outcome(t.call("map", {odd.fn, Vec({I(1), I(2)})})), "vector $[$n,$e 2]");

    // map 1 $[$[1,2],$[3,4]]: a non-function is called the way any value is called.
    EXPECT_EQ(outcome(t.call("map", {I(1), Vec({Vec({I(1), I(2)}), Vec({I(3), I(4)})})})),
              "vector $[2,4]");
}

TEST(CoreIter, EveryKindOfIterableGivesItsSteps) {
    CoreEnv t;
    struct Row {
        // The script form of the row, printed when a check fails. It is not run: the test calls
        // the builtin directly through CoreEnv with the values beside it.
        std::string_view code;
        VVal iterable;
        Calls want;
    };
    // Empty vector, none and empty optional give no step, while a plain integer gives one step
    // with itself. The string goes by character, not byte: its three bytes make two steps. Integer
    // vectors exclude their end: (1,4) gives 1, 2, 3, and (0,10,4) gives 0, 4, 8 because 12 would
    // pass 10. A reference is walked as the vector it points to.
    const std::vector<Row> rows = {
        {"for $[] f", Vec({}), {}},
        {"for $n f", N(), {}},
        {"for $o() f", Opt0(), {}},
        {"for $o(3) f", Opt(I(3)), {"$[3]"}},
        {"for 5 f", I(5), {"$[5]"}},
        {"for \"hé\" f", S("h\xc3\xa9"), {"$['h']", "$['é']"}},
        {"for $b\"\\x01\\x02\" f", VVal::new_byt({1, 2}), {"$[$b'\\x01']", "$[$b'\\x02']"}},
        {"for $i(1,4) f", VVal::ivec2(1, 4), {"$[1]", "$[2]", "$[3]"}},
        {"for $i(0,10,4) f", VVal::new_ivec(IVecData::vec3(0, 10, 4)), {"$[0]", "$[4]", "$[8]"}},
        {"for $&&$[7] f", VVal::new_ref(Vec({I(7)})), {"$[7]"}},
        {"for ${a=1} f", map1("a", I(1)), {"$[1,\"a\"]"}},
    };
    for (const Row& r : rows) {
        Recorder f(same);
        // Checks for success alone, since the result differs by row: none where there was no step,
        // else the last item. What matters here is the recorded argument list compared next.
        ASSERT_TRUE(t.call("for", {r.iterable, f.fn})) << r.code;
        EXPECT_EQ(f.calls, r.want) << r.code;
    }
    // map and filter over an empty vector do not call the function.
    Recorder f(same);
    EXPECT_EQ(outcome(t.call("map", {f.fn, Vec({})})), "vector $[]");
    EXPECT_EQ(outcome(t.call("filter", {f.fn, Vec({})})), "vector $[]");
    EXPECT_EQ(outcome(t.call("for", {Vec({}), f.fn})), "none $n");
    // One recorder served the three calls above, so an empty list proves that none of them called
    // it. The results still differ: map and filter give an empty vector, for gives none.
    EXPECT_TRUE(f.calls.empty());
}

TEST(CoreIter, NextSkipsAStepAndBreakEndsTheLoopWithItsValue) {
    CoreEnv t;
    // Control flow leaves a function on the error side of VResult. A next carries no value, so the
    // loop has nothing to collect for item 2 and goes on with item 3.
    const auto next_at_2 = [](const VVal& v, size_t) -> VResult {
        if (v.i() == 2) return std::unexpected(StackAction::next());
        return VVal::new_int(v.i() * 10);
    };
    // A break carries a value, and that value replaces the whole result of the loop: the 10 that
    // map had already collected for item 1 is dropped and the outcome is integer 99.
    const auto break_at_2 = [](const VVal& v, size_t) -> VResult {
        if (v.i() == 2) return std::unexpected(StackAction::brk(VVal::new_int(99)));
        return VVal::new_int(v.i() * 10);
    };
    const VVal v123 = Vec({I(1), I(2), I(3)});
    struct Row {
        std::string_view code;
        const char* fn;
        std::function<VResult(const VVal&, size_t)> body;
        // True for the for rows, whose iterable comes before the function; map and filter take the
        // function first.
        bool iterable_first;
        std::string_view want;
        // Tells going on from stopping: after a next at item 2 the function is still called for
        // item 3, which makes 3 calls, while a break at item 2 leaves it at 2.
        size_t calls;
    };
    // The filter rows use the same bodies as the map rows. Their answers 10 and 30 count as true,
    // like the $true in the script text, and filter keeps the item rather than the answer, hence
    // $[1,3] and not $[10,30].
    const std::vector<Row> rows = {
        {"map { if _ == 2 { next[] } { _ * 10 } } $[1,2,3]", "map", next_at_2, false,
         "vector $[10,30]", 3},
        {"map { if _ == 2 { break 99 } { _ * 10 } } $[1,2,3]", "map", break_at_2, false,
         "integer 99", 2},
        {"filter { if _ == 2 { next[] } $true } $[1,2,3]", "filter", next_at_2, false,
         "vector $[1,3]", 3},
        {"filter { if _ == 2 { break 99 } $true } $[1,2,3]", "filter", break_at_2, false,
         "integer 99", 2},
        {"for $[1,2,3] { if _ == 2 { break 99 } { _ * 10 } }", "for", break_at_2, true,
         "integer 99", 2},
        {"for $[1,2,3] { if _ == 3 { next[] } { _ * 10 } }", "for",
         [](const VVal& v, size_t n) -> VResult {
             // The next falls on the last item, so there is no newer result to return, and for
             // keeps the 20 from item 2 instead of falling back to none.
             if (v.i() == 3) return std::unexpected(StackAction::next());
             return VVal::new_int(v.i() * 10);
         },
         true, "integer 20", 3},
    };
    for (const Row& r : rows) {
        Recorder f(r.body);
        VResult got = r.iterable_first ? t.call(r.fn, {v123, f.fn}) : t.call(r.fn, {f.fn, v123});
        EXPECT_EQ(outcome(got), r.want) << r.code;
        EXPECT_EQ(f.calls.size(), r.calls) << r.code;
    }
}

TEST(CoreIter, PanicsAndReturnsPassThroughUnchanged) {
    CoreEnv t;
    for (const char* name : {"map", "filter", "for"}) {
        Recorder ret([](const VVal& v, size_t) -> VResult {
            // The return carries a label and the current item. The builtin must neither match the
            // label nor unwrap the value, so the outcome is still a return to :lbl with 4, the
            // first item; item 5 is not reached.
            return std::unexpected(StackAction::ret(VVal::new_sym("lbl"), v));
        });
        const VVal src = Vec({I(4), I(5)});
        VResult r = std::string_view(name) == "for" ? t.call(name, {src, ret.fn})
                                                    : t.call(name, {ret.fn, src});
        EXPECT_EQ(outcome(r), "return :lbl 4") << name;
        EXPECT_EQ(ret.calls.size(), 1u) << name;
    }
    Recorder boom([](const VVal&, size_t) -> VResult {
        return std::unexpected(StackAction::panic_msg("boom"));
    });
    EXPECT_EQ(outcome(t.call("range", {I(1), I(3), I(1), boom.fn})), "panic \"boom\"");
    // The bounds 1 to 3 would allow three calls; the panic ends the range at the first.
    EXPECT_EQ(boom.calls.size(), 1u);
}

TEST(CoreIter, AnIteratorValueIsConsumedForEveryHolder) {
    CoreEnv t;
    // The value holds an iterator with a position of its own. Passing it to several builtins in
    // turn passes on the same position, so each call starts where the one before stopped.
    const VVal it = It(Vec({I(1), I(2), I(3), I(4)}));
    Recorder stop_at_2([](const VVal& v, size_t) -> VResult {
        if (v.i() == 2) return std::unexpected(StackAction::brk(VVal()));
        return v;
    });
    // The none is the value given to break, not a sign that the iterator was empty: items 1 and 2
    // had already been taken.
    EXPECT_EQ(outcome(t.call("for", {it, stop_at_2.fn})), "none $n");
    // The break left it after 2.
    Recorder rest(same);
    EXPECT_EQ(outcome(t.call("map", {rest.fn, it})), "vector $[3,4]");
    // At its end now: a second run finds nothing.
    EXPECT_EQ(outcome(t.call("for", {it, rest.fn})), "none $n");
    // The count covers both runs with this recorder: two calls from map for 3 and 4, and none from
    // the for on the finished iterator.
    EXPECT_EQ(rest.calls.size(), 2u);
}

TEST(CoreIter, AFunctionThatAdvancesTheIteratorBeingWalkedGetsNothing) {
    CoreEnv t;
    const VVal it = It(Vec({I(1), I(2), I(3)}));
    // What the function reads from the iterator while the loop is walking it, one entry per step.
    // The function captures this and the iterator by reference, so both must outlive the loop.
    std::vector<int64_t> inner;
    // for it { int it }: the held generator yields nothing to the inner read.
    const VVal f = native_fn([&](Env& e, size_t) -> VResult {
        inner.push_back(it.i());
        return e.arg(0);
    });
    EXPECT_EQ(outcome(t.call("for", {it, f})), "integer 3");
    // Each inner read gives 0, the integer of nothing, and takes no item from the loop: three
    // steps still happen and the outcome above is the last item, 3.
    EXPECT_EQ(inner, (std::vector<int64_t>{0, 0, 0}));
}

TEST(CoreIter, RangeCountsInTheKindOfItsStart) {
    CoreEnv t;
    struct Row {
        std::string_view code;
        std::vector<VVal> bounds;  // from, to, step
        Calls want;
        std::string_view result;
    };
    // Comparisons with NaN are false, so a range with NaN as its start or its end makes no call
    // and gives none, as the two rows that use it show.
    const VVal nan = F(std::nan(""));
    // The end is included: 1 to 5 by 2 visits 5. An integer start, or a string start such as "2",
    // counts in integers, so a step of 1.5 from 1 to 2 visits 1 and 2. A float start keeps
    // fractions: 0.5 to 2 by 1 visits 0.5 and 1.5, and 2.5 would pass the end. A start above the
    // end with a positive step makes no call.
    const std::vector<Row> rows = {
        {"range 1 5 2 f", {I(1), I(5), I(2)}, {"$[1]", "$[3]", "$[5]"}, "integer 5"},
        {"range 1.0 2.0 0.5 f", {F(1), F(2), F(0.5)}, {"$[1]", "$[1.5]", "$[2]"}, "float 2"},
        {"range 5 1 1 f", {I(5), I(1), I(1)}, {}, "none $n"},
        {"range 1 3.9 1 f", {I(1), F(3.9), I(1)}, {"$[1]", "$[2]", "$[3]"}, "integer 3"},
        {"range 1 2 1.5 f", {I(1), I(2), F(1.5)}, {"$[1]", "$[2]"}, "integer 2"},
        {"range \"2\" \"3\" \"1\" f", {S("2"), S("3"), S("1")}, {"$[2]", "$[3]"}, "integer 3"},
        {"range 0.5 2 1 f", {F(0.5), I(2), I(1)}, {"$[0.5]", "$[1.5]"}, "float 1.5"},
        {"range 1.0 (0.0 / 0.0) 1 f", {F(1), nan, I(1)}, {}, "none $n"},
        {"range (0.0 / 0.0) 1.0 1 f", {nan, F(1), I(1)}, {}, "none $n"},
        {"range -2 -1 1 f", {I(-2), I(-1), I(1)}, {"$[-2]", "$[-1]"}, "integer -1"},
    };
    for (const Row& r : rows) {
        Recorder f(same);
        VResult got = t.call("range", {r.bounds[0], r.bounds[1], r.bounds[2], f.fn});
        EXPECT_EQ(outcome(got), r.result) << r.code;
        EXPECT_EQ(f.calls, r.want) << r.code;
    }
}

TEST(CoreIter, RangeStepsOnAfterNextAndRunsWithoutProgressUntilABreak) {
    CoreEnv t;
    // range 1 5 1 { if _ == 5 { next[] } _ }: the last call gives no result.
    Recorder skip3([](const VVal& v, size_t) -> VResult {
        // Skipping the last value leaves the result of the call before it, 4. The call still
        // happened, so five are counted.
        if (v.i() == 5) return std::unexpected(StackAction::next());
        return v;
    });
    EXPECT_EQ(outcome(t.call("range", {I(1), I(5), I(1), skip3.fn})), "integer 4");
    EXPECT_EQ(skip3.calls.size(), 5u);

    // Neither step ever brings the value past the end 5, and range does not refuse such steps. The
    // break in the tenth call is what ends the loop; without it the test would go on calling.
    for (int64_t step : {0, -1}) {
        Recorder tenth([](const VVal&, size_t n) -> VResult {
            if (n == 10) return std::unexpected(StackAction::brk(VVal::new_sym("done")));
            return VVal();
        });
        EXPECT_EQ(outcome(t.call("range", {I(1), I(5), I(step), tenth.fn})), "symbol :done");
        EXPECT_EQ(tenth.calls.size(), 10u);
        // The tenth value is the start plus nine steps: 1 + 9 * 0 = 1 for step 0, and 1 + 9 * -1 =
        // -8 for step -1.
        EXPECT_EQ(tenth.calls.back(), step == 0 ? "$[1]" : "$[-8]");
    }
}

TEST(CoreIter, AnIntegerRangeEndsWhereTheNextStepWouldPassTheLimit) {
    CoreEnv t;
    struct Row {
        std::string_view code;
        int64_t from, to, step;
        Calls want;
    };
    // The end bound alone cannot stop these loops, because no int64_t lies above kMax and a
    // falling range never passes an end of 0. In the second row 9223372036854775806 + 2 does not
    // fit, so the range ends there, short of its bound. If the sum in the first row wrapped round,
    // it would become kMin, which is below the end again, and the loop would go on.
    const std::vector<Row> rows = {
        {"range (9223372036854775807 - 2) 9223372036854775807 1 f",
         kMax - 2,
         kMax,
         1,
         {"$[9223372036854775805]", "$[9223372036854775806]", "$[9223372036854775807]"}},
        {"range (9223372036854775807 - 3) 9223372036854775807 2 f",
         kMax - 3,
         kMax,
         2,
         {"$[9223372036854775804]", "$[9223372036854775806]"}},
        {"range 9223372036854775807 9223372036854775807 9223372036854775807 f",
         kMax,
         kMax,
         kMax,
         {"$[9223372036854775807]"}},
        {"range (-9223372036854775808 + 1) 0 -1 f",
         kMin + 1,
         0,
         -1,
         {"$[-9223372036854775807]", "$[-9223372036854775808]"}},
        {"range -9223372036854775808 0 -9223372036854775808 f",
         kMin,
         0,
         kMin,
         {"$[-9223372036854775808]"}},
    };
    for (const Row& r : rows) {
        Recorder f(same);
        ASSERT_TRUE(t.call("range", {I(r.from), I(r.to), I(r.step), f.fn})) << r.code;
        EXPECT_EQ(f.calls, r.want) << r.code;
    }
}

// Script closures, compiled and run by the virtual machine, through the same builtins: the
// steps and their order, next, break and returns, panics with their backtraces, argument checks,
// callees that are no functions, and a vector changed while it is walked.
TEST(CoreIterScripts, ClosuresSeeEveryItemInOrder) {
    // Each pair is a script and the text of its result. Where a script returns $[r, log], log
    // shows the order of the visits next to the result. An error value returned to filter counts
    // as false. The nested map over the same v gives 11, 12, 21, 22, so each walk has its own
    // position, whereas the two maps over one $iter share theirs: the break at 2 leaves 3 and 4
    // for the second.
    testing::expect_scripts({
        {"!log = $[]; !r = map { std:push log _; _ * 2 } $[1, 2, 3]; $[r, log]",
         "$[$[2,4,6],$[1,2,3]]"},
        {"!log = $[]; !r = filter { std:push log _; _ % 2 == 1 } $[1, 2, 3]; $[r, log]",
         "$[$[1,3],$[1,2,3]]"},
        {"!log = $[]; !r = for $[1, 2, 3] { std:push log _; _ * 3 }; $[r, log]", "$[9,$[1,2,3]]"},
        {"map { _ } \"ab\"", "$['a','b']"},
        {"map { _ * 2 } $iter $[1, 2]", "$[2,4]"},
        {"map { _ * 2 } $&& $[1, 2]", "$[2,4]"},
        {"map {|2| $[_, _1] } ${a = 1}", "$[$[1,\"a\"]]"},
        {"filter {|2| _ == 1 } ${a = 1, b = 2}", "$[$p(1,\"a\")]"},
        {"map { _ } $i(0, 3)", "$[0,1,2]"},
        {"filter { _ > 1 } $i(0, 4)", "$[2,3]"},
        {"map { _ } $o(3)", "$[3]"},
        {"map { _ } $n", "$[]"},
        {"map { _ } $p(:enumerate, $[7, 8])", "$[0,1]"},
        {"map { $e _ } $[1, 2]", "$[$e 1 [@ t.qo:1:10 Err],$e 2 [@ t.qo:1:10 Err]]"},
        {"filter { $e _ } $[1, 2]", "$[]"},
        {"!v = $[\"a\", \"b\"]; map { _ +> \"!\" } v", "$[\"a!\",\"b!\"]"},
        {"!v = $[$[1], $[2]]; $[filter { std:push _ 0; $t } v, v]",
         "$[$[$<1=>$[1,0],$<2=>$[2,0]],$[$<1>,$<2>]]"},
        {"!v = $[1, 2]; map { !x = _; map { x * 10 + _ } v } v", "$[$[11,12],$[21,22]]"},
        {"!v = $[1, 2]; v {|1| map { _ * 2 } v }", "$[2,4]"},
        {"!it = $iter $[1, 2, 3, 4]; $[map { (_ == 2) { break 0 }; _ } it, map { _ } it]",
         "$[0,$[3,4]]"},
    });
}

TEST(CoreIterScripts, NextBreakAndReturnsLeaveTheClosureAsForAnyCall) {
    // A plain return, or one with the closure's own label, ends just that item's call, so map
    // collects 7 twice. A return to :out leaves the builtin and the rest of f too, which is why
    // the trailing 0 is not the result. A label that no enclosing function bears ends the script
    // with a runtime error.
    testing::expect_scripts({
        {"map { (_ == 2) { break 99 }; _ } $[1, 2, 3]", "99"},
        {"map { (_ == 2) { next[] }; _ } $[1, 2, 3]", "$[1,3]"},
        {"filter { (_ == 2) { break 99 }; $t } $[1, 2, 3]", "99"},
        {"filter { (_ == 2) { next[] }; $t } $[1, 2, 3]", "$[1,3]"},
        {"!f = \\:out { map { (_ == 2) { return :out 20 }; _ } $[1, 2, 3]; 0 }; f[]", "20"},
        {"!f = \\:out { filter { (_ == 2) { return :out 20 }; $t } $[1, 2, 3]; 0 }; f[]", "20"},
        {"!f = \\:out { for $[1, 2, 3] { (_ == 2) { return :out 20 }; _ } ; 0 }; f[]", "20"},
        {"map {|1| return 7 } $[1, 2]", "$[7,7]"},
        {"map \\:lbl {|1| return :lbl 5 } $[1, 2]", "$[5,5]"},
        {"!f = \\:out { map \\:lbl {|1| return :other 1 } $[1]; 0 }; f[]",
         "Runtime error: Return[lbl=:other] 1"},
    });
}

TEST(CoreIterScripts, APanicInTheClosureCarriesItsBacktrace) {
    // The frames are listed from the inside out: the panic call, the closure with its item, then
    // the builtin's call with its own arguments, where long function texts are cut with dots. In
    // the last script v is itself being called with the outer closure, so v is borrowed and
    // writing to v.0 panics; in a plain map or filter over v such a write is allowed, as a later
    // test shows.
    testing::expect_scripts({
        {"map { _; panic \"x\" } $[1]",
         "Runtime error: Panic: \"x\"\n    t.qo:1:5 Func $n\n    t.qo:1:16 Call [\"x\"]\n    "
         "t.qo:1:5 Func [1]\n    t.qo:1:5 Call [&F{@t.qo:1:5 Func,amin=1,amax=1,loc..., $[1]]\n"},
        {"filter { _; panic \"x\" } $[1, 2]",
         "Runtime error: Panic: \"x\"\n    t.qo:1:8 Func $n\n    t.qo:1:19 Call [\"x\"]\n    "
         "t.qo:1:8 Func [1]\n    t.qo:1:8 Call [&F{@t.qo:1:8 Func,amin=1,amax=1,loc..., $[1,2]]\n"},
        {"for $[1] { _; panic \"x\" }",
         "Runtime error: Panic: \"x\"\n    t.qo:1:10 Func $n\n    t.qo:1:21 Call [\"x\"]\n    "
         "t.qo:1:10 Func [1]\n    t.qo:1:5 Call [$[1], &F{@t.qo:1:10 Func,amin=1,amax=1,lo...]\n"},
        {"map {|2| panic _1 } ${a = 1}",
         "Runtime error: Panic: \"a\"\n    t.qo:1:5 Func $n\n    t.qo:1:16 Call [\"a\"]\n    "
         "t.qo:1:5 Func [1, \"a\"]\n    t.qo:1:5 Call [&F{@t.qo:1:5 Func,amin=2,amax=2,loc..., "
         "${a=1}]\n"},
        {"!g = {|1| panic _ }; map { g _ } $[1]",
         "Runtime error: Panic: 1\n    t.qo:1:6 Func[g] $n\n    t.qo:1:17 Call [1]\n    t.qo:1:6 "
         "Func[g] [1]\n    t.qo:1:30 Call [1]\n    t.qo:1:26 Func[g] [1]\n    t.qo:1:26 Call "
         "[&F{@t.qo:1:26 Func[g],amin=1,amax=1..., $[1]]\n"},
        {"!g = {|1| panic _ }; filter g $[1]",
         "Runtime error: Panic: 1\n    t.qo:1:6 Func[g] $n\n    t.qo:1:17 Call [1]\n    t.qo:1:6 "
         "Func[g] [1]\n    t.qo:1:29 Call [&F{@t.qo:1:6 Func[g],amin=1,amax=1,..., $[1]]\n"},
        {"!v = $[1, 2]; v {|1| map { v.0 = 5; _ } v }",
         "Runtime error: Panic: \"Can\\'t mutate borrowed value: $[1,2]\"\n    t.qo:1:26 Func "
         "[1]\n    t.qo:1:26 Call [&F{@t.qo:1:26 Func,amin=1,amax=1,lo..., $[1,2]]\n    t.qo:1:17 "
         "Func[v] [1]\n    t.qo:1:17 Call [&F{@t.qo:1:17 Func[v],amin=1,amax=1...]\n"},
    });
}

TEST(CoreIterScripts, ArgumentChecksOfTheClosurePanicAsForAnyCall) {
    // A vector item is one argument and a map entry two, so {|2| _ } fails over a vector and { _ }
    // over a map. The argument count is checked before error values: filter { $t } over a vector
    // holding an error reports the count. In map ($e 3) it is map's own call that refuses the
    // error, before any item is taken.
    testing::expect_scripts({
        {"map {|2| _ } $[1]",
         "Runtime error: Panic: \"function expects at least 2 arguments, got 1\"\n    t.qo:1:5 "
         "Func [1]\n    t.qo:1:5 Call [&F{@t.qo:1:5 Func,amin=2,amax=2,loc..., $[1]]\n"},
        {"map {|0| 1 } $[1]",
         "Runtime error: Panic: \"function expects at most 0 arguments, got 1\"\n    t.qo:1:5 Func "
         "[1]\n    t.qo:1:5 Call [&F{@t.qo:1:5 Func,amin=0,amax=0,loc..., $[1]]\n"},
        {"filter {|2| _ } $[1]",
         "Runtime error: Panic: \"function expects at least 2 arguments, got 1\"\n    t.qo:1:8 "
         "Func [1]\n    t.qo:1:8 Call [&F{@t.qo:1:8 Func,amin=2,amax=2,loc..., $[1]]\n"},
        {"map { _ } ${a = 1}",
         "Runtime error: Panic: \"function expects at most 1 arguments, got 2\"\n    t.qo:1:5 Func "
         "[1, \"a\"]\n    t.qo:1:5 Call [&F{@t.qo:1:5 Func,amin=1,amax=1,loc..., ${a=1}]\n"},
        {"!v = map { $e _ } $[1]; map { _ } v",
         "Runtime error: Panic: \"Error value in parameter list: 1\"\n    t.qo:1:15 Err [$e 1 [@ "
         "t.qo:1:15 Err]]\n    t.qo:1:29 Call [&F{@t.qo:1:29 Func[v],amin=1,amax=1..., $[$e 1 [@ "
         "t.qo:1:15 Err]]]\n"},
        {"!v = map { $e _ } $[1]; map {|1| @ } v",
         "Runtime error: Panic: \"Error value in parameter list: 1\"\n    t.qo:1:15 Err [$e 1 [@ "
         "t.qo:1:15 Err]]\n    t.qo:1:29 Call [&F{@t.qo:1:29 Func[v],amin=1,amax=1..., $[$e 1 [@ "
         "t.qo:1:15 Err]]]\n"},
        {"!v = map { $e _ } $[1]; filter { $t } v",
         "Runtime error: Panic: \"function expects at most 0 arguments, got 1\"\n    t.qo:1:32 "
         "Func[v] [$e 1 [@ t.qo:1:15 Err]]\n    t.qo:1:32 Call [&F{@t.qo:1:32 "
         "Func[v],amin=0,amax=0..., $[$e 1 [@ t.qo:1:15 Err]]]\n"},
        {"map ($e 3) $[1]",
         "Runtime error: Panic: \"Error value in parameter list: 3\"\n    t.qo:1:9 Err [$e 3 [@ "
         "t.qo:1:9 Err], $[1]]\n    t.qo:1:5 Call [$e 3 [@ t.qo:1:9 Err], $[1]]\n"},
        {"map $n $[1]",
         "Runtime error: Panic: \"Calling $none is invalid\"\n        [1]\n    t.qo:1:5 Call [$n, "
         "$[1]]\n"},
    });
}

// The per-item calls enter the callee's frame once per loop: every item still starts with fresh
// locals, and an exit or refused argument at a later item ends the loop as a call of its own would.
TEST(CoreIterScripts, EveryItemStartsAFreshCallInTheLoopsFrame) {
    // The first two scripts would repeat the last x if the items shared one local. std:fold passes
    // the item as _ and the running value as _1: with items 1 to 3 the call for 3 gets 0 + 1 + 2 =
    // 3, so panic _1 reports 3, and the return at item 2 gives 1. In the iter script i is added
    // once per item: for i = 2, 0 + 1 + 2 = 3 and 3 + 2 + 2 = 7.
    testing::expect_scripts({
        {"!fs = map { !x = _; { x } } $[1, 2, 3]; map { _[] } fs", "$[1,2,3]"},
        {"!fs = $[]; for $[1, 2] { !x = _ * 3; std:push fs { x }; x }; map { _[] } fs", "$[3,6]"},
        {"std:fold 0 { !s = _ + _1; s } $[1, 2, 3]", "6"},
        {"std:fold 0 {|2| ? _ == 3 { panic _1 } { _ + _1 } } $[1, 2, 3]",
         "Runtime error: Panic: 3\n    t.qo:1:12 Func $n\n    t.qo:1:34 Call [3]\n    t.qo:1:12 "
         "Func [3, 3]\n    t.qo:1:10 Call [0, &F{@t.qo:1:12 Func,amin=2,amax=2,lo..., $[1,2,3]]\n"},
        {"map { ? _ == 3 { panic \"late\" } { _ } } $[1, 2, 3, 4]",
         "Runtime error: Panic: \"late\"\n    t.qo:1:5 Func $n\n    t.qo:1:24 Call [\"late\"]\n    "
         "t.qo:1:5 Func [3]\n    t.qo:1:5 Call [&F{@t.qo:1:5 Func,amin=1,amax=1,loc..., "
         "$[1,2,3,4]]\n"},
        {"!f = \\:out { std:fold 0 { ? _ == 2 { return :out _1 } { _ + _1 } } $[1, 2, 3]; 0 }; f[]",
         "1"},
        {"!s = $[]; iter i 0 => 3 { std:push s (std:fold 0 { !y = _ + _1 + i; y } $[1, 2]) }; s",
         "$[3,5,7]"},
        {"!v = map { ? _ == 2 { $e _ } { _ } } $[1, 2, 3]; map { _ } v",
         "Runtime error: Panic: \"Error value in parameter list: 2\"\n    t.qo:1:26 Err [$e 2 [@ "
         "t.qo:1:26 Err]]\n    t.qo:1:54 Call [&F{@t.qo:1:54 Func[v],amin=1,amax=1..., $[1,$e 2 [@ "
         "t.qo:1:26 Err],3]]\n"},
        {"!v = map { ? _ == 2 { $e _ } { _ } } $[1, 2, 3]; std:fold 0 { _ + _1 } v",
         "Runtime error: Panic: \"Error value in parameter list: 2\"\n    t.qo:1:26 Err [$e 2 [@ "
         "t.qo:1:26 Err], 1]\n    t.qo:1:59 Call [0, &F{@t.qo:1:61 Func[v],amin=2,amax=2..., "
         "$[1,$e 2 [@ t.qo:1:26 Err],3]]\n"},
        {"!v = map { ? _ == 2 { $e _ } { _ } } $[1, 2, 3]; std:sort { _ - _1 } v",
         "Runtime error: Panic: \"Error value in parameter list: 2\"\n    t.qo:1:26 Err [$e 2 [@ "
         "t.qo:1:26 Err], 3]\n    t.qo:1:59 Call [&F{@t.qo:1:59 Func[v],amin=2,amax=2..., $[1,$e 2 "
         "[@ t.qo:1:26 Err],3]]\n"},
        {"!v = $[3, 1, 2]; std:sort { ? _ == 2 { next[] } { _ - _1 } } v", "$[3,2,1]"},
        {"!x = 0; !r = std:sort { .x = x + 1; ? x == 3 { panic x } { _ - _1 } } $[4, 3, 2, 1]; r",
         "Runtime error: Panic: 3\n    t.qo:1:23 Func[r] $n\n    t.qo:1:54 Call [3]\n    t.qo:1:23 "
         "Func[r] [2, 1]\n    t.qo:1:23 Call [&F{@t.qo:1:23 Func[r],amin=2,amax=2..., "
         "$[4,3,2,1]]\n"},
    });
}

TEST(CoreIterScripts, ACalleeThatIsNoFunctionIsCalledAsAValue) {
    // A symbol looks itself up in each item and an integer indexes into it, so map 1 takes the
    // second elements 2 and 4. With filter the looked-up value decides, a = 0 being false, but the
    // item itself is kept. An error item gives none under :a, where a closure would have refused
    // it as an argument.
    testing::expect_scripts({
        {"map :a $[${a = 1}, ${a = 2}]", "$[1,2]"},
        {"map 1 $[$[1, 2], $[3, 4]]", "$[2,4]"},
        {"map \"x\" $[1, 2]", "$[$n,$n]"},
        {"map ${a = 1} $[:a]", "$[$n]"},
        {"filter :a $[${a = 1}, ${a = 0}]", "$[${a=1}]"},
        {"!v = map { $e _ } $[1]; map :a v", "$[$n]"},
    });
}

TEST(CoreIterScripts, AVectorChangedByTheClosureIsReadAfreshAtEveryStep) {
    // The length and the items are looked up again at each step: a 4 pushed at the first step is
    // visited, and with a pop per step the walk ends after two items. The current item was read
    // before the closure ran, so v.0 = 5 does not change _ at the first step. Assigning .v = $[]
    // gives the variable another vector, while the walk stays on the old one and visits its three
    // items.
    testing::expect_scripts({
        {"!v = $[1, 2, 3]; map { (_ == 1) { std:push v 4 }; _ * 10 } v", "$[10,20,30,40]"},
        {"!v = $[1, 2, 3]; $[map { std:pop v; _ } v, v]", "$[$[1,2],$[1]]"},
        {"!v = $[1, 2, 3]; filter { (_ == 1) { v.2 = 7 }; $t } v", "$[1,2,7]"},
        {"!v = $[1, 2, 3]; filter { v.0 = 5; _ == 1 } v", "$[1]"},
        {"!v = $[1, 2, 3]; $[map { .v = $[]; _ } v, v]", "$[$[1,2,3],$[]]"},
    });
}

TEST(CoreIterScripts, RecursionThroughMapEndsInTheDepthPanicOnASmallStack) {
    // The small stack shows that the nesting of map and closure reaches the depth limit before
    // native stack space runs out; otherwise the test process would crash instead of getting a
    // panic.
    testkit::run_on_stack(testkit::kSmallStack, [] {
        // f is declared before it is assigned so that the closure can refer to the variable that
        // will hold it. Each level wraps its argument in a new one-item vector, so there is always
        // another item to call f with.
        const std::string got = testing::run("!f = $n; .f = { map f $[_] }; f 1");
        // An rfind limited to position 0 tests for a prefix. The rest of the text, with the limit
        // and the backtrace, is left open, and a failure prints just its first 200 characters.
        EXPECT_EQ(got.rfind("Runtime error: Panic: \"Call depth limit exceeded: ", 0), 0u)
            << got.substr(0, 200);
    });
}

}  // namespace
}  // namespace qorla
