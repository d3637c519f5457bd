/*
 * Exercises the scope buffers through their public calls, with a fresh handle in each test so that
 * no state carries over. The cases cover the starting state, wrapping against clamping of indices,
 * the threshold and the channel mask. The last one makes the audio-side calls while a probe is
 * alive and expects clean counts from it.
 */
#include "zelvdsp/scope_handle.h"

#include <gtest/gtest.h>

#include "testkit/rt_probe.h"

namespace {

TEST(ScopeHandle, StartsSilentInactiveAndWithoutThreshold) {
    auto h = zelv::ScopeHandle::new_shared();
    EXPECT_EQ(h->len(), 512u);
    for (size_t ch = 0; ch < 3; ++ch) {
        EXPECT_FALSE(h->is_active(ch));
        EXPECT_EQ(h->get_offs_gain(ch), (std::pair{0.0f, 0.0f}));
        EXPECT_EQ(h->read(ch, 100), (std::pair{0.0f, 0.0f}));
    }
    EXPECT_EQ(h->get_threshold(), std::nullopt);
}

TEST(ScopeHandle, ChannelsAndPositionsWrap) {
    auto h = zelv::ScopeHandle::new_shared();
    // Channel 4 lands on 4 % 3 = 1 and position 513 on 513 % 512 = 1.
    h->write(4, 513, {0.5f, -0.5f});
    EXPECT_EQ(h->read(1, 1), (std::pair{0.5f, -0.5f}));
    h->set_offs_gain(5, 0.1f, 2.0f);
    EXPECT_EQ(h->get_offs_gain(2), (std::pair{0.1f, 2.0f}));
}

TEST(ScopeHandle, OversampledWritesStopAtTheEnd) {
    auto h = zelv::ScopeHandle::new_shared();
    // 510 + 5 = 515 is cut to 512, so only positions 510 and 511 are written and position 0 keeps
    // its zero.
    h->write_oversampled(0, 510, 5, 0.25f);
    EXPECT_EQ(h->read(0, 510), (std::pair{0.25f, 0.25f}));
    EXPECT_EQ(h->read(0, 511), (std::pair{0.25f, 0.25f}));
    EXPECT_EQ(h->read(0, 0), (std::pair{0.0f, 0.0f}));
    EXPECT_EQ(h->read(0, 509), (std::pair{0.0f, 0.0f}));
    h->write_oversampled(1, 600, 3, 1.0f);
    // The sum overflows to 2, which is below the start, so the end becomes 512; the start already
    // lies past that and the loop never runs.
    h->write_oversampled(1, SIZE_MAX - 1, 4, 1.0f);
    for (size_t p = 0; p < 512; ++p) ASSERT_EQ(h->read(1, p), (std::pair{0.0f, 0.0f}));
}

TEST(ScopeHandle, ThresholdAndActiveMask) {
    auto h = zelv::ScopeHandle::new_shared();
    h->set_threshold(0.3f);
    EXPECT_EQ(h->get_threshold(), 0.3f);
    h->set_threshold(std::nullopt);
    EXPECT_EQ(h->get_threshold(), std::nullopt);
    h->set_active_from_mask(5);
    EXPECT_TRUE(h->is_active(0));
    EXPECT_FALSE(h->is_active(1));
    EXPECT_TRUE(h->is_active(2));
    // Channel 3 reads channel 0, whose bit is set in mask 5 (binary 101).
    EXPECT_TRUE(h->is_active(3));
}

TEST(ScopeHandle, AudioSideWritesNeitherAllocateNorLock) {
    auto h = zelv::ScopeHandle::new_shared();
    testkit::RtProbe probe;
    for (size_t p = 0; p < 512; ++p) h->write(p % 3, p, {1.0f, -1.0f});
    h->write_oversampled(2, 100, 40, 0.5f);
    (void)h->get_threshold();
    (void)h->is_active(1);
    EXPECT_TRUE(probe.counts().clean());
}

}  // namespace
