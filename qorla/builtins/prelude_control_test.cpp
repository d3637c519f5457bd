// The logic and control builtins: truth, panics, blocks and labelled returns, error values,
// break, next and pick.
#include <gtest/gtest.h>

#include "qorla/testing/prelude_testing.h"

namespace qorla {
namespace {

using namespace testing::vals;
using testing::CoreEnv;
using testing::native_fn;
using testing::outcome;
using testing::test_prog_fun;

// A native function that always ends with the given action (natives never take a return).
VVal exits_with(std::function<StackAction()> a) {
    // The factory a() runs on each call, so one function value can be called repeatedly.
    // std::unexpected puts the action on the error side of VResult.
    return native_fn([a](Env&, size_t) -> VResult { return std::unexpected(a()); });
}

// Each row gives the source form, the builtin's name, its arguments and the expected outcome; a
// return prints its label, then its value. "0", 0.5 and an empty vector count as false, while an
// optional that holds something counts as true even if that is $false or $n. With one argument,
// return leaves the label none, so return 5 gives return $n 5.
TEST(CoreControl, TruthNegationPickAndTheSimpleActions) {
    CoreEnv t;
    t.run({
        {"not $o($false)", "not", {Opt(B(false))}, "bool $false"},
        {"not $o()", "not", {Opt0()}, "bool $true"},
        {"not \"0\"", "not", {S("0")}, "bool $true"},
        {"not 0.5", "not", {F(0.5)}, "bool $true"},
        {"not 1", "not", {I(1)}, "bool $false"},
        {"pick \"1\" :a :b", "pick", {S("1"), Sym("a"), Sym("b")}, "symbol :a"},
        {"pick \"abc\" :a :b", "pick", {S("abc"), Sym("a"), Sym("b")}, "symbol :b"},
        {"pick $[] :a :b", "pick", {Vec({}), Sym("a"), Sym("b")}, "symbol :b"},
        {"pick $o($n) :a :b", "pick", {Opt(N()), Sym("a"), Sym("b")}, "symbol :a"},
        {"return 1 2", "return", {I(1), I(2)}, "return 1 2"},
        {"return 5", "return", {I(5)}, "return $n 5"},
        {"return ($e 1)", "return", {Err(I(1))}, "return $n $e 1"},
        {"break[]", "break", {}, "break $n"},
        {"break 99", "break", {I(99)}, "break 99"},
        {"next[]", "next", {}, "next"},
        {"panic \"x\"", "panic", {S("x")}, "panic \"x\""},
        {"panic $[1]", "panic", {Vec({I(1)})}, "panic $[1]"},
    });
    // With the arity check switched off the body runs without arguments, and label and value both
    // come out as none.
    EXPECT_EQ(outcome(t.fn("return").disable_function_arity().call(t.env, {})), "return $n $n");
}

TEST(CoreControl, APanicIsPlacedAtTheInnermostFunctionWithAPosition) {
    CoreEnv t;
    // Called from outside any function: a position in file "?".
    VResult r = t.call("panic", {Err(S("bad"))});
    // error() on a result that holds a value is undefined behaviour, so the test has to stop here
    // if the call succeeded.
    ASSERT_FALSE(r);
    ASSERT_TRUE(r.error().is_panic());
    EXPECT_TRUE(r.error().value().is_err());
    ASSERT_EQ(r.error().backtrace().size(), 1u);
    ASSERT_TRUE(r.error().backtrace()[0].pos);
    EXPECT_EQ(r.error().backtrace()[0].pos->file().text(), "?");
    EXPECT_EQ(r.error().backtrace()[0].args.tag(), VTag::None);

    // From inside a compiled function at a.qo:4:2: that position (the function then adds its
    // own entry on the way out).
    const VVal panic_fn = t.fn("panic");
    const VVal f = test_prog_fun([&](Env& e) { return panic_fn.call(e, {I(7)}); }, {}, {},
                                 SynPos(Syntax::Func, 4, 2, FileRef("a.qo")));
    r = f.call(t.env, {});
    ASSERT_FALSE(r);
    // Only a lower bound, because f adds its own entry after the one made at the panic, which
    // stays at index 0.
    ASSERT_GE(r.error().backtrace().size(), 1u);
    // Refers into r, so r must not be assigned again while first is in use.
    const BacktraceEntry& first = r.error().backtrace()[0];
    ASSERT_TRUE(first.pos);
    EXPECT_EQ(first.pos->file().text(), "a.qo");
    EXPECT_EQ(first.pos->line(), 4u);
    EXPECT_EQ(first.args.tag(), VTag::None);
}

// With two arguments the first is the label and the second the body; with one, the label is none.
// A return whose label equals the block's becomes the block's result, so under block :a a return
// :a 7 gives integer 7, while return :b 7 leaves as the same action. Break, next and panic pass
// through.
TEST(CoreControl, BlockTakesOnlyReturnsWithItsOwnLabel) {
    CoreEnv t;
    const VVal five = native_fn([](Env&, size_t) -> VResult { return VVal::new_int(5); });
    t.run({
        {"block { 5 }", "block", {five}, "integer 5"},
        {"block 5", "block", {I(5)}, "integer 5"},
        {"block :a { return :a 7 }",
         "block",
         {Sym("a"),
          exits_with([] { return StackAction::ret(VVal::new_sym("a"), VVal::new_int(7)); })},
         "integer 7"},
        {"block :a { return :b 7 }",
         "block",
         {Sym("a"),
          exits_with([] { return StackAction::ret(VVal::new_sym("b"), VVal::new_int(7)); })},
         "return :b 7"},
        {"block { break 3 }",
         "block",
         {exits_with([] { return StackAction::brk(VVal::new_int(3)); })},
         "break 3"},
        {"block { next[] }", "block", {exits_with([] { return StackAction::next(); })}, "next"},
        {"block { panic 1 }",
         "block",
         {exits_with([] { return StackAction::panic_msg("p"); })},
         "panic \"p\""},
    });
    // A native body's unlabelled return reaches the block, which has the label none.
    EXPECT_EQ(
        outcome(t.call("block",
                       {exits_with([] { return StackAction::ret(VVal(), VVal::new_int(3)); })})),
        "integer 3");
}

TEST(CoreControl, AnUnlabelledReturnIsTakenByTheInnerFunctionBeforeTheBlock) {
    CoreEnv t;
    int after = 0;
    // { return 1; ... } inside block :x: the function itself ends, not the block.
    const VVal inner = test_prog_fun([&](Env&) -> VResult {
        // The none label makes this an unlabelled return. inner takes it and ends with an ordinary
        // 1, so block :x receives a value and has no action to compare with its label.
        return std::unexpected(StackAction::ret(VVal(), VVal::new_int(1)));
    });
    const VVal blk = t.fn("block");
    const VVal outer = test_prog_fun([&](Env& e) -> VResult {
        VResult r = blk.call(e, {VVal::new_sym("x"), inner});
        ++after;
        return r;
    });
    EXPECT_EQ(outcome(outer.call(t.env, {})), "integer 1");
    EXPECT_EQ(after, 1);
}

// _? hands back a value that is not an error. An error becomes a return action carrying that
// error, under the given label or none.
TEST(CoreControl, ErrorPropagationReturnsTheErrorFromTheEnclosingFunction) {
    CoreEnv t;
    t.run({
        {"_? 5", "_?", {I(5)}, "integer 5"},
        {"_? $n", "_?", {N()}, "none $n"},
        {"_? ($e 1)", "_?", {Err(I(1))}, "return $n $e 1"},
        {"_? :a ($e 1)", "_?", {Sym("a"), Err(I(1))}, "return :a $e 1"},
        {"_? :a 2", "_?", {Sym("a"), I(2)}, "integer 2"},
    });

    const VVal prop = t.fn("_?");
    const VVal err = Err(S("bad"));
    // { _? err; 10 }: the function returns the error value itself.
    const VVal f = test_prog_fun([&](Env& e) -> VResult {
        VResult r = prop.call(e, {err});
        // An action does not unwind C++ code, so the body must hand it up itself; without this
        // line the function would go on and return 10.
        if (!r) return r;
        return VVal::new_int(10);
    });
    VResult r = f.call(t.env, {});
    ASSERT_TRUE(r);
    // Equal payload pointers mean the very error object came back, not a rebuilt one with the same
    // content.
    EXPECT_EQ(r->payload_ptr(), err.payload_ptr());

    // block :outer { { _? :outer err; 10 }[]; 20 }: travels past the unlabelled function.
    const VVal inner = test_prog_fun([&](Env& e) -> VResult {
        // The label :outer does not fit the unlabelled functions inner and body, so the return
        // leaves both and 10 and 20 are skipped. The block labelled :outer then takes it and ends
        // with err.
        VResult r = prop.call(e, {VVal::new_sym("outer"), err});
        if (!r) return r;
        return VVal::new_int(10);
    });
    const VVal body = test_prog_fun([&](Env& e) -> VResult {
        VResult r = inner.call(e, {});
        if (!r) return r;
        return VVal::new_int(20);
    });
    r = t.call("block", {Sym("outer"), body});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->is_err());
}

// unwrap takes off one layer: $o($e 1) gives the error inside without a panic, whereas a bare
// error panics. The panic message is itself a string printed in quotes, so the quotes around the
// error's content "x" appear escaped.
TEST(CoreControl, UnwrapOpensOptionalsAndPanicsOnErrorsAndEmptyOptionals) {
    CoreEnv t;
    t.run({
        {"unwrap $n", "unwrap", {N()}, "none $n"},
        {"unwrap 7", "unwrap", {I(7)}, "integer 7"},
        {"unwrap $o(7)", "unwrap", {Opt(I(7))}, "integer 7"},
        {"unwrap $o($e 1)", "unwrap", {Opt(Err(I(1)))}, "error 1"},
        {"unwrap $o()", "unwrap", {Opt0()}, "panic \"unwrap empty option!\""},
        {"unwrap ($e \"x\")", "unwrap", {Err(S("x"))}, "panic \"unwrap error: \\\"x\\\"\""},
        {"unwrap_err ($e \"x\")", "unwrap_err", {Err(S("x"))}, "string \"x\""},
        {"unwrap_err 1", "unwrap_err", {I(1)}, "panic \"unwrap_err on non error value: 1\""},
        {"unwrap_err $o()",
         "unwrap_err",
         {Opt0()},
         "panic \"unwrap_err on non error value: $o()\""},
    });

    VResult r = t.call("unwrap", {Opt0()});
    ASSERT_EQ(r.error().backtrace().size(), 1u);
    EXPECT_FALSE(r.error().backtrace()[0].pos);
    EXPECT_EQ(r.error().backtrace()[0].args.tag(), VTag::None);

    // The error remembers where it was made, 9:4 in b.qo. unwrap reports that place and gives the
    // error's content, 3, as the arguments of the entry.
    const VVal e = VVal::new_err(I(3), SynPos(Syntax::Err, 9, 4, FileRef("b.qo")));
    r = t.call("unwrap", {e});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().value().s(), "\"unwrap error: 3\"");
    ASSERT_EQ(r.error().backtrace().size(), 1u);
    ASSERT_TRUE(r.error().backtrace()[0].pos);
    EXPECT_EQ(r.error().backtrace()[0].pos->line(), 9u);
    EXPECT_EQ(r.error().backtrace()[0].args.s(), "3");

