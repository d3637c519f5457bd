// The host block operation's last guard: nothing that is not finite reaches the host.
#include "zelvdsp/nodes/block_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>

#include "testkit/rt_probe.h"
#include "zelvdsp/testing/test_engine.h"

namespace {

using zelv::Cell;
using zelv::NodeId;
using zelv::NodeType;
using zelv::SAtom;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();
constexpr float kTiny = std::numeric_limits<float>::denorm_min();

TEST(SilenceNonFinite, OnlyNaNAndInfinitiesBecomeZero) {
    const float signaling = std::numeric_limits<float>::signaling_NaN();
    std::array<float, 11> s = {1.0f,  kNaN,  -0.5f, kInf,  -kInf,    kMax,
                               -kMax, kTiny, -0.0f, -kNaN, signaling};
    const std::array<float, 11> expected = {1.0f,  0.0f,  -0.5f, 0.0f, 0.0f, kMax,
                                            -kMax, kTiny, -0.0f, 0.0f, 0.0f};
    zelv::silence_non_finite(s.data(), s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        EXPECT_EQ(std::bit_cast<uint32_t>(s[i]), std::bit_cast<uint32_t>(expected[i])) << i;
    }
}

TEST(SilenceNonFinite, TheHostGetsSilenceForAnInfiniteChannelWithoutAllocatingOrLocking) {
    zelv::test::Engine e;
    const NodeId out(NodeType::Out);
    e.matrix.place(0, 0, Cell::empty(out));
    // The matrix takes what it is given; only what is read from a patch or a state is clamped.
    e.matrix.set_param(*out.inp_param("ch1"), SAtom::param(kInf));
    e.matrix.set_param(*out.inp_param("ch2"), SAtom::param(0.25f));
    ASSERT_TRUE(e.matrix.sync());
    // The first block registers the audio thread's logger, the one lock it may take.
    e.run(128);
    bool left_silent = true;
    bool right_kept = true;
    testkit::RtCounts counts;
    {
        testkit::RtProbe probe;
        for (size_t n : {128u, 1u, 77u}) {
            e.run(n);
            left_silent &=
                std::all_of(e.out_l.begin(), e.out_l.end(), [](float v) { return v == 0.0f; });
            right_kept &= std::all_of(e.out_r.begin(), e.out_r.begin() + n,
                                      [](float v) { return v == 0.25f; });
        }
        counts = probe.counts();
    }
    EXPECT_TRUE(left_silent);
    EXPECT_TRUE(right_kept);
    EXPECT_TRUE(counts.clean()) << counts.text();
}

}  // namespace
