/*
 * Pins down how FloatParam turns incoming numbers into stored values, normalised positions and
 * texts, and how text ids hash to numeric ones. set_value clamps without rounding, while
 * set_from_host and text_to_value also go through the step. Most stored values are compared
 * exactly, so a change in the order of rounding and narrowing to float can show up here.
 */
#include "plugin/framework/param.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zelvora::plug {
namespace {

TEST(FloatParam, SetValueClampsAndRefusesNan) {
    FloatParam p("P", 0.0f, {0.0f, 1.0f}, 0.01);
    struct Case {
        double in;
        float want;
    } cases[] = {{0.25, 0.25f}, {-3.0, 0.0f}, {7.0, 1.0f},
                 {1e300, 1.0f}, {-0.0, 0.0f}, {std::numeric_limits<double>::infinity(), 1.0f}};
    for (const Case& c : cases) {
        p.set_value(c.in);
        EXPECT_EQ(p.value(), c.want) << c.in;
        // -0.0 compares equal to 0.0, so the check above cannot see a negative zero; the sign bit
        // can.
        EXPECT_FALSE(std::signbit(p.value())) << c.in;
    }
    p.set_value(0.5);
    // The 0.5 stored just before shows that NaN leaves the old value rather than resetting it to
    // the default of 0.
    p.set_value(std::nan(""));
    EXPECT_EQ(p.value(), 0.5f);
}

TEST(FloatParam, HostChangesRoundToTheStep) {
    FloatParam p("P", 0.0f, {0.0f, 1.0f}, 0.01);
    struct Case {
        double in;
        float want;
    } cases[] = {{0.5, 0.5f}, {0.123, 0.12f}, {0.126, 0.13f}, {0.999, 1.0f},
                 {1.5, 1.0f}, {-0.004, 0.0f}, {0.37, 0.37f}};
    // For example 0.126 is 12.6 steps, rounded to 13 and stored as 0.13f, while -0.004 is clamped
    // to 0 before rounding.
    for (const Case& c : cases) {
        p.set_from_host(c.in);
        EXPECT_EQ(p.value(), c.want) << c.in;
    }
}

TEST(FloatParam, NormalisedValuesMapTheRangeLinearly) {
    FloatParam p("P", 2.0f, {-2.0f, 6.0f}, 0.0);
    // The range is 8 wide from -2, so 2 maps to (2 + 2) / 8 = 0.5, and 0.25 maps back to -2 + 0.25
    // * 8 = 0.
    EXPECT_DOUBLE_EQ(p.to_normalized(2.0), 0.5);
    EXPECT_DOUBLE_EQ(p.from_normalized(0.25), 0.0);
    EXPECT_DOUBLE_EQ(p.from_normalized(7.0), 6.0);
    EXPECT_DOUBLE_EQ(p.to_normalized(-10.0), 0.0);
    p.set_from_host(1.2345);  // no step: kept as given
    EXPECT_EQ(p.value(), 1.2345f);
}

TEST(FloatParam, TextUsesTheStepsDecimals) {
    FloatParam p("P", 0.0f, {0.0f, 1.0f}, 0.01);
    EXPECT_EQ(p.value_to_text(0.5), "0.50");
    EXPECT_EQ(p.value_to_text(0.0), "0.00");
    EXPECT_EQ(p.value_to_text(-0.0), "0.00");
    EXPECT_EQ(p.value_to_text(1.0), "1.00");
    EXPECT_EQ(p.value_to_text(0.126), "0.13");
    FloatParam coarse("C", 0.0f, {0.0f, 10.0f}, 1.0);
    EXPECT_EQ(coarse.value_to_text(3.4), "3");
}

TEST(FloatParam, TextToValueReadsNumbersOnly) {
    FloatParam p("P", 0.0f, {0.0f, 1.0f}, 0.01);
    EXPECT_EQ(p.text_to_value(" 0.5 "), 0.5);
    EXPECT_EQ(p.text_to_value("+0.25"), 0.25);
    EXPECT_EQ(p.text_to_value("2"), 1.0);
    EXPECT_EQ(p.text_to_value("0.123"), 0.12);
    EXPECT_FALSE(p.text_to_value("").has_value());
    EXPECT_FALSE(p.text_to_value("half").has_value());
    EXPECT_FALSE(p.text_to_value("0.5x").has_value());
    EXPECT_FALSE(p.text_to_value("nan").has_value());
}

// Hosts store these ids in projects: they must never change.
TEST(ParamHash, IdsAreStableAndKeepTheTopBitClear) {
    // Worked by hand: 'a' is 97 and '1' is 49, so 97 * 31 + 49 = 3056.
    EXPECT_EQ(param_hash("a1"), 3056u);
    EXPECT_EQ(param_hash("f3"), 3213u);
    EXPECT_EQ(param_hash(""), 0u);
    EXPECT_EQ(param_hash("a much longer parameter id") & 0x80000000u, 0u);
}

}  // namespace
}  // namespace zelvora::plug
