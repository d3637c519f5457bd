/*
 * Checks sat_cast on both sides of each limit: values inside the range truncate, NaN becomes 0,
 * and the rest clamp.
 */
#include "common/sat_cast.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(SatCast, TruncatesTowardZero) {
    EXPECT_EQ(zv::sat_cast<int64_t>(2.9f), 2);
    EXPECT_EQ(zv::sat_cast<int64_t>(-2.9f), -2);
    EXPECT_EQ(zv::sat_cast<int32_t>(-0.0), 0);
}

TEST(SatCast, NaNGivesZero) {
    EXPECT_EQ(zv::sat_cast<int64_t>(kNaN), 0);
    EXPECT_EQ(zv::sat_cast<uint8_t>(static_cast<float>(kNaN)), 0);
}

TEST(SatCast, ClampsAtTheLimits) {
    EXPECT_EQ(zv::sat_cast<int64_t>(kInf), INT64_MAX);
    EXPECT_EQ(zv::sat_cast<int64_t>(-kInf), INT64_MIN);
    EXPECT_EQ(zv::sat_cast<int64_t>(9.3e18), INT64_MAX);
    EXPECT_EQ(zv::sat_cast<int64_t>(9223372036854775807.0), INT64_MAX);  // rounds up to 2^63
    EXPECT_EQ(zv::sat_cast<int64_t>(-9223372036854775808.0), INT64_MIN);
    EXPECT_EQ(zv::sat_cast<uint32_t>(-1.0f), 0u);
    // For uint32_t the exclusive upper bound is (2147483647 + 1) * 2 = 4294967296, so this value
    // is still cast, while the next one meets the bound and clamps.
    EXPECT_EQ(zv::sat_cast<uint32_t>(4294967295.0), 4294967295u);
    EXPECT_EQ(zv::sat_cast<uint32_t>(4294967296.0), 4294967295u);
    // Below the bound of 256, so truncation gives 255; 256.0f reaches the same result by clamping.
    EXPECT_EQ(zv::sat_cast<uint8_t>(255.9f), 255);
    EXPECT_EQ(zv::sat_cast<uint8_t>(256.0f), 255);
    EXPECT_EQ(zv::sat_cast<int8_t>(-128.5f), -128);
    // This literal is 2^64 as a double, exactly the bound.
    EXPECT_EQ(zv::sat_cast<uint64_t>(1.8446744073709552e19), UINT64_MAX);
}

}  // namespace
