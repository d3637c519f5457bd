/*
 * Compiles small hand-built trees to native code and checks the returned value, the two signal
 * outputs or the text of the compile error. Two helpers wrap a throwaway runner, while tests that
 * need several samples or a second compile keep a runner of their own, since node state carries
 * over from one function to the next. Tests that work without a runner create their own context
 * and free it once the function is gone. The buffer tests run twice, switching how flooring is
 * generated through a global setting that they restore afterwards.
 */
#include "sorvix_dsp_jit/jit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "sorvix_dsp_jit/testing/jit_test_support.h"

namespace sorvix::jit {
namespace {

using namespace testing;
using K = ASTBufOp::Kind;
using Op = ASTBinOp;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Returns "ok" on success, so a test can compare one string for both outcomes. The runner and
// whatever it compiled are gone on return.
std::string compile_error(ASTNodePtr tree, DSPNodeTypeLibraryRef lib = get_standard_library()) {
    JitRunner r(std::move(lib));
    auto res = r.compile(std::move(tree));
    return res ? "ok" : res.error().diagnostic();
}

// Uses a fresh runner, so it shows the first sample only, with no state from before. After a
// failed compile it returns NaN, which equals nothing, so the caller's EXPECT_EQ fails as well.
double run_once(ASTNodePtr tree, std::array<double, 6> in = {}) {
    JitRunner r;
    auto res = r.compile(std::move(tree));
    EXPECT_TRUE(res) << res.error().diagnostic();
    return res ? r.run(in) : kNaN;
}

TEST(JIT, NamedConstantsWinOverAssignments) {
    const struct {
        const char* name;
        double value;
    } cases[] = {
        {"E", 2.718281828459045},       {"PI", 3.141592653589793},
        {"TAU", 6.283185307179586},     {"1PI", 0.3183098861837907},
        {"2PI", 0.6366197723675814},    {"PI2", 1.5707963267948966},
        {"PI3", 1.0471975511965979},    {"PI4", 0.7853981633974483},
        {"PI6", 0.5235987755982989},    {"PI8", 0.39269908169872414},
        {"LN2", 0.6931471805599453},    {"LN10", 2.302585092994046},
        {"1SQRT2", 0.7071067811865476}, {"2SQRT_PI", 1.1283791670955126},
    };
    for (const auto& c : cases) {
        // The tree assigns 7 to the name and then reads it; the read must still give the constant.
        EXPECT_EQ(run_once(seq(set(c.name, lit(7)), var(c.name))), c.value) << c.name;
    }
    // The assignment itself still yields the assigned value.
    EXPECT_EQ(run_once(set("PI", lit(7))), 7.0);
}

TEST(JIT, ParametersAndSignalOutputs) {
    JitRunner r;
    ASSERT_TRUE(
        r.compile(seq(set("&sig1", bin(Op::Add, var("in1"), var("in2"))),
                      set("&sig2", bin(Op::Mul, var("&sig1"), var("gamma"))),
                      bin(Op::Sub, var("alpha"), bin(Op::Div, var("beta"), var("delta"))))));
    // The inputs are in1, in2, alpha, beta, delta, gamma. The result is 10 - 6 / 3 = 8, &sig1 is 1
    // + 2 = 3, and &sig2 reads that back and multiplies it by gamma: 3 * 0.5 = 1.5.
    EXPECT_EQ(r.run({1, 2, 10, 6, 3, 0.5}), 8.0);
    EXPECT_EQ(r.sig1, 3.0);
    EXPECT_EQ(r.sig2, 1.5);
}

TEST(JIT, ParametersCanBeReassignedWithinTheSample) {
    EXPECT_EQ(run_once(seq(set("in1", bin(Op::Mul, var("in1"), lit(3))), var("in1")), {2}), 6.0);
}

TEST(JIT, SampleRateAndResetValues) {
    JitRunner r;
    ASSERT_TRUE(r.compile(
        seq(set("&sig1", var("$srate")), set("&sig2", var("$israte")), var("$reset")), 48000.0));
    // $reset reads 1.0 in the first sample after compiling and 0.0 in the next one.
    EXPECT_EQ(r.run(), 1.0);
    EXPECT_EQ(r.sig1, 48000.0);
    EXPECT_EQ(r.sig2, 1.0 / 48000.0);
    EXPECT_EQ(r.run(), 0.0);
    // Assigned, the "$" names are ordinary variables that reading never sees.
    ASSERT_TRUE(r.compile(seq(set("$srate", lit(1)), var("$srate")), 48000.0));
    EXPECT_EQ(r.run(), 48000.0);
}

TEST(JIT, LocalsStartEverySampleAtZero) {
    JitRunner r;
    ASSERT_TRUE(r.compile(seq(set("x", bin(Op::Add, var("x"), lit(1))), var("x"))));
    EXPECT_EQ(r.run(), 1.0);
    // A local that kept its value between samples would give 2.0 here.
    EXPECT_EQ(r.run(), 1.0);
    EXPECT_EQ(run_once(var("never_set")), 0.0);
}

TEST(JIT, ReadingAVariableTakesItsValueAtThatPoint) {
    // The right side reassigns x after the left side has read it.
    EXPECT_EQ(run_once(seq(set("x", lit(2)), bin(Op::Add, var("x"), set("x", lit(10))))), 12.0);
    // The left operand runs first, so the right one already reads 10 and the difference is 0.
    // Evaluated the other way round it would be 10 - 2 = 8.
    EXPECT_EQ(run_once(seq(set("x", lit(2)), bin(Op::Sub, set("x", lit(10)), var("x")))), 0.0);
}

TEST(JIT, ComparisonsYieldOneOrZeroAndNaNIsUnordered) {
    // Read the two arrays as columns: less, equal, NaN against a number, and -0.0 against 0.0,
    // which compare equal. In the NaN column only Ne is true.
    const double a_vals[] = {1, 2, kNaN, -0.0};
    const double b_vals[] = {2, 2, 1, 0.0};
    for (int i = 0; i < 4; ++i) {
        const double a = a_vals[i], b = b_vals[i];
        const struct {
            Op op;
            bool expected;
        } ops[] = {{Op::Eq, a == b}, {Op::Ne, !(a == b)}, {Op::Lt, a < b},
                   {Op::Le, a <= b}, {Op::Gt, a > b},     {Op::Ge, a >= b}};
        for (const auto& o : ops) {
            const double v = run_once(bin(o.op, var("in1"), var("in2")), {a, b});
            // Compares bits because a plain == would also accept -0.0 for false.
            EXPECT_EQ(std::bit_cast<uint64_t>(v), std::bit_cast<uint64_t>(o.expected ? 1.0 : 0.0))
                << debug_name(o.op) << " " << a << " " << b;
            // The same comparison as an If condition takes the branch of that truth value.
            const double taken =
                run_once(if_(bin(o.op, var("in1"), var("in2")), lit(5), lit(6)), {a, b});
            EXPECT_EQ(taken, o.expected ? 5.0 : 6.0) << debug_name(o.op) << " " << a << " " << b;
        }
    }
}

TEST(JIT, IfTestsValuesAgainstOneHalf) {
    const struct {
        double x;
        double result;
    } cases[] = {{0.5, 1}, {0.4999, 2}, {kNaN, 2}, {kInf, 1}, {-kInf, 2}, {7, 1}};
    // The threshold is inclusive: 0.5 takes the first branch and 0.4999 the second. NaN fails the
    // test and takes the second branch too.
    for (const auto& c : cases) {
        EXPECT_EQ(run_once(if_(var("in1"), lit(1), lit(2)), {c.x}), c.result) << c.x;
    }
    // Without an else branch, an If that is not taken yields 0.0.
    EXPECT_EQ(run_once(if_(lit(0), lit(1))), 0.0);
    // Written as a direct comparison, the condition follows the comparison's own truth value: NaN
    // is not equal to NaN, so the first branch runs.
    EXPECT_EQ(run_once(if_(bin(Op::Ne, lit(kNaN), lit(kNaN)), lit(1), lit(2))), 1.0);
}

TEST(JIT, OnlyTheTakenBranchRuns) {
    JitRunner r;
    ASSERT_TRUE(r.compile(seq(if_(var("in1"), set("&sig1", lit(1)), set("&sig2", lit(2))),
                              if_(var("in2"), set("*hits", bin(Op::Add, var("*hits"), lit(1)))),
                              var("*hits"))));
    // in2 is 0, so the increment is skipped and *hits stays 0. The next sample swaps the inputs:
    // the increment runs once, and &sig1 falls back to 0 because its branch no longer writes it.
    EXPECT_EQ(r.run({1, 0}), 0.0);
    EXPECT_EQ(r.sig1, 1.0);
    EXPECT_EQ(r.sig2, 0.0);
    EXPECT_EQ(r.run({0, 1}), 1.0);
    EXPECT_EQ(r.sig1, 0.0);
    EXPECT_EQ(r.sig2, 2.0);
}

TEST(JIT, ReturnValueNames) {
    // 7 /% 4 leaves the remainder 3 in the first slot. It has no second extra value, so %2 still
    // reads 0.0.
    EXPECT_EQ(run_once(seq(call("/%", 1, lit(7), lit(4)), var("%1"))), 3.0);
    EXPECT_EQ(run_once(seq(call("/%", 1, lit(7), lit(4)), var("%2"))), 0.0);
    EXPECT_EQ(run_once(var("%5")), 0.0);
    // Only %1 to %5 name a slot. One past the end, two digits, no digit, zero and a letter must
    // all be refused at compile time.
    for (const char* bad : {"%6", "%10", "%", "%0", "%a"}) {
        EXPECT_EQ(compile_error(var(bad)),
                  std::string("InvalidReturnValueAccess(\"") + bad + "\")");
    }
    // Assigned, a "%" name is an ordinary variable and leaves the slot alone.
    EXPECT_EQ(run_once(seq(set("%1", lit(9)), var("%1"))), 0.0);
}

TEST(JIT, CallArguments) {
    // The number in the message is the uid of the call, not an argument count.
    EXPECT_EQ(compile_error(call("sin", 42)), "NotEnoughArgsInCall(\"sin\", 42)");
    EXPECT_EQ(compile_error(call("accum", 3, lit(1))), "NotEnoughArgsInCall(\"accum\", 3)");
    // sin takes one argument; the two extra ones change nothing.
    EXPECT_EQ(run_once(call("sin", 1, lit(0.5), lit(100), lit(200))), std::sin(0.5));
    // Extra arguments are not even translated.
    EXPECT_EQ(run_once(seq(call("sin", 1, lit(0.5), set("&sig1", lit(3))), var("&sig1"))), 0.0);
    EXPECT_EQ(compile_error(call("nope", 1, lit(1))), "UndefinedDSPNode(\"nope\")");
    EXPECT_EQ(compile_error(call("π", 1)), "UndefinedDSPNode(\"π\")");
}

TEST(JIT, SameUidTwiceInOneProgramIsAnError) {
    EXPECT_EQ(
        compile_error(seq(call("accum", 3, lit(1), lit(0)), call("accum", 3, lit(1), lit(0)))),
        "NodeStateError(\"node_state_uid has been used multiple times in same AST: 3\", 3)");
    // Stateless calls carry no state, so their uids may repeat.
    EXPECT_EQ(compile_error(seq(call("sin", 3, lit(1)), call("sin", 3, lit(1)))), "ok");
}

TEST(JIT, AnotherTypeForAKnownUidIsAnErrorAndKeepsTheState) {
    JitRunner r;
    // accum adds 2 per sample, so the run below leaves its state at 2. The failed compile in
    // between must not disturb it: the recompiled tree then yields 2 + 2 = 4, where a lost state
    // would yield 2.
    ASSERT_TRUE(r.compile(call("accum", 8, lit(2), lit(0))));
    r.run();
    auto err = r.compile(call("s&h~", 8, lit(1), lit(1)));
    ASSERT_FALSE(err);
    EXPECT_EQ(err.error().diagnostic(),
              "NodeStateError(\"Different DSPNodeType for uid 8: accum != s&h~\", 8)");
    ASSERT_TRUE(r.compile(call("accum", 8, lit(2), lit(0))));
    EXPECT_EQ(r.run(), 4.0);
}

TEST(JIT, UndefinedNames) {
    const struct {
        ASTNodePtr tree;
        const char* error;
    } cases[] = {
        {var("$foo"), "UndefinedVariable(\"$foo\")"},
        {var("&nothing"), "UndefinedVariable(\"&nothing\")"},
        {set("&nothing", lit(1)), "UndefinedVariable(\"&nothing\")"},
        // Pointers to arrays of pointers or lengths are no f64 cells: writing through them
        // would break the bounds of every later access.
        {set("&bufs", lit(1)), "UndefinedVariable(\"&bufs\")"},
        {set("&buf_lens", lit(1e9)), "UndefinedVariable(\"&buf_lens\")"},
        {set("&tables", lit(1)), "UndefinedVariable(\"&tables\")"},
        {set("&table_lens", lit(1)), "UndefinedVariable(\"&table_lens\")"},
        {set("&fstate", lit(1)), "UndefinedVariable(\"&fstate\")"},
        {var("&pv"), "UndefinedVariable(\"&pv\")"},
    };
    // The case table is const and compile_error takes ownership of its tree, hence the clone.
    for (const auto& c : cases) EXPECT_EQ(compile_error(c.tree->clone()), c.error);
}

TEST(JIT, UndeclaredLocalIsAnError) {
    // A hand-made function whose local list misses a name.
    auto lib = get_standard_library();
    auto ctx = DSPNodeContext::new_ref();
    ASTFun fun(var("x"));
    // Empties the list of locals, so code generation meets a name that has no storage.
    fun.local_variables.clear();
    auto res = JIT(lib, ctx).compile(fun);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error().diagnostic(), "UndefinedVariable(\"x\")");
    // No runner owns this context, so the test frees it by hand.
    ctx.borrow_mut()->free();
}

TEST(JIT, PointerCellsThatMayBeUsed) {
    JitRunner r;
    ASSERT_TRUE(r.compile(seq(set("&sig1", var("&state")), set("&sig2", var("&aux")), var("&rv")),
                          22050.0));
    // With no call in the tree, &rv reads 0.0. The other two cells both read back the sample rate
    // passed to compile.
    EXPECT_EQ(r.run(), 0.0);
    EXPECT_EQ(r.sig1, 22050.0);
    EXPECT_EQ(r.sig2, 22050.0);
}

// Valid indices run from 0 to 15, so 16 is the first one refused. The check happens during code
// generation, before a sample runs.
TEST(JIT, BufferAndTableErrorsAtCompileTime) {
    const struct {
        ASTNodePtr tree;
        const char* error;
    } cases[] = {
        {buf_decl(16, 8), "UnknownBuffer(16)"},
        {buf(K::Read, 16, lit(0)), "UnknownBuffer(16)"},
        {buf(K::ReadLin, 99, lit(0)), "UnknownBuffer(99)"},
        {buf(K::Write, 16, lit(0), lit(1)), "UnknownBuffer(16)"},
        {buf(K::TableRead, 16, lit(0)), "UnknownTable(16)"},
        {buf(K::TableReadLin, 16, lit(0)), "UnknownTable(16)"},
        {len(ASTLenOp::Kind::Buffer, 16), "UnknownBuffer(16)"},
        {len(ASTLenOp::Kind::Table, 16), "UnknownTable(16)"},
        {buf(K::Write, 2, lit(0)), "NoValueBufferWrite(2)"},
        // The index is translated first.
        {buf(K::Read, 16, var("%9")), "InvalidReturnValueAccess(\"%9\")"},
        // Even in a branch that never runs.
        {if_(lit(0), buf_decl(20, 1)), "UnknownBuffer(20)"},
    };
    for (const auto& c : cases) EXPECT_EQ(compile_error(c.tree->clone()), c.error);
}

// Buffer 0 holds 10, 11, ... 25 before each case.
class BufferAccess : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { jit_force_floor_call(GetParam()); }
    // The setting is global; left on, it would change the code generated for later tests.
    void TearDown() override { jit_force_floor_call(false); }

