// The ops the compiler emits for each form, by sink: operand placement, result rules, jump
// layout and the order in which operands are evaluated.
#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

using testing::emit;

// For a value nobody uses. Some forms discard it in place, as `Call(2, Value(None))` does; others,
// such as `a + 1`, push it and then drop it with `Mov(Stack(0), Value(None))`, so that nothing is
// left on the stack.
const ResultSink kNull = ResultSink::null();
// The value must be available afterwards, but the caller names no place for it. A computed one is
// pushed, as in `Sub(Local(1), Local(0), Stack(0))`.
const ResultSink kWanted = ResultSink::wanted();
// The value must end up in p itself, so even a plain variable read costs a Mov here.
ResultSink into(ResPos p) { return ResultSink::into(p); }

// One source text, the sink given to its last statement, and the ops expected for it. Earlier
// statements only declare what the last one uses: in `!a = 1; !b = 2; a - b` neither definition
// shows up in the expected text, yet a and b hold Local(0) and Local(1).
struct EmitCase {
    const char* src;
    ResultSink sink;
    // Ops in order, joined by "; ". Stack(0) as an operand takes the top value and as a result
    // pushes one, so several Stack(0) in one op stand for different values. Data(n) numbers the
    // constants of the compiled text; equal constants are not merged.
    const char* ops;
};

// Compares the whole text of every case. A mismatch is reported with its source and the remaining
// cases still run.
void check(const EmitCase* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(emit(cases[i].src, cases[i].sink), cases[i].ops) << cases[i].src;
    }
}

TEST(CompileEmit, VariablesAndArgumentsAreReadInPlace) {
    const EmitCase cases[] = {
        {"!a = 1; a", kWanted, ""},
        {"!a = 1; !b = 2; a", into(ResPos::local(1)), "Mov(Local(0), Local(1))"},
        {"_1", into(ResPos::local(3)), "Mov(Arg(1), Local(3))"},
        {"_", kNull, ""},
        {"@", kWanted, "Argv(Stack(0))"},
        {"@", kNull, ""},
        {"!x = 1; $:x", kWanted, "ToRef(Local(0), Stack(0), CaptureRef)"},
        {"$:_2", kWanted, "Mov(Arg(2), Stack(0)); ToRef(Stack(0), Stack(0), CaptureRef)"},
        // A constant is read from the data; a later local of the same name shadows it.
        {"!:const C = 5; C", kWanted, ""},
        {"!:const C = 5; !C = 6; C", into(ResPos::value(ResValue::Ret)),
         "Mov(Local(0), Value(Ret))"},
        {"!:global g = 1; g", into(ResPos::value(ResValue::Ret)), "Mov(Global(0), Value(Ret))"},
    };
    check(cases, std::size(cases));
}

// The variable's position is handed down as the result position of the right-hand side, so `1 + 2`
// adds straight into Local(0) with no temporary. The definition itself has the value none, which
// is why a sink that asks for a result gets an extra `Mov(Value(None), ...)`. In `!(a, a) = @`
// both moves target Local(0), so the second argument wins.
TEST(CompileEmit, DefinitionsWriteStraightIntoTheirVariable) {
    const EmitCase cases[] = {
        {"!a = 1 + 2", kNull, "Add(Data(1), Data(0), Local(0))"},
        {"!a = 1; !b = a", into(ResPos::stack()),
         "Mov(Local(0), Local(1)); Mov(Value(None), Stack(0))"},
        {"!:global g = 4", kNull, "Mov(Data(1), Global(0))"},
        {"!a = 0; .a = a + 1", kNull, "Add(Data(0), Local(0), Local(0))"},
        {"!r = $&& 0; .*r = 2", kNull, "Mov(Data(0), LocalRef(0))"},
        {"!(a, b) = $p(1, 2)", kNull,
         "NewPair(Data(1), Data(0), Stack(0)); Destr(Stack(0), DestructureInfo { vars: "
         "Lst([Sym(Symbol(a)), Sym(Symbol(b))]), poses: [Local(0), Local(1)], is_ref: false })"},
        {"!:const K = 1", into(ResPos::stack()), "Mov(Value(None), Stack(0))"},
        // The argument vector taken apart is never built.
        {"!(a, b) = @", kNull, "Mov(Arg(0), Local(0)); Mov(Arg(1), Local(1))"},
        {"!(a, a) = @", kNull, "Mov(Arg(0), Local(0)); Mov(Arg(1), Local(0))"},
    };
    check(cases, std::size(cases));
}

