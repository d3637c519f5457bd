/*
 * Feeds chosen values to the display filters and checks the peak pairs, in which the negative peak
 * comes first and as a positive size. A filter takes a value in only when the recalc flag differs
 * from the one it stored last.
 */
#include "zelvdsp/nodes/feedback_filter.h"

#include <gtest/gtest.h>

namespace {

using zelv::FeedbackFilter;
using zelv::NodeId;
using zelv::NodeType;

TEST(FeedbackFilter, TakesOneValuePerFrame) {
    FeedbackFilter f;
    const NodeId sin(NodeType::Sin);
    EXPECT_EQ(f.get_led(sin, 1.0f), (std::pair{0.0f, 1.0f}));
    EXPECT_EQ(f.get_led(sin, 2.0f), (std::pair{0.0f, 1.0f}));
    EXPECT_EQ(f.get_led(sin, 3.0f), (std::pair{0.0f, 1.0f}));
    f.trigger_recalc();
    EXPECT_EQ(f.get_led(sin, -0.25f), (std::pair{0.25f, 1.0f}));
}

TEST(FeedbackFilter, KeepsOneFilterPerNodeAndPerOutput) {
    FeedbackFilter f;
    const NodeId a(NodeType::Amp, 0);
    const NodeId b(NodeType::Amp, 1);
    EXPECT_EQ(f.get_out(a, 0, 0.75f), (std::pair{0.0f, 0.75f}));
    EXPECT_EQ(f.get_out(a, 1, -0.25f), (std::pair{0.25f, 0.0f}));
    EXPECT_EQ(f.get_out(b, 0, 0.5f), (std::pair{0.0f, 0.5f}));
    EXPECT_EQ(f.get_led(a, 0.1f), (std::pair{0.0f, 0.1f}));
    f.trigger_recalc();
    EXPECT_EQ(f.get_out(a, 0, -0.25f), (std::pair{0.25f, 0.75f}));
    // A filter not read in a frame skips that frame.
    f.trigger_recalc();
    f.trigger_recalc();
    // Three flips since this filter's first query leave the flag changed, so 0.0 is taken in, yet
    // 0.5 still stands as the positive peak.
    EXPECT_EQ(f.get_out(b, 0, 0.0f), (std::pair{0.0f, 0.5f}));
}

}  // namespace
