/*
 * Single-threaded checks of what the reader sees around publishes, then that neither half
 * allocates or locks.
 */
#include "common/triple_buffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "testkit/rt_probe.h"

namespace {

TEST(TripleBuffer, ReaderSeesInitialValueUntilAPublish) {
    auto [w, r] = zv::make_triple_buffer(std::vector<float>(3, 0.0f));
    EXPECT_FALSE(r.update());
    EXPECT_EQ(r.output(), std::vector<float>(3, 0.0f));
    w.input()[1] = 2.0f;
    EXPECT_FALSE(r.updated());
    w.publish();
    EXPECT_TRUE(r.updated());
    EXPECT_TRUE(r.update());
    // Entries 0 and 2 keep the initial zeros, as each of the three buffers starts as a full copy.
    EXPECT_EQ(r.output(), (std::vector<float>{0.0f, 2.0f, 0.0f}));
    EXPECT_FALSE(r.update());
    EXPECT_EQ(r.output()[1], 2.0f);
}

TEST(TripleBuffer, ReaderGetsTheNewestOfSeveralPublishes) {
    auto [w, r] = zv::make_triple_buffer(0);
    // With no update in between, the writer alternates between buffers 0 and 1, so 3 overwrites 1
    // and 2 is never read.
    for (int v : {1, 2, 3}) {
        w.input() = v;
        w.publish();
    }
    EXPECT_TRUE(r.update());
    EXPECT_EQ(r.output(), 3);
}

TEST(TripleBuffer, PublishAndUpdateNeitherAllocateNorLock) {
    auto [w, r] = zv::make_triple_buffer(std::vector<float>(128, 0.0f));
    testkit::RtProbe probe;
    for (int i = 0; i < 10; ++i) {
        w.input()[0] = static_cast<float>(i);
        w.publish();
        if (i % 3 == 0) (void)r.update();
    }
    EXPECT_TRUE(probe.counts().clean());
}

}  // namespace
