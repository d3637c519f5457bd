/*
 * Checks how the machine reads parts out of values and spreads a value over variables. Each test
 * assembles a small program with Asm, whose data() puts a value into the program and gives its
 * operand position, runs it through run_fn or call_checked and compares the printed outcome with
 * fixed text. A test's runs share one TestEnv, so a run that left something behind could disturb
 * the next. The lookup tests come first, then the destructuring ones, most of which go through a
 * helper that reports three locals as text.
 */
#include <gtest/gtest.h>

#include "qorla/testing/vm_testing.h"

namespace qorla {
namespace {

using namespace testing;

// The line is the error's own position, which a test can find again in the panic's backtrace; the
// column is fixed at 1.
VVal err_at(VVal v, uint32_t line) {
    return VVal::new_err(std::move(v), pos_at(line, 1, Syntax::Err));
}

VVal native1(std::function<VResult(Env&)> f) {
    return VValFun::new_fun([f](Env& e, size_t) { return f(e); }, {}, {}, false);
}

TEST(VmAccess, IndexAndSymbolPathsGiveNoneForMissingParts) {
    TestEnv t;
    const VVal vec = VVal::vec3(I(1), VVal::vec2(I(2), VVal::map2("k", I(3), "l", I(4))), I(5));
    const VVal map = VVal::map2("a", VVal::map2("b", VVal::vec1(I(6)), "c", I(0)), "z", I(1));
    struct Case {
        std::function<Op(ResPos)> op;
        VVal src;
        const char* want;
    };
    // Steps apply left to right: get_idx2 with 1, 0 takes the inner list [2, map], then its 2. A
    // third step of 0 after 1, 1 meets the map and finds none. The symbol "0" reads index 0 of the
    // list under "b", giving 6. The 0 under "c" shows that a stored zero is not taken for a
    // missing part.
    const Case cases[] = {
        {[](ResPos s) { return Op::get_idx(s, 1, RET); }, vec, "$[2,${k=3,l=4}]"},
        {[](ResPos s) { return Op::get_idx(s, 5, RET); }, vec, "$n"},
        {[](ResPos s) { return Op::get_idx2(s, 1, 0, RET); }, vec, "2"},
        {[](ResPos s) { return Op::get_idx2(s, 7, 0, RET); }, vec, "$n"},
        {[](ResPos s) { return Op::get_idx3(s, 1, 1, 0, RET); }, vec, "$n"},
        {[](ResPos s) { return Op::get_sym(s, s2sym("z"), RET); }, map, "1"},
        {[](ResPos s) { return Op::get_sym2(s, s2sym("a"), s2sym("c"), RET); }, map, "0"},
        {[](ResPos s) { return Op::get_sym3(s, s2sym("a"), s2sym("b"), s2sym("0"), RET); }, map,
         "6"},
        {[](ResPos s) { return Op::get_sym2(s, s2sym("q"), s2sym("c"), RET); }, map, "$n"},
    };
    for (const Case& c : cases) {
        Asm a;
        a.op(c.op(a.data(c.src)));
        EXPECT_EQ(text(run_fn(t.env, a.done())), c.want);
    }
}

TEST(VmAccess, GetKeyLooksUpByTheKeysKind) {
    TestEnv t;
    const VVal pair = VVal::new_pair(Str("first"), Str("second"));
    const VVal vec = VVal::vec2(I(10), I(11));
    const VVal map = VVal::map2("name", I(1), "7", I(2));
    const VVal second_of = native1([](Env& e) { return e.arg(0).at(1).value_or(VVal()); });
    struct Case {
        VVal container, key;
        const char* want;
    };
    // The same key can act differently per container: -1 finds nothing in a list but picks a
    // pair's second part. The integer 7 finds the map entry named "7". A function as key is called
    // with the container as its argument, and what it returns is the result, here 11.
    const Case cases[] = {
        {pair, VVal::new_bol(true), "\"second\""},
        {pair, VVal::new_bol(false), "\"first\""},
        {vec, I(-1), "$n"},
        {pair, I(-1), "\"second\""},
        {vec, I(1), "11"},
        {map, VVal::new_sym("name"), "1"},
        {map, Str("name"), "1"},
        {map, I(7), "2"},
        {vec, second_of, "11"},
    };
    for (const Case& c : cases) {
        Asm a;
        // The container is pushed first, so the key is the upper stack value.
        a.op(Op::mov(a.data(c.container), S)).op(Op::mov(a.data(c.key), S));
        a.op(Op::get_key(S, S, RET));
        EXPECT_EQ(text(run_fn(t.env, a.done())), c.want) << c.key.s();
    }
}

TEST(VmAccess, AKeyFunctionsExitLeavesTheRunWithTheOpsBacktraceEntry) {
    TestEnv t;
    const VVal panics =
        native1([](Env&) -> VResult { return std::unexpected(StackAction::panic_msg("inner")); });
    Asm a;
    // The entry's [5] is the argument of the function that is running, not the empty list handed
    // to the key function.
    a.at(9, 4).op(Op::get_key(a.data(VVal::vec()), a.data(panics), RET));
    VVal f = prog_fun(a.done());
    VResult r = call_checked(t.env, f, {I(5)});
    EXPECT_EQ(text(r), "Panic: \"inner\"\n    t.qo:9:4 Call [5]\n        [5]\n");

    // A none key is treated as something to call, so it panics instead of giving none.
    Asm n;
    n.at(2).op(Op::get_key(n.data(VVal::vec()), NONE, RET));
    EXPECT_EQ(panic_msg(run_fn(t.env, n.done())), "Calling $none is invalid");

    // A break out of a key function ends the run even inside a loop of it.
    const VVal breaks =
        native1([](Env&) -> VResult { return std::unexpected(StackAction::brk(I(1))); });
    // The loop spans the two ops before the unwind. Had it caught the break, the run would have
    // ended with a value and not with "Break: 1".
    Asm b;
    b.op(Op::push_loop_info(2)).op(Op::get_key(b.data(VVal::vec()), b.data(breaks), RET));
    b.op(Op::mov(b.data(Str("not reached")), RET)).op(Op::unwind());
    EXPECT_EQ(text(run_fn(t.env, b.done())), "Break: 1");
}

TEST(VmAccess, ErrorOperandsAreRefusedByRole) {
    TestEnv t;
    struct Case {
        std::function<Op(Asm&)> op;
        const char* msg;
        uint32_t line;
    };
    const Case cases[] = {
        {[](Asm& a) { return Op::get_key(a.data(err_at(I(1), 3)), a.data(err_at(I(2), 4)), RET); },
         "Error value in field idx/key: 1", 3},
        {[](Asm& a) { return Op::get_key(a.data(VVal::vec()), a.data(err_at(I(2), 4)), RET); },
         "Error value in map/list: 2", 4},
        {[](Asm& a) { return Op::get_sym(a.data(err_at(Str("s"), 5)), s2sym("x"), RET); },
         "Error value in map/list: \"s\"", 5},
        {[](Asm& a) { return Op::get_idx3(a.data(err_at(I(6), 6)), 0, 0, 0, RET); },
         "Error value in map/list: 6", 6},
    };
    for (const Case& c : cases) {
        Asm a;
        // The maker needs this round's Asm, because the error values must be data of the program
        // that uses them.
        a.op(c.op(a));
        VResult r = run_fn(t.env, a.done());
        EXPECT_EQ(panic_msg(r), c.msg);
        // Reading error() is valid only when the result holds no value, so the test stops here
        // otherwise.
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().backtrace().at(0).pos->line(), c.line);
    }
    // Behind a reference an error is not an error operand: the lookup finds nothing.
    Asm a;
    a.op(Op::get_sym(a.data(VVal::new_ref(err_at(I(1), 2))), s2sym("x"), RET));
    EXPECT_EQ(text(run_fn(t.env, a.done())), "$n");
}

// Destructures v into locals 0..2 (holding -1, -2, -3 before) by the plan; gives the three
// locals, each printed on its own.
std::string destructure(Env& env, const VVal& v, std::vector<VarPos> poses, VVal names = VVal(),
                        bool is_ref = false) {
    // A none names argument stands for a, b, c, so a caller cannot ask for none itself. The names
    // matter for maps, where they are the keys looked up.
    if (names.tag() == VTag::None) {
        names = VVal::vec3(VVal::new_sym("a"), VVal::new_sym("b"), VVal::new_sym("c"));
    }
    Asm a;
    // Gives -1, -2, -3, so a target that was never assigned shows up in the output, distinct from
    // one assigned none.
    for (size_t i = 0; i < 3; ++i) a.op(Op::mov(a.data(I(-1 - static_cast<int>(i))), L(i)));
    a.at(8, 2).op(Op::destr(a.data(v), DestructureInfo{names, std::move(poses), is_ref}));
    a.op(Op::new_list(S));
    // The list stays on the stack: each push takes the wrapped local and the list off and puts the
    // list back, leaving one value for the final mov. The deref below removes the wrapping.
    for (size_t i = 0; i < 3; ++i) a.op(Op::new_opt(L(i), S)).op(Op::list_push(S, S, S));
    a.op(Op::mov(S, RET));
    VResult r = run_fn(env, a.done(), 3);
    if (!r) return r.error().to_string();
    std::string out;
    for (size_t i = 0; i < 3; ++i) out += (i ? " " : "") + r->at(i)->deref().s();
    return out;
}

TEST(VmDestructure, TheValuesKindDecidesHowItIsSplit) {
    TestEnv t;
    const std::vector<VarPos> three = {VarPos::local(0), VarPos::local(1), VarPos::local(2)};
    const std::vector<VarPos> two = {VarPos::local(0), VarPos::local(1)};
    struct Case {
        VVal v;
        std::vector<VarPos> poses;
        const char* want;
    };
    // Short values differ: a two-element list gives none to the third target, while a pair or a
    // float vector leaves it at -3. Surplus parts are ignored, as with the integer vector's 4. A
    // string or an error goes whole to each target, and a map leaves none where a name is missing.
    const Case cases[] = {
        {VVal::new_pair(I(1), I(2)), three, "1 2 -3"},
        {VVal::vec2(I(1), I(2)), three, "1 2 $n"},
        {VVal::map2("a", I(1), "c", I(3)), two, "1 $n -3"},
        {VVal::new_fvec(FVecData::vec3(1.5, 2.5, 3.5)), two, "1.5 2.5 -3"},
        {VVal::new_fvec(FVecData::vec2(1, 2)), three, "1 2 -3"},
        {VVal::new_ivec(IVecData::vec4(1, 2, 3, 4)), three, "1 2 3"},
        {Str("s"), two, "\"s\" \"s\" -3"},
        {VVal(), three, "$n $n $n"},
        {VVal::err_msg("e"), two, "$e \"e\" $e \"e\" -3"},
        {VVal::vec1(I(1)), {}, "-1 -2 -3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(destructure(t.env, c.v, c.poses), c.want) << c.v.s();
    }
}

TEST(VmDestructure, AssignsThroughCapturedAndReferencedVariables) {
    TestEnv t;
    // By value into a captured local: the shared cell takes the value.
    Asm a;
    a.op(Op::to_ref(a.data(I(0)), L(0), ToRefKind::Hidden));
    // Local 1 now shares local 0's cell, so reading through it afterwards proves that the 5 went
    // into the cell and did not replace it.
    a.op(Op::to_ref(L(0), L(1), ToRefKind::CaptureRef));
    a.op(Op::destr(a.data(VVal::vec1(I(5))),
                   DestructureInfo{VVal::vec1(VVal::new_sym("a")), {VarPos::local(0)}, false}));
    a.op(Op::mov(ResPos::local_ref(1), RET));
    EXPECT_EQ(text(run_fn(t.env, a.done(), 2)), "5");

    // By reference into a local holding a strong reference, and into a global holding a
    // plain value.
    const VVal cell = VVal::new_ref(I(0));
    // The global's content is the plain 1, not a reference, so assigning by reference has nothing
    // to write through and the 8 is dropped.
    const VVal plain_global = VVal::new_ref(I(1));
    Asm b;
    b.op(Op::mov(b.data(cell), L(0)));
    b.op(Op::destr(b.data(VVal::vec2(I(7), I(8))),
                   DestructureInfo{VVal::vec2(VVal::new_sym("a"), VVal::new_sym("g")),
                                   {VarPos::local(0), VarPos::global(plain_global)},
                                   true}));
    b.op(Op::mov(L(0), RET));
    VResult r = run_fn(t.env, b.done(), 1);
    ASSERT_TRUE(r && r->tag() == VTag::Ref);
    // Same box as before: the 7 was written into the referenced cell, and the local was not given
    // a new reference.
    EXPECT_EQ(&r->ref_box(), &cell.ref_box());
    EXPECT_EQ(cell.deref().s(), "7");
    EXPECT_EQ(plain_global.deref().s(), "1");
}

TEST(VmDestructure, ATargetThatCannotTakeAValueEndsTheRun) {
    TestEnv t;
    // The 8:2 in both texts is the position the helper gives its destructuring op. Since a panic
    // replaces the list of locals, the assignment to local 0 before the failing target is not
    // visible here.
    EXPECT_EQ(destructure(t.env, VVal::vec2(I(1), I(2)),
                          {VarPos::local(0), VarPos::no_pos(), VarPos::local(2)}),
              "Panic: \"Fatal error in Qorla, can\\'t destructure to NoPos\"\n"
              "    t.qo:8:2 Call $n\n        []\n");
    EXPECT_EQ(destructure(t.env, VVal::vec1(I(1)), {VarPos::constant(I(3))}, VVal(), true),
              "Panic: \"Fatal error in Qorla, can\\'t ref destructure to Const(Int(3))\"\n"
              "    t.qo:8:2 Call $n\n        []\n");
}

}  // namespace
}  // namespace qorla