// The left operand is still evaluated first; only its place in the op is second. For `(a * b) - (b
// * a)` the product a * b is pushed, then b * a, and Sub takes its first operand, the right one,
// from the top of the stack. Swapping the operands in the op alone would turn the subtraction
// round.
TEST(CompileEmit, OperatorsPutTheRightOperandFirst) {
    const EmitCase cases[] = {
        {"!a = 1; !b = 2; a - b", kWanted, "Sub(Local(1), Local(0), Stack(0))"},
        {"!a = 1; !b = 2; !c = 0; .c = a + b", kNull, "Add(Local(1), Local(0), Local(2))"},
        {"!a = 1; a + 1", kNull, "Add(Data(0), Local(0), Stack(0)); Mov(Stack(0), Value(None))"},
        {"!a = 1; !b = 2; (a * b) - (b * a)", kWanted,
         "Mul(Local(1), Local(0), Stack(0)); Mul(Local(0), Local(1), Stack(0)); "
         "Sub(Stack(0), Stack(0), Stack(0))"},
    };
    check(cases, std::size(cases));
}

// Containers are built step by step on the stack: the empty list is pushed, then each item is
// pushed and joined to it by ListPush, or by ListSplice for `*v`, which puts the grown list back.
// An unused `$[]` or `$e 1` is still built and then dropped, while `$o()` writes directly to
// Value(None).
TEST(CompileEmit, ConstantsAndLiterals) {
    const EmitCase cases[] = {
        {"5", kWanted, ""},
        {"5", kNull, ""},
        {"$[]", kWanted, "NewList(Stack(0))"},
        {"$[]", kNull, "NewList(Stack(0)); Mov(Stack(0), Value(None))"},
        {"!v = 0; $[1, *v, 2]", kWanted,
         "NewList(Stack(0)); Mov(Data(0), Stack(0)); ListPush(Stack(0), Stack(0), Stack(0)); "
         "Mov(Local(0), Stack(0)); ListSplice(Stack(0), Stack(0), Stack(0)); Mov(Data(1), "
         "Stack(0)); ListPush(Stack(0), Stack(0), Stack(0))"},
        {"${a = 1}", kWanted,
         "NewMap(Stack(0)); Mov(Data(0), Stack(0)); Mov(Data(1), Stack(0)); "
         "MapSetKey(Stack(0), Stack(0), Stack(0), Stack(0))"},
        {"!a = 1; $i(a, 2)", into(ResPos::local(0)), "NewNVec(IVec2(Local(0), Data(0)), Local(0))"},
        {"$p(1, 2)", kWanted, "NewPair(Data(1), Data(0), Stack(0))"},
        {"$o()", kNull, "NewOpt(Value(OptNone), Value(None))"},
        {"$e 1", kNull, "NewErr(Data(0), Stack(0)); Mov(Stack(0), Value(None))"},
        {"!a = 1; $&& a", kWanted, "ToRef(Local(0), Stack(0), ToRef)"},
        {"$s", into(ResPos::local(0)), "Mov(Value(SelfObj), Local(0))"},
        {"$d", kWanted, ""},
    };
    check(cases, std::size(cases));
}

// A jump distance counts ops from the one after the jump. In `a &or (a + 1)` the distance 2 passes
// the Add and the Mov. The jump op writes the left value to the same position that the right
// operand's Mov fills, so the code that follows need not know which side decided. `&or` and `//`
// share OrJmp and differ in the test it makes, Bool or SomeOp.
TEST(CompileEmit, ShortCircuitOperatorsJumpOverTheRightOperand) {
    const EmitCase cases[] = {
        {"!a = 1; !b = 2; a &and b", kNull,
         "AndJmp(Local(0), 1, Stack(0)); Mov(Local(1), Stack(0)); Mov(Stack(0), Value(None))"},
        {"!a = 1; a &or (a + 1)", kWanted,
         "OrJmp(Local(0), 2, Stack(0), Bool); Add(Data(0), Local(0), Stack(0)); "
         "Mov(Stack(0), Stack(0))"},
        {"!a = 1; !b = 2; a // b", into(ResPos::local(1)),
         "OrJmp(Local(0), 1, Local(1), SomeOp); Mov(Local(1), Local(1))"},
    };
    check(cases, std::size(cases));
}