    r = t.call("unwrap_err", {I(1)});
    // Unlike unwrap, unwrap_err adds no backtrace entry.
    EXPECT_TRUE(r.error().backtrace().empty());
}

TEST(CoreControl, OnErrorCallsTheHandlerWithTheErrorsPartsOnly) {
    CoreEnv t;
    std::vector<std::string> got;
    const VVal handler = native_fn([&](Env& e, size_t n) -> VResult {
        // Records the whole argument list as one text, so a check on got covers the count and
        // order of the arguments too.
        got.push_back(e.argv().s());
        return VVal::new_sym("handled");
    });
    EXPECT_EQ(outcome(t.call("on_error", {handler, I(10)})), "integer 10");
    EXPECT_TRUE(got.empty());

    const VVal e = VVal::new_err(S("oops"), SynPos(Syntax::Err, 3, 5, FileRef("a")));
    EXPECT_EQ(outcome(t.call("on_error", {handler, e})), "symbol :handled");
    // The handler gets content, line, column and file name as four arguments; the single entry
    // shows that it ran once, for the error and not for the 10 before it.
    EXPECT_EQ(got, (std::vector<std::string>{"$[\"oops\",3,5,\"a\"]"}));

    // The handler's action is the result.
    EXPECT_EQ(outcome(t.call("on_error",
                             {exits_with([] { return StackAction::brk(VVal::new_int(1)); }), e})),
              "break 1");
}

}  // namespace
}  // namespace qorla
