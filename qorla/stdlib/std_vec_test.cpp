// The std vector and colour builtins run through scripts.
#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

using testing::expect_scripts;

TEST(StdVec, SizesAndMagnitudes) {
    expect_scripts({
        {"std:v:dims $[1, 2, 3, 4, 5]", "4"},
        {"std:v:dims $n", "2"},
        {"std:v:dims 7", "2"},
        {"std:v:dims $f(1, 2, 3)", "3"},
        {"!m = std:v:mag $i(3, 4); $[is_float m, m]", "$[$true,5]"},
        {"std:v:mag2 $[1.5, 2.5]", "5"},
        {"std:v:mag2 $f(1.5, 2.5)", "8.5"},
        {"std:v:norm $f(0, 0, 0)", "$f(0,0,0)"},
        {"std:v:norm $f(3, 4)", "$f(0.6,0.8)"},
        {"std:v:norm $i(3, 4)", "$i(0,0)"},
        {"std:v:norm $i(5, 0)", "$i(1,0)"},
        {"std:v:norm $i(0, 0)", "$i(0,0)"},
    });
}

// The second argument is converted to the first one's kind before multiplying: (1, 2) with (1.9,
// 2.9) gives 1*1 + 2*2 = 5. Missing components count as zero, integer overflow wraps around, and
// cross ignores a fourth component.
TEST(StdVec, ProductsFollowTheFirstArgumentsKind) {
    expect_scripts({
        {"!d = std:v:dot $f(1, 2) $i(3, 4, 5); $[is_float d, d]", "$[$true,11]"},
        {"!d = std:v:dot $i(3, 4, 5) $f(1, 2); $[is_int d, d]", "$[$true,11]"},
        {"std:v:dot $i(1, 2, 3, 4) $i(1, 1, 1, 1)", "10"},
        {"std:v:dot $i(9223372036854775807, 0) $i(2, 0)", "-2"},
        {"std:v:cross $f(1, 0, 0) $f(0, 1, 0)", "$f(0,0,1)"},
        {"std:v:cross $i(1, 2) $i(3, 4)", "$i(0,0,-2)"},
        {"std:v:cross $i(1, 0, 0, 9) $i(0, 1, 0, 9)", "$i(0,0,1)"},
        {"std:v:dot $i(1, 2) $f(1.9, 2.9)", "5"},
    });
}

// Integer results are rounded, not cut: halfway to (3, 5) is (1.5, 2.5), which becomes (2, 3). The
// factor is not limited to 0..1, so 2 goes past the end. slerp between equal vectors has a zero
// angle to divide by and gives NaN.
TEST(StdVec, Interpolation) {
    expect_scripts({
        {"std:v:lerp $i(0, 0) $i(3, 5) 0.5", "$i(2,3)"},
        {"std:v:lerp $f(0, 0) $f(3, 5) 0.5", "$f(1.5,2.5)"},
        {"std:v:lerp $f(0, 0) $f(1, 1, 1) 2", "$f(2,2,2)"},
        {"std:v:slerp $f(1, 0) $f(0, 1) 0.5", "$f(0.7071067811865475,0.7071067811865475)"},
        {"!v = std:v:slerp $f(1, 0) $f(-1, 0) 0.5; $[v.x < 0.0, v.x > -0.00001, v.y > 0.9999]",
         "$[$true,$true,$true]"},
        {"!v = std:v:slerp $f(1, 0) $f(1, 0) 0.5; std:str:cat v", "\"$f(NaN,NaN)\""},
        {"std:v:slerp $i(1, 0) $i(0, 1) 0.5", "$i(1,1)"},
        {"std:v:vec2rad $f(0, 1)", "1.5707963267948966"},
        {"std:v:vec2rad $i(-1, 0)", "3.141592653589793"},
        {"std:v:rad2vec 0", "$f(1,0)"},
    });
}

