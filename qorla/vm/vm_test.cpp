/*
 * Runs hand-built programs through the VM and checks results, control flow, dumps, call depth and
 * the state left in the Env. An Asm collects ops, done closes the program, and run_fn,
 * call_checked or vm runs it. Jump distances count from the op after the jump; off works them out
 * from two op indexes. probe_op logs the stack, unwind and loop registers midway, so the loop
 * tests can compare them at different points of one run. Recursive functions reach themselves
 * through a cell that is filled after the program is built and emptied at the end to break the
 * cycle.
 */
#include <gtest/gtest.h>

#include "qorla/testing/vm_testing.h"
#include "qorla/vm/vm.h"

namespace qorla {
namespace {

using namespace testing;

// The Env registers and stack at one point of a run, seen by a CallDirect probe.
struct Probe {
    size_t sp, uws, loop_pc;
};

// A probe op that records where the run stands and passes its argument through.
Op probe_op(std::vector<Probe>& log, ResPos arg = NONE, ResPos res = NONE) {
    // The closure keeps a reference to log, so the vector must outlive the program that contains
    // the op.
    auto d = Rc<DirectFun>::make([&log](VVal v, Env& e) {
        log.push_back({e.sp, e.unwind_actions.size(), e.cur_loop.pc});
        return v;
    });
    d->arg = arg;
    d->res = res;
    return Op::call_direct(std::move(d));
}

TEST(VmCore, AProgramOfOneEndReturnsNoneAndLeavesTheEnvAlone) {
    TestEnv t;
    Asm a;
    Rc<Prog> p = a.done();
    RunSnapshot before(t.env);
    VResult r = vm(*p, t.env);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->tag(), VTag::None);
    EXPECT_TRUE(before.unchanged_in(t.env));
}

TEST(VmCore, TheResultRegisterIsTakenByAFetch) {
    TestEnv t;
    Asm a;
    a.op(Op::mov(a.data(I(5)), RET));
    EXPECT_EQ(text(run_fn(t.env, a.done())), "5");

    // The second move empties RET as it reads it. The 5 goes on to L(0), the stack and finally an
    // argument store, which is dropped, so the run returns $n.
    Asm b;
    b.op(Op::mov(b.data(I(5)), RET)).op(Op::mov(RET, L(0))).op(Op::mov(L(0), S));
    b.op(Op::mov(S, A(0)));
    EXPECT_EQ(text(run_fn(t.env, b.done(), 1)), "$n");
}

TEST(VmCore, EveryWayOutRestoresTheEnv) {
    TestEnv t;
    Env& env = t.env;
    // A caller's state that every run must find again: values on the stack, an open unwind
    // entry, a running loop of the caller, an accumulator and a self value.
    env.push(I(1));
    env.push(I(2));
    env.setup_accumulator(VVal::vec());
    const VVal acc = env.accumulator_value;
    env.self_value = Str("self");
    env.cur_loop = LoopInfo{3, 1, 2, 9};
    env.vm_depth = 2;

    // A native function that answers with a Return of label 1 and value 2. The calling program
    // does not catch it, so the run must hand it on unchanged.
    auto ret_fn = VValFun::new_fun(
        [](Env&, size_t) -> VResult { return std::unexpected(StackAction::ret(I(1), I(2))); }, {},
        {}, false);
    struct Case {
        const char* name;
        std::function<void(Asm&)> build;
        std::string result;
    };
    const Case cases[] = {
        {"end with values left on the stack",
         [](Asm& a) {
             // Of 7 and 8 only 8 is taken; 7 is still on the stack at End and must not remain
             // above the caller's values.
             a.op(Op::mov(a.data(I(7)), S)).op(Op::mov(a.data(I(8)), S));
             a.op(Op::mov(S, RET));
         },
         "8"},
        {"end with a counted value left on the stack",
         [](Asm& a) { a.op(Op::mov(a.data(Str("left")), S)).op(Op::mov(a.data(I(3)), RET)); }, "3"},
        {"end with blocks, a loop and an accumulation left open",
         [](Asm& a) {
             // The program unwinds none of what it opens here, so leaving the run has to undo it
             // for the caller's loop and accumulator to reappear.
             a.op(Op::clear_locals(0, 1)).op(Op::accumulator(AccumType::Map));
             a.op(Op::push_loop_info(2)).op(Op::mov(a.data(I(1)), S));
             a.op(Op::to_ref(S, S, ToRefKind::Hidden));
         },
         "$n"},
        {"dropped error value", [](Asm& a) { a.at(3, 5).op(Op::new_err(a.data(I(5)), NONE)); },
         "Panic: \"Dropped error value: 5\"\n    t.qo:3:5 Call 5\n"},
        {"break without a loop",
         [](Asm& a) {
             // The caller's cur_loop is set, yet the break must leave the run with its value
             // instead of acting on that loop.
             a.op(Op::mov(a.data(I(1)), S)).op(Op::clear_locals(0, 1));
             a.op(Op::ctrl_break(a.data(I(4))));
         },
         "Break: 4"},
        {"next without a loop",
         [](Asm& a) {
             a.op(Op::push_loop_info(9)).op(Op::unwind());
             a.op(Op::ctrl_next());
         },
         "Next"},
        {"return through a call",
         [&](Asm& a) {
             a.op(Op::mov(a.data(ret_fn), S)).op(Op::mov(a.data(I(1)), S));
             a.op(Op::call(1, RET));
         },
         "Return[lbl=1] 2"},
        {"panic in a method call",
         [](Asm& a) {
             a.op(Op::accumulator(AccumType::Int)).op(Op::new_map(L(0)));
             a.op(Op::call_method_sym(L(0), "missing", 0, RET));
         },
         "Panic: \"Calling $none is invalid\"\n        []\n        []\n"},
    };
    for (const Case& c : cases) {
        Asm a;
        c.build(a);
        Rc<Prog> p = a.done();
        // The program's one local is slot 2, above the caller's values.
        env.bp = 2;
        env.sp = 3;
        RunSnapshot before(env);
        EXPECT_EQ(text(vm(*p, env)), c.result) << c.name;
        EXPECT_TRUE(before.unchanged_in(env)) << c.name;
        EXPECT_EQ(env.cur_loop.break_pc, 9u) << c.name;
        EXPECT_TRUE(env.accumulator_value.eqv(acc)) << c.name;
        EXPECT_EQ(env.self_value.s(), "\"self\"") << c.name;
        EXPECT_EQ(env.stack[0].s() + env.stack[1].s(), "12") << c.name;
        // A case may write its local, as the method call does with a new map; clearing the slot
        // gives the next case the same start.
        env.stack[2] = VVal();
    }
}

TEST(VmCore, ADroppedErrorValueIsAPanicWhileALocalTakesItSilently) {
    TestEnv t;
    Asm a;
    const ResPos five = a.data(I(5));
    a.at(3, 5, Syntax::Err).op(Op::new_err(five, L(0)));
    a.op(Op::mov(L(0), RET));
    VResult r = run_fn(t.env, a.done(), 1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->s(), "$e 5 [@ t.qo:3:5 Err]");

    Asm b;
    b.at(3, 5, Syntax::Err).op(Op::new_err(b.data(Str("bad")), L(0)));
    // Storing to NONE is what drops the error. The trace gives 3:5, where the error was made, and
    // not 4:1 of the op that drops it.
    b.at(4, 1).op(Op::mov(L(0), NONE));
    VResult p = run_fn(t.env, b.done(), 1);
    // The called function adds its own entry (no position, no arguments).
    EXPECT_EQ(
        text(p),
        "Panic: \"Dropped error value: \\\"bad\\\"\"\n    t.qo:3:5 Err \"bad\"\n        []\n");
}

TEST(VmCore, ArgumentsPastTheCountReadNoneAndStoresToArgumentsAreDropped) {
    TestEnv t;
    Asm a;
    // The store of 5 has no effect, so 7 is pushed, then none for A(3), which was not passed; the
    // pair pops none as its second element.
    a.op(Op::mov(a.data(I(5)), A(0))).op(Op::mov(A(0), S)).op(Op::mov(A(3), S));
    a.op(Op::new_pair(S, S, RET));
    EXPECT_EQ(text(run_fn(t.env, a.done(), 0, {I(7)})), "$p(7,$n)");
}

TEST(VmCore, SeveralStackOperandsAreFetchedTopFirst) {
    TestEnv t;
    Asm a;
    // left pushed first, right last: Sub fetches the right operand first.
    a.op(Op::mov(a.data(I(10)), S)).op(Op::mov(a.data(I(3)), S));
    a.op(Op::binop(OpTag::Sub, S, S, RET));
    EXPECT_EQ(text(run_fn(t.env, a.done())), "7");
}

TEST(VmCore, JumpTablesSelectTheLastOffsetOutOfRange) {
    TestEnv t;
    Asm a;
    // Distances count from op 1: 0, 2 and 4 lead to ops 1, 3 and 5, the three stores. Indexes -1
    // and 3 both take the last entry, while "1" and 1.9 convert to 1 and none converts to 0.
    a.op(Op::jmp_tbl(A(0), {0, 2, 4}));
    a.op(Op::mov(a.data(Str("a")), RET)).op(Op::jmp(off(2, 6)));
    a.op(Op::mov(a.data(Str("b")), RET)).op(Op::jmp(off(4, 6)));
    a.op(Op::mov(a.data(Str("c")), RET));
    VVal f = prog_fun(a.done());
    const std::pair<VVal, const char*> cases[] = {
        {I(0), "\"a\""},  {I(1), "\"b\""},     {I(2), "\"c\""},   {I(3), "\"c\""},
        {I(-1), "\"c\""}, {Str("1"), "\"b\""}, {F(1.9), "\"b\""}, {VVal(), "\"a\""}};
    for (const auto& [idx, want] : cases) {
        EXPECT_EQ(text(call_checked(t.env, f, {idx})), want) << idx.s();
    }
}

TEST(VmCore, OrJmpModesPassOrFallBackToTheAlternative) {
    TestEnv t;
    const VVal err = VVal::new_err(I(1), SynPos::empty());
    const VVal some = VVal::new_opt(I(5));
    const VVal nothing = VVal::opt_none();
    struct Case {
        OrMode mode;
        VVal v;
        const char* want;
    };
    // SomeOp, ExtSomeOp and OptOp unwrap a filled optional, so $o(5) gives 5. SomeOp takes the
    // alternative for none and an empty optional, ExtSomeOp for an error too. NoneOp lets an empty
    // optional through, and ErrOp and OptOp let none through.
    const Case cases[] = {
        {OrMode::Bool, I(0), "\"alt\""},      {OrMode::Bool, I(2), "2"},
        {OrMode::Bool, err, "\"alt\""},       {OrMode::SomeOp, VVal(), "\"alt\""},
        {OrMode::SomeOp, nothing, "\"alt\""}, {OrMode::SomeOp, some, "5"},
        {OrMode::SomeOp, err, "$e 1"},        {OrMode::SomeOp, I(0), "0"},
        {OrMode::ExtSomeOp, err, "\"alt\""},  {OrMode::ExtSomeOp, nothing, "\"alt\""},
        {OrMode::ExtSomeOp, some, "5"},       {OrMode::NoneOp, VVal(), "\"alt\""},
        {OrMode::NoneOp, nothing, "$o()"},    {OrMode::NoneOp, I(0), "0"},
        {OrMode::ErrOp, err, "\"alt\""},      {OrMode::ErrOp, VVal(), "$n"},
        {OrMode::OptOp, nothing, "\"alt\""},  {OrMode::OptOp, VVal(), "$n"},
        {OrMode::OptOp, some, "5"},
    };
    for (const Case& c : cases) {
        Asm a;
        // A value that passes goes to RET and the distance 1 skips the store of alt; otherwise
        // execution falls into that store.
        a.op(Op::or_jmp(a.data(c.v), 1, RET, c.mode)).op(Op::mov(a.data(Str("alt")), RET));
        EXPECT_EQ(text(run_fn(t.env, a.done())), c.want) << or_mode_name(c.mode) << " " << c.v.s();
    }
}

TEST(VmCore, AndJmpStoresAFalseValueAndSkipsTheRightSide) {
    TestEnv t;
    const std::pair<VVal, const char*> cases[] = {
        {I(1), "\"rhs\""}, {I(0), "0"}, {VVal(), "$n"}, {VVal::new_bol(false), "$false"}};
    for (const auto& [v, want] : cases) {
        Asm a;
        // A false left side is stored as it is, so 0 stays 0 and does not become $false.
        a.op(Op::and_jmp(A(0), 1, RET)).op(Op::mov(a.data(Str("rhs")), RET));
        EXPECT_EQ(text(run_fn(t.env, a.done(), 0, {v})), want);
    }
}

// while (i < limit) { i += 1; push junk; block { L2 = 7; if i == skip: next/break }; acc += i }
// Locals: 0 = i, 1 = acc, 2 = block local. The probe at the condition logs the run's state.
Rc<Prog> counting_loop(std::vector<Probe>& log, int64_t limit, int64_t skip, Op ctrl) {
    Asm a;
    const ResPos zero = a.data(I(0)), one = a.data(I(1));
    // Data entries are numbered in the order they are added, so skip is entry 3; the break test
    // names it by that index.
    const ResPos lim = a.data(I(limit)), sk = a.data(I(skip)), junk = a.data(Str("junk"));
    a.op(Op::mov(zero, L(0))).op(Op::mov(zero, L(1)));
    a.op(probe_op(log));
    const size_t head = a.here();
    a.op(Op::push_loop_info(0));  // distance set below
    const size_t cond = a.here();
    a.op(probe_op(log));
    // A binop lists its right operand first, so this is i < limit and not limit < i.
    a.op(Op::binop(OpTag::Lt, lim, L(0), S));
    const size_t exit_test = a.here();
    a.op(Op::jmp_if_n(S, 0));
    a.op(Op::binop(OpTag::Add, one, L(0), L(0)));
    a.op(Op::mov(junk, S));
    // clear_locals opens an unwind entry that empties L(2) when it is closed. That is why the
    // result's second element is none although the body sets 7.
    a.op(Op::clear_locals(2, 3)).op(Op::mov(a.data(I(7)), L(2)));
    a.op(Op::binop(OpTag::Eq, sk, L(0), S));
    // When i equals skip, the control op leaves with junk on the stack and the block's entry open.
    // The loop has to drop both, since the two ops below that normally do it are passed over.
    a.op(Op::jmp_if_n(S, 1)).op(std::move(ctrl));
    a.op(Op::unwind()).op(Op::mov(S, NONE));
    a.op(Op::binop(OpTag::Add, L(0), L(1), L(1)));
    const size_t back = a.here();
    a.op(Op::jmp(off(back, cond)));
    const size_t closing = a.here();
    a.op(Op::unwind());
    // back is 17 and head is 3, giving 14. Counted from op 4 this reaches op 18, the closing
    // unwind, where a break must land so that the loop's own entry is removed.
    a.set(head, Op::push_loop_info(back - head));
    a.set(exit_test, Op::jmp_if_n(S, off(exit_test, closing)));
    a.op(probe_op(log));
    a.op(Op::new_pair(L(2), L(1), RET));
    return a.done();
}

TEST(VmLoops, ANextDropsTheLoopsPushesAndUnwindsBeforeTheCondition) {
    TestEnv t;
    std::vector<Probe> log;
    VResult r = run_fn(t.env, counting_loop(log, 4, 2, Op::ctrl_next()), 3);
    EXPECT_EQ(text(r), "$p(8,$n)");  // 1 + 3 + 4
    ASSERT_EQ(log.size(), 7u);       // before, 5 conditions, after
    for (size_t i = 1; i < 6; ++i) {
        EXPECT_EQ(log[i].sp, log[0].sp) << i;
        // The one additional entry is the loop's own; the block's entry from the turn cut short by
        // the Next must be gone.
        EXPECT_EQ(log[i].uws, log[0].uws + 1) << i;
        EXPECT_EQ(log[i].loop_pc, 3u) << i;
    }
    EXPECT_EQ(log[6].uws, log[0].uws);
}

TEST(VmLoops, ABreakEndsTheLoopAtItsClosingUnwind) {
    TestEnv t;
    std::vector<Probe> log;
    VResult r = run_fn(t.env, counting_loop(log, 4, 2, Op::ctrl_break(ResPos::data(3))), 3);
    // Only i = 1 is added before the break at i = 2; the break's value does not show up in the
    // result.
    EXPECT_EQ(text(r), "$p(1,$n)");
    ASSERT_EQ(log.size(), 4u);  // before, 2 conditions, after
    EXPECT_EQ(log[3].sp, log[0].sp);
    EXPECT_EQ(log[3].uws, log[0].uws);
    EXPECT_EQ(log[3].loop_pc, 0u);
}

// The same loop whose body calls f, a function that breaks or nexts when i == skip.
TEST(VmLoops, BreakAndNextThrownByACalleeEndOrResumeTheCallersLoop) {
    TestEnv t;
    for (bool is_break : {true, false}) {
        Asm callee;
        callee.op(Op::binop(OpTag::Eq, callee.data(I(2)), A(0), S));
        callee.op(Op::jmp_if_n(S, 1));
        callee.op(is_break ? Op::ctrl_break(callee.data(Str("value"))) : Op::ctrl_next());
        const VVal f = prog_fun(callee.done());

        std::vector<Probe> log;
        Asm a;
        const ResPos fn = a.data(f);
        // Reuse the counting loop's shape: replace "if i == skip: ctrl" by a call of f(i).
        const ResPos zero = a.data(I(0)), one = a.data(I(1)), lim = a.data(I(4));
        a.op(Op::mov(zero, L(0))).op(Op::mov(zero, L(1)));
        const size_t head = a.here();
        a.op(Op::push_loop_info(0));
        const size_t cond = a.here();
        a.op(probe_op(log)).op(Op::binop(OpTag::Lt, lim, L(0), S));
        const size_t exit_test = a.here();
        a.op(Op::jmp_if_n(S, 0));
        a.op(Op::binop(OpTag::Add, one, L(0), L(0)));
        a.op(Op::mov(a.data(Str("junk")), S));
        // junk lies below the function and its argument. If f breaks or nexts, the op after the
        // call that removes junk does not run, so the loop must cut the stack back.
        a.op(Op::mov(fn, S)).op(Op::mov(L(0), S)).op(Op::call(1, NONE));
        a.op(Op::mov(S, NONE));
        a.op(Op::binop(OpTag::Add, L(0), L(1), L(1)));
        const size_t back = a.here();
        a.op(Op::jmp(off(back, cond)));
        const size_t closing = a.here();
        a.op(Op::unwind());
        a.set(head, Op::push_loop_info(back - head));
        a.set(exit_test, Op::jmp_if_n(S, off(exit_test, closing)));
        a.op(probe_op(log)).op(Op::mov(L(1), RET));
        // A break at i = 2 leaves 1 in the sum; a Next leaves out only the 2, so 1 + 3 + 4 = 8.
        EXPECT_EQ(text(run_fn(t.env, a.done(), 2)), is_break ? "1" : "8");
        for (const Probe& p : log) EXPECT_EQ(p.sp, log[0].sp);
    }
}

TEST(VmLoops, ALoopNeverSpansTwoRuns) {
    // A callee that nexts finds no loop of its own even while its caller runs one.
    TestEnv t;
    t.env.cur_loop = LoopInfo{1, 0, 0, 5};
    Asm a;
    a.op(Op::ctrl_next());
    EXPECT_EQ(text(run_fn(t.env, a.done())), "Next");
    EXPECT_EQ(t.env.cur_loop.break_pc, 5u);
}

TEST(VmBuiltins, ExportReplacesAnEarlierValue) {
    TestEnv t;
    Asm a;
    a.op(Op::export_value(a.data(I(1)), "x")).op(Op::export_value(a.data(I(2)), "x"));
    a.op(Op::export_value(a.data(I(3)), "y"));
    ASSERT_TRUE(run_fn(t.env, a.done()));
    EXPECT_EQ(t.env.exports_map.size(), 2u);
    EXPECT_EQ(t.env.exports_map.at(s2sym("x")).s(), "2");
}

TEST(VmBuiltins, DumpVMListsTheProgramWithTheStackAfterItsOwnLine) {
    TestEnv t;
    Asm a;
    a.at(1, 2, Syntax::Def).op(Op::mov(a.data(I(5)), L(0)));
    // The dump is op 1, so op 0 has already stored the 5 that the listing shows at BP.
    a.prog.op_dump_vm(pos_at(2, 3, Syntax::DumpVM));
    // This op's text is wider than its column, so its line shows that the text stays whole and the
    // registers move right.
    a.op(Op::export_value(a.data(I(1)), "a_name_long_enough_to_pass_forty"));
    Rc<Prog> p = a.done();
    const std::string out = capture_stdout([&] { EXPECT_TRUE(run_fn(t.env, p, 1)); });
    const std::string want =
        "DUMPPROG@t.qo:2:3 DumpVM\n"
        " OP[1    0]: Mov(Data(0), Local(0))                        | sp:   1, bp:   0, "
        "uws:   1 | (Def[1:2])\n"
        ">OP[1    1]: Builtin(DumpVM(t.qo:2:3 DumpVM))              | sp:   1, bp:   0, "
        "uws:   1 | (DumpVM[2:3])\n"
        "     BP ->    [  0] = 5\n"
        "     SP ->    [  1] = $n\n"
        "              [  2] = $n\n"
        " OP[1    2]: Builtin(Export(\"a_name_long_enough_to_pass_forty\", Data(1)))      | sp:   "
        "1, bp:   0, uws:   1 | \n"
        " OP[1    3]: End                                           | sp:   1, bp:   0, "
        "uws:   1 | \n";
    EXPECT_EQ(out, want);
}

TEST(VmBuiltins, DumpStackHeadsTheStackWithItsPosition) {
    TestEnv t;
    Asm a;
    a.prog.op_dump_stack(pos_at(6, 1, Syntax::DumpStack));
    Rc<Prog> p = a.done();
    const std::string out = capture_stdout([&] { EXPECT_TRUE(run_fn(t.env, p)); });
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), "DUMPSTACK@t.qo:6:1 DumpStack\n");
    // Without locals bp and sp name the same slot, so one line carries both marks.
    EXPECT_NE(out.find("BP SP ->"), std::string::npos);
}