// The accumulated value has to be read before Unwind, because Unwind brings back the accumulator
// that was active outside. `$+ 1` is an ordinary call of Value(AccumFun) with one argument, its
// result discarded.
TEST(CompileEmit, AccumulatorsRestoreThePreviousOne) {
    EXPECT_EQ(emit("$@int $+ 1", kWanted),
              "Accumulator(Int); Mov(Value(AccumFun), Stack(0)); Mov(Data(0), Stack(0)); "
              "Call(1, Value(None)); Mov(Value(AccumVal), Stack(0)); Unwind");
    EXPECT_EQ(emit("$+", kWanted), "");
    EXPECT_EQ(emit("$@@", into(ResPos::local(0))), "Mov(Value(AccumVal), Local(0))");
}

// Call(n, result) finds n arguments on the stack with the callee below them, hence the push order.
// Method calls and Apply take the object or function as an operand, so a local is read in place
// and only a computed one, such as `o.a` in `o.a.m[]`, goes through the stack. In `if 1 2` the
// unused body adds no op, which leaves JmpIfN a distance of 0.
TEST(CompileEmit, CallsPushCalleeThenArguments) {
    const EmitCase cases[] = {
        {"!f = 0; f[]", into(ResPos::local(0)), "Mov(Local(0), Stack(0)); Call(0, Local(0))"},
        {"!f = 0; f 1 2", kNull,
         "Mov(Local(0), Stack(0)); Mov(Data(0), Stack(0)); Mov(Data(1), Stack(0)); "
         "Call(2, Value(None))"},
        // `v +> x` is one ColAdd, the vector pushed first; with more items, a call.
        {"!v = 0; v +> 1", kNull,
         "Mov(Local(0), Stack(0)); ColAdd(Data(0), Stack(0), Value(None), Data(1))"},
        {"!v = 0; !w = v +> (v +> 1)", kNull,
         "Mov(Local(0), Stack(0)); Mov(Local(0), Stack(0)); ColAdd(Data(0), Stack(0), Stack(0), "
         "Data(1)); ColAdd(Stack(0), Stack(0), Local(1), Data(2))"},
        {"!v = 0; v +> 1 +> 2", kNull,
         "Mov(Data(0), Stack(0)); Mov(Local(0), Stack(0)); Mov(Data(1), Stack(0)); "
         "Mov(Data(2), Stack(0)); Call(3, Value(None))"},
        // Method calls: arguments, then the object, then a computed key.
        {"!o = 0; o.m 1 2", kWanted,
         "Mov(Data(0), Stack(0)); Mov(Data(1), Stack(0)); CallMethodSym(Local(0), (\"m\", 2), "
         "Stack(0))"},
        {"!o = 0; !k = 0; o.(k) 1", kWanted,
         "Mov(Data(0), Stack(0)); CallMethodKey(Local(0), Local(1), 1, Stack(0))"},
        {"!o = 0; o.a.m[]", kWanted,
         "GetSym(Local(0), Symbol(a), Stack(0)); CallMethodSym(Stack(0), (\"m\", 0), Stack(0))"},
        // Apply evaluates the function first, although it names the argument vector first.
        {"!f = 0; !a = 0; f[[a]]", kWanted, "Apply(Local(1), Local(0), Stack(0))"},
        {"!f = 0; (f 1)[[$[]]]", kWanted,
         "Mov(Local(0), Stack(0)); Mov(Data(0), Stack(0)); Call(1, Stack(0)); NewList(Stack(0)); "
         "Apply(Stack(0), Stack(0), Stack(0))"},
        // The control words win over variables of the same name.
        {"!if = 0; if 1 2", kNull, "JmpIfN(Data(0), 0)"},
    };
    check(cases, std::size(cases));
}

// Chains of constant names or indices become one op that carries the whole path, GetSym2 for
// `o.a.b` and GetIdx3 for `o.0.1.2`, so no intermediate value is pushed. The result may go to the
// very local the object is read from, as `o.(k)` into Local(0) shows.
TEST(CompileEmit, FieldAccessByNameIndexAndKey) {
    const EmitCase cases[] = {
        {"!o = 0; o.a.b", kWanted, "GetSym2(Local(0), (Symbol(a), Symbol(b)), Stack(0))"},
        {"!o = 0; o.0.1.2", kWanted, "GetIdx3(Local(0), (0, 1, 2), Stack(0))"},
        {"!o = 0; !k = 0; o.(k)", into(ResPos::local(0)), "GetKey(Local(0), Local(1), Local(0))"},
        {"!o = 0; o.a = 1", kNull, "MapSetKey(Data(1), Data(0), Local(0), Value(None))"},
    };
    check(cases, std::size(cases));
}

