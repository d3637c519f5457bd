#include "sorvix_dsp/quantizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "testkit/rt_probe.h"

namespace {

constexpr float kSemi = 1.0f / 120.0f;
constexpr int64_t kA = 1 << 9;
constexpr int64_t kCMajor = 0b101010110101;  // C D E F G A B

TEST(Quantizer, SnapsToTheNearestEnabledKey) {
    struct Case {
        int64_t mask;
        float in;
        float out;
        float display;
    };
    const Case cases[] = {
        {0, 3.0f * kSemi, 3.0f * kSemi, 0.0f * kSemi},    // all keys: C above A
        {0, -1.0f * kSemi, -1.0f * kSemi, 8.0f * kSemi},  // G#
        {kA, 2.0f * kSemi, 0.0f, 9.0f * kSemi},
        {kA, 6.0f * kSemi, 0.0f, 9.0f * kSemi},  // a tie goes to the lower key
        {kA, 7.0f * kSemi, 0.1f, 9.0f * kSemi},
        {kA, 0.1f + 2.0f * kSemi, 0.1f, 9.0f * kSemi},
        {kA, -0.1f - 2.0f * kSemi, -0.1f, 9.0f * kSemi},
        {kCMajor, 1.0f * kSemi, 0.0f, 9.0f * kSemi},            // A# snaps down to A
        {kCMajor, 4.0f * kSemi, 3.0f * kSemi, 0.0f},            // C# to C
        {kCMajor, -4.0f * kSemi, -4.0f * kSemi, 5.0f * kSemi},  // F, an octave down
    };
    for (const Case& c : cases) {
        sorvix::Quantizer q;
        q.set_keys(c.mask);
        EXPECT_NEAR(q.process(c.in), c.out, 1e-6f) << c.mask << " " << c.in;
        EXPECT_NEAR(q.last_display(), c.display, 1e-6f) << c.mask << " " << c.in;
    }
}

TEST(Quantizer, KeepsItsTableUntilTheMaskChanges) {
    sorvix::Quantizer q;
    q.set_keys(kA);
    EXPECT_NEAR(q.process(2.0f * kSemi), 0.0f, 1e-6f);
    q.set_keys(kA);
    EXPECT_NEAR(q.process(2.0f * kSemi), 0.0f, 1e-6f);
    q.set_keys(0);
    EXPECT_NEAR(q.process(2.0f * kSemi), 2.0f * kSemi, 1e-6f);
    EXPECT_EQ(q.process(std::nanf("")), 0.0f);
}

TEST(CtrlPitchQuantizer, BuildsAscendingListOverTheOctaves) {
    sorvix::CtrlPitchQuantizer q;
    q.update_keys(kA, 1, 1);
    ASSERT_EQ(q.pitches().size(), 3u);
    EXPECT_NEAR(q.pitches()[0], -0.1f, 1e-7f);
    EXPECT_EQ(q.pitches()[1], 0.0f);
    EXPECT_NEAR(q.pitches()[2], 0.1f, 1e-7f);
    EXPECT_NEAR(q.signal_to_pitch(0.0f), -0.1f, 1e-7f);
    EXPECT_EQ(q.signal_to_pitch(0.5f), 0.0f);
    EXPECT_EQ(q.last_key(), 1);
    EXPECT_NEAR(q.signal_to_pitch(1.0f), 0.1f, 1e-7f);
    EXPECT_NEAR(q.signal_to_pitch(-3.0f), -0.1f, 1e-7f);

    q.update_keys(1 | (1 << 11), 0, 0);
    ASSERT_EQ(q.pitches().size(), 2u);
    EXPECT_FLOAT_EQ(q.pitches()[0], -0.075f);
    EXPECT_FLOAT_EQ(q.pitches()[1], 2.0f / 120.0f);
}

TEST(CtrlPitchQuantizer, RebuildsWithinItsRoomOnTheAudioThread) {
    sorvix::CtrlPitchQuantizer q;
    size_t sizes[3];
    {
        testkit::RtProbe probe;
        q.update_keys(0, 4, 4);
        sizes[0] = q.pitches().size();
        // Out-of-range octave settings from a stored patch keep to the same room.
        q.update_keys(0, 200, 1000000);
        sizes[1] = q.pitches().size();
        // A mask without any key bit selects every key instead of leaving the list empty.
        q.update_keys(1 << 12, 0, 0);
        sizes[2] = q.pitches().size();
        (void)q.signal_to_pitch(0.3f);
        EXPECT_TRUE(probe.counts().clean());
    }
    EXPECT_EQ(sizes[0], 108u);
    EXPECT_EQ(sizes[1], 108u);
    EXPECT_EQ(sizes[2], 12u);
    q.update_keys(0, 4, 4);
    for (size_t i = 1; i < q.pitches().size(); ++i) EXPECT_LT(q.pitches()[i - 1], q.pitches()[i]);
}

}  // namespace
