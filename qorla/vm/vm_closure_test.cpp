/*
 * Exercises captured variables and loops in the VM by assembling small programs by hand, running
 * them and comparing the printed result. Operands name constants, locals, upvalues or the stack S,
 * and a mov takes its source before its destination. Binary ops and pairs take their left side as
 * the second operand, so binop(Sub, 1, x, x) lowers x by one. The closure tests look at sharing,
 * identity and reference counts of upvalues. The loop tests rely on iter_loop for the jump layout,
 * and some use when_eq to leave the body early.
 */
#include <gtest/gtest.h>

#include "qorla/runtime/iter.h"
#include "qorla/testing/vm_testing.h"

namespace qorla {
namespace {

using namespace testing;

// A function literal's prototype whose upvalues are the given positions.
VVal literal(Rc<Prog> p, std::vector<VarPos> ups) {
    // The list of upvalue values stays empty: the prototype records positions, and NewClos
    // resolves them against the running frame.
    return VValFun::new_prog(std::move(p), {}, 0, {}, {}, false, {},
                             Rc<UpvalueList>::make(std::move(ups)), VVal());
}

// Both prototypes capture local 0, so the closures and the frame must share one variable. The
// setter stores 5, the getter pushes 5, and the frame's own read of local 0 gives 5 too. A copy
// made at capture time would show up as a 1 in the pair.
TEST(VmClosures, ClosuresOfOneFrameShareACapturedLocal) {
    TestEnv t;
    Asm setter;
    setter.op(Op::mov(A(0), ResPos::up(0)));
    Asm getter;
    getter.op(Op::mov(ResPos::up(0), RET));
    Asm a;
    const ResPos set_proto = a.data(literal(setter.done(), {VarPos::local(0)}));
    const ResPos get_proto = a.data(literal(getter.done(), {VarPos::local(0)}));
    a.op(Op::mov(a.data(I(1)), L(0)));
    a.op(Op::new_clos(set_proto, L(1))).op(Op::new_clos(get_proto, L(2)));
    // The function is pushed before its argument, and the count given to call covers the argument
    // alone.
    a.op(Op::mov(L(1), S)).op(Op::mov(a.data(I(5)), S)).op(Op::call(1, NONE));
    a.op(Op::mov(L(2), S)).op(Op::call(0, S));
    a.op(Op::new_pair(L(0), S, RET));
    EXPECT_EQ(text(run_fn(t.env, a.done(), 3)), "$p(5,5)");
}

// Functions compare by identity here: two instances of one prototype are unequal although they
// share their code and capture nothing.
TEST(VmClosures, EachNewClosIsANewFunctionValue) {
    TestEnv t;
    Asm body;
    body.op(Op::mov(ResPos::up(0), RET));
    Asm a;
    const ResPos proto = a.data(literal(body.done(), {VarPos::no_pos()}));
    a.op(Op::new_clos(proto, L(0))).op(Op::new_clos(proto, L(1)));
    a.op(Op::binop(OpTag::Eq, L(1), L(0), RET));
    EXPECT_EQ(text(run_fn(t.env, a.done(), 2)), "$false");
}

TEST(VmClosures, AnUpvaluePushedGivesWhatItHolds) {
    // A counted value itself, a hidden reference's content, a live weak reference's content, a
    // dead weak reference none.
    TestEnv t;
    const VVal vec = VVal::vec();
    vec.push(I(1));
    const VVal held = VVal::new_ref(Str("weakly held"));
    // The third entry downgrades a copy of held, which must stay alive through the loop to keep
    // that weak reference live. The fourth downgrades a temporary that is gone once the vector is
    // built, so it reads as none.
    const std::vector<VVal> ups = {vec, VVal::new_href(Str("in cell")), VVal(held).downgrade(),
                                   VVal::new_ref(I(0)).downgrade()};
    const char* const wants[] = {"$[1]", "\"in cell\"", "\"weakly held\"", "$n"};
    for (uint16_t i = 0; i < ups.size(); ++i) {
        Asm a;
        a.op(Op::mov(ResPos::up(i), S)).op(Op::mov(S, RET));
        const VVal f =
            VValFun::new_prog(a.done(), ups, 0, {}, {}, false, {}, Rc<UpvalueList>::make(), VVal());
        EXPECT_EQ(text(call_checked(t.env, f, {})), wants[i]) << i;
    }
    // The pushed copies are gone: vec is held here and by the list alone.
    EXPECT_EQ(vec.head()->strong, 2u);
}

TEST(VmClosures, AFunctionInAnUpvaluePushedIsTheSameFunctionCountedOnce) {
    // Held itself or in a hidden reference (a captured local, as a recursive function has it),
    // and pushed twice: called from the stack and given back, with nothing left counted.
    TestEnv t;
    Asm callee;
    callee.op(Op::mov(callee.data(I(42)), RET));
    const VVal fn = prog_fun(callee.done());
    for (const VVal& up : {fn, VVal::new_href(fn)}) {
        Asm a;
        // The call consumes this push. Of the two pushes that follow, one is popped into local 1
        // and the other is returned, so the stack ends level.
        a.op(Op::mov(ResPos::up(0), S)).op(Op::call(0, L(0)));
        a.op(Op::mov(ResPos::up(0), S)).op(Op::mov(ResPos::up(0), S)).op(Op::mov(S, L(1)));
        a.op(Op::mov(S, RET));
        const VVal f = VValFun::new_prog(a.done(), {up}, 2, {}, {}, false, {},
                                         Rc<UpvalueList>::make(), VVal());
        // The baseline is taken once f exists, so whatever its upvalue holds is already counted.
        // The one extra count after the call is r; a higher number would mean that a stack slot or
        // local kept its copy.
        const auto counts = fn.head()->strong;
        VResult r = call_checked(t.env, f, {});
        ASSERT_TRUE(r && r->is_fun()) << text(r);
        EXPECT_EQ(&r->fun(), &fn.fun());
        EXPECT_EQ(fn.head()->strong, counts + 1);
    }
}

// iter var src { body } with the layout the compiler gives: IterInit, IterNext, body, a Jmp
// back to the IterNext, and the Unwind.
void iter_loop(Asm& a, ResPos src, ResPos var, const std::function<void(Asm&)>& body) {
    const size_t init = a.here();
    // The exit distance depends on the length of the body, so IterInit goes in with 0 and is
    // replaced below.
    a.op(Op::iter_init(src, 0));
    a.op(Op::iter_next(var));
    body(a);
    const size_t back = a.here();
    // The target is the IterNext, not init, which would set up the iteration again on every round.
    a.op(Op::jmp(off(back, init + 1)));
    a.op(Op::unwind());
    // With init at 2 and a body of one op, IterNext is 3, the body 4, the Jmp 5 and the Unwind 6.
    // back - init is then 3, the distance from the op after IterInit to the Unwind.
    a.set(init, Op::iter_init(src, static_cast<int32_t>(back - init)));
}

// if var == v: op
void when_eq(Asm& a, ResPos var, int64_t v, Op op) {
    // The distance 1 skips a single instruction, so op cannot be a sequence. The jump pops the
    // comparison, leaving the stack level on both paths.
    a.op(Op::binop(OpTag::Eq, a.data(I(v)), var, S)).op(Op::jmp_if_n(S, 1)).op(std::move(op));
}

TEST(VmIteration, ALoopOverAnIteratorValueAdvancesThatIterator) {
    TestEnv t;
    // Both loops use this one iterator as their source. The first pushes 1 and 2 before its break
    // test succeeds, and the second therefore starts at 3.
    const VVal it = VVal::new_iter(VVal::vec4(I(1), I(2), I(3), I(4)).iter());
    Asm a;
    a.op(Op::new_list(L(1))).op(Op::new_list(L(2)));
    iter_loop(a, a.data(it), L(0), [](Asm& a) {
        a.op(Op::list_push(L(0), L(1), NONE));
        when_eq(a, L(0), 2, Op::ctrl_break(NONE));
    });
    iter_loop(a, a.data(it), L(0), [](Asm& a) { a.op(Op::list_push(L(0), L(2), NONE)); });
    a.op(Op::new_pair(L(2), L(1), RET));
    EXPECT_EQ(text(run_fn(t.env, a.done(), 3)), "$p($[1,2],$[3,4])");
    // Leaving by break, like running to the end, has to put back the iterator that was current
    // before, here none.
    EXPECT_EQ(t.env.cur_iter.tag(), VTag::None);
}

TEST(VmIteration, ItemsWithKeysBecomePairsAndTheEndStoresNone) {
    TestEnv t;
    // A single entry keeps the expected text independent of the map's order. The pair has the
    // value first, then the key.
    const VVal one_entry_map = VVal::map();
    ASSERT_TRUE(one_entry_map.set_key_str("a", I(1)));
    struct Case {
        VVal src;
        const char* want;
    };
    const Case cases[] = {
        {one_entry_map, "$[$p(1,\"a\")] $n"},
        {VVal::vec2(I(1), Str("x")), "$[1,\"x\"] $n"},
        {VVal::vec(), "$[] $n"},
        {VVal(), "$[] $n"},
        {I(7), "$[7] $n"},
    };
    for (const Case& c : cases) {
        Asm a;
        // The marker must give way to none even for an empty source, where the body does not run
        // at all.
        a.op(Op::new_list(L(1))).op(Op::mov(a.data(Str("before")), L(0)));
        iter_loop(a, a.data(c.src), L(0), [](Asm& a) { a.op(Op::list_push(L(0), L(1), NONE)); });
        a.op(Op::new_pair(L(0), L(1), RET));
        VResult r = run_fn(t.env, a.done(), 2);
        ASSERT_TRUE(r) << text(r);
        EXPECT_EQ(r->at(0)->s() + " " + r->at(1)->s(), c.want);
    }
}

TEST(VmIteration, NextContinuesWithTheNextElement) {
    TestEnv t;
    Asm a;
    a.op(Op::new_list(L(1)));
    iter_loop(a, a.data(VVal::vec3(I(1), I(2), I(3))), L(0), [](Asm& a) {
        // For 2, control leaves the body before the pop below, so Next is exercised with a
        // leftover value on the stack.
        a.op(Op::mov(a.data(Str("pushed")), S));
        when_eq(a, L(0), 2, Op::ctrl_next());
        a.op(Op::mov(S, NONE)).op(Op::list_push(L(0), L(1), NONE));
    });
    a.op(Op::mov(L(1), RET));
    EXPECT_EQ(text(run_fn(t.env, a.done(), 2)), "$[1,3]");
}

TEST(VmIteration, NestedLoopsKeepTheirOwnIterators) {
    TestEnv t;
    Asm a;
    const ResPos inner_src = a.data(VVal::vec2(I(10), I(20)));
    a.op(Op::new_list(L(2)));
    // The inner loop runs to its end for each outer item, giving 10+1, 20+1, 10+2, 20+2. Its
    // Unwind must bring back the outer iterator before the outer IterNext runs, or the second
    // round would be lost.
    iter_loop(a, a.data(VVal::vec2(I(1), I(2))), L(0), [&](Asm& a) {
        iter_loop(a, inner_src, L(1), [](Asm& a) {
            a.op(Op::binop(OpTag::Add, L(1), L(0), S)).op(Op::list_push(S, L(2), NONE));
        });
    });
    a.op(Op::mov(L(2), RET));
    EXPECT_EQ(text(run_fn(t.env, a.done(), 3)), "$[11,21,12,22]");
}

TEST(VmIteration, AGeneratorFunctionIsCalledPerItem) {
    TestEnv t;
    // f() counts down a captured counter and ends with the empty optional at 0.
    const VVal counter = VVal::new_href(I(3));
    Asm body;
    // The counter is tested before it is lowered, so 3 yields 2, 1 and 0, and the fourth call
    // takes the jump to op 4. The Jmp at op 3 goes to 5, just past the end, to skip the empty
    // optional.
    body.op(Op::jmp_if_n(ResPos::up(0), off(0, 4)));
    body.op(Op::binop(OpTag::Sub, body.data(I(1)), ResPos::up(0), ResPos::up(0)));
    body.op(Op::new_opt(ResPos::up(0), RET)).op(Op::jmp(off(3, 5)));
    body.op(Op::new_opt(ResPos::value(ResValue::OptNone), RET));
    const VVal f = VValFun::new_prog(body.done(), {counter}, 0, {}, {}, false, {},
                                     Rc<UpvalueList>::make(), VVal());
    Asm a;
    a.op(Op::new_list(L(1)));
    iter_loop(a, a.data(f), L(0), [](Asm& a) { a.op(Op::list_push(L(0), L(1), NONE)); });
    a.op(Op::mov(L(1), RET));
    EXPECT_EQ(text(run_fn(t.env, a.done(), 2)), "$[2,1,0]");
}

TEST(VmIteration, ReenteringTheIteratorBeingAdvancedIsAPanic) {
    TestEnv t;
    // it = $iter f, where f loops over it itself.
    const VVal cell = VVal::new_ref(VVal());
    Asm body;
    iter_loop(body, body.global(cell), L(0), [](Asm&) {});
    const VVal f = prog_fun(body.done(), 1);
    const VVal it = VVal::new_iter(iter_env(f, t.env));
    VVal old = cell.set_ref(it);
    Asm a;
    a.op(Op::new_list(L(1)));
    iter_loop(a, a.data(it), L(0), [](Asm& a) { a.op(Op::list_push(L(0), L(1), NONE)); });
    a.op(Op::mov(L(1), RET));
    // The panic inside f is printed and ends the iteration; the outer program still returns its
    // list normally.
    EXPECT_EQ(text(run_fn(t.env, a.done(), 2)), "$[]");
    EXPECT_EQ(t.out->text,
              "Error in iter function: Panic: \"Can\\'t mutate borrowed value: $iter(&)\"\n"
              "        $n\n        []\n");
    // Emptying the cell breaks the ring of cell, iterator, f and the body's global, which would
    // otherwise keep one another alive.
    old = cell.set_ref(VVal());
}

}  // namespace
}  // namespace qorla