// f() = f(): recursion without end.
VVal runaway(Env& env) {
    const VVal cell = VVal::new_ref(VVal());
    Asm a;
    a.at(1).op(Op::mov(a.global(cell), S)).op(Op::call(0, RET));
    VVal f = prog_fun(a.done());
    // The program needs the cell and the cell needs the function made from that program, so the
    // cell is filled last. The caller must empty it again.
    VVal old = cell.set_ref(f);
    return f;
}

TEST(VmDepth, RunawayRecursionIsAPanic) {
    TestEnv t;
    const VVal f = runaway(t.env);
    VResult r = call_checked(t.env, f, {});
    // Only the start of the message is checked, because either the run count or the native stack
    // can be what stops the calls.
    EXPECT_TRUE(panic_msg(r).starts_with("Call depth limit exceeded")) << panic_msg(r);
    EXPECT_EQ(vm_run_depth(), 0u);
    // The cycle through the global cell is broken by clearing it.
    VVal old = f.fun().prog->data[0].set_ref(VVal());
}

TEST(VmDepth, RecursionThroughNativeCallbacksIsAPanic) {
    TestEnv t;
    const VVal cell = VVal::new_ref(VVal());
    // nat() calls back into the script, which calls nat() again.
    const VVal nat = VValFun::new_fun(
        [cell](Env& env, size_t) -> VResult { return cell.deref().call(env, {}); }, {}, {}, false);
    Asm a;
    a.op(Op::mov(a.data(nat), S)).op(Op::call(0, RET));
    VVal old = cell.set_ref(prog_fun(a.done()));
    VResult r = call_checked(t.env, nat, {});
    EXPECT_TRUE(panic_msg(r).starts_with("Call depth limit exceeded")) << panic_msg(r);
    old = cell.set_ref(VVal());
}