// Three digits are doubled, so f80 is ff, 88, 00. For two digits the first alone sets the grey: a
// gives aa, which is 170. A pair that is no number counts as 0, and a length without a meaning, as
// with a leading #, gives 255, 0, 255. The hsva forms only rescale the bytes and convert no
// colour: 80 is 128, and 128 / 255 * 360 is about 180.7.
TEST(StdVec, HexColourTexts) {
    expect_scripts({
        {"std:v:hex2rgba_i \"f80\"", "$i(255,136,0,255)"},
        {"std:v:hex2rgba_i \"ff000080\"", "$i(255,0,0,128)"},
        {"std:v:hex2rgba_i \"#ff0000\"", "$i(255,0,255,255)"},
        {"std:v:hex2rgba_i \"zz0000\"", "$i(0,0,0,255)"},
        {"std:v:hex2rgba_i \"a7\"", "$i(170,170,170,255)"},
        {"std:v:hex2rgba_i \"\"", "$i(255,0,255,255)"},
        {"std:v:hex2rgba_i \"+f0000\"", "$i(15,0,0,255)"},
        {"std:v:hex2hsva_i \"ff8000ff\"", "$i(360,50,0,100)"},
        {"std:v:hex2rgba_f \"ff0000\"", "$f(1,0,0,1)"},
        {"std:v:hex2hsva_f \"ff0000ff\"", "$f(360,0,0,100)"},
        {"std:v:hex2hsva_f \"ffffff\"", "$f(360,100,100,100)"},
        {"std:v:hex2hsva_f \"000000\"", "$f(0,0,0,100)"},
        {"std:v:hex2hsva_f \"f00\"", "$f(360,0,0,100)"},
        {"std:v:hex2hsva_f \"80808080\"",
         "$f(180.70588235294116,50.19607843137255,50.19607843137255,50.19607843137255)"},
        {"std:v:hex2rgba_i 123", "$i(17,34,51,255)"},
    });
}

// Integer components keep their low byte, so 300 becomes 2c and -1 becomes ff, while floats are
// clamped to 0..1 first. Integer hsv counts saturation, value and alpha in percent, so alpha 50
// becomes 128 of 255. Plain lists are refused here even with three items.
TEST(StdVec, ColourVectors) {
    expect_scripts({
        {"std:v:rgba2hex $i(255, 128, 0)", "\"ff8000ff\""},
        {"std:v:rgba2hex $i(300, -1, 0, 16)", "\"2cff0010\""},
        {"std:v:rgba2hex $f(1.0, 0.5, 0.0, 0.5)", "\"ff800080\""},
        {"std:v:rgba2hex $f(2.0, -1.0, 0.0)", "\"ff0000ff\""},
        {"std:v:rgba2hex $&& $i(1, 2, 3)", "\"010203ff\""},
        {"std:v:rgba2hex $i(1, 2)", "$e \"expects 3 or 4 dimensional vectors\""},
        {"std:v:hsv2rgb $i(120, 100, 100)", "$i(0,255,0)"},
        // A negative hue takes the last sector; the formula then gives a negative blue.
        {"std:v:hsv2rgb $i(-10, 100, 100, 50)", "$i(255,0,-43,128)"},
        {"std:v:hsv2rgb $f(0, 1, 1, 0.25)", "$f(1,0,0,0.25)"},
        {"std:v:hsv2rgb $f(200, 0, 0.5)", "$f(0.5,0.5,0.5)"},
        {"std:v:rgb2hsv $i(255, 0, 0)", "$i(0,100,100)"},
        {"std:v:rgb2hsv $f(0, 0, 1)", "$f(240,1,1)"},
        {"std:v:rgb2hsv $f(0, 1, 0, 0.5)", "$f(120,1,1,0.5)"},
        {"std:v:rgb2hsv $i(255, 0, 255, 255)", "$i(300,100,100,100)"},
        {"std:v:rgb2hsv $[1, 2, 3]", "$e \"expects 3 or 4 dimensional vectors\""},
        {"std:v:hsv2rgb \"x\"", "$e \"expects 3 or 4 dimensional vectors\""},
    });
}

}  // namespace
}  // namespace qorla
