/*
 * Follows events along their way to a plug-in and pins down what each stage promises. They are
 * pushed into an EventBuffer of fixed capacity, put in time order by sort_by_time, and read one at
 * a time through a ProcessContext that keeps its place. For a further block the buffer is cleared
 * and refilled, then the context is rewound. The last two tests cover the functions that bring a
 * host's times and values into range.
 */
#include "plugin/framework/note_event.h"

#include <gtest/gtest.h>

#include <limits>

namespace zelvora::plug {
namespace {

// The number works as a tag: kind, value and the remaining field are constant, so tests tell
// events apart by it.
NoteEvent cc(uint32_t t, uint8_t n) { return {NoteEvent::Kind::MidiCC, 0, n, t, 0.5f}; }

TEST(EventBuffer, SortKeepsTheOrderOfEventsAtTheSameFrame) {
    EventBuffer b(16);
    // A note run, then two sorted controller runs: as the VST3 reader appends them.
    for (auto [t, n] : {std::pair{0u, 1}, {5u, 2}, {5u, 3}, {9u, 4}}) b.push(cc(t, uint8_t(n)));
    for (auto [t, n] : {std::pair{0u, 10}, {5u, 11}, {20u, 12}}) b.push(cc(t, uint8_t(n)));
    for (auto [t, n] : {std::pair{1u, 20}, {5u, 21}}) b.push(cc(t, uint8_t(n)));
    b.sort_by_time();
    // Frame 5 occurs in all three runs: 2 and 3 come from the first, 11 from the second, 21 from
    // the third. Ties must keep that push order.
    const uint8_t want[] = {1, 10, 20, 2, 3, 11, 21, 4, 12};
    ASSERT_EQ(b.size(), std::size(want));
    for (size_t k = 0; k < b.size(); ++k) EXPECT_EQ(b[k].number, want[k]) << k;
}

TEST(EventBuffer, DropsEventsBeyondItsCapacity) {
    EventBuffer b(3);
    EXPECT_TRUE(b.push(cc(0, 1)));
    EXPECT_TRUE(b.push(cc(0, 2)));
    EXPECT_TRUE(b.push(cc(0, 3)));
    EXPECT_FALSE(b.push(cc(0, 4)));
    EXPECT_EQ(b.size(), 3u);
    b.clear();
    EXPECT_EQ(b.size(), 0u);
    EXPECT_TRUE(b.push(cc(0, 5)));
}

TEST(ProcessContext, GivesEveryEventOnceInOrder) {
    EventBuffer b(4);
    b.push(cc(0, 1));
    b.push(cc(3, 2));
    ProcessContext ctx(b);
    ASSERT_NE(ctx.next_event(), nullptr);
    const NoteEvent* e = ctx.next_event();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->number, 2);
    EXPECT_EQ(ctx.next_event(), nullptr);
    EXPECT_EQ(ctx.next_event(), nullptr);
}

// The wrappers keep one context over their buffer: the next block's events start from the first.
TEST(ProcessContext, ARewoundContextReadsTheNextBlocksEvents) {
    EventBuffer b(4);
    b.push(cc(0, 1));
    b.push(cc(3, 2));
    ProcessContext ctx(b);
    while (ctx.next_event()) {
    }
    b.clear();
    b.push(cc(1, 7));
    ctx.rewind();
    const NoteEvent* e = ctx.next_event();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->number, 7);
    EXPECT_EQ(ctx.next_event(), nullptr);
}

TEST(EventTiming, HostTimesAreClampedIntoTheBlock) {
    struct Case {
        int64_t time;
        uint32_t frames;
        uint32_t want;
    } cases[] = {{0, 128, 0},
                 {127, 128, 127},
                 {128, 128, 127},
                 {1 << 30, 128, 127},
                 {-5, 128, 0},
                 {3, 0, 0},
                 {std::numeric_limits<int64_t>::max(), 1, 0}};
    // The highest offset is frames - 1, so 128 in a block of 128 gives 127. An empty block has no
    // last frame and must give 0, not a wrapped 0 - 1.
    for (const Case& c : cases) EXPECT_EQ(clamp_timing(c.time, c.frames), c.want) << c.time;
}

TEST(EventValues, HostValuesAreClampedToTheUnitRange) {
    EXPECT_EQ(unit_value(0.5), 0.5f);
    EXPECT_EQ(unit_value(-1.0), 0.0f);
    EXPECT_EQ(unit_value(3.0), 1.0f);
    // NaN compares false with both limits, so a plain clamp would let it through.
    EXPECT_EQ(unit_value(std::numeric_limits<double>::quiet_NaN()), 0.0f);
    EXPECT_EQ(unit_value(std::numeric_limits<double>::infinity()), 1.0f);
}

}  // namespace
}  // namespace zelvora::plug