// f(n) = n == 0 ? 0 : f(n - 1) + 1; f(n) nests n + 1 runs.
VVal counting_recursion(const VVal& cell) {
    Asm a;
    const ResPos fn = a.global(cell);
    // For 0 the jump goes to op 6, which stores 0. Otherwise op 3 calls f(n - 1) and leaves the
    // result on the stack, op 4 adds 1, and op 5 jumps over the zero store to End.
    a.op(Op::jmp_if_n(A(0), off(0, 6)));
    a.op(Op::mov(fn, S)).op(Op::binop(OpTag::Sub, a.data(I(1)), A(0), S));
    a.op(Op::call(1, S)).op(Op::binop(OpTag::Add, a.data(I(1)), S, RET));
    a.op(Op::jmp(off(5, 7)));
    a.op(Op::mov(a.data(I(0)), RET));
    VVal f = prog_fun(a.done());
    VVal old = cell.set_ref(f);
    return f;
}

TEST(VmDepth, DeepButFiniteRecursionRuns) {
    TestEnv t;
    const VVal cell = VVal::new_ref(VVal());
    const VVal f = counting_recursion(cell);
    EXPECT_EQ(text(call_checked(t.env, f, {I(300)})), "300");
    VVal old = cell.set_ref(VVal());
}

// Values a caller left on the stack stay its operands while nested calls grow the stack under
// it (512 slots at first): f(n) = n == 0 ? 0 : n + f(n - 1), with n pushed before the call.
TEST(VmDepth, CallerStackOperandsSurviveTheStackGrowingInACall) {
    TestEnv t;
    const VVal cell = VVal::new_ref(VVal());
    Asm a;
    const ResPos fn = a.global(cell);
    a.op(Op::jmp_if_n(A(0), off(0, 7)));
    a.op(Op::mov(A(0), S)).op(Op::mov(fn, S));
    a.op(Op::binop(OpTag::Sub, a.data(I(1)), A(0), S));
    // The first S is the callee's result, the right operand; the second is n, pushed before the
    // call and fetched after the stack may have grown.
    a.op(Op::call(1, S)).op(Op::binop(OpTag::Add, S, S, RET));
    a.op(Op::jmp(off(6, 8)));
    a.op(Op::mov(a.data(I(0)), RET));
    const VVal f = prog_fun(a.done());
    VVal old = cell.set_ref(f);
    const size_t sp = t.env.sp;
    // 1 + 2 + ... + 300 is 300 * 301 / 2 = 45150, so a single lost operand would show.
    EXPECT_EQ(text(call_checked(t.env, f, {I(300)})), "45150");
    EXPECT_GT(t.env.stack.size(), 512u);
    EXPECT_EQ(t.env.sp, sp);
    old = cell.set_ref(VVal());
}

