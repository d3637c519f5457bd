/*
 * Checks the text form of ops and what happens to them when they are moved. One test walks every
 * tag value and compares the names in order, so the numbering of the instruction set is pinned
 * down. Another builds ops through their factory functions and compares each printed form with a
 * literal. The last moves ops that own a jump table through a growing vector and out of it again,
 * using the printed form as its probe. The tests share no state, and no op is executed here.
 */
#include <gtest/gtest.h>

#include "qorla/core/ops.h"
#include "qorla/testing/vm_testing.h"

namespace qorla {
namespace {

using namespace testing;

// Inserting, renaming or reordering a tag fails this test until the expected string is changed
// with it.
TEST(OpTable, TagsFollowTheInstructionSetOrder) {
    std::string names;
    // The cast relies on tag values running from 0 to kOpCount - 1 without gaps.
    for (size_t i = 0; i < kOpCount; ++i) {
        names += op_info(static_cast<OpTag>(i)).name;
        // A space follows the last name too, which is why the expected text ends in "End " rather
        // than "End".
        names += ' ';
    }
    EXPECT_EQ(names,
              "Mov NewOpt NewIter NewPair NewNVec Argv ToRef ClearLocals Accumulator PushLoopInfo "
              "Add Sub Mul Div Mod Le Lt Ge Gt Eq NewErr NewList ListPush ListSplice NewMap "
              "MapSetKey MapSplice NewClos GetIdx GetIdx2 GetIdx3 GetSym GetSym2 GetSym3 GetKey "
              "Destr Call CallDirect CallMethodKey CallMethodSym Apply Jmp JmpIfN OrJmp AndJmp "
              "JmpTbl CtrlFlow Builtin IterInit IterNext Unwind LeJmpIfN LtJmpIfN GeJmpIfN "
              "GtJmpIfN ColAdd IterRange End ");
}

// Each case pairs a factory call with its exact text, so both the argument order of the factory
// and the order of printing are covered. The two can differ: iter_range takes the form first but
// prints it after the three positions, and export_value takes the value first but prints the name
// first.
TEST(OpListing, PrintsEveryOperandKindInDeclarationOrder) {
    // The expected texts call debug() on these symbols instead of spelling the result out, so the
    // test does not depend on how a symbol prints itself.
    Symbol x = s2sym("x");
    Symbol y = s2sym("y");
    Symbol z = s2sym("z");
    auto dfun = Rc<DirectFun>::make([](VVal v, Env&) { return v; });
    // Both positions live in the DirectFun and not in the op, so they must be set here to show up
    // as arg=Local(1),res=Stack(0).
    dfun->arg = L(1);
    dfun->res = S;
    // The second variable has no position, which covers the NoPos entry in the printed list beside
    // an ordinary local.
    DestructureInfo plan{VVal::vec2(VVal::new_sym("a"), VVal::new_sym("b")),
                         {VarPos::local(0), VarPos::no_pos()},
                         false};
    struct Case {
        Op op;
        std::string text;
    };
    // Some cases sit at an edge. Index 4294967295 must print unsigned and not as -1, the quote in
    // the method name must come out escaped, and a comparison turned into a conditional jump loses
    // its result operand: Lt on Data(0) and Arg(0) prints as LtJmpIfN with just those two.
    Case cases[] = {
        {Op::mov(L(0), RET), "Mov(Local(0), Value(Ret))"},
        {Op::jmp_if_n(S, 5), "JmpIfN(Stack(0), 5)"},
        {Op::or_jmp(L(1), 3, S, OrMode::NoneOp), "OrJmp(Local(1), 3, Stack(0), NoneOp)"},
        {Op::ctrl_break(NONE), "CtrlFlow(Break(Value(None)))"},
        {Op::ctrl_next(), "CtrlFlow(Next)"},
        {Op::unwind(), "Unwind"},
        {Op::ordering_jmp_if_n(Op::binop(OpTag::Lt, D(0), A(0), S)), "LtJmpIfN(Data(0), Arg(0))"},
        {Op::ordering_jmp_if_n(Op::binop(OpTag::Ge, S, S, S)), "GeJmpIfN(Stack(0), Stack(0))"},
        {Op::col_add(S, L(0), RET, D(1)), "ColAdd(Stack(0), Local(0), Value(Ret), Data(1))"},
        {Op::end(), "End"},
        {Op::jmp(-4), "Jmp(-4)"},
        {Op::new_opt(ResPos::value(ResValue::OptNone), ResPos::local_ref(2)),
         "NewOpt(Value(OptNone), LocalRef(2))"},
        {Op::new_pair(ResPos::up(1), ResPos::up_ref(2), ResPos::global_ref(3)),
         "NewPair(Up(1), UpRef(2), GlobalRef(3))"},
        {Op::new_nvec(NVecPos::ivec3(S, L(0), D(1)), G(2)),
         "NewNVec(IVec3(Stack(0), Local(0), Data(1)), Global(2))"},
        {Op::new_nvec(NVecPos::fvec2(A(0), A(1)), S), "NewNVec(FVec2(Arg(0), Arg(1)), Stack(0))"},
        {Op::argv(ResPos::value(ResValue::AccumVal)), "Argv(Value(AccumVal))"},
        {Op::to_ref(L(0), S, ToRefKind::Weak), "ToRef(Local(0), Stack(0), Weak)"},
        {Op::to_ref(ResPos::value(ResValue::SelfData), ResPos::value(ResValue::SelfObj),
                    ToRefKind::CaptureRef),
         "ToRef(Value(SelfData), Value(SelfObj), CaptureRef)"},
        {Op::clear_locals(1, 3), "ClearLocals(1, 3)"},
        {Op::accumulator(AccumType::Map), "Accumulator(Map)"},
        {Op::push_loop_info(7), "PushLoopInfo(7)"},
        {Op::binop(OpTag::Mod, S, S, ResPos::value(ResValue::AccumFun)),
         "Mod(Stack(0), Stack(0), Value(AccumFun))"},
        {Op::map_set_key(S, L(1), L(2), RET),
         "MapSetKey(Stack(0), Local(1), Local(2), Value(Ret))"},
        {Op::get_idx(L(0), 4294967295u, S), "GetIdx(Local(0), 4294967295, Stack(0))"},
        {Op::get_idx2(L(0), 1, 2, S), "GetIdx2(Local(0), (1, 2), Stack(0))"},
        {Op::get_idx3(L(0), 1, 2, 3, S), "GetIdx3(Local(0), (1, 2, 3), Stack(0))"},
        {Op::get_sym(L(0), x, S), "GetSym(Local(0), " + x.debug() + ", Stack(0))"},
        {Op::get_sym2(L(0), x, y, S),
         "GetSym2(Local(0), (" + x.debug() + ", " + y.debug() + "), Stack(0))"},
        {Op::get_sym3(L(0), x, y, z, S),
         "GetSym3(Local(0), (" + x.debug() + ", " + y.debug() + ", " + z.debug() + "), Stack(0))"},
        {Op::destr(L(2), plan), "Destr(Local(2), DestructureInfo { vars: " + plan.vars.debug() +
                                    ", poses: [Local(0), NoPos], is_ref: false })"},
        {Op::call(2, S), "Call(2, Stack(0))"},
        {Op::call_direct(dfun), "CallDirect(Box<DirectFun:?;arg=Local(1),res=Stack(0)>)"},
        {Op::call_method_key(L(0), D(1), 2, RET),
         "CallMethodKey(Local(0), Data(1), 2, Value(Ret))"},
        {Op::call_method_sym(L(0), "na\"me", 3, S),
         "CallMethodSym(Local(0), (\"na\\\"me\", 3), Stack(0))"},
        {Op::jmp_tbl(L(0), {1, -2, 3}), "JmpTbl(Local(0), [1, -2, 3])"},
        {Op::export_value(L(0), "x"), "Builtin(Export(\"x\", Local(0)))"},
        {Op::dump_vm(pos_at(4, 2, Syntax::DumpVM)), "Builtin(DumpVM(t.qo:4:2 DumpVM))"},
        {Op::dump_stack(pos_at(5, 3, Syntax::DumpStack)), "Builtin(DumpStack(t.qo:5:3 DumpStack))"},
        {Op::iter_init(L(0), 6), "IterInit(Local(0), 6)"},
        {Op::iter_next(L(1)), "IterNext(Local(1))"},
        {Op::iter_range(RangeForm::IVec3, L(0), A(1), D(2), 7, 3, 5),
         "IterRange(Local(0), Arg(1), Data(2), IVec3, 7, 3, 5)"},
        {Op::iter_range(RangeForm::Pair, S, S, NONE, 4, 2, 2),
         "IterRange(Stack(0), Stack(0), Value(None), Pair, 4, 2, 2)"},
    };
    // EXPECT_EQ does not stop the loop, so one run reports every case that differs.
    for (const Case& c : cases) EXPECT_EQ(c.op.to_string(), c.text);
}

TEST(OpLayout, MovingAnOpHandsItsPayloadOver) {
    std::vector<Op> ops;
    // Nothing is reserved, so the vector reallocates while it grows and the earlier ops have to
    // survive relocation. Op i holds the table [i, i + 1].
    for (int i = 0; i < 100; ++i) ops.push_back(Op::jmp_tbl(L(0), {i, i + 1}));
    Op moved = std::move(ops[42]);
    EXPECT_EQ(moved.to_string(), "JmpTbl(Local(0), [42, 43])");
    // A moved-from op reads as End, so the slot left behind is still a valid op that can be
    // printed.
    EXPECT_EQ(ops[42].to_string(), "End");
    // The target already owns the table [41, 42], so this covers assignment over a live payload.
    ops[41] = std::move(moved);
    EXPECT_EQ(ops[41].to_string(), "JmpTbl(Local(0), [42, 43])");
}

}  // namespace
}  // namespace qorla