    // Fills the buffer between compile and run, so the code sees the ramp in its first and only
    // sample.
    static double read(K kind, double pos) {
        JitRunner r;
        auto res = r.compile(buf(kind, 0, var("in1")));
        EXPECT_TRUE(res);
        auto& b = r.state().buffers.data[0];
        for (size_t i = 0; i < b.size(); ++i) b[i] = 10.0 + double(i);
        return r.run({pos});
    }
};

TEST_P(BufferAccess, PositionsWrapAroundTheLength) {
    // A position is floored, then taken modulo the length 16: 17.5 gives slot 1 and value 11. A
    // linear read at 15.5 blends the last slot with the first: (25 + 10) / 2 = 17.5. Negative
    // values and NaN become 0. Values too large for 64 unsigned bits become the largest one, whose
    // remainder is 15, hence 25. 2^63 and 2^64 - 2^11 still fit and are multiples of 16, so they
    // read slot 0.
    const struct {
        K kind;
        double pos;
        double value;
    } cases[] = {
        {K::Read, 0, 10},
        {K::Read, 17.5, 11},
        {K::Read, 15.99, 25},
        {K::Read, 32, 10},
        {K::ReadLin, 15.5, 17.5},
        {K::ReadLin, 2.25, 12.25},
        {K::ReadLin, 31.5, 17.5},
        // Negative, NaN and huge positions stay inside the buffer.
        {K::Read, -1, 10},
        {K::Read, -1e300, 10},
        {K::Read, kNaN, 10},
        {K::Read, -kInf, 10},
        {K::Read, kInf, 25},
        {K::Read, 1e300, 25},
        {K::Read, 0x1p63, 10},
        {K::Read, 0x1p63 + 0x1p11 * 3, 10},
        {K::Read, 0x1p64 - 0x1p11, 10},
    };
    for (const auto& c : cases) {
        const double v = read(c.kind, c.pos);
        EXPECT_EQ(v, c.value) << c.pos;
    }
    // The slots read stay in range, but the fraction between them is NaN (for infinity, infinity
    // minus infinity), and it carries into the result.
    EXPECT_TRUE(std::isnan(read(K::ReadLin, kNaN)));
    EXPECT_TRUE(std::isnan(read(K::ReadLin, kInf)));
}

