/*
 * Exercises the event constructors, the read cursor and the bounded list on small hand-made data.
 * The cursor test depends on its call order, because each delivery moves the cursor on and `due`
 * only looks. The list test does its pushes under an allocation probe.
 */
#include "zelvdsp/dsp/midi_event.h"

#include <gtest/gtest.h>

#include <vector>

#include "testkit/rt_probe.h"

namespace {

using zelv::ZvMidiEvent;
using zelv::ZvTimedEvent;

TEST(MidiEventPointer, DeliversEachEventAtItsFrame) {
    const std::vector<ZvTimedEvent> list = {ZvTimedEvent::note_on(0, 1, 60, 0.5f),
                                            ZvTimedEvent::note_off(5, 1, 60),
                                            ZvTimedEvent::cc(6, 2, 7, 0.25f)};
    zelv::MidiEventPointer p(list);
    EXPECT_TRUE(p.due(5));
    // Frame 5 is the first one asked for, so the event timed 0 is already late; it still comes
    // out, ahead of the one timed 5, because the cursor compares with `<=`.
    EXPECT_EQ(p.next_at(5), list[0].kind);
    EXPECT_EQ(p.next_at(5), list[1].kind);
    EXPECT_FALSE(p.due(5));
    EXPECT_EQ(p.next_at(5), std::nullopt);
    EXPECT_EQ(p.next_at(5), std::nullopt);
    EXPECT_TRUE(p.due(6));
    EXPECT_EQ(p.next_at(6), list[2].kind);
    // With all three events read, a later frame finds nothing: the index is checked before the
    // list is accessed.
    EXPECT_FALSE(p.due(200));
    EXPECT_EQ(p.next_at(200), std::nullopt);
}

TEST(MidiEventPointer, EmptyListGivesNothing) {
    zelv::MidiEventPointer p({});
    EXPECT_FALSE(p.due(127));
    EXPECT_EQ(p.next_at(0), std::nullopt);
    EXPECT_EQ(p.next_at(127), std::nullopt);
}

TEST(ZvTimedEvent, ConstructorsFillTheVariantFields) {
    const auto on = ZvTimedEvent::note_on(3, 9, 64, 0.75f);
    EXPECT_EQ(on.timing, 3u);
    EXPECT_EQ(std::get<ZvMidiEvent::NoteOn>(on.kind.v), (ZvMidiEvent::NoteOn{9, 64, 0.75f}));
    const auto cc = ZvTimedEvent::cc(1, 0, 74, 1.0f);
    EXPECT_EQ(std::get<ZvMidiEvent::CC>(cc.kind.v), (ZvMidiEvent::CC{0, 74, 1.0f}));
    EXPECT_EQ(ZvTimedEvent::new_timed(8, on.kind), ZvTimedEvent::note_on(8, 9, 64, 0.75f));
    // Pins the order of the variant's alternatives.
    EXPECT_EQ(on.kind.v.index(), 0u);
    EXPECT_EQ(ZvTimedEvent::note_off(0, 0, 0).kind.v.index(), 1u);
    EXPECT_EQ(cc.kind.v.index(), 2u);
}

TEST(ZvTimedEvent, OnlyControllersAreCc) {
    EXPECT_FALSE(ZvTimedEvent::note_on(0, 0, 60, 1.0f).is_cc());
    EXPECT_FALSE(ZvTimedEvent::note_off(0, 0, 60).is_cc());
    EXPECT_TRUE(ZvTimedEvent::cc(0, 0, 1, 0.0f).is_cc());
}

TEST(TimedEventList, RefusesEventsBeyondItsCapacityWithoutAllocating) {
    zelv::TimedEventList list(4);
    size_t accepted = 0;
    {
        // The probe starts after the list is built, since the constructor's reserve allocates.
        testkit::RtProbe probe;
        for (size_t i = 0; i < 6; ++i) accepted += list.push(ZvTimedEvent::note_off(i, 0, 1));
        list.clear();
        accepted += list.push(ZvTimedEvent::note_off(0, 0, 2));
        EXPECT_TRUE(probe.counts().clean());
    }
    // Four of the six pushes fit; clearing keeps the capacity, so one more is accepted: 4 + 1 = 5.
    EXPECT_EQ(accepted, 5u);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list.events()[0], ZvTimedEvent::note_off(0, 0, 2));
}

TEST(EventWindowing, StartsEmpty) {
    zelv::EventWindowing w;
    EXPECT_FALSE(w.event.has_value());
}

}  // namespace
