/*
 * Runs arithmetic and comparison ops through the virtual machine on small hand-built functions, so
 * that fetching operands and reporting panics are tested along with the sums. Three tests share a
 * table type and a helper that pushes two values, applies one op and returns the result as text.
 * The last test builds its function by hand to pin down which operand slot is the left one.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "qorla/testing/vm_testing.h"

namespace qorla {
namespace {

using namespace testing;

// The two ends of the integer range, where results wrap: kMax + 1 is kMin, and kMin / -1 is kMin
// again.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

VVal fv(double x, double y) { return VVal::new_fvec(FVecData::vec2(x, y)); }
VVal fv3(double x, double y, double z) { return VVal::new_fvec(FVecData::vec3(x, y, z)); }
VVal iv(int64_t x, int64_t y) { return VVal::new_ivec(IVecData::vec2(x, y)); }

// left op right, both pushed as the compiler does (left first), through the stack.
VResult binop(Env& env, OpTag t, const VVal& left, const VVal& right) {
    Asm a;
    a.op(Op::mov(a.data(left), S)).op(Op::mov(a.data(right), S));
    // The position 3:7 and the BinOpDiv label are fixed here for every op, so panics from Mod
    // carry that label as well.
    a.at(3, 7, Syntax::BinOpDiv).op(Op::binop(t, S, S, RET));
    return run_fn(env, a.done());
}

// want is the literal text of the result or, for a failing op, the start of the panic text.
struct Case {
    OpTag op;
    VVal left, right;
    std::string want;
};

TEST(VmArith, TheLeftOperandDecidesTheKindOfTheOperation) {
    TestEnv t;
    const VVal err = VVal::err_msg("x");
    // Swapped pairs show that the left kind rules: 1 + 2.5 is 3, but 2.5 + 1 is 3.5. The error
    // value counts as 0 on the right. Integer division drops the fraction towards zero, so -7 / 2
    // is -3, and the remainder keeps the sign of the left operand. In the last row a vector is
    // reduced to its first component, giving 7 % 4.
    const Case cases[] = {
        {OpTag::Add, I(1), F(2.5), "3"},
        {OpTag::Add, F(2.5), I(1), "3.5"},
        {OpTag::Add, Str("3"), I(4), "7"},
        {OpTag::Add, I(4), Str("abc"), "4"},
        {OpTag::Add, I(kMax), I(1), std::to_string(kMin)},
        {OpTag::Sub, I(kMin), I(1), std::to_string(kMax)},
        {OpTag::Mul, I(kMax), I(2), "-2"},
        {OpTag::Add, I(1), err, "1"},
        {OpTag::Sub, F(1.0), F(0.25), "0.75"},
        {OpTag::Mul, F(1.5), Str("2"), "3"},
        {OpTag::Div, I(7), I(2), "3"},
        {OpTag::Div, I(-7), I(2), "-3"},
        {OpTag::Mod, I(-7), I(2), "-1"},
        {OpTag::Mod, I(7), I(-2), "1"},
        {OpTag::Div, F(7.0), I(0), "inf"},
        {OpTag::Mod, F(7.5), I(2), "1.5"},
        {OpTag::Mod, F(-7.5), I(2), "-1.5"},
        {OpTag::Div, I(kMin), I(-1), std::to_string(kMin)},
        {OpTag::Mod, I(kMin), I(-1), "0"},
        {OpTag::Div, Str("9"), I(2), "4"},
        {OpTag::Mod, Str("9"), F(2.9), "1"},
        {OpTag::Add, iv(1, 2), I(5), "$i(6,2)"},
        {OpTag::Add, fv(1, 2), fv3(1, 1, 7), "$f(2,3,7)"},
        {OpTag::Sub, fv3(1, 2, 3), fv(1, 1), "$f(0,1,3)"},
        {OpTag::Mul, fv3(1, 2, 3), I(2), "$f(2,4,6)"},
        {OpTag::Div, fv(1, 2), I(0), "$f(inf,inf)"},
        {OpTag::Mul, iv(kMax, 3), I(2), "$i(-2,6)"},
        {OpTag::Div, iv(7, -7), I(2), "$i(3,-3)"},
        {OpTag::Div, iv(kMin, 4), I(-1), "$i(" + std::to_string(kMin) + ",-4)"},
        {OpTag::Mod, iv(7, 1), I(4), "3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(binop(t.env, c.op, c.left, c.right)), c.want)
            << c.left.s() << " " << op_info(c.op).name << " " << c.right.s();
    }
}

TEST(VmArith, IntegerDivisionByZeroIsAPanicWithBothOperands) {
    TestEnv t;
    // The message shows the converted numbers and the bracketed list the original operands: 0.5
    // appears as 0 in the first and as 0.5 in the second. A vector is written whole when divided,
    // but as its first component, 1, for a remainder.
    const Case cases[] = {
        {OpTag::Div, I(7), I(0), "Panic: \"Division by 0: 7/0\"\n    t.qo:3:7 BinOpDiv [7, 0]\n"},
        {OpTag::Mod, I(7), F(0.5),
         "Panic: \"Remainder with divisor of 0: 7%0\"\n    t.qo:3:7 BinOpDiv [7, 0.5]\n"},
        {OpTag::Div, Str("12"), VVal(),
         "Panic: \"Division by 0: 12/0\"\n    t.qo:3:7 BinOpDiv [\"12\", $n]\n"},
        {OpTag::Div, iv(1, 2), I(0),
         "Panic: \"Division by 0: $i(1,2)/0\"\n    t.qo:3:7 BinOpDiv [$i(1,2), 0]\n"},
        {OpTag::Mod, iv(1, 2), I(0),
         "Panic: \"Remainder with divisor of 0: 1%0\"\n    t.qo:3:7 BinOpDiv [$i(1,2), 0]\n"},
        {OpTag::Mod, I(kMin), I(0),
         "Panic: \"Remainder with divisor of 0: -9223372036854775808%0\"\n"
         "    t.qo:3:7 BinOpDiv [-9223372036854775808, 0]\n"},
    };
    for (const Case& c : cases) {
        // The function's own entry comes last.
        EXPECT_EQ(text(binop(t.env, c.op, c.left, c.right)), c.want + "        []\n");
    }
}

TEST(VmArith, ComparisonsOrderFloatsOrIntegers) {
    TestEnv t;
    const double nan = std::nan("");
    // NaN makes an ordering false only when the left side is a float; in 1 > NaN the right side is
    // converted to an integer first, and the result is true. Two separately made empty vectors are
    // not equal, while equal texts are.
    const Case cases[] = {
        {OpTag::Lt, I(1), F(1.5), "$false"},        {OpTag::Lt, F(1.0), F(1.5), "$true"},
        {OpTag::Lt, Str("10"), Str("9"), "$false"}, {OpTag::Le, I(2), I(2), "$true"},
        {OpTag::Ge, I(kMin), I(kMax), "$false"},    {OpTag::Gt, F(2.0), Str("1.5"), "$true"},
        {OpTag::Lt, F(nan), I(1), "$false"},        {OpTag::Le, F(nan), F(nan), "$false"},
        {OpTag::Gt, F(nan), I(1), "$false"},        {OpTag::Ge, F(nan), I(1), "$false"},
        {OpTag::Gt, I(1), F(nan), "$true"},         {OpTag::Eq, I(1), F(1.0), "$false"},
        {OpTag::Eq, Str("a"), Str("a"), "$true"},   {OpTag::Eq, VVal::vec(), VVal::vec(), "$false"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(binop(t.env, c.op, c.left, c.right)), c.want)
            << c.left.s() << " " << op_info(c.op).name << " " << c.right.s();
    }
}

TEST(VmArith, OperandsAreFetchedRightFirst) {
    TestEnv t;
    Asm a;
    a.op(Op::mov(a.data(I(10)), L(0)));
    // The first operand slot of the op is the right one: this divides 10 by 3 and stores 3 in
    // L(1).
    a.op(Op::binop(OpTag::Div, a.data(I(3)), L(0), L(1)));
    // The same order gives 1 - 10 = -9 here. new_pair also lists its second part first, so the
    // pair is 3 from L(1), then -9 from the stack.
    a.op(Op::binop(OpTag::Sub, L(0), a.data(I(1)), S)).op(Op::new_pair(S, L(1), RET));
    EXPECT_EQ(text(run_fn(t.env, a.done(), 2)), "$p(3,-9)");
}

}  // namespace
}  // namespace qorla
