/*
 * Checks the rules of calling: argument limits, error values among the arguments, and what becomes
 * of a value, return, break, next or panic on its way out of a function. Two kinds of function are
 * built: native gives one with a C++ body, test_prog_fun one that behaves like compiled code, with
 * position, label and local slots. Most calls go through checked_call, which compares the Env
 * before and after, so a frame or argument left behind fails the test. Further tests cover
 * callable data, the frameless form of builtins, closures and functions run when their last handle
 * goes.
 */
#include <gtest/gtest.h>

#include "qorla/core/user_data.h"
#include "qorla/core/vval_fun.h"
#include "qorla/runtime/call.h"
#include "qorla/runtime/env.h"
#include "qorla/testing/testing.h"

namespace qorla {
namespace {

VVal I(int64_t i) { return VVal::new_int(i); }

using testing::EnvSnapshot;
using testing::test_prog_fun;
using testing::TestEnv;

// An empty limit means no bound on that side. With err_ok false, an error value among the
// arguments fails the call before the body runs.
VVal native(std::function<VResult(Env&, size_t)> f, ArgLimit min = {}, ArgLimit max = {},
            bool err_ok = false) {
    return VValFun::new_fun([f](Env& e, size_t n) { return f(e, n); }, min, max, err_ok);
}

// Calls callee with args and checks the Env is as it was before.
VResult checked_call(Env& env, const VVal& callee, std::initializer_list<VVal> args) {
    EnvSnapshot before(env);
    VResult r = callee.call(env, args);
    EXPECT_TRUE(before.unchanged_in(env)) << callee.s();
    return r;
}

// Includes the backtrace, so positions and recorded arguments are compared too. The prefix for a
// value keeps an unexpected success from passing as a message.
std::string panic_text(const VResult& r) {
    if (r) return "no panic: " + r->s();
    return r.error().to_string();
}

// A call refused for its count still reports the function's position and the arguments it got, as
// if it had been entered, though the body does not run. The native function has no position, so
// its line holds the arguments alone after a deeper indent.
TEST(Call, ArgumentCountsAreCheckedBeforeTheBody) {
    TestEnv t;
    SynPos pos(Syntax::Func, 2, 3, FileRef("a.qo"));
    bool ran = false;
    VVal f = test_prog_fun(
        [&](Env&) -> VResult {
            ran = true;
            return VVal();
        },
        2, 3, pos);
    VResult few = checked_call(t.env, f, {I(1)});
    EXPECT_EQ(panic_text(few),
              "Panic: \"function expects at least 2 arguments, got 1\"\n    a.qo:2:3 Func [1]\n");
    VResult many = checked_call(t.env, f, {I(1), I(2), I(3), I(4)});
    EXPECT_EQ(panic_text(many),
              "Panic: \"function expects at most 3 arguments, got 4\"\n"
              "    a.qo:2:3 Func [1, 2, 3, 4]\n");
    EXPECT_FALSE(ran);
    VVal g = native([](Env&, size_t) -> VResult { return VVal(); }, {}, 1);
    EXPECT_EQ(panic_text(checked_call(t.env, g, {I(1), I(2), I(3)})),
              "Panic: \"function expects at most 1 arguments, got 3\"\n        [1, 2, 3]\n");
}

// Every pair of limits, one side missing, both equal or crossed, accepts exactly the counts
// within both, in the function itself, its clone and (without limits) its free copy.
TEST(Call, ArgumentCountLimitsAcceptExactlyTheCountsWithinThem) {
    TestEnv t;
    struct Case {
        ArgLimit min, max;
    };
    // The crossed pair, at least 3 and at most 1, accepts no count at all, and 0 to 0 accepts just
    // the empty call. Counts from 0 to 5 go past every limit in the table, so both edges of each
    // are met from both sides.
    const Case cases[] = {{{}, {}}, {2, {}}, {{}, 1}, {1, 3}, {2, 2},
                          {0, 0},   {3, 1},  {0, {}}, {{}, 0}};
    for (const Case& c : cases) {
        // Gives back the count it was passed, so the copy without limits also shows that no
        // argument was lost or added.
        VVal f = native([](Env&, size_t n) { return VVal::new_int(static_cast<int64_t>(n)); },
                        c.min, c.max);
        const VVal copy = VVal::new_fun(f.fun().clone());
        const VVal free = f.disable_function_arity();
        for (size_t n = 0; n <= 5; ++n) {
            const bool within = (!c.min || n >= *c.min) && (!c.max || n <= *c.max);
            std::vector<VVal> args(n, I(1));
            const std::string at = "min " + (c.min ? std::to_string(*c.min) : "-") + " max " +
                                   (c.max ? std::to_string(*c.max) : "-") + " count " +
                                   std::to_string(n);
            EXPECT_EQ(call_arity_ok(f.fun(), n), within) << at;
            EXPECT_EQ(f.call(t.env, args).has_value(), within) << at;
            EXPECT_EQ(copy.call(t.env, args).has_value(), within) << at;
            const VResult unlimited = free.call(t.env, args);
            EXPECT_EQ(unlimited ? unlimited->s() : panic_text(unlimited), std::to_string(n)) << at;
        }
    }
}

// The failure is reported at the place where the error value was made, 7:1 in e.qo, and not at the
// function, since that is where the cause lies. A function that takes error values gets the same
// one unchanged as its second argument.
TEST(Call, AnErrorArgumentFailsTheCallAtTheErrorsPosition) {
    TestEnv t;
    bool ran = false;
    auto body = [&](Env& e, size_t n) -> VResult {
        ran = true;
        return e.arg(1);
    };
    VVal err = VVal::new_err(VVal::new_str("bad"), SynPos(Syntax::Call, 7, 1, FileRef("e.qo")));
    VResult r = checked_call(t.env, native(body), {I(1), err, I(3)});
    EXPECT_EQ(panic_text(r),
              "Panic: \"Error value in parameter list: \\\"bad\\\"\"\n"
              "    e.qo:7:1 Call [1, $e \"bad\" [@ e.qo:7:1 Call], 3]\n");
    EXPECT_FALSE(ran);
    VResult ok = checked_call(t.env, native(body, {}, {}, true), {I(1), err, I(3)});
    ASSERT_TRUE(ok.has_value());
    EXPECT_TRUE(ok->eqv(err));
}

// Every argument position is tested, a lone argument included, and only when the function
// does not take error values.
TEST(Call, AnErrorInAnyArgumentPositionRefusesTheCall) {
    TestEnv t;
    const VVal err =
        VVal::new_err(VVal::new_str("bad"), SynPos(Syntax::Call, 7, 1, FileRef("e.qo")));
    auto body = [](Env& e, size_t n) -> VResult { return VVal::new_int(static_cast<int64_t>(n)); };
    // The error stands alone, first, second and last, so a check that skips an end of the list or
    // the single-argument case is caught. The same counts without an error must pass, which rules
    // out a refusal for the count.
    const std::vector<std::vector<VVal>> arg_lists = {
        {err}, {err, I(2)}, {I(1), err}, {I(1), I(2), err}};
    for (const std::vector<VVal>& args : arg_lists) {
        VResult refused = native(body).call(t.env, args);
        ASSERT_FALSE(refused) << args.size();
        EXPECT_EQ(refused.error().value().s_raw(), "Error value in parameter list: \"bad\"");
        VResult taken = native(body, {}, {}, true).call(t.env, args);
        ASSERT_TRUE(taken) << args.size();
        EXPECT_EQ(taken->i(), static_cast<int64_t>(args.size()));
        // The same count without the error is accepted.
        std::vector<VVal> plain(args.size(), I(1));
        VResult ok = native(body).call(t.env, plain);
        ASSERT_TRUE(ok) << args.size();
        EXPECT_EQ(ok->i(), static_cast<int64_t>(args.size()));
    }
    // These calls went without the snapshot check; a stack position of 0 shows that neither the
    // refused nor the accepted ones left arguments behind.
    EXPECT_EQ(t.env.sp, 0u);
}

TEST(Call, LabelledReturnsEndTheFunctionWithThatLabel) {
    TestEnv t;
    const VVal outer_label = VVal::new_sym("outer");
    // This function has no label of its own, so the return for outer does not end here but comes
    // out of the call as a failed result.
    VVal inner = test_prog_fun(
        [&](Env&) -> VResult { return std::unexpected(StackAction::ret(outer_label, I(42))); });
    bool after_inner = false;
    // The body must hand a failed result on at once, as compiled code does; that is how the return
    // reaches the function whose label matches. There it turns into the plain value 42, and
    // after_inner stays false because the rest of the body is skipped.
    VVal outer = test_prog_fun(
        [&](Env& e) -> VResult {
            VResult r = inner.call(e, {});
            if (!r) return r;
            after_inner = true;
            return VVal();
        },
        {}, {}, {}, VVal::new_sym("outer"));
    VResult r = checked_call(t.env, outer, {});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->s(), "42");
    EXPECT_FALSE(after_inner);

