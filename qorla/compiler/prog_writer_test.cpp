/*
 * Runs small writers under the three kinds of sink and compares both the position they return and
 * the ops they add to a Prog. The two must agree: a caller reads the value from the returned
 * position, so a wrong one would go unnoticed in the listing alone. Debug entries are checked too,
 * since moves inserted by the rules carry an empty position and a node's own ops a real one.
 */
#include <gtest/gtest.h>

#include "qorla/compiler/prog_writer.h"
#include "qorla/testing/vm_testing.h"

namespace qorla {
namespace {

using namespace testing;

// What a local variable's writer does: the position rule on Local(i).
ProgWriter pw_local(size_t i) {
    return pw([i](Prog& prog, ResultSink sink) { return sink.provide_pos(prog, L(i)); });
}

// A writer that computes a value onto the stack by the store rule.
ProgWriter pw_pushes() {
    return pw([](Prog& prog, ResultSink sink) {
        return sink.if_must_store([&](ResPos d) {
            // Set inside the callback, so under Null, where the callback does not run, no position
            // stays pending for a later op.
            prog.set_pos(pos_at(2));
            prog.push_op(Op::new_list(d));
        });
    });
}

bool has_pos(const Prog& p, size_t i) { return p.debug_pos(i) != nullptr; }

bool is_empty_pos(const Prog& p, size_t i) {
    const SynPos* pos = p.debug_pos(i);
    return pos && pos->line() == 0 && pos->file().text() == "?";
}

// The op count shows the cost of each sink: Wanted adds none, Into adds one move, and Null adds
// none for a local but one for a stack value.
TEST(ProgWriter, PositionRuleMovesOnlyWhenTold) {
    Prog p;
    EXPECT_EQ(pw_local(2).eval_wanted(p), L(2));
    EXPECT_EQ(p.op_count(), 0u);
    EXPECT_EQ(pw_local(2).eval_into(p, L(5)), L(5));
    EXPECT_EQ(p.listing(), "  0: Mov(Local(2), Local(5))\n");
    EXPECT_TRUE(is_empty_pos(p, 0));
    EXPECT_EQ(pw_local(2).eval(p, ResultSink::null()), NONE);
    EXPECT_EQ(p.op_count(), 1u);
    // A stack value nobody wants is popped.
    EXPECT_EQ(ResultSink::null().provide_pos(p, S), NONE);
    EXPECT_EQ(p.ops[1].to_string(), "Mov(Stack(0), Value(None))");
}

// Three runs leave two ops, as the Null run emits nothing.
TEST(ProgWriter, StoreRuleComputesIntoTheDestinationOrNothing) {
    Prog p;
    EXPECT_EQ(pw_pushes().eval_into(p, L(1)), L(1));
    EXPECT_EQ(pw_pushes().eval_wanted(p), S);
    EXPECT_EQ(pw_pushes().eval(p, ResultSink::null()), NONE);
    EXPECT_EQ(p.listing(), "  0: NewList(Local(1))\n  1: NewList(Stack(0))\n");
    EXPECT_TRUE(has_pos(p, 0) && p.debug_pos(0)->line() == 2);
}

TEST(ProgWriter, NoneRuleStoresNoneOnlyForInto) {
    Prog p;
    EXPECT_EQ(ResultSink::into(RET).provide_none(p), RET);
    EXPECT_EQ(ResultSink::wanted().provide_none(p), NONE);
    EXPECT_EQ(ResultSink::null().provide_none(p), NONE);
    EXPECT_EQ(p.listing(), "  0: Mov(Value(None), Value(Ret))\n");
    EXPECT_TRUE(is_empty_pos(p, 0));
}

// The eval_nul on Arg(0) and the Wanted run add no ops, so p holds just the move from the Into
// run.
TEST(ProgWriter, ArgumentWriters) {
    Prog p;
    EXPECT_EQ(pw_arg(0, false).eval_into(p, L(3)), L(3));
    pw_arg(0, false).eval_nul(p);
    EXPECT_EQ(pw_arg(1, false).eval_wanted(p), A(1));
    EXPECT_EQ(p.listing(), "  0: Mov(Arg(0), Local(3))\n");
    Prog q;
    EXPECT_EQ(pw_arg(2, true).eval_wanted(q), S);
    EXPECT_EQ(q.listing(),
              "  0: Mov(Arg(2), Stack(0))\n  1: ToRef(Stack(0), Stack(0), CaptureRef)\n");
    EXPECT_TRUE(is_empty_pos(q, 0) && is_empty_pos(q, 1));
    // Null skips both the copy and the ToRef, and the returned Value(None) gives eval_nul nothing
    // to pop, so the count stays at 2.
    pw_arg(2, true).eval_nul(q);
    EXPECT_EQ(q.op_count(), 2u);
}

TEST(ProgWriter, EvalNulPopsAStackResultOnce) {
    Prog p;
    pw_local(0).eval_nul(p);
    EXPECT_EQ(p.op_count(), 0u);
    // This writer ignores its sink and returns Stack even under Null, the case in which eval_nul
    // itself has to emit the pop.
    ProgWriter leaves_value = pw([](Prog& prog, ResultSink) {
        prog.push_op(Op::new_list(S));
        return S;
    });
    leaves_value.eval_nul(p);
    EXPECT_EQ(p.listing(), "  0: NewList(Stack(0))\n  1: Mov(Stack(0), Value(None))\n");
    EXPECT_TRUE(is_empty_pos(p, 1));
}

// The result tells the caller whether to go on: false means that Null was dealt with by the
// callback, true that a value is still to be produced.
TEST(ProgWriter, IfNullRunsOnlyForNull) {
    int runs = 0;
    EXPECT_FALSE(ResultSink::null().if_null([&] { ++runs; }));
    EXPECT_TRUE(ResultSink::wanted().if_null([&] { ++runs; }));
    EXPECT_TRUE(ResultSink::into(L(0)).if_null([&] { ++runs; }));
    EXPECT_EQ(runs, 1);
}

TEST(ProgWriter, WritersOwnTheirChildren) {
    // A parent captures child writers by move and decides their sinks when run.
    ProgWriter a = pw_local(0);
    ProgWriter b = pw_local(1);
    // The lambda is mutable because eval is not const, and it can be stored because Emit accepts
    // move-only captures.
    ProgWriter add = pw([a = std::move(a), b = std::move(b)](Prog& prog, ResultSink sink) mutable {
        const ResPos l = a.eval_wanted(prog);
        const ResPos r = b.eval_wanted(prog);
        // The right operand is passed first. Had both children pushed their values, the right one,
        // evaluated last, would be on top of the stack. Here both are locals, so neither emits an
        // op and Add reads Local(1) and Local(0) directly.
        return sink.if_must_store([&](ResPos d) { prog.push_op(Op::binop(OpTag::Add, r, l, d)); });
    });
    Prog p;
    EXPECT_EQ(add.eval_into(p, RET), RET);
    p.push_op(Op::end());
    EXPECT_EQ(p.listing(), "  0: Add(Local(1), Local(0), Value(Ret))\n  1: End\n");
}

}  // namespace
}  // namespace qorla