TEST_P(BufferAccess, WritesLandInsideTheBuffer) {
    JitRunner r;
    ASSERT_TRUE(r.compile(buf(K::Write, 1, var("in1"), var("in2"))));
    const struct {
        // Writes map positions the way reads do: 20 wraps to 20 - 16 = 4, infinity goes to 15, and
        // 1e19 is a multiple of 16, so it lands in slot 0.
        double pos;
        size_t slot;
    } cases[] = {{3.7, 3}, {-2, 0}, {kNaN, 0}, {kInf, 15}, {20, 4}, {-kInf, 0}, {1e19, 0}};
    for (const auto& c : cases) {
        auto& b = r.state().buffers.data[1];
        std::fill(b.begin(), b.end(), 0.0);
        EXPECT_EQ(r.run({c.pos, 9.0}), 0.0);
        EXPECT_EQ(b[c.slot], 9.0) << c.pos;
        // Exactly one slot may change; a second 9.0 would mean a stray store.
        EXPECT_EQ(std::count(b.begin(), b.end(), 9.0), 1) << c.pos;
    }
}

// Runs each case with the call to floor() forced and not forced; unforced code uses roundsd if the
// CPU has it.
INSTANTIATE_TEST_SUITE_P(FloorInlineAndCalled, BufferAccess, ::testing::Bool());