TEST(VmDepth, TheLimitIsTheMaximumRunDepth) {
    TestEnv t;
    // Without the test hooks, so that the calls run in the dispatch loop as a script's do and
    // leave the native stack alone.
    set_lang_hooks(LangHooks{});
    const VVal cell = VVal::new_ref(VVal());
    const VVal f = counting_recursion(cell);
    const auto n = static_cast<int64_t>(kMaxRunDepth);
    // f(n - 1) nests n runs, which is exactly the limit; f(n) needs one more and is refused.
    EXPECT_EQ(text(call_checked(t.env, f, {I(n - 1)})), std::to_string(n - 1));
    VResult r = call_checked(t.env, f, {I(n)});
    EXPECT_EQ(panic_msg(r), "Call depth limit exceeded: more than 200000 nested calls");
    // One entry per function entered (the last one refused) and per calling op.
    EXPECT_EQ(r.error().backtrace().size(), 2 * kMaxRunDepth + 1);
    VVal old = cell.set_ref(VVal());
    // The hooks are not tied to this test's Env, so the empty set would otherwise stay in force
    // for later tests.
    install_test_hooks();
}

TEST(VmCore, JumpsGoBothWaysAndOntoTheLastOp) {
    TestEnv t;
    // Forward over an End, back to op 1, and from there forward onto the last op.
    Asm a;
    // The ops run in the order 0, 4, 1, 2, 6. Ops 3 and 5 would end the run without a result if a
    // jump landed on them.
    a.op(Op::jmp(off(0, 4)));
    a.op(Op::mov(a.data(I(7)), RET)).op(Op::jmp(off(2, 6)));
    a.op(Op::end());
    a.op(Op::jmp(off(4, 1)));
    a.op(Op::end());
    EXPECT_EQ(a.here(), 6u);
    EXPECT_EQ(text(run_fn(t.env, a.done())), "7");
}

