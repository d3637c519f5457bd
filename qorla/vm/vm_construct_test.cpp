/*
 * Runs short hand-built programs through the VM to pin how it builds optionals, pairs, numeric
 * vectors, errors, argument lists, references and accumulations. A test chains ops onto an Asm,
 * closes it with done, runs it through run_fn or call_checked, and compares the printed value or
 * the panic. Operands written S come off the stack as they are fetched, so the order of the pushes
 * decides which element a value becomes. Programs that use L(n) pass run_fn the number of local
 * slots they need.
 */
#include <gtest/gtest.h>

#include "qorla/testing/vm_testing.h"

namespace qorla {
namespace {

using namespace testing;

VVal err_at(VVal v, uint32_t line) {
    return VVal::new_err(std::move(v), pos_at(line, 1, Syntax::Err));
}

TEST(VmConstruct, NewOptWrapsAnyValueAndTheImmediateGivesTheEmptyOptional) {
    TestEnv t;
    struct Case {
        std::function<void(Asm&)> build;
        const char* want;
    };
    const Case cases[] = {
        {[](Asm& a) { a.op(Op::new_opt(ResPos::value(ResValue::OptNone), RET)); }, "$o()"},
        {[](Asm& a) {
             // The empty optional goes through a local first, so the second op sees an ordinary
             // value and wraps it again.
             a.op(Op::new_opt(ResPos::value(ResValue::OptNone), L(0)));
             a.op(Op::new_opt(L(0), RET));
         },
         "$o($o())"},
        {[](Asm& a) { a.op(Op::new_opt(a.data(VVal::err_msg("e")), RET)); }, "$o($e \"e\")"},
        {[](Asm& a) { a.op(Op::new_opt(NONE, RET)); }, "$o($n)"},
    };
    for (const Case& c : cases) {
        Asm a;
        c.build(a);
        EXPECT_EQ(text(run_fn(t.env, a.done(), 1)), c.want);
    }
}

TEST(VmConstruct, NewPairTakesTheSecondElementFirst) {
    TestEnv t;
    Asm a;
    a.op(Op::mov(a.data(I(2)), L(0))).op(Op::mov(a.data(I(3)), S));
    // The operand listed first becomes the second element: S yields 3 and L(0) yields 2, hence
    // $p(2,3).
    a.op(Op::new_pair(S, L(0), RET));
    EXPECT_EQ(text(run_fn(t.env, a.done(), 1)), "$p(2,3)");
}

TEST(VmConstruct, NewPairRefusesTheFirstElementsErrorFirst) {
    TestEnv t;
    Asm a;
    a.op(Op::mov(a.data(err_at(I(1), 4)), S)).op(Op::mov(a.data(err_at(I(2), 5)), S));
    a.op(Op::new_pair(S, S, RET));
    VResult r = run_fn(t.env, a.done());
    EXPECT_EQ(panic_msg(r), "Error value in first pair element: 1");
    ASSERT_FALSE(r);
    const BacktraceEntry& e = r.error().backtrace().at(0);
    EXPECT_EQ(e.pos->line(), 4u);
    EXPECT_EQ(e.args.s(), "1");
}

TEST(VmConstruct, NewNVecFetchesComponentsLastToFirstAndConverts) {
    TestEnv t;
    struct Case {
        std::function<void(Asm&)> build;
        const char* want;
    };
    // Components are converted to the vector's number type: the string "1.5" becomes 1.5, and
    // floats in an integer vector are cut toward zero, so 2.7 gives 2 and -2.7 gives -2.
    const Case cases[] = {
        {[](Asm& a) {
             for (int i = 1; i <= 4; ++i) a.op(Op::mov(a.data(I(i)), S));
             // 4 is on top of the stack and goes to the last component, so the pushes come out in
             // their written order.
             a.op(Op::new_nvec(NVecPos::ivec4(S, S, S, S), RET));
         },
         "$i(1,2,3,4)"},
        {[](Asm& a) {
             a.op(Op::new_nvec(NVecPos::fvec3(a.data(Str("1.5")), a.data(I(2)), a.data(F(3.25))),
                               RET));
         },
         "$f(1.5,2,3.25)"},
        {[](Asm& a) { a.op(Op::new_nvec(NVecPos::ivec2(a.data(F(2.7)), a.data(F(-2.7))), RET)); },
         "$i(2,-2)"},
        {[](Asm& a) {
             a.op(Op::new_nvec(
                 NVecPos::fvec4(a.data(I(1)), a.data(I(2)), a.data(I(3)), a.data(I(4))), RET));
         },
         "$f(1,2,3,4)"},
        {[](Asm& a) {
             // Both y and z hold errors. z is fetched earlier, yet y is the one reported.
             a.op(Op::new_nvec(NVecPos::fvec3(a.data(I(1)), a.data(err_at(Str("y"), 2)),
                                              a.data(err_at(Str("z"), 3))),
                               RET));
         },
         "Panic: \"Error value in y nvector component: \\\"y\\\"\"\n    t.qo:2:1 Err \"y\"\n"
         "        []\n"},
    };
    for (const Case& c : cases) {
        Asm a;
        c.build(a);
        EXPECT_EQ(text(run_fn(t.env, a.done())), c.want);
    }
}

TEST(VmConstruct, NewErrTakesItsOwnPositionAndWrapsErrors) {
    TestEnv t;
    Asm a;
    // The new error records the op's position 7:2 while the wrapped one keeps 3:1, so the text
    // shows both, inner first.
    a.at(7, 2, Syntax::Err).op(Op::new_err(a.data(err_at(I(1), 3)), RET));
    VResult r = run_fn(t.env, a.done());
    ASSERT_TRUE(r && r->is_err());
    EXPECT_EQ(r->err_box().pos.line(), 7u);
    EXPECT_EQ(r->s(), "$e $e 1 [@ t.qo:3:1 Err] [@ t.qo:7:2 Err]");
}

TEST(VmConstruct, ArgvCopiesTheCallsArguments) {
    TestEnv t;
    Asm a;
    a.op(Op::argv(RET));
    const VVal f = prog_fun(a.done());
    EXPECT_EQ(text(call_checked(t.env, f, {})), "$[]");
    EXPECT_EQ(text(call_checked(t.env, f, {I(1), Str("b"), I(3)})), "$[1,\"b\",3]");
}

TEST(VmConstruct, ToRefMakesSharesAndLooksThroughReferences) {
    TestEnv t;
    const VVal cell = VVal::new_ref(I(1));
    auto run1 = [&](ToRefKind k, VVal v) {
        Asm a;
        a.op(Op::to_ref(a.data(std::move(v)), RET, k));
        return run_fn(t.env, a.done());
    };
    VResult weak5 = run1(ToRefKind::Weak, I(5));
    EXPECT_EQ(text(weak5), "5");
    VResult weak = run1(ToRefKind::Weak, cell);
    ASSERT_TRUE(weak && weak->tag() == VTag::WWRef);
    EXPECT_EQ(&weak->ref_box(), &cell.ref_box());
    VResult hidden = run1(ToRefKind::Hidden, cell);
    ASSERT_TRUE(hidden && hidden->tag() == VTag::HRef);
    // Hidden makes a box whose content is the reference to the cell, so this comparison goes one
    // level deeper than the one for Weak.
    EXPECT_EQ(&hidden->ref_box().v.ref_box(), &cell.ref_box());
    VResult deref = run1(ToRefKind::Deref, cell);
    EXPECT_EQ(text(deref), "1");
    VResult dead = run1(ToRefKind::ToRef, VVal::new_ref(I(1)).downgrade());
    ASSERT_TRUE(dead && dead->tag() == VTag::Ref);
    EXPECT_EQ(dead->ref_box().v.tag(), VTag::None);
    VResult same = run1(ToRefKind::ToRef, cell);
    EXPECT_EQ(&same->ref_box(), &cell.ref_box());
}

TEST(VmConstruct, CaptureRefSharesAGlobalButCopiesAPlainLocal) {
    TestEnv t;
    const VVal global = VVal::new_ref(I(1));
    Asm a;
    // L(0) shares the global's cell, so the 42 written through it shows up in global at the end.
    a.op(Op::to_ref(a.global(global), L(0), ToRefKind::CaptureRef));
    a.op(Op::mov(a.data(I(42)), ResPos::local_ref(0)));
    a.op(Op::mov(a.data(I(7)), L(1)));
    // L(1) holds a plain 7, so the capture makes a separate cell in L(2); writing 8 through that
    // cell leaves L(1) at 7.
    a.op(Op::to_ref(L(1), L(2), ToRefKind::CaptureRef));
    a.op(Op::mov(a.data(I(8)), ResPos::local_ref(2)));
    a.op(Op::mov(ResPos::local_ref(2), S)).op(Op::mov(L(1), S)).op(Op::new_pair(S, S, RET));
    // (through the copy's cell, the local)
    EXPECT_EQ(text(run_fn(t.env, a.done(), 3)), "$p(8,7)");
    EXPECT_EQ(global.deref().s(), "42");
}

TEST(VmConstruct, AccumulatorsTakeTheirArgumentCountsAndNest) {
    TestEnv t;
    Asm m;
    m.op(Op::accumulator(AccumType::Map)).op(Op::mov(ResPos::value(ResValue::AccumFun), S));
    // One argument is pushed where the map's function needs a key and a value.
    m.op(Op::mov(m.data(I(1)), S)).op(Op::call(1, RET));
    EXPECT_EQ(panic_msg(run_fn(t.env, m.done())), "function expects at least 2 arguments, got 1");

    // outer vector accumulation around an inner string accumulation
    Asm a;
    const ResPos fun = ResPos::value(ResValue::AccumFun);
    const ResPos val = ResPos::value(ResValue::AccumVal);
    a.op(Op::accumulator(AccumType::Vec));
    a.op(Op::accumulator(AccumType::String));
    a.op(Op::mov(fun, S)).op(Op::mov(a.data(Str("ab")), S)).op(Op::call(1, NONE));
    a.op(Op::mov(fun, S)).op(Op::mov(a.data(I(3)), S)).op(Op::call(1, NONE));
    // The string must be read before unwind, which puts the outer accumulation back; the next call
    // therefore adds 3 to the vector and not to the string.
    a.op(Op::mov(val, L(0))).op(Op::unwind());
    a.op(Op::mov(fun, S)).op(Op::mov(a.data(I(3)), S)).op(Op::call(1, NONE));
    a.op(Op::mov(val, S)).op(Op::unwind());
    a.op(Op::new_pair(L(0), S, RET));
    EXPECT_EQ(text(run_fn(t.env, a.done(), 1)), "$p($[3],\"ab3\")");
    EXPECT_EQ(t.env.accumulator_value.tag(), VTag::None);
}

TEST(VmConstruct, AMapAccumulationStoresUnderTheKey) {
    TestEnv t;
    Asm a;
    a.op(Op::accumulator(AccumType::Map)).op(Op::mov(ResPos::value(ResValue::AccumFun), S));
    // The call returns the value it stored, 1, and L(0) keeps it for the pair's second element.
    a.op(Op::mov(a.data(Str("k")), S)).op(Op::mov(a.data(I(1)), S)).op(Op::call(2, L(0)));
    a.op(Op::mov(ResPos::value(ResValue::AccumVal), S)).op(Op::unwind());
    a.op(Op::new_pair(L(0), S, RET));
    EXPECT_EQ(text(run_fn(t.env, a.done(), 1)), "$p(${k=1},1)");
}

}  // namespace
}  // namespace qorla