TEST(JIT, TablesAreFloatAndReadOnly) {
    DSPContextConfig config = DSPContextConfig::make_default();
    config.tables[2] = std::make_shared<std::vector<float>>(std::vector<float>{0.5f, 1.5f, 0.1f});
    config.tables[3] = std::make_shared<std::vector<float>>();
    JitRunner r(get_standard_library(), config);
    ASSERT_TRUE(r.compile(seq(set("&sig1", buf(K::TableReadLin, 2, var("in1"))),
                              set("&sig2", len(ASTLenOp::Kind::Table, 2)),
                              buf(K::TableRead, 2, var("in1")))));
    // Entries are floats widened to double, so the expected value is the widened 0.1f and not the
    // double 0.1.
    EXPECT_EQ(r.run({2.0}), static_cast<double>(0.1f));
    EXPECT_EQ(r.sig1, static_cast<double>(0.1f));
    EXPECT_EQ(r.sig2, 3.0);
    r.run({2.5});
    // Position 2.5 lies halfway between the last entry, 0.1f, and the first, 0.5, because linear
    // reads wrap around as well.
    EXPECT_EQ(r.sig1, static_cast<double>(0.1f) * 0.5 + 0.5 * 0.5);
    // An empty table reads 0.0 instead of dividing by zero.
    ASSERT_TRUE(r.compile(
        seq(set("&sig1", len(ASTLenOp::Kind::Table, 3)),
            bin(Op::Add, buf(K::TableRead, 3, var("in1")), buf(K::TableReadLin, 3, var("in1"))))));
    EXPECT_EQ(r.run({5}), 0.0);
    EXPECT_EQ(r.sig1, 0.0);
}

