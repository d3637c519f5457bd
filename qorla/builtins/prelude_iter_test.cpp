// The iteration builtins filter, map, for and range: steps, keys, the outcome rule for next,
// break, panic and return, iterator consumption, and the end of integer ranges at the limit.
#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "qorla/testing/prelude_testing.h"

namespace qorla {
namespace {

using namespace testing::vals;
using testing::CoreEnv;
using testing::native_fn;
using testing::outcome;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// A function that records the literal text of each call's argument vector and answers with
// body(first argument, call number).
struct Recorder {
    explicit Recorder(std::function<VResult(const VVal&, size_t)> body)
        : fn(native_fn([this, body = std::move(body)](Env& e, size_t) -> VResult {
              calls.push_back(e.argv().s());
              return body(e.arg(0), calls.size());
          })) {}
    std::vector<std::string> calls;
    VVal fn;
};

VResult same(const VVal& v, size_t) { return v; }
VResult is_even(const VVal& v, size_t) { return VVal::new_bol(v.i() % 2 == 0); }
VResult tenfold(const VVal& v, size_t) { return VVal::new_int(v.i() * 10); }

using Calls = std::vector<std::string>;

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
    EXPECT_EQ(even.calls, (Calls{"$[1]", "$[2]", "$[3]", "$[4]"}));

    // filter {|2| _ == 2} ${a=1,b=2}: map entries come with their key, and are kept as pairs.
    Recorder two([](const VVal& v, size_t) { return VVal::new_bol(v.i() == 2); });
    EXPECT_EQ(outcome(t.call("filter", {two.fn, VVal::map2("a", I(1), "b", I(2))})),
              "vector $[$p(2,\"b\")]");
    std::sort(two.calls.begin(), two.calls.end());
    EXPECT_EQ(two.calls, (Calls{"$[1,\"a\"]", "$[2,\"b\"]"}));

    // Truth by the value's own rules: strings by their integer value.
    Recorder text([](const VVal& v, size_t) { return VVal::new_str(v.i() == 2 ? "1" : "0"); });
    EXPECT_EQ(outcome(t.call("filter", {text.fn, Vec({I(1), I(2), I(3)})})), "vector $[2]");
}

TEST(CoreIter, MapCollectsEveryResultAndForKeepsTheLast) {
    CoreEnv t;
    Recorder ten(tenfold);
    EXPECT_EQ(outcome(t.call("map", {ten.fn, Vec({I(1), I(2), I(3)})})), "vector $[10,20,30]");
    EXPECT_EQ(outcome(t.call("for", {Vec({I(1), I(2), I(3)}), ten.fn})), "integer 30");

    // None and error values are results like any other.
    Recorder odd([](const VVal& v, size_t) {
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
        std::string_view code;
        VVal iterable;
        Calls want;
    };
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
        ASSERT_TRUE(t.call("for", {r.iterable, f.fn})) << r.code;
        EXPECT_EQ(f.calls, r.want) << r.code;
    }
    // map and filter over an empty vector do not call the function.
    Recorder f(same);
    EXPECT_EQ(outcome(t.call("map", {f.fn, Vec({})})), "vector $[]");
    EXPECT_EQ(outcome(t.call("filter", {f.fn, Vec({})})), "vector $[]");
    EXPECT_EQ(outcome(t.call("for", {Vec({}), f.fn})), "none $n");
    EXPECT_TRUE(f.calls.empty());
}

TEST(CoreIter, NextSkipsAStepAndBreakEndsTheLoopWithItsValue) {
    CoreEnv t;
    const auto next_at_2 = [](const VVal& v, size_t) -> VResult {
        if (v.i() == 2) return std::unexpected(StackAction::next());
        return VVal::new_int(v.i() * 10);
    };
    const auto break_at_2 = [](const VVal& v, size_t) -> VResult {
        if (v.i() == 2) return std::unexpected(StackAction::brk(VVal::new_int(99)));
        return VVal::new_int(v.i() * 10);
    };
    const VVal v123 = Vec({I(1), I(2), I(3)});
    struct Row {
        std::string_view code;
        const char* fn;
        std::function<VResult(const VVal&, size_t)> body;
        bool iterable_first;
        std::string_view want;
        size_t calls;
    };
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
    EXPECT_EQ(boom.calls.size(), 1u);
}

TEST(CoreIter, AnIteratorValueIsConsumedForEveryHolder) {
    CoreEnv t;
    const VVal it = It(Vec({I(1), I(2), I(3), I(4)}));
    Recorder stop_at_2([](const VVal& v, size_t) -> VResult {
        if (v.i() == 2) return std::unexpected(StackAction::brk(VVal()));
        return v;
    });
    EXPECT_EQ(outcome(t.call("for", {it, stop_at_2.fn})), "none $n");
    // The break left it after 2.
    Recorder rest(same);
    EXPECT_EQ(outcome(t.call("map", {rest.fn, it})), "vector $[3,4]");
    // At its end now: a second run finds nothing.
    EXPECT_EQ(outcome(t.call("for", {it, rest.fn})), "none $n");
    EXPECT_EQ(rest.calls.size(), 2u);
}

TEST(CoreIter, AFunctionThatAdvancesTheIteratorBeingWalkedGetsNothing) {
    CoreEnv t;
    const VVal it = It(Vec({I(1), I(2), I(3)}));
    std::vector<int64_t> inner;
    // for it { int it }: the held generator yields nothing to the inner read.
    const VVal f = native_fn([&](Env& e, size_t) -> VResult {
        inner.push_back(it.i());
        return e.arg(0);
    });
    EXPECT_EQ(outcome(t.call("for", {it, f})), "integer 3");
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
    const VVal nan = F(std::nan(""));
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
        if (v.i() == 5) return std::unexpected(StackAction::next());
        return v;
    });
    EXPECT_EQ(outcome(t.call("range", {I(1), I(5), I(1), skip3.fn})), "integer 4");
    EXPECT_EQ(skip3.calls.size(), 5u);

    for (int64_t step : {0, -1}) {
        Recorder tenth([](const VVal&, size_t n) -> VResult {
            if (n == 10) return std::unexpected(StackAction::brk(VVal::new_sym("done")));
            return VVal();
        });
        EXPECT_EQ(outcome(t.call("range", {I(1), I(5), I(step), tenth.fn})), "symbol :done");
        EXPECT_EQ(tenth.calls.size(), 10u);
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

}  // namespace
}  // namespace qorla