// ClearLocals(from, to) covers a half-open range and is paired with the Unwind at the block's end.
// The block's result is moved out before that Unwind, which would otherwise clear it. For the
// wanted `{ !x = 1; x }` the distance 5 skips ClearLocals, two Movs, Unwind and Jmp, landing on
// the Mov that supplies none for the missing else branch.
TEST(CompileEmit, BlocksClearTheirLocalsWhenLeft) {
    const EmitCase cases[] = {
        {"? 1 {} {}", kWanted,
         "JmpIfN(Data(0), 2); Mov(Value(None), Stack(0)); Jmp(1); Mov(Value(None), Stack(0))"},
        {"? 1 { !x = 1; x }", kWanted,
         "JmpIfN(Data(0), 5); ClearLocals(0, 1); Mov(Data(1), Local(0)); Mov(Local(0), "
         "Stack(0)); Unwind; Jmp(1); Mov(Value(None), Stack(0))"},
        {"? 1 { !x = 1; x }", kNull,
         "JmpIfN(Data(0), 3); ClearLocals(0, 1); Mov(Data(1), Local(0)); Unwind"},
        {"1; 2 + 3; 4", into(ResPos::value(ResValue::Ret)),
         "Add(Data(2), Data(1), Stack(0)); Mov(Stack(0), Value(None)); Mov(Data(3), Value(Ret))"},
    };
    // Compiled here rather than through check, because the last case needs the ops of all its
    // statements. There the unused `1` adds no op but still takes Data(0), so 2 and 3 are Data(1)
    // and Data(2).
    for (const EmitCase& c : cases) {
        auto tree = parser::parse(c.src, "t.qo");
        // Stops the test on a parse failure, since the tree is dereferenced below.
        ASSERT_TRUE(tree) << c.src;
        // A new scope for each case, so that locals are numbered from 0 again.
        Rc<CompileEnv> ce = CompileEnv::create_top(GlobalEnv::new_default());
        CompileResult w = compile_stmts(*tree, 1, ce);
        ASSERT_TRUE(w) << w.error().msg;
        Prog p;
        // Emission happens only now: compile_stmts gives a writer that appends its ops to p for
        // the chosen sink. No end op is added, so the text holds just the statements' own ops.
        w->eval(p, c.sink);
        EXPECT_EQ(testing::ops_text(p), c.ops) << c.src;
    }
}