TEST(JIT, WriteYieldsZeroAndReadsIgnoreAValue) {
    JitRunner r;
    ASSERT_TRUE(r.compile(seq(set("&sig1", buf(K::Write, 0, lit(1), lit(7))),
                              buf(K::Read, 0, lit(1), set("&sig2", lit(5))))));
    // The write stores 7 in slot 1 and itself yields 0.0, which goes to &sig1. The extra operand
    // of the read never runs, so &sig2 stays 0.
    EXPECT_EQ(r.run(), 7.0);
    EXPECT_EQ(r.sig1, 0.0);
    EXPECT_EQ(r.sig2, 0.0);
}

TEST(JIT, LengthOfBuffers) {
    JitRunner r;
    ASSERT_TRUE(r.compile(len(ASTLenOp::Kind::Buffer, 0)));
    // 16 is the length of a buffer that no tree has declared.
    EXPECT_EQ(r.run(), 16.0);
}

TEST(JIT, EmptyStatementsAndNodeWithoutReturnValue) {
    EXPECT_EQ(run_once(seq()), 0.0);
    // A block yields the value of its last statement, so the empty inner block replaces 1 with
    // 0.0.
    EXPECT_EQ(run_once(seq(lit(1), seq())), 0.0);

    // Must be static: a member function of a local struct cannot use automatic variables of the
    // enclosing function.
    static double last_arg;
    struct Sink {
        static void fn(double x) { last_arg = x; }
    };
    auto lib = get_standard_library();
    // The signature "v" means one double in and nothing returned. Such a call counts as 0.0, so
    // adding 1 gives 1.0.
    lib.borrow_mut()->add(std::make_shared<TableNodeType>(
        TableNodeType::Desc{"sink", "", "v", {"x"}, {}, reinterpret_cast<const void*>(&Sink::fn)}));
    JitRunner r(lib);
    ASSERT_TRUE(r.compile(bin(Op::Add, call("sink", 1, lit(4)), lit(1))));
    EXPECT_EQ(r.run(), 1.0);
    EXPECT_EQ(last_arg, 4.0);
}

