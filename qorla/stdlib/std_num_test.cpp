// The std number builtins run through scripts in a default environment.
#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

using testing::expect_scripts;

// Results are floats, but whole ones print without a fraction. Arguments go through VVal::f first:
// "16" becomes 16, the vector of four becomes 4 and $n becomes 0. round takes halves away from
// zero, so -2.5 gives -3, and fract keeps the sign: -1.25 - (-1) = -0.25.
TEST(StdNum, OneArgumentFunctionsConvertAnyValue) {
    expect_scripts({
        {"std:num:sqrt \"16\"", "4"},
        {"std:num:sqrt $[1, 2, 3, 4]", "2"},
        {"std:num:sqrt -1", "NaN"},
        {"std:num:floor $n", "0"},
        {"std:num:ceil 1.2", "2"},
        {"std:num:round 2.5", "3"},
        {"std:num:round -2.5", "-3"},
        {"std:num:trunc -1.7", "-1"},
        {"std:num:fract -1.25", "-0.25"},
        {"std:num:cbrt 1", "1"},
        {"std:num:recip 0", "inf"},
        {"std:num:recip 4", "0.25"},
        {"std:num:to_degrees 3.141592653589793", "180"},
        {"std:num:to_radians 180", "3.141592653589793"},
        {"std:num:ln 1", "0"},
        {"std:num:log2 8", "3"},
        {"std:num:log10 1000", "3"},
        {"std:num:exp 0", "1"},
        {"std:num:exp2 10", "1024"},
        {"std:num:exp_m1 0", "0"},
        {"std:num:sin 0", "0"},
        {"std:num:cos 0", "1"},
        {"std:num:tan 0", "0"},
        {"std:num:asin 1", "1.5707963267948966"},
        {"std:num:acos 1", "0"},
        {"std:num:atan 1", "0.7853981633974483"},
        {"std:num:sinh 0", "0"},
        {"std:num:cosh 0", "1"},
        {"std:num:tanh 0", "0"},
    });
}

// f_arg returns a float directly and sends other values through f(), so both paths must agree. The
// atan2 row would reveal a lost sign: with a positive zero the result would be +3.14 instead of
// -3.14.
TEST(StdNum, FloatArgumentsAreReadAsTheyAreAndOthersConverted) {
    expect_scripts({
        // Floats as they are, a negative zero among them; references and integers converted.
        {"std:num:sqrt 2.25", "1.5"},
        {"std:num:floor -0.5", "-1"},
        {"std:num:atan2 -0.0 -1.0", "-3.141592653589793"},
        {"std:num:sqrt $&& 6.25", "2.5"},
        {"std:num:sqrt $& 6.25", "2.5"},
        {"std:num:hypot 3.0 $&& 4", "5"},
        {"!x = 0.5; !f = { std:num:cos _ }; $[f x, f 0]", "$[0.8775825618903728,1]"},
    });
}

// For 10^200 the square overflows, so the formulas give infinity where the library's acosh would
// give about 461.2. asinh works on the absolute value and puts the sign back afterwards, hence
// -inf for the negative argument. At 1, atanh divides by zero and reaches infinity.
TEST(StdNum, InverseHyperbolicsUseTheirClosedForms) {
    expect_scripts({
        {"std:num:acosh 0.5", "NaN"},
        {"std:num:acosh 1", "0"},
        {"std:num:acosh (std:num:pow 10 200)", "inf"},
        {"std:num:asinh (std:num:pow 10 200)", "inf"},
        {"std:num:asinh (0.0 - (std:num:pow 10 200))", "-inf"},
        {"std:num:asinh 0", "0"},
        {"std:num:asinh 1", "0.8813735870195429"},
        {"std:num:atanh 0.5", "0.5493061443340548"},
        {"std:num:atanh 1", "inf"},
    });
}

// lerp does not clamp its factor: 1.5 gives 10 * -0.5 + 20 * 1.5 = 25. smoothstep with equal edges
// divides by zero: 2 gives +inf, clamped to 1, 0 gives -inf, clamped to 0, and 1 gives NaN, which
// the first comparison turns into 0.
TEST(StdNum, TwoAndThreeArgumentFunctions) {
    expect_scripts({
        {"std:num:log 8 2", "3"},
        {"std:num:log 1 1", "NaN"},
        {"std:num:atan2 1 0", "1.5707963267948966"},
        {"std:num:atan2 0 -1", "3.141592653589793"},
        {"std:num:hypot 3 4", "5"},
        {"std:num:pow 2 10", "1024"},
        {"std:num:lerp 10 20 1.5", "25"},
        {"std:num:lerp 10 20 0.5", "15"},
        {"std:num:smoothstep 0 1 0.5", "0.5"},
        {"std:num:smoothstep 1 1 2", "1"},
        {"std:num:smoothstep 1 1 0", "0"},
        {"std:num:smoothstep 1 1 1", "0"},
        {"std:num:smoothstep 0 10 -5", "0"},
    });
}

// abs keeps only a float as a float and reads other values as integers, so "-2.5" ends as 0.
// signum does the reverse: only an integer, also behind a reference, stays one. Integer 0 has
// signum 0, while a float zero yields 1 or -1 from its sign bit.
TEST(StdNum, AbsAndSignumKeepIntegers) {
    expect_scripts({
        {"$[type ~ std:num:abs -3, type ~ std:num:abs \"-7\", type ~ std:num:abs -2.0]",
         "$[\"integer\",\"integer\",\"float\"]"},
        {"$[type ~ std:num:signum 2, type ~ std:num:signum \"2\", type ~ std:num:pow 2 10]",
         "$[\"integer\",\"float\",\"float\"]"},
        {"std:num:abs -3", "3"},
        {"std:num:abs -2.5", "2.5"},
        {"std:num:abs -0.0", "0"},
        {"std:num:abs \"-7\"", "7"},
        {"std:num:abs \"-2.5\"", "0"},
        // The smallest integer wraps to itself.
        {"std:num:abs (-9223372036854775807 - 1)", "-9223372036854775808"},
        {"std:num:signum 0", "0"},
        {"std:num:signum -9", "-1"},
        {"std:num:signum 0.0", "1"},
        {"std:num:signum -0.0", "-1"},
        {"std:num:signum \"-3\"", "-1"},
        {"std:num:signum $&& -5", "-1"},
        {"std:num:signum (0.0 / 0.0)", "NaN"},
    });
}

// The argument's bits are read as unsigned, so -1 is the largest value and the smallest integer is
// 2^63, the middle of the range. At argument 0, closed_open01 gives exactly 0 and the other two
// give 2^-53. At -1 only open_closed01 reaches 1.
TEST(StdNum, UnitIntervalConversionsUseTheHighBits) {
    expect_scripts({
        {"std:num:int_to_closed_open01 0", "0"},
        {"std:num:int_to_closed_open01 -1", "0.9999999999999999"},
        {"std:num:int_to_open_closed01 0", "0.00000000000000011102230246251565"},
        {"std:num:int_to_open_closed01 -1", "1"},
        {"std:num:int_to_open01 0", "0.00000000000000011102230246251565"},
        {"std:num:int_to_open01 -1", "0.9999999999999999"},
        {"std:num:int_to_closed_open01 (-9223372036854775807 - 1)", "0.5"},
        {"std:num:int_to_open_closed01 (-9223372036854775807 - 1)", "0.5000000000000001"},
        {"std:num:int_to_open01 (-9223372036854775807 - 1)", "0.5000000000000001"},
    });
}

}  // namespace
}  // namespace qorla
