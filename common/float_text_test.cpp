/*
 * Checks the float-to-text layouts and the number parser against literal texts. Tables of cases
 * run through the functions, with values on the borders where a layout, a rounding rule or a range
 * changes. Very long outputs are checked against built strings, or by their length and selected
 * digits.
 */
#include "common/float_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct TextCase {
    double v;
    const char* positional;
    const char* json;
};

TEST(FloatText, PositionalAndJsonLayouts) {
    // The JSON layout depends on where the point falls: 1e15 has 16 integer digits and is written
    // out, while 1e16 has 17 and gets an exponent. At the small end 1e-5 still has the positional
    // form and 1e-7 no longer does.
    const TextCase cases[] = {
        {1.0, "1", "1.0"},
        {100.0, "100", "100.0"},
        {0.1, "0.1", "0.1"},
        {-0.0, "-0", "-0.0"},
        {0.0, "0", "0.0"},
        {1.0e21, "1000000000000000000000", "1e21"},
        {1.0e16, "10000000000000000", "1e16"},
        {1.0e15, "1000000000000000", "1000000000000000.0"},
        {1.0e-7, "0.0000001", "1e-7"},
        {1.5e-7, "0.00000015", "1.5e-7"},
        {1.0e-5, "0.00001", "0.00001"},
        {static_cast<double>(0.06f), "0.05999999865889549", "0.05999999865889549"},
        {-2.5, "-2.5", "-2.5"},
        {123.456, "123.456", "123.456"},
        {1.7976931348623157e308, nullptr, "1.7976931348623157e308"},
        {5e-324, nullptr, "5e-324"},
    };
    for (const auto& c : cases) {
        // A null positional text skips this half; those values run to hundreds of characters and
        // are checked in the next test.
        if (c.positional) {
            EXPECT_EQ(zv::float_positional(c.v), c.positional) << c.json;
        }
        std::string j;
        zv::append_float_json(j, c.v);
        EXPECT_EQ(j, c.json);
    }
}

TEST(FloatText, PositionalNeverUsesAnExponent) {
    EXPECT_EQ(zv::float_positional(1.7976931348623157e308),
              "17976931348623157" + std::string(292, '0'));
    EXPECT_EQ(zv::float_positional(5e-324), "0." + std::string(323, '0') + "5");
}

TEST(FloatText, NonFinite) {
    EXPECT_EQ(zv::float_positional(kNaN), "NaN");
    EXPECT_EQ(zv::float_positional(kInf), "inf");
    EXPECT_EQ(zv::float_positional(-kInf), "-inf");
}

TEST(FloatText, Float32Shortest) {
    // The digits only have to identify the value among 32-bit floats; widened to double first,
    // 0.70710677f would need more of them.
    EXPECT_EQ(zv::float32_shortest(0.70710677f), "0.70710677");
    EXPECT_EQ(zv::float32_shortest(0.99999994f), "0.99999994");
    EXPECT_EQ(zv::float32_shortest(299999.9f), "299999.9");
    EXPECT_EQ(zv::float32_shortest(1.0f), "1.0");
    EXPECT_EQ(zv::float32_shortest(-1.5425216f), "-1.5425216");
}

TEST(FloatText, FixedWidthAndPrecision) {
    struct FixedCase {
        double v;
        int w, p;
        const char* text;
    };
    // Width is a minimum: 1250.375 without decimals is four characters and gets two blanks, while
    // 123456.0 overruns its width of 4.
    const FixedCase cases[] = {
        {440.0, 6, 1, " 440.0"},      {3.0, 5, 2, " 3.00"},
        {1250.375, 6, 0, "  1250"},   {-0.0, 2, 0, "-0"},
        {-0.0004, 6, 3, "-0.000"},    {123456.0, 4, 1, "123456.0"},  // never cut
        {0.99999994, 6, 3, " 1.000"}, {kNaN, 6, 3, "   NaN"},
        {-kInf, 5, 1, " -inf"},       {12.0, 2, 0, "12"},
    };
    for (const auto& c : cases) EXPECT_EQ(zv::fixed(c.v, c.w, c.p), c.text) << c.v;
}