TEST(JIT, NodeFunctionDeclarationErrors) {
    auto conflicting = get_standard_library();
    conflicting.borrow_mut()->add(std::make_shared<TableNodeType>(
        TableNodeType::Desc{"sin",
                            "",
                            "vvr",
                            {"a", "b"},
                            {""},
                            reinterpret_cast<const void*>(&std::fmod<double, double>)}));
    // The tree is a bare literal that calls no node. It fails anyway, because the functions of the
    // whole library are declared for each compile.
    EXPECT_EQ(compile_error(lit(1), conflicting),
              "DeclareTopFunError(\"incompatible declaration of node function \\\"sin\\\"\")");

    auto null_fn = get_standard_library();
    null_fn.borrow_mut()->add(std::make_shared<TableNodeType>(
        TableNodeType::Desc{"void", "", "vr", {""}, {""}, nullptr}));
    EXPECT_EQ(compile_error(lit(1), null_fn),
              "DeclareTopFunError(\"node function \\\"void\\\" has no native address\")");

    // A later type of the same name and signature replaces the earlier one.
    struct Twice {
        static double fn(double x) { return 2 * x; }
    };
    auto replaced = get_standard_library();
    replaced.borrow_mut()->add(std::make_shared<TableNodeType>(TableNodeType::Desc{
        "sin", "", "vr", {""}, {""}, reinterpret_cast<const void*>(&Twice::fn)}));
    JitRunner r(replaced);
    ASSERT_TRUE(r.compile(call("sin", 1, lit(4))));
    // 2 * 4 = 8 shows that the replacement ran and not the sine.
    EXPECT_EQ(r.run(), 8.0);
}

