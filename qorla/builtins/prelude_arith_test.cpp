// The operator builtins called as function values: folds, comparisons, bits, power, default
// choices and collection add.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "qorla/testing/prelude_testing.h"

namespace qorla {
namespace {

using namespace testing::vals;
using testing::CoreEnv;
using testing::native_fn;
using testing::outcome;

// The ends of the 64-bit range, where wrapping shows: kMax + 1 gives kMin, and negating kMin gives
// kMin again.
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

VVal fv(double x, double y) { return VVal::fvec2(x, y); }

// The first argument picks the arithmetic and the later ones are converted to it: `+` 1 2.5 reads
// 2.5 as 2 and gives 3, while `+` 0.5 "1.25" reads the string as 1.25. Whatever is not a float
// takes the integer path, so $i(4,9) counts as its first component and 4 + 1 gives 5. The order
// shows in 100 / 5 / 2, which is 20 and then 10.
TEST(CoreArith, FoldsTakeTheFirstArgumentsKindAndRunLeftToRight) {
    CoreEnv t;
    // A row holds the call as script text, the builtin's name, the argument values and the
    // expected outcome as type and value. The type word matters, since "integer 3" and "float 3"
    // differ in nothing else.
    t.run({
        {"`+` 1 2.5", "+", {I(1), F(2.5)}, "integer 3"},
        {"`+` 1.0 2", "+", {F(1.0), I(2)}, "float 3"},
        {"`+` 0.5 \"1.25\"", "+", {F(0.5), S("1.25")}, "float 1.75"},
        {"`+` \"3\" \"4\"", "+", {S("3"), S("4")}, "integer 7"},
        {"`+` $i(4,9) 1", "+", {VVal::ivec2(4, 9), I(1)}, "integer 5"},
        {"`+` $f(1.5,2) 1", "+", {fv(1.5, 2), I(1)}, "integer 2"},
        {"`+` 1 2 3 4", "+", {I(1), I(2), I(3), I(4)}, "integer 10"},
        {"`+` 9223372036854775807 1", "+", {I(kMax), I(1)}, "integer -9223372036854775808"},
        {"`-` 10 2 3", "-", {I(10), I(2), I(3)}, "integer 5"},
        {"`-` -9223372036854775808 1", "-", {I(kMin), I(1)}, "integer 9223372036854775807"},
        {"`-` 1.5 0.5 1", "-", {F(1.5), F(0.5), I(1)}, "float 0"},
        {"`*` 9223372036854775807 2", "*", {I(kMax), I(2)}, "integer -2"},
        {"`*` 2 3 4", "*", {I(2), I(3), I(4)}, "integer 24"},
        {"`*` 1.5 2", "*", {F(1.5), I(2)}, "float 3"},
        {"`/` 7 2", "/", {I(7), I(2)}, "integer 3"},
        {"`/` -7 2", "/", {I(-7), I(2)}, "integer -3"},
        {"`/` 100 5 2", "/", {I(100), I(5), I(2)}, "integer 10"},
        {"`/` 10 \"2\"", "/", {I(10), S("2")}, "integer 5"},
        {"`/` 1.0 0", "/", {F(1.0), I(0)}, "float inf"},
        {"`/` -1.0 0", "/", {F(-1.0), I(0)}, "float -inf"},
        {"`/` 0.0 0", "/", {F(0.0), I(0)}, "float NaN"},
        {"`%` -7 2", "%", {I(-7), I(2)}, "integer -1"},
        {"`%` 7 -2", "%", {I(7), I(-2)}, "integer 1"},
        {"`%` 7.5 2", "%", {F(7.5), I(2)}, "float 1.5"},
        {"`%` -7.5 2", "%", {F(-7.5), I(2)}, "float -1.5"},
        {"`%` 1.0 0", "%", {F(1.0), I(0)}, "float NaN"},
        {"`%` 17 10 4", "%", {I(17), I(10), I(4)}, "integer 3"},
    });
}

// The true quotient, 2^63, is one above kMax, and a plain C++ division of these two is undefined
// and traps on common processors. The result has to wrap back to kMin with remainder 0. The rows
// with 7 check that a divisor of -1 still divides normally elsewhere.
TEST(CoreArith, TheSmallestIntegerDividedByMinusOneWrapsInsteadOfTrapping) {
    CoreEnv t;
    t.run({
        {"`/` -9223372036854775808 -1", "/", {I(kMin), I(-1)}, "integer -9223372036854775808"},
        {"`%` -9223372036854775808 -1", "%", {I(kMin), I(-1)}, "integer 0"},
        {"`/` 7 -1", "/", {I(7), I(-1)}, "integer -7"},
        {"`%` 7 -1", "%", {I(7), I(-1)}, "integer 0"},
    });
}

// With one argument `+` and `-` bypass the fold, which would reduce a vector to an integer. `-`
// negates only numbers and vectors: the string "5" is merely converted and stays 5. The row for
// 0.0 expects -0, which subtracting from 0 would not give.
TEST(CoreArith, OneArgumentIsTheNumberOrItsNegation) {
    CoreEnv t;
    t.run({
        {"`+` 5", "+", {I(5)}, "integer 5"},
        {"`+` 2.5", "+", {F(2.5)}, "float 2.5"},
        {"`+` $f(1,2)", "+", {fv(1, 2)}, "float_vector $f(1,2)"},
        {"`+` $i(1,2)", "+", {VVal::ivec2(1, 2)}, "integer_vector $i(1,2)"},
        {"`+` \"x\"", "+", {S("x")}, "integer 0"},
        {"`+` \"12\"", "+", {S("12")}, "integer 12"},
        {"`-` 5", "-", {I(5)}, "integer -5"},
        {"`-` \"5\"", "-", {S("5")}, "integer 5"},
        {"`-` -9223372036854775808", "-", {I(kMin)}, "integer -9223372036854775808"},
        {"`-` 0.0", "-", {F(0.0)}, "float -0"},
        {"`-` $f(1.0,-2.0)", "-", {fv(1.0, -2.0)}, "float_vector $f(-1,2)"},
        {"`-` $i(1,-2,-9223372036854775808)",
         "-",
         {VVal::new_ivec(IVecData::vec3(1, -2, kMin))},
         "integer_vector $i(-1,2,-9223372036854775808)"},
        {"`-` $i(1,2,3,4)",
         "-",
         {VVal::new_ivec(IVecData::vec4(1, 2, 3, 4))},
         "integer_vector $i(-1,-2,-3,-4)"},
    });
    // The components a 2-vector does not have stay 0, so widening it later shows no -0.
    VResult neg = t.call("-", {fv(1.0, -2.0)});
    // The next line dereferences neg, so a failed call has to end the test here.
    ASSERT_TRUE(neg);
    EXPECT_EQ(outcome(t.call("fvec4", {*neg})), "float_vector $f(-1,2,0,0)");
    // NaN keeps no sign in its literal text; its sign bit flips all the same.
    VResult r = t.call("-", {F(std::nan(""))});
    ASSERT_TRUE(r && r->is_flt());
    EXPECT_TRUE(std::isnan(r->flt()));
    // isnan also holds for a NaN that was never negated; only the sign bit shows that the negation
    // took place.
    EXPECT_TRUE(std::signbit(r->flt()));
}

// The divisor is tested after its conversion to integer, so 0.5 and "x" both count as 0 and panic.
// In 10 2 0 5 the fold reaches 5, then stops at the 0 without reading the last argument.
TEST(CoreArith, IntegerDivisionByZeroPanicsWithTheCallsArguments) {
    CoreEnv t;
    t.run({
        {"`/` 1 0", "/", {I(1), I(0)}, "panic \"Division by 0\""},
        {"`/` 10 0.5", "/", {I(10), F(0.5)}, "panic \"Division by 0\""},
        {"`/` 10 2 0 5", "/", {I(10), I(2), I(0), I(5)}, "panic \"Division by 0\""},
        {"`%` 1 0", "%", {I(1), I(0)}, "panic \"Remainder with divisor by 0\""},
        {"`%` 5 \"x\"", "%", {I(5), S("x")}, "panic \"Remainder with divisor by 0\""},
    });
    VResult r = t.call("/", {I(1), I(0)});
    ASSERT_FALSE(r);
    // int_fold makes the panic with a single entry: no position, and the arguments of the whole
    // call rather than just the divisor.
    ASSERT_EQ(r.error().backtrace().size(), 1u);
    EXPECT_FALSE(r.error().backtrace()[0].pos.has_value());
    EXPECT_EQ(r.error().backtrace()[0].args.s(), "$[1,0]");
}

// With the limits lifted a fold can be reached without arguments. It has to return none before it
// looks at the first one, as there is no value to start from.
TEST(CoreArith, WithTheLimitsSwitchedOffNoArgumentGivesNone) {
    CoreEnv t;
    for (const char* name : {"+", "-", "*", "/", "%"}) {
        VResult r = t.fn(name).disable_function_arity().call(t.env, {});
        EXPECT_EQ(outcome(r), "none $n") << name;
    }
    // A single argument leaves the fold's loop nothing to do, so the starting value comes back
    // unchanged, still a float.
    VResult r = t.fn("*").disable_function_arity().call(t.env, {F(1.5)});
    EXPECT_EQ(outcome(r), "float 1.5");
}

// The second argument is converted to the first one's kind, so `<` 1 1.5 compares 1 with 1 and is
// false, while `<` 1.0 1.5 is true. Strings are compared as integers, not as text: "abc" and "abd"
// both read as 0, which makes `<` false and `<=` true, and "9" is below "10".
TEST(CoreArith, ComparisonsAreNumericInTheFirstArgumentsKind) {
    CoreEnv t;
    // Both `<` and `>=` are false for NaN, so neither may be written as the negation of the other.
    const VVal nan = F(std::nan(""));
    t.run({
        {"`<` 1 1.5", "<", {I(1), F(1.5)}, "bool $false"},
        {"`<` 1.0 1.5", "<", {F(1.0), F(1.5)}, "bool $true"},
        {"`<` 2 10.7", "<", {I(2), F(10.7)}, "bool $true"},
        {"`>` 1.5 1", ">", {F(1.5), I(1)}, "bool $true"},
        {"`<` -1 0", "<", {I(-1), I(0)}, "bool $true"},
        {"`>` 2 1", ">", {I(2), I(1)}, "bool $true"},
        {"`>=` 1 1", ">=", {I(1), I(1)}, "bool $true"},
        {"`<=` 2 1", "<=", {I(2), I(1)}, "bool $false"},
        {"`<` \"abc\" \"abd\"", "<", {S("abc"), S("abd")}, "bool $false"},
        {"`<=` \"abc\" \"abd\"", "<=", {S("abc"), S("abd")}, "bool $true"},
        {"`<` \"9\" \"10\"", "<", {S("9"), S("10")}, "bool $true"},
        {"`<` (0.0 / 0.0) 1.0", "<", {nan, F(1.0)}, "bool $false"},
        {"`>=` (0.0 / 0.0) 1.0", ">=", {nan, F(1.0)}, "bool $false"},
        {"`<=` 1.0 (0.0 / 0.0)", "<=", {F(1.0), nan}, "bool $false"},
    });
}

// Floats are allowed a tiny difference: 0.1 + 0.2 is about 5.6e-17 away from 0.3 and counts as
// equal, while a gap of 2.2e-16 at 1.0 does not. Kinds are not converted, so 1 and 1.0 differ.
// Vectors and error values are equal only when they are the same object, not when their contents
// match.
TEST(CoreArith, EqualityIsValueEquality) {
    CoreEnv t;
    // Passing v or e twice hands over the same object two times, unlike the rows that build two
    // alike.
    const VVal v = Vec({I(1)});
    const VVal e = Err(I(1));
    t.run({
        {"`==` 0.3 (0.1 + 0.2)", "==", {F(0.3), F(0.1 + 0.2)}, "bool $true"},
        {"`==` 1.0 1.0000000000000002", "==", {F(1.0), F(1.0000000000000002)}, "bool $false"},
        {"`==` 1 1.0", "==", {I(1), F(1.0)}, "bool $false"},
        {"`==` $[1] $[1]", "==", {Vec({I(1)}), Vec({I(1)})}, "bool $false"},
        {"!v = $[1]; `==` v v", "==", {v, v}, "bool $true"},
        {"`==` \"ab\" \"ab\"", "==", {S("ab"), S("ab")}, "bool $true"},
        {"`==` $n $n", "==", {N(), N()}, "bool $true"},
        {"`!=` 1 2", "!=", {I(1), I(2)}, "bool $true"},
        {"`!=` :a :a", "!=", {Sym("a"), Sym("a")}, "bool $false"},
        {"`==` ($e 1) ($e 1)", "==", {Err(I(1)), Err(I(1))}, "bool $false"},
        {"!e = $e 1; `==` e e", "==", {e, e}, "bool $true"},
    });
}

// Operands are cut to 32 bits and the result is widened without a sign: 4294967296 reads as 0, and
// -1 comes back as 4294967295. Shift counts use their low five bits, so 32 shifts by 0, 33 by 1
// and -1 by 31.
TEST(CoreArith, BitOperationsWorkOnTheLow32BitsUnsigned) {
    CoreEnv t;
    t.run({
        {"`&|` -1 0", "&|", {I(-1), I(0)}, "integer 4294967295"},
        {"`&|` 1.9 2", "&|", {F(1.9), I(2)}, "integer 3"},
        {"`&` 4294967296 1", "&", {I(4294967296), I(1)}, "integer 0"},
        {"`&` -1 -1", "&", {I(-1), I(-1)}, "integer 4294967295"},
        {"`&^` 5 3", "&^", {I(5), I(3)}, "integer 6"},
        {"`&^` -1 1", "&^", {I(-1), I(1)}, "integer 4294967294"},
        {"`<<` 1 31", "<<", {I(1), I(31)}, "integer 2147483648"},
        {"`<<` 1 32", "<<", {I(1), I(32)}, "integer 1"},
        {"`<<` 1 -1", "<<", {I(1), I(-1)}, "integer 2147483648"},
        {"`<<` 3 31", "<<", {I(3), I(31)}, "integer 2147483648"},
        {"`>>` -1 28", ">>", {I(-1), I(28)}, "integer 15"},
        {"`>>` 2147483648 31", ">>", {I(2147483648), I(31)}, "integer 1"},
        {"`>>` 8 33", ">>", {I(8), I(33)}, "integer 4"},
    });
}

// An integer exponent is read as its low 32 bits, unsigned. So 4294967296 acts as 0 and gives 1,
// and -1 acts as 4294967295, by which time the repeated squaring of 2 has wrapped to 0. A
// fractional exponent is cut first: 3.9 acts as 3 and gives 8.
TEST(CoreArith, PowerSquaresWithWrappingOrCallsPowForFloats) {
    CoreEnv t;
    t.run({
        {"`^` 2 10", "^", {I(2), I(10)}, "integer 1024"},
        {"`^` 2 -1", "^", {I(2), I(-1)}, "integer 0"},
        {"`^` 0 0", "^", {I(0), I(0)}, "integer 1"},
        {"`^` -2 3", "^", {I(-2), I(3)}, "integer -8"},
        {"`^` 2 64", "^", {I(2), I(64)}, "integer 0"},
        {"`^` 3 40", "^", {I(3), I(40)}, "integer -6289078614652622815"},
        {"`^` 3 4294967296", "^", {I(3), I(4294967296)}, "integer 1"},
        {"`^` 2 3.9", "^", {I(2), F(3.9)}, "integer 8"},
        {"`^` 2.0 0.5", "^", {F(2.0), F(0.5)}, "float 1.4142135623730951"},
        {"`^` 2.0 -1", "^", {F(2.0), I(-1)}, "float 0.5"},
    });
}

// `//` replaces none and the empty optional, `/?` also errors, `/$n` only none, `/$o` only the
// empty optional and `/$e` only errors. `//`, `/?` and `/$o` open a present optional, so $o(3)
// gives 3; the other two return it whole. 0 and $false are values, not missing ones.
TEST(CoreArith, DefaultOperatorsChooseByWhatCountsAsMissing) {
    CoreEnv t;
    t.run({
        {"`//` $o() 5", "//", {Opt0(), I(5)}, "integer 5"},
        {"`//` $o(3) 5", "//", {Opt(I(3)), I(5)}, "integer 3"},
        {"`//` $n 5", "//", {N(), I(5)}, "integer 5"},
        {"`//` 0 5", "//", {I(0), I(5)}, "integer 0"},
        {"`//` ($e 1) 5", "//", {Err(I(1)), I(5)}, "error 1"},
        {"`/?` ($e 1) 5", "/?", {Err(I(1)), I(5)}, "integer 5"},
        {"`/?` $o() 5", "/?", {Opt0(), I(5)}, "integer 5"},
        {"`/?` $o(3) 5", "/?", {Opt(I(3)), I(5)}, "integer 3"},
        {"`/?` $n 5", "/?", {N(), I(5)}, "integer 5"},
        {"`/?` $false 5", "/?", {B(false), I(5)}, "bool $false"},
        {"`/$n` $o() 5", "/$n", {Opt0(), I(5)}, "optional $o()"},
        {"`/$n` $o(3) 5", "/$n", {Opt(I(3)), I(5)}, "optional $o(3)"},
        {"`/$n` $n 5", "/$n", {N(), I(5)}, "integer 5"},
        {"`/$n` ($e 1) 5", "/$n", {Err(I(1)), I(5)}, "error 1"},
        {"`/$o` $n 5", "/$o", {N(), I(5)}, "none $n"},
        {"`/$o` $o() 5", "/$o", {Opt0(), I(5)}, "integer 5"},
        {"`/$o` $o(3) 5", "/$o", {Opt(I(3)), I(5)}, "integer 3"},
        {"`/$o` ($e 1) 5", "/$o", {Err(I(1)), I(5)}, "error 1"},
        {"`/$e` ($e 1) 5", "/$e", {Err(I(1)), I(5)}, "integer 5"},
        {"`/$e` $o(3) 5", "/$e", {Opt(I(3)), I(5)}, "optional $o(3)"},
        {"`/$e` $n 5", "/$e", {N(), I(5)}, "none $n"},
        {"`//` $n ($e 2)", "//", {N(), Err(I(2))}, "error 2"},
    });
}

// For $n the operators `//`, `/?` and `/$n` return the function itself as the default, while `/$o`
// and `/$e` return $n. In neither case may it run.
TEST(CoreArith, DefaultOperatorsNeverCallTheSecondArgument) {
    CoreEnv t;
    bool called = false;
    const VVal f = native_fn([&](Env&, size_t) -> VResult {
        called = true;
        return VVal();
    });
    for (const char* name : {"//", "/?", "/$n", "/$o", "/$e"}) {
        VResult r = t.call(name, {N(), f});
        ASSERT_TRUE(r);
    }
    EXPECT_FALSE(called);
}

// `<+` puts each value in front in turn, so 2 and then 3 before $[1] gives $[3,2,1]. A target that
// is no collection gives an error value, not a panic.
TEST(CoreArith, CollectionAddAppendsOrPrependsToTheTarget) {
    CoreEnv t;
    t.run({
        {"`+>` $[1] 2 3", "+>", {Vec({I(1)}), I(2), I(3)}, "vector $[1,2,3]"},
        {"`<+` $[1] 2 3", "<+", {Vec({I(1)}), I(2), I(3)}, "vector $[3,2,1]"},
        {"`+>` $[] ($iter $[1,2]) 3",
         "+>",
         {Vec({}), It(Vec({I(1), I(2)})), I(3)},
         "vector $[1,2,3]"},
        {"`+>` \"a\" 1 \"b\"", "+>", {S("a"), I(1), S("b")}, "string \"a1b\""},
        {"`+>` $[]", "+>", {Vec({})}, "vector $[]"},
        {"`+>` 5 1",
         "+>",
         {I(5), I(1)},
         "error Can't add to non collection, got '5' (type integer)"},
        {"`<+` \"x\"", "<+", {S("x")}, "string \"x\""},
    });
    // No target reads as none, which is no collection.
    EXPECT_EQ(outcome(t.call("+>", {})), "error Can't add to non collection, got '$n' (type none)");
    // The target vector itself is changed and returned.
    const VVal v = Vec({});
    VResult r = t.call("+>", {v, I(7)});
    ASSERT_TRUE(r);
    // Equal text could also come from a copy, so the payload pointers are compared.
    EXPECT_EQ(r->payload_ptr(), v.payload_ptr());
    EXPECT_EQ(v.s(), "$[7]");
}

TEST(CoreArith, CollectionAddCallsAFunctionTargetWithEveryValue) {
    CoreEnv t;
    // Records which values reached the function and in what order, as the result shows only the
    // last outcome that counted.
    std::vector<int64_t> seen;
    // Gives ten times its argument; breaks at 2 and skips 5.
    const VVal f = native_fn([&](Env& e, size_t) -> VResult {
        const int64_t x = e.arg(0).i();
        seen.push_back(x);
        if (x == 2) return std::unexpected(StackAction::brk(VVal::new_int(-2)));
        if (x == 5) return std::unexpected(StackAction::next());
        return VVal::new_int(x * 10);
    });
    // 1 gives 10, 2 breaks with -2 so that 3 is never passed, and 4 gives 40, which replaces the
    // -2.
    VResult r = t.call("+>", {f, I(1), It(Vec({I(2), I(3)})), I(4)});
    EXPECT_EQ(outcome(r), "integer 40");
    // The break at 2 ends that iterator's values only.
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 4}));

    seen.clear();
    // With a function target `<+` does not reverse anything. 3 gives 30, the break at 2 replaces
    // it with -2, and the next for 5 leaves that -2 in place.
    r = t.call("<+", {f, It(Vec({I(3), I(2)})), I(5)});
    EXPECT_EQ(outcome(r), "integer -2");
    EXPECT_EQ(seen, (std::vector<int64_t>{3, 2, 5}));

    // Without further arguments the function is not called and the result keeps its initial none.
    EXPECT_EQ(outcome(t.call("+>", {f})), "none $n");
    // Each argument counts by its last call: an empty iterator counts as none, and a next at the
    // end of an iterator keeps the result from before that argument.
    EXPECT_EQ(outcome(t.call("+>", {f, I(1), It(Vec({}))})), "none $n");
    // The 30 from item 3 is dropped, because the next at 5 is the iterator's last outcome; the 10
    // from the first argument stands.
    EXPECT_EQ(outcome(t.call("+>", {f, I(1), It(Vec({I(3), I(5)}))})), "integer 10");
    // A next does not end the iterator: after 5 is skipped, 3 is still passed and gives 30.
    EXPECT_EQ(outcome(t.call("+>", {f, I(1), It(Vec({I(5), I(3)}))})), "integer 30");

    // Unlike a break, a panic ends the whole operation, so the second argument must not reach the
    // function.
    const VVal boom = native_fn([&](Env& e, size_t) -> VResult {
        seen.push_back(e.arg(0).i());
        return std::unexpected(StackAction::panic_msg("boom"));
    });
    seen.clear();
    EXPECT_EQ(outcome(t.call("+>", {boom, I(1), I(2)})), "panic \"boom\"");
    EXPECT_EQ(seen, (std::vector<int64_t>{1}));
}

}  // namespace
}  // namespace qorla