TEST(FloatText, FloatFixedRoundsTheExactBinaryValue) {
    struct Case {
        double v;
        size_t prec;
        const char* text;
    };
    // 0.125, 0.375 and 0.25 are exact in binary, so they are true ties and go to the even digit.
    const Case cases[] = {
        {3.14159, 2, "3.14"},
        {2.0, 2, "2.00"},
        {0.5, 0, "1"},  // an exact half with no digit in front rounds away from zero
        {-0.5, 0, "-1"},
        {1.5, 0, "2"},
        {2.5, 0, "2"},  // otherwise halves go to the even digit
        {0.125, 2, "0.12"},
        {0.375, 2, "0.38"},
        {0.25, 1, "0.2"},
        {-0.001, 2, "-0.00"},
        {-0.0, 0, "-0"},
        {0.0, 3, "0.000"},
        {9.96, 1, "10.0"},
        {0.1, 20, "0.10000000000000000555"},
        {1e21, 0, "1000000000000000000000"},
        {kNaN, 3, "NaN"},
        {-kInf, 2, "-inf"},
    };
    for (const auto& c : cases) {
        std::string out;
        zv::append_float_fixed(out, c.v, c.prec);
        EXPECT_EQ(out, c.text) << c.v << " at " << c.prec;
    }
    // 2^-1074 has exactly 1074 digits after the point; beyond them only zeros follow.
    std::string tiny;
    zv::append_float_fixed(tiny, 4.9406564584124654e-324, 1200);
    // Two characters for "0." and then 1200 digits; index 2 + 1073 below is the 1074th digit, the
    // last that is not zero.
    EXPECT_EQ(tiny.size(), 2u + 1200u);
    EXPECT_EQ(tiny.substr(0, 8), "0.000000");
    EXPECT_EQ(tiny.substr(2 + 1073, 1), "5");  // ...4065625 ends the expansion
    EXPECT_EQ(tiny.find_first_not_of('0', 2 + 1074), std::string::npos);
    // The largest double: 309 integer digits.
    std::string big;
    zv::append_float_fixed(big, 1.7976931348623157e308, 1);
    EXPECT_EQ(big.size(), 309u + 2u);
    EXPECT_EQ(big.substr(0, 6), "179769");
}

TEST(FloatText, ParseFloatReadsWholeDecimalTexts) {
    struct ParseCase {
        const char* text;
        double v;
    };
    // -123.4e307 is about -1.2e309 and overflows although its exponent alone would fit; the text
    // ending in e309 is in range because its 1 stands 20 places after the point.
    const ParseCase good[] = {
        {"0.5", 0.5},         {"-2", -2.0},
        {"+1.25", 1.25},      {".5", 0.5},
        {"5.", 5.0},          {"1e3", 1000.0},
        {"2.5E-3", 0.0025},   {"-0", -0.0},
        {"inf", kInf},        {"-Infinity", -kInf},
        {"1e400", kInf},      {"-123.4e307", -kInf},
        {"0.0001e-320", 0.0}, {"1e-400", 0.0},
        {"-1e-400", -0.0},    {"0.00000000000000000001e309", 1e289},
        {"5e-324", 5e-324},
    };
    for (const auto& c : good) {
        auto v = zv::parse_float(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(*v, c.v) << c.text;
        // 0.0 and -0.0 compare equal, so the sign needs a check of its own.
        EXPECT_EQ(std::signbit(*v), std::signbit(c.v)) << c.text;
    }
    auto nan = zv::parse_float("NaN");
    ASSERT_TRUE(nan);
    EXPECT_TRUE(std::isnan(*nan));

    // A number followed by leftovers fails too: 0x10 stops after the 0 and 1e after the 1.
    const char* bad[] = {"",  "abc", "1.5x", " 1", "1 ", "--1", "+-1",
                         "+", "1,5", "0x10", "e5", "1e", "."};
    for (const char* t : bad) EXPECT_FALSE(zv::parse_float(t)) << '"' << t << '"';
}

}  // namespace