TEST(VmDeathTest, AJumpMustLandInTheProgram) {
    struct Case {
        int32_t off;
        const char* msg;
    };
    // From op 1 of 3: one before the first op, one past the last, far either way. The jump is a
    // Jmp, or the JmpIfN after an ordering that fails, which runs as one step with it.
    const Case cases[] = {
        {-3, "continues at op -1 of 3"},
        {1, "continues at op 3 of 3"},
        {INT32_MIN, "continues at op -2147483646 of 3"},
        {INT32_MAX, "continues at op 2147483649 of 3"},
    };
    // The target is op 2 plus the distance: 2 - 3 = -1 and 2 + 1 = 3. INT32_MAX + 2 = 2147483649
    // no longer fits a signed 32-bit number, so the sum has to be made in a wider type.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.off);
        for (bool fused : {false, true}) {
            TestEnv t;
            Prog p;
            if (fused) {
                const ResPos zero = ResPos::data(p.data_push(I(0)));
                // With the right operand listed first this asks 1 < 0, which fails, so the JmpIfN
                // is taken.
                p.push_op(Op::binop(OpTag::Lt, zero, ResPos::data(p.data_push(I(1))), S));
                p.push_op(Op::jmp_if_n(S, c.off));
            } else {
                p.push_op(Op::mov(NONE, RET));
                p.push_op(Op::jmp(c.off));
            }
            p.push_op(Op::end());
            EXPECT_DEATH(vm(p, t.env), c.msg);
        }
    }
}

TEST(VmDeathTest, AProgramMustEndWithEnd) {
    TestEnv t;
    Prog p;
    p.push_op(Op::mov(NONE, RET));
    EXPECT_DEATH(vm(p, t.env), "Malformed program: the last op is not End");
    Prog q;
    // From op 0 the distance 5 gives 0 + 1 + 5 = 6, although this program does end with End.
    q.push_op(Op::jmp(5));
    q.push_op(Op::end());
    EXPECT_DEATH(vm(q, t.env), "Malformed program: continues at op 6 of 2");
}

}  // namespace
}  // namespace qorla
