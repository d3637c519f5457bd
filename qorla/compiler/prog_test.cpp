/*
 * Builds small programs op by op and checks what a Prog keeps of them: the ops, one debug entry
 * beside each op, the data table and the first sign of an operand too large for 16 bits. A
 * position given to set_pos stays pending until the next push_op takes it, so the order of these
 * two calls decides which op carries it. The append tests join two programs and then read the
 * result through listing(), debug_pos() and limit_error().
 */
#include <gtest/gtest.h>

#include "qorla/core/prog.h"
#include "qorla/testing/vm_testing.h"

namespace qorla {
namespace {

using namespace testing;

// Gives "-" for an op without a debug entry, so a test can tell that case from a recorded
// position, which prints like "t.qo:2:1 Call".
std::string debug_line(const Prog& p, size_t i) {
    const SynPos* pos = p.debug_pos(i);
    return pos ? pos->to_string() : "-";
}

TEST(Prog, PushedOpsTakeThePendingPositionOnce) {
    Prog p;
    p.set_pos(pos_at(1));
    p.set_pos(pos_at(2));
    p.push_op(Op::mov(L(0), RET));
    p.push_op(Op::mov(L(1), RET));
    EXPECT_EQ(debug_line(p, 0), "t.qo:2:1 Call");
    EXPECT_EQ(debug_line(p, 1), "-");
    EXPECT_EQ(p.op_count(), 2u);
    // An op without a position still has a slot in debug; otherwise an op index could not be used
    // for both vectors.
    EXPECT_EQ(p.debug.size(), p.ops.size());
}

// These helpers take the position as an argument, so no set_pos comes before them. DumpVM holds it
// twice: in the op's own payload, which to_string prints, and in the debug entry.
TEST(Prog, PayloadConstructorsRecordTheirPosition) {
    Prog p;
    const SynPos pos = pos_at(7, 3, Syntax::DumpVM);
    p.op_dump_vm(pos);
    p.op_get_sym(pos_at(8), L(0), s2sym("k"), S);
    p.op_call_method_sym(pos_at(9), L(0), "m", 2, S);
    p.op_export(pos_at(10), L(1), "e");
    EXPECT_EQ(p.ops[0].to_string(), "Builtin(DumpVM(t.qo:7:3 DumpVM))");
    EXPECT_EQ(debug_line(p, 0), "t.qo:7:3 DumpVM");
    EXPECT_EQ(debug_line(p, 1), "t.qo:8:1 Call");
    EXPECT_EQ(debug_line(p, 2), "t.qo:9:1 Call");
    EXPECT_EQ(p.ops[3].to_string(), "Builtin(Export(\"e\", Local(1)))");
    EXPECT_EQ(debug_line(p, 3), "t.qo:10:1 Call");
    EXPECT_FALSE(p.limit_error());
}

// The three values in a shift b's data indices by 3: Data(0) becomes Data(3), Global(1) becomes
// Global(4) and GlobalRef(1) becomes GlobalRef(4). Local, Arg, Up and Stack operands, the index 7
// of GetIdx, the jump offset -3 and the argument count 5 must come through unchanged.
TEST(Prog, AppendRebasesEveryDataIndexAndNothingElse) {
    Prog a;
    for (int i = 0; i < 3; ++i) a.data_push(I(i));
    a.push_op(Op::mov(L(0), L(1)));

    Prog b;
    b.data_push(Str("b0"));
    b.data_push(Str("b1"));
    DirectFun dfun([](VVal v, Env&) { return v; });
    b.set_pos(pos_at(5));
    b.push_op(Op::mov(D(0), ResPos::global_ref(1)));
    b.push_op(Op::get_idx(G(1), 7, G(0)));
    b.push_op(Op::get_key(D(0), S, G(1)));
    b.push_op(Op::map_set_key(A(1), ResPos::up(2), L(3), D(1)));
    b.push_op(Op::new_nvec(NVecPos::fvec3(D(0), L(0), G(1)), RET));
    // The operands of this call lie inside the boxed DirectFun, so append has to rewrite the box:
    // arg goes from Data(1) to Data(4) and res from Global(0) to Global(3).
    b.op_call_direct(pos_at(6), D(1), std::move(dfun), G(0));
    b.push_op(Op::ctrl_break(G(1)));
    b.push_op(Op::export_value(D(0), "e"));
    b.push_op(Op::jmp(-3));
    b.push_op(Op::call(5, ResPos::global_ref(0)));
    b.set_pos(pos_at(9));

    a.append(std::move(b));
    const std::string want =
        "  0: Mov(Local(0), Local(1))\n"
        "  1: Mov(Data(3), GlobalRef(4))\n"
        "  2: GetIdx(Global(4), 7, Global(3))\n"
        "  3: GetKey(Data(3), Stack(0), Global(4))\n"
        "  4: MapSetKey(Arg(1), Up(2), Local(3), Data(4))\n"
        "  5: NewNVec(FVec3(Data(3), Local(0), Global(4)), Value(Ret))\n"
        "  6: CallDirect(Box<DirectFun:?;arg=Data(4),res=Global(3)>)\n"
        "  7: CtrlFlow(Break(Global(4)))\n"
        "  8: Builtin(Export(\"e\", Data(3)))\n"
        "  9: Jmp(-3)\n"
        " 10: Call(5, GlobalRef(3))\n";
    EXPECT_EQ(a.listing(), want);
    ASSERT_EQ(a.data.size(), 5u);
    EXPECT_EQ(a.data[3].s(), "\"b0\"");
    EXPECT_EQ(a.debug.size(), a.ops.size());
    EXPECT_EQ(debug_line(a, 1), "t.qo:5:1 Call");
    EXPECT_EQ(debug_line(a, 6), "t.qo:6:1 Call");
    EXPECT_EQ(debug_line(a, 7), "-");
    // The appended program's pending position went with it.
    a.push_op(Op::unwind());
    EXPECT_EQ(debug_line(a, 11), "-");
}

// With no data in a the shift is 0, so the operands stay as they were.
TEST(Prog, AppendOntoAnEmptyProgramKeepsIndices) {
    Prog a;
    Prog b;
    b.data_push(I(1));
    b.push_op(Op::mov(D(0), G(0)));
    a.append(std::move(b));
    EXPECT_EQ(a.listing(), "  0: Mov(Data(0), Global(0))\n");
}

// The local dfun keeps a second reference while the op in b holds another. Append needs to be the
// sole owner to change the operands in the box, so it aborts here.
TEST(ProgDeathTest, AppendingASharedDirectFunIsAnInternalError) {
    Prog a;
    a.data_push(I(1));
    Prog b;
    auto dfun = Rc<DirectFun>::make([](VVal v, Env&) { return v; });
    b.push_op(Op::call_direct(dfun));
    EXPECT_DEATH(a.append(std::move(b)), "only rc");
}

// Each case exceeds a 16-bit limit with one operand, and the message names both the kind of
// operand and the op. Cut to 16 bits, 65536 would silently become 0.
TEST(Prog, OperandsBeyondSixteenBitsAreACompileErrorNotTruncated) {
    struct Case {
        Op op;
        std::string msg;
    };
    Case cases[] = {
        {Op::mov(L(65536), RET),
         "Too many local variables: a local slot index exceeds 65535 (in Mov)"},
        {Op::mov(L(0), A(70000)), "Too many arguments: an argument index exceeds 65535 (in Mov)"},
        {Op::get_key(ResPos::up_ref(1 << 20), S, S),
         "Too many upvalues: an upvalue index exceeds 65535 (in GetKey)"},
        {Op::new_nvec(NVecPos::ivec2(L(0), D(65536)), S),
         "Program too large: a data index exceeds 65535 (in NewNVec)"},
        {Op::call(65536, S),
         "Too many arguments in one call: the argument count exceeds 65535 (in Call)"},
        {Op::call_method_sym(L(0), "m", 100000, S),
         "Too many arguments in one call: the argument count exceeds 65535 (in CallMethodSym)"},
        {Op::clear_locals(0, 65536),
         "Too many local variables: a local slot index exceeds 65535 (in ClearLocals)"},
        {Op::push_loop_info(65536),
         "Loop too long: its body spans more than 65535 ops (in PushLoopInfo)"},
    };
    // A fresh Prog for each case keeps an error from an earlier case from standing in for a
    // missing one.
    for (Case& c : cases) {
        Prog p;
        // 65535 is the largest value that fits, so these two ops must not raise an error.
        p.push_op(Op::mov(L(65535), A(65535)));
        p.push_op(Op::push_loop_info(65535));
        EXPECT_FALSE(p.limit_error());
        // Set before the push because the error reports the position of the offending op.
        p.set_pos(pos_at(12, 4));
        p.push_op(std::move(c.op));
        ASSERT_TRUE(p.limit_error()) << c.msg;
        EXPECT_EQ(p.limit_error()->to_string(), "t.qo:12:4 Compilation Error: " + c.msg);
    }
}

// The 1000 values in a are the shift: 64535 + 1000 = 65535 still fits, while 64536 + 1000 = 65536
// does not. Both operands are in range within b, so the error can only arise during append, and it
// carries the position of b's second op.
TEST(Prog, RebasingPastSixteenBitsIsACompileError) {
    Prog a;
    for (int i = 0; i < 1000; ++i) a.data_push(I(i));
    Prog b;
    b.push_op(Op::mov(D(64535), RET));
    EXPECT_FALSE(b.limit_error());
    b.set_pos(pos_at(3));
    b.push_op(Op::mov(D(64536), RET));
    a.append(std::move(b));
    ASSERT_TRUE(a.limit_error());
    EXPECT_EQ(a.limit_error()->to_string(),
              "t.qo:3:1 Compilation Error: Program too large: a data index exceeds 65535 (in Mov)");
    EXPECT_EQ(a.ops[0].to_string(), "Mov(Data(65535), Value(Ret))");
}

// The count 131072 is already refused when pushed to b. The append must carry that error over,
// since a has none of its own.
TEST(Prog, AnAppendedProgramsLimitErrorIsKept) {
    Prog a;
    Prog b;
    b.push_op(Op::call(1 << 17, S));
    a.append(std::move(b));
    EXPECT_TRUE(a.limit_error());
}

}  // namespace
}  // namespace qorla