// Distances count from the op after the jump, backwards when negative. In the while loop, with
// PushLoopInfo as op 0, its 4 and the JmpIfN's 2 both lead to the Unwind at 5, and Jmp(-4) returns
// to the comparison at 1. The general iter form ends in two Unwinds, one for the iterator and one
// for the locals; IterRange carries the local range itself and needs one.
TEST(CompileEmit, ConditionalsAndLoopsLayOutTheirJumps) {
    // JmpTbl lists one distance per branch. For `jump 1 :a :b`, 0 reaches the first Mov and 2
    // passes that Mov and its Jmp to reach the second. In `jump i 1 (i + 1)` the unused first
    // branch is just its Jmp, so the second starts at 1. With `a != 2`, an equal pair falls
    // through to Data(1) and an unequal one jumps to Data(2).
    const EmitCase cases[] = {
        {"? 1 2 3", into(ResPos::local(0)),
         "JmpIfN(Data(0), 2); Mov(Data(1), Local(0)); Jmp(1); Mov(Data(2), Local(0))"},
        {"? 1 2", kNull, "JmpIfN(Data(0), 0)"},
        {"? 1 2", kWanted,
         "JmpIfN(Data(0), 2); Mov(Data(1), Stack(0)); Jmp(1); "
         "Mov(Value(None), Stack(0))"},
        // An ordering tested by the JmpIfN right after it runs with it as one op (the JmpIfN
        // stays, for jumps that land on it); an equality or an ordering further up does not.
        {"!i = 0; while { i < 3 } { .i = i + 1 }", kNull,
         "PushLoopInfo(4); LtJmpIfN(Data(0), Local(0)); JmpIfN(Stack(0), 2); "
         "Add(Data(1), Local(0), Local(0)); Jmp(-4); Unwind"},
        {"!a = 1; ? a >= 2 3", kNull, "GeJmpIfN(Data(0), Local(0)); JmpIfN(Stack(0), 0)"},
        {"!a = 1; ? (a &and a <= 2) 3", kNull,
         "AndJmp(Local(0), 2, Stack(0)); Le(Data(0), Local(0), Stack(0)); Mov(Stack(0), Stack(0)); "
         "JmpIfN(Stack(0), 0)"},
        {"!a = 1; ? (a == 2) 3", kNull, "Eq(Data(0), Local(0), Stack(0)); JmpIfN(Stack(0), 0)"},
        // `!=` is `==` with its answer turned by a jump, not a call of the builtin.
        {"!a = 1; ? a != 2 3", kNull,
         "Eq(Data(0), Local(0), Stack(0)); JmpIfN(Stack(0), 2); Mov(Data(1), Stack(0)); Jmp(1); "
         "Mov(Data(2), Stack(0)); JmpIfN(Stack(0), 0)"},
        {"iter x 1 x", kWanted,
         "ClearLocals(0, 1); IterInit(Data(0), 2); IterNext(Local(0)); Jmp(-2); Unwind; Unwind"},
        // An integer range written out takes its operands directly, in the order they are
        // evaluated; its one unwind entry clears the loop's locals.
        {"!n = 3; iter i 0 => n i", kNull,
         "IterRange(Data(0), Local(0), Value(None), Pair, 2, 1, 2); IterNext(Local(1)); Jmp(-2); "
         "Unwind"},
        {"!n = 3; iter i (n + 1) => (n * 2) i", kNull,
         "Add(Data(0), Local(0), Stack(0)); Mul(Data(1), Local(0), Stack(0)); "
         "IterRange(Stack(0), Stack(0), Value(None), Pair, 2, 1, 2); IterNext(Local(1)); "
         "Jmp(-2); Unwind"},
        {"iter i $i(0, 4) i", kNull,
         "IterRange(Data(0), Data(1), Value(None), IVec2, 2, 0, 1); IterNext(Local(0)); Jmp(-2); "
         "Unwind"},
        {"!s = 2; iter i $i(0, 9, s) i", kNull,
         "IterRange(Data(0), Data(1), Local(0), IVec3, 2, 1, 2); IterNext(Local(1)); Jmp(-2); "
         "Unwind"},
        // Four components, or an iterable that is not written as a range, take the general entry.
        {"iter i $i(0, 4, 1, 1) i", kNull,
         "ClearLocals(0, 1); NewNVec(IVec4(Data(0), Data(1), Data(2), Data(3)), Stack(0)); "
         "IterInit(Stack(0), 2); IterNext(Local(0)); Jmp(-2); Unwind; Unwind"},
        {"!p = 0 => 3; iter i p i", kNull,
         "ClearLocals(1, 2); IterInit(Local(0), 2); IterNext(Local(1)); Jmp(-2); Unwind; Unwind"},
        {"break 1", into(ResPos::local(0)), "CtrlFlow(Break(Data(0))); Mov(Value(None), Local(0))"},
        {"next[]", kNull, "CtrlFlow(Next)"},
        {"jump 1 :a :b", kWanted,
         "JmpTbl(Data(0), [0, 2]); Mov(Data(1), Stack(0)); Jmp(1); "
         "Mov(Data(2), Stack(0))"},
        {"!i = 0; jump i 1 (i + 1)", kNull,
         "JmpTbl(Local(0), [0, 1]); Jmp(2); Add(Data(1), Local(0), Stack(0)); "
         "Mov(Stack(0), Value(None))"},
    };
    check(cases, std::size(cases));
}

// An import has the value none, so a fixed result position still receives a Mov of it. An export
// passes its name and the operand holding its value to a single Builtin op.
TEST(CompileEmit, ImportsOfRegisteredModulesEmitNothing) {
    EXPECT_EQ(emit("!@import std", kWanted), "");
    EXPECT_EQ(emit("!@import std", into(ResPos::local(0))), "Mov(Value(None), Local(0))");
    EXPECT_EQ(emit("!@export x = 1", kNull), "Builtin(Export(\"x\", Data(0)))");
}

}  // namespace
}  // namespace qorla
