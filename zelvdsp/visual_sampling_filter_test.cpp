/*
 * Feeds the filter frame by frame and checks that only a flipped flag takes in a value and that
 * peaks last for ten values.
 */
#include "zelvdsp/visual_sampling_filter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(VisualSamplingFilter, TakesOneValuePerFrame) {
    zelv::VisualSamplingFilter f;
    EXPECT_EQ(f.get(true, 1.0f), (std::pair{0.0f, 1.0f}));
    EXPECT_EQ(f.get(true, 2.0f), (std::pair{0.0f, 1.0f}));
    EXPECT_EQ(f.get(true, 3.0f), (std::pair{0.0f, 1.0f}));
    // The flip takes in 0.5, but the peak of 1.0 is still in the window; 2.0 and 3.0 were dropped.
    EXPECT_EQ(f.get(false, 0.5f), (std::pair{0.0f, 1.0f}));
}

TEST(VisualSamplingFilter, GivesPeakMagnitudesOfTheLastTenValues) {
    zelv::VisualSamplingFilter f;
    bool flag = false;
    auto feed = [&](float v) {
        flag = !flag;
        return f.get(flag, v);
    };
    feed(-0.25f);
    EXPECT_EQ(feed(0.75f), (std::pair{0.25f, 0.75f}));
    // NaN fails both comparisons, so it uses up a slot without changing either peak.
    EXPECT_EQ(feed(std::nanf("")), (std::pair{0.25f, 0.75f}));
    // Ten more values push the peaks out of the window.
    for (int i = 0; i < 9; ++i) feed(0.1f);
    EXPECT_EQ(feed(-0.05f), (std::pair{0.05f, 0.1f}));
}

}  // namespace