TEST(JIT, NopFunctionOutputsSilence) {
    auto lib = get_standard_library();
    auto ctx = DSPNodeContext::new_ref();
    auto nop = get_nop_function(lib, ctx);
    double s1 = 1, s2 = 2;
    EXPECT_EQ(nop->exec(1, 2, 3, 4, 5, 6, s1, s2), 0.0);
    // The silent function leaves both signal outputs as the caller set them.
    EXPECT_EQ(s1, 1.0);
    EXPECT_EQ(s2, 2.0);
    // The function must be destroyed before the context it was made with is freed.
    nop.reset();
    ctx.borrow_mut()->free();
}

TEST(JITDeathTest, CompilesOnlyOnce) {
    auto lib = get_standard_library();
    auto ctx = DSPNodeContext::new_ref();
    JIT jit(lib, ctx);
    auto first = jit.compile(ASTFun(lit(1)));
    ASSERT_TRUE(first);
    // The first compile moved the module into its function, so a second one on the same object
    // aborts.
    EXPECT_DEATH((void)jit.compile(ASTFun(lit(1))), "Module still loaded");
    first->reset();
    ctx.borrow_mut()->free();
}

TEST(JITDeathTest, TheContextIsHeldExclusivelyWhileCompiling) {
    auto lib = get_standard_library();
    auto ctx = DSPNodeContext::new_ref();
    // The statement runs in a child process, so the borrow held there does not exist in this one
    // and the context can still be freed below.
    EXPECT_DEATH(
        {
            auto reader = ctx.borrow();
            (void)JIT(lib, ctx).compile(ASTFun(lit(1)));
        },
        "exclusive access");
    ctx.borrow_mut()->free();
}

// The permissions of the mapping that holds `addr`, as /proc/self/maps prints them.
std::string mapping_perms(const void* addr) {
    // Depends on Linux, where each line starts with the address range in hex, followed by four
    // permission letters.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto a = reinterpret_cast<uintptr_t>(addr);
    while (std::getline(maps, line)) {
        unsigned long lo = 0, hi = 0;
        char perms[5] = {};
        // The upper end of a range is exclusive. %4s writes four letters and a terminator, which
        // just fills perms.
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, perms) == 3 && a >= lo && a < hi) {
            return perms;
        }
    }
    return "";
}

TEST(JIT, CodePagesAreExecutableButNotWritable) {
    JitRunner r;
    ASSERT_TRUE(r.compile(call("sin", 1, var("in1"))));
    const void* code = reinterpret_cast<const void*>(r.fun().function);
    // Readable, executable and private, with no write permission.
    EXPECT_EQ(mapping_perms(code), "r-xp");
    ASSERT_NE(r.fun().module, nullptr);
    // code() returns null until the pages are sealed, so equality also shows that sealing took
    // place.
    EXPECT_EQ(r.fun().module->code(), code);
}

TEST(JIT, DebugFlagKeepsTheGeneratedCodeAsText) {
    JitRunner r;
    // Must be set before compiling, since the text is recorded while code is generated.
    r.ctx().borrow_mut()->debug = true;
    ASSERT_TRUE(r.compile(bin(Op::Mul, var("in1"), lit(3))));
    // Copies the text, because the borrow ends with this statement.
    const std::string text = r.ctx().borrow()->ir_text;
    EXPECT_NE(text.find("mulsd"), std::string::npos) << text;
}

TEST(JIT, ErrorLeavesTheHalfBuiltFunctionInTheContext) {
    JitRunner r;
    // The call is translated first and registers uid 1; then %9 stops the compile.
    ASSERT_FALSE(r.compile(seq(call("accum", 1, lit(1), lit(0)), var("%9"))));
    const auto ctx = r.ctx().borrow();
    ASSERT_NE(ctx->dsp_fun, nullptr);
    EXPECT_EQ(ctx->dsp_fun->node_state_uids, std::vector<uint64_t>{1});
    // The node state was created, but a function that failed to compile is never initialized, so
    // the flag stays false.
    EXPECT_FALSE(ctx->node_states.at(1)->initialized);
}

}  // namespace
}  // namespace sorvix::jit