    // An unlabelled return ends the innermost compiled function whose label is none.
    VVal plain = test_prog_fun(
        [](Env&) -> VResult { return std::unexpected(StackAction::ret(VVal(), I(7))); });
    EXPECT_EQ(checked_call(t.env, plain, {})->s(), "7");
    // A native body passes a return on unchanged.
    VVal nat = native(
        [](Env&, size_t) -> VResult { return std::unexpected(StackAction::ret(VVal(), I(7))); });
    VResult passed = checked_call(t.env, nat, {});
    ASSERT_FALSE(passed.has_value());
    EXPECT_EQ(passed.error().to_string(), "Return[lbl=$n] 7");
}

TEST(Call, APanicGainsOneBacktraceEntryPerCompiledFunction) {
    TestEnv t;
    auto pos = [](uint32_t line) { return SynPos(Syntax::Func, line, 1, FileRef("d.qo")); };
    VVal f3 = test_prog_fun(
        [](Env&) -> VResult { return std::unexpected(StackAction::panic_msg("deep")); }, {}, {},
        pos(3));
    VVal thru = native([&](Env& e, size_t) { return f3.call(e, {I(3)}); });
    VVal f2 = test_prog_fun([&](Env& e) { return thru.call(e, {}); }, {}, {}, pos(2));
    VVal f1 = test_prog_fun([&](Env& e) { return f2.call(e, {I(2)}); }, {}, {}, pos(1));
    VResult r = checked_call(t.env, f1, {I(1)});
    ASSERT_FALSE(r.has_value());
    const auto& bt = r.error().backtrace();
    ASSERT_EQ(bt.size(), 3u);
    EXPECT_EQ(bt[0].pos->line(), 3u);
    EXPECT_EQ(bt[0].args.s(), "$[3]");
    EXPECT_EQ(bt[2].pos->line(), 1u);
    EXPECT_EQ(r.error().to_string(),
              "Panic: \"deep\"\n    d.qo:3:1 Func [3]\n    d.qo:2:1 Func [2]\n"
              "    d.qo:1:1 Func [1]\n");
}

// The function has three local slots. The body fills slots 0 and 2 with the same vector and leaves
// slot 1 alone, so clearing the frame must cope with gaps. After six ways out, the count of held
// must be back at 1, the test's own handle; a frame left uncleared on any path would show as a
// higher number.
TEST(Call, EveryKindOfExitFromACompiledBodyWithLocalsLeavesTheEnvAsFound) {
    TestEnv t;
    VVal held = VVal::vec();
    std::vector<std::function<VResult()>> exits = {
        [] { return VVal::new_int(1); },
        [] { return std::unexpected(StackAction::panic_msg("p")); },
        [] { return std::unexpected(StackAction::ret(VVal(), VVal::new_int(2))); },
        [] { return std::unexpected(StackAction::ret(VVal::new_sym("other"), VVal())); },
        [] { return std::unexpected(StackAction::brk(VVal::new_int(3))); },
        [] { return std::unexpected(StackAction::next()); },
    };
    for (auto& exit : exits) {
        VVal f = test_prog_fun(
            [&](Env& e) -> VResult {
                e.set_consume(0, held);
                e.set_consume(2, held);
                e.setup_accumulator(VVal::vec());  // undone by the machine before it returns
                return exit();
            },
            {}, {}, {}, VVal(), 3);
        checked_call(t.env, f, {I(1), held});
    }
    EXPECT_EQ(held.head()->strong, 1u);
}

// A function call gives a value or an action for every way a call can end, leaves the Env as it
// found it and keeps no count of the callee or of a value the call saw once the outcome is gone.
TEST(Call, EveryEndLeavesTheEnvAndTheCountsAsFound) {
    TestEnv t;
    const SynPos pos(Syntax::Func, 4, 2, FileRef("c.qo"));
    const VVal err = VVal::new_err(VVal::new_str("bad"), pos);
    const VVal held = VVal::vec();
    // Builds the compiled functions of the table alike: same position, the label own, two local
    // slots, and an upper argument limit where a case needs one.
    auto compiled = [&](std::function<VResult(Env&)> body, ArgLimit max = {}) {
        return test_prog_fun(std::move(body), {}, max, pos, VVal::new_sym("own"), 2);
    };
    // A body that ends with the action make() gives (actions are not copied).
    auto fail = [](std::function<StackAction()> make) {
        return [make](Env&) -> VResult { return std::unexpected(make()); };
    };
    struct Case {
        const char* name;
        VVal f;
        std::vector<VVal> args;
        bool value;  // whether the call gives a value
    };
    // A return with the label own ends the compiled function and gives a value, while the same
    // label from a native function comes out as an action, because native bodies do not catch
    // returns. Some cases give held itself as the result, which is where a count kept too long
    // would show.
    const Case cases[] = {
        {"value", compiled([](Env& e) { return e.arg(1); }), {I(1), held}, true},
        {"panic", compiled(fail([] { return StackAction::panic_msg("p"); })), {held}, false},
        {"own label",
         compiled(fail([&] { return StackAction::ret(VVal::new_sym("own"), held); })),
         {},
         true},
        {"other label",
         compiled(fail([] { return StackAction::ret(VVal::new_sym("x"), I(2)); })),
         {I(1)},
         false},
        {"break", compiled(fail([&] { return StackAction::brk(held); })), {}, false},
        {"too many", compiled([](Env&) { return VVal(); }, 1), {I(1), held}, false},
        {"error argument", compiled([](Env&) { return VVal(); }), {I(1), err}, false},
        {"native value", native([](Env& e, size_t) -> VResult { return e.arg(0); }), {held}, true},
        {"native return",
         native([](Env&, size_t) -> VResult {
             return std::unexpected(StackAction::ret(VVal::new_sym("own"), I(3)));
         }),
         {},
         false},
        {"native error argument", native([](Env& e, size_t) { return e.arg(0); }), {err}, false},
        {"native taking errors",
         native([](Env& e, size_t) { return e.arg(0); }, {}, {}, true),
         {err},
         true},
    };
    for (const Case& c : cases) {
        EnvSnapshot before(t.env);
        // The counts are read after the table is built, because its argument lists hold handles to
        // held as well. They are compared with these starting numbers, not with 1.
        const uint32_t f_count = c.f.head()->strong;
        const uint32_t held_count = held.head()->strong;
        // call_function works on arguments already on the stack and leaves them there; pushing and
        // popping them is the caller's part. That is why the snapshot is taken before the push and
        // compared after the pop.
        for (const VVal& a : c.args) t.env.push(a);
        {
            // The result lives in a block of its own, so it is gone before the counts are
            // compared; a result that is held itself would otherwise add one.
            const VResult r = call_function(c.f.fun(), t.env, c.args.size());
            EXPECT_EQ(r.has_value(), c.value) << c.name;
        }
        t.env.popn(c.args.size());
        EXPECT_TRUE(before.unchanged_in(t.env)) << c.name;
        EXPECT_EQ(c.f.head()->strong, f_count) << c.name;
        EXPECT_EQ(held.head()->strong, held_count) << c.name;
    }
}

// Break belongs to a loop, not to a function, so even a compiled function lets it through, and
// unlike a panic it collects no backtrace entries on the way.
TEST(Call, BreakAndNextPassThroughCalls) {
    TestEnv t;
    VVal f = test_prog_fun([](Env&) -> VResult { return std::unexpected(StackAction::brk(I(1))); });
    VResult r = checked_call(t.env, f, {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), "Break: 1");
    EXPECT_TRUE(r.error().backtrace().empty());
}

TEST(Call, ScalarsOptionalsAndReferences) {
    TestEnv t;
    VVal add = native([](Env& e, size_t) { return VVal::new_int(e.arg(0).i() + e.arg(1).i()); });
    VVal ten = native([](Env&, size_t) { return VVal::new_int(10); });
    VVal twenty = native([](Env&, size_t) { return VVal::new_int(20); });
    struct Case {
        VVal callee;
        std::vector<VVal> args;
        const char* result;
    };
    // The reference is a temporary that dies at the end of this line, so the weak one points to
    // nothing from here on, and calling it gives $n.
    VVal weak_dead = VVal::new_ref(add).downgrade();
    // A boolean given two arguments calls the first when true and the second when false; a missing
    // or none choice gives $n. Given a single pair or vector it acts as the index 1 or 0, so true
    // on (1, 2) gives 2. An integer picks that element, and one outside the vector gives $n.
    // Optionals and references pass the call on to what they hold: 2 and 3 reach add and give 5.
    // Floats, syntax values and float vectors ignore the arguments and give themselves.
    const Case cases[] = {
        {VVal::new_bol(true), {ten, twenty}, "10"},
        {VVal::new_bol(false), {ten, twenty}, "20"},
        {VVal::new_bol(false), {ten}, "$n"},
        {VVal::new_bol(true), {VVal(), twenty}, "$n"},
        {VVal::new_bol(true), {VVal::new_pair(I(1), I(2))}, "2"},
        {VVal::new_bol(false), {VVal::vec2(I(5), I(6))}, "5"},
        {VVal::new_bol(true), {}, "$true"},
        {I(1), {VVal::vec3(I(10), I(20), I(30))}, "20"},
        {I(5), {VVal::vec1(I(1))}, "$n"},
        {I(-1), {VVal::vec1(I(1))}, "$n"},
        {I(3), {}, "3"},
        {VVal::new_opt(I(7)), {}, "7"},
        {VVal::opt_none(), {}, "$n"},
        {VVal::new_opt(add), {I(2), I(3)}, "5"},
        {VVal::new_flt(1.5), {I(1)}, "1.5"},
        {VVal::new_syn(SynPos::empty()), {I(1)}, "$%:Block"},
        {VVal::fvec2(1, 2), {I(1)}, "$f(1,2)"},
        {VVal::new_sym("k"), {VVal::map2("k", I(9), "j", I(1))}, "9"},
        {VVal::new_sym("q"), {VVal::map2("k", I(9), "j", I(1))}, "$n"},
        {VVal::new_sym("k"), {}, ":k"},
        {weak_dead, {I(1)}, "$n"},
        {VVal::new_ref(add), {I(4), I(5)}, "9"},
        {VVal::new_href(add), {I(4), I(6)}, "10"},
    };
    for (const Case& c : cases) {
        // Each callee is first called without arguments, which checks that this path too leaves
        // the Env alone. Where the case has arguments, the second call replaces this result before
        // anything is compared.
        VResult r = checked_call(t.env, c.callee, std::initializer_list<VVal>());
        if (!c.args.empty()) {
            EnvSnapshot before(t.env);
            r = c.callee.call(t.env, c.args);
            EXPECT_TRUE(before.unchanged_in(t.env)) << c.callee.s();
        }
        if (!c.args.empty() || std::string(c.result) != "$n" || c.callee.is_none()) {
            ASSERT_TRUE(r.has_value()) << c.callee.s() << ": " << panic_text(r);
            EXPECT_EQ(r->s(), c.result) << c.callee.s();
        }
    }
}

// None and the empty optional fail with the same message and record the arguments. The error
// value's message holds the printed error instead, and no argument line follows it.
TEST(Call, CallingNoneOrAnErrorFails) {
    TestEnv t;
    EXPECT_EQ(panic_text(checked_call(t.env, VVal(), {I(1), I(2)})),
              "Panic: \"Calling $none is invalid\"\n        [1, 2]\n");
    EXPECT_EQ(panic_text(checked_call(t.env, VVal::opt_none(), {I(1)})),
              "Panic: \"Calling $none is invalid\"\n        [1]\n");
    EXPECT_EQ(panic_text(checked_call(t.env, VVal::err_msg("oops"), {I(1)})),
              "Panic: \"Called an error value: \\\"oops\\\"\"");
}

TEST(Call, ACallOfAReferenceMayAssignToItsOwnCell) {
    TestEnv t;
    VVal cell = VVal::new_ref(VVal());
    // While it runs, the function replaces the cell's content, which is itself. The old handle is
    // released as the body ends, still inside the call, so the call must keep a handle of its own
    // or the function would be destroyed while running. The result is the body's 2, and the cell
    // keeps the 1.
    cell.set_ref(native([&](Env&, size_t) -> VResult {
        VVal old = cell.set_ref(VVal::new_int(1));
        return VVal::new_int(2);
    }));
    EXPECT_EQ(checked_call(t.env, cell, {})->s(), "2");
    EXPECT_EQ(cell.s(), "$&&1");
}

TEST(Call, NativeFunctionsCanCallThemselvesAgain) {
    TestEnv t;
    VVal fact;
    VVal self_ref = VVal::new_ref(VVal());
    // Reaches itself through the cell, which is filled after the function exists. Each level reads
    // its own argument before calling on, so the frames must stay apart: 10 calls 9 and so on down
    // to 1, and the products on the way back give 3628800. A failed inner call is handed on
    // unchanged.
    fact = native([&](Env& e, size_t) -> VResult {
        const int64_t n = e.arg(0).i();
        if (n <= 1) return VVal::new_int(1);
        VResult r = self_ref.deref().call(e, {VVal::new_int(n - 1)});
        if (!r) return r;
        return VVal::new_int(n * r->i());
    });
    self_ref.set_ref(fact);
    EXPECT_EQ(checked_call(t.env, fact, {I(10)})->s(), "3628800");
    self_ref.set_ref(VVal());
}

// The limits are lifted on a copy: the free function accepts an empty call while f still refuses
// it. A value that is no function comes back as it is.
TEST(Call, DisableFunctionArityCopiesTheFunction) {
    TestEnv t;
    VVal f = native([](Env&, size_t n) { return VVal::new_int(static_cast<int64_t>(n)); }, 2, 2);
    VVal free = f.disable_function_arity();
    EXPECT_EQ(checked_call(t.env, free, {})->s(), "0");
    EXPECT_FALSE(checked_call(t.env, f, {}).has_value());
    EXPECT_EQ(I(3).disable_function_arity().s(), "3");
}

// A builtin's frameless form runs without a frame on the arguments where they lie, only once
// the arguments pass the checks and at least as many are passed as it reads; otherwise the
// body runs in its frame, or the call is refused as any other.
size_t g_direct_runs = 0;
// Reads the first two arguments without looking at the count, so it may run only when at least two
// are there; direct_argc states that need. It is a plain function without captures, hence the
// global counter.
VVal two_digits(const VVal* args, size_t) {
    ++g_direct_runs;
    return VVal::new_int(args[0].i() * 10 + args[1].i());
}

TEST(Call, AFramelessBodyRunsOnlyForArgumentsThatPassTheChecks) {
    TestEnv t;
    size_t body_runs = 0;
    // Gives the negative count, so the sign of a result tells which form ran: 12 comes from the
    // frameless one, -1 from this body.
    VVal f = native(
        [&](Env&, size_t n) -> VResult {
            ++body_runs;
            return VVal::new_int(-static_cast<int64_t>(n));
        },
        2, 2);
    f.fun().native->direct = two_digits;
    f.fun().native->direct_argc = 2;
    const VVal err =
        VVal::new_err(VVal::new_str("bad"), SynPos(Syntax::Call, 7, 1, FileRef("e.qo")));
    struct Case {
        VVal callee;
        std::vector<VVal> args;
        const char* want;
        size_t direct_runs, body_runs;
    };
    // Copied after the frameless form was installed, so the copy has it too. Without limits, one
    // argument is too few for that form and runs the body, while 4, 5 and 6 give 45 with the third
    // left unread.
    const VVal free = f.disable_function_arity();
    const Case cases[] = {
        {f, {I(1), I(2)}, "12", 1, 0},
        {f, {I(1)}, "Panic: \"function expects at least 2 arguments, got 1\"\n        [1]\n", 0, 0},
        {f,
         {I(1), err},
         "Panic: \"Error value in parameter list: \\\"bad\\\"\"\n"
         "    e.qo:7:1 Call [1, $e \"bad\" [@ e.qo:7:1 Call]]\n",
         0,
         0},
        // Without limits: fewer arguments than the form reads go to the body, more to the form.
        {free, {I(4)}, "-1", 0, 1},
        {free, {I(4), I(5), I(6)}, "45", 1, 0},
    };
    for (const Case& c : cases) {
        // Both counters start at zero for each case, so the expected numbers are those of one
        // call. A refused call must leave both there.
        g_direct_runs = 0;
        body_runs = 0;
        EnvSnapshot before(t.env);
        const VResult got = c.callee.call(t.env, c.args);
        EXPECT_TRUE(before.unchanged_in(t.env));
        EXPECT_EQ(got ? got->s() : panic_text(got), c.want) << c.args.size();
        EXPECT_EQ(g_direct_runs, c.direct_runs) << c.want;
        EXPECT_EQ(body_runs, c.body_runs) << c.want;
    }
}

TEST(Call, ClosuresShareBodyAndPositionsButNotUpvalues) {
    TestEnv t;
    // The prototype names local slot 0 of the enclosing frame as its one upvalue and has no
    // upvalues yet itself. Rebinding fills them in the clones, and the prototype must stay empty
    // so that it can be cloned again.
    VVal proto = VValFun::new_prog(Rc<Prog>::make(), {}, 0, {}, {}, false, {},
                                   Rc<UpvalueList>::make(std::vector{VarPos::local(0)}), VVal());
    VVal a, b;
    // The first clone turns local 0 into a shared cell, and the second picks up that same cell.
    // The later store of 5 therefore has to go into the cell rather than replace it; otherwise
    // both closures would still see 1.
    auto make_two = [&](Env& e, size_t) -> VResult {
        e.set_consume(0, VVal::new_int(1));
        a = clone_and_rebind_upvalues(proto, e);
        b = clone_and_rebind_upvalues(proto, e);
        e.set_consume(0, VVal::new_int(5));
        return VVal();
    };
    VVal maker = native(make_two);
    // The body uses slot 0, so the frame needs one local slot; this must be set before the call.
    maker.fun().local_size = 1;
    ASSERT_TRUE(checked_call(t.env, maker, {}).has_value());
    EXPECT_EQ(a.fun().prog.get(), b.fun().prog.get());
    EXPECT_EQ(a.fun().upvalue_pos.get(), b.fun().upvalue_pos.get());
    EXPECT_NE(&a.fun().upvalues, &b.fun().upvalues);
    EXPECT_EQ(a.fun().upvalues[0].s(), "$&5");  // the promoted local, seen by both
    EXPECT_TRUE(a.fun().upvalues[0].eqv(b.fun().upvalues[0]));
    EXPECT_TRUE(proto.fun().upvalues.empty());
    // A clone of a function whose upvalue is a hidden reference shares that cell.
    Rc<VValFun> c = a.fun().clone();
    EXPECT_TRUE(c->upvalues[0].eqv(a.fun().upvalues[0]));
}

// The statement runs in a child process, so the stop ends the child and not the test run. The Env
// is built inside it for that reason.
TEST(CallDeathTest, RebindingANonFunctionStops) {
    EXPECT_DEATH(
        {
            TestEnv t;
            clone_and_rebind_upvalues(I(1), t.env);
        },
        "clone_and_rebind_upvalues does not work on non functions!");
}

// A host type takes part in calls by overriding call and reading its arguments from the Env. It
// looks at the first without checking the count, so it has to be called with at least one.
struct Callable : UserDataOf<Callable> {
    VResult call(Env& env) override { return VVal::new_int(env.arg(0).i() * 2); }
};

TEST(Call, HostObjectsAnswerCallsThemselves) {
    TestEnv t;
    EXPECT_EQ(checked_call(t.env, VVal::new_usr(Callable{}), {I(21)})->s(), "42");
}

// The copy shares the drop function with d. Clearing d leaves one handle, so nothing runs yet;
// clearing the copy releases the last one and runs it once.
TEST(DropFun, RunsOnceWhenTheLastHandleGoes) {
    TestEnv t;
    int runs = 0;
    VVal d = VVal::new_drop_fun(native([&](Env&, size_t) -> VResult {
        ++runs;
        return VVal();
    }));
    VVal copy = d;
    d = VVal();
    EXPECT_EQ(runs, 0);
    copy = VVal();
    EXPECT_EQ(runs, 1);
}

TEST(DropFun, APanicIsPrintedOnStandardError) {
    TestEnv t;
    ::testing::internal::CaptureStderr();
    {
        // The inner block ends the last handle while the output is still being captured. A
        // function run by a release has no caller to receive its panic, so the message goes to
        // standard error.
        VVal d = VVal::new_drop_fun(native([](Env&, size_t) -> VResult {
            return std::unexpected(StackAction::panic_msg("in drop"));
        }));
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error in drop function: Panic: \"in drop\"\n");
}

// A drop function is called with no arguments, so one that needs at least 1 is refused: the
// message is printed and the body does not run. The copy without limits runs. Both count in the
// same variable, so the final 1 shows that the first release added nothing.
TEST(DropFun, ArityLimitsMustBeRemovedToRunWithoutArguments) {
    TestEnv t;
    int runs = 0;
    VVal needs_one = native(
        [&](Env&, size_t) -> VResult {
            ++runs;
            return VVal();
        },
        1, 1);
    ::testing::internal::CaptureStderr();
    {
        VVal d = VVal::new_drop_fun(needs_one);
    }
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("at least 1"), std::string::npos);
    {
        VVal d = VVal::new_drop_fun(needs_one.disable_function_arity());
    }
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace qorla
