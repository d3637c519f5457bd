/*
 * Drives a tracker and its backend together on one thread: a test edits the pattern under its
 * mutex, sends the dirty columns through the ring, lets the backend apply them and renders chosen
 * phases. An edit has no effect on the rendering until both the send and the check have run. The
 * expected numbers cover the column types, empty and oversized patterns, a full ring and a
 * replaced backend. The last test repeats the audio-side calls under a probe for allocations and
 * locks.
 */
#include "zelvdsp/dsp/tracker.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <vector>

#include "testkit/rt_probe.h"

namespace {

// Sends every dirty column and applies each update on the backend.
void sync_all(zelv::Tracker& t, zelv::TrackerBackend& b) {
    while (t.send_one_update()) ASSERT_TRUE(b.check_updates());
}

// Holds the pattern's mutex only while f runs. send_one_update takes the same mutex, so f must not
// call it.
template <typename F>
void edit(zelv::Tracker& t, F&& f) {
    std::lock_guard lock(t.data()->mutex);
    f(t.data()->data);
}

struct Rendered {
    std::vector<float> values;
    std::vector<uint8_t> flags;
};

// The outputs start at -9 and 9, values the tests do not expect from a rendering, so an entry that
// was left alone can be told from one set to zero.
Rendered render(zelv::TrackerBackend& b, size_t col, const std::vector<float>& phases) {
    Rendered r{std::vector<float>(phases.size(), -9.0f), std::vector<uint8_t>(phases.size(), 9)};
    b.get_col_at_phase(col, phases, r.values, r.flags);
    return r;
}

TEST(Tracker, BackendPlaysNoteAndStepRowsDirectly) {
    zelv::Tracker t;
    auto b = t.get_backend();
    edit(t, [](zelv::PatternData& p) {
        p.set_rows(4);
        p.set_col_note_type(0);
        p.set_col_step_type(1);
        p.set_cell_value(0, 0, 69);
        p.set_cell_value(2, 0, 81);
        p.set_cell_value(1, 1, 0xFFF);
    });
    sync_all(t, b);
    EXPECT_EQ(b.pattern_len(), 4u);
    // Phase 1.0 reads row floor(3.99999) = 3.
    const std::vector<float> phases = {0.0f, 0.3f, 0.6f, 1.0f};
    // With 4 rows, phase 0.3 is row 1 (1.2) and 0.6 is row 2 (2.4). Note 69 reads as 0.0 and 81,
    // an octave higher, as 0.1. Rows 1 and 3 have no note: they hold the value above them with
    // flag 0.
    const auto note = render(b, 0, phases);
    EXPECT_EQ(note.values[0], 0.0f);
    EXPECT_EQ(note.values[1], 0.0f);
    EXPECT_NEAR(note.values[2], 0.1f, 1e-7f);
    EXPECT_NEAR(note.values[3], 0.1f, 1e-7f);
    EXPECT_EQ(note.flags, (std::vector<uint8_t>{1, 0, 1, 0}));
    const auto step = render(b, 1, phases);
    // Row 0 has no step and reads 0.0; row 1's 0xFFF is full scale, 1.0, and carries on through
    // the empty rows 2 and 3, where only the flag drops.
    EXPECT_EQ(step.values, (std::vector<float>{0.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(step.flags, (std::vector<uint8_t>{0, 1, 0, 0}));
}

TEST(Tracker, BackendGlidesThroughValueRows) {
    zelv::Tracker t;
    auto b = t.get_backend();
    edit(t, [](zelv::PatternData& p) {
        p.set_rows(4);
        p.set_cell_value(0, 2, 0xFFF);
        p.set_cell_value(3, 2, 0x7FF);
    });
    sync_all(t, b);
    // 0x7FF is 2047, and full scale 0xFFF is 4095, so row 3 is worth just under one half.
    const float last = 2047.0f / 4095.0f;
    // Phase 0.0 glides from row 3 (the previous row of row 0) with x = 0: row 3's value.
    const auto r = render(b, 2, {0.0f, 1.0f, 0.125f});
    EXPECT_EQ(r.values[0], last);
    EXPECT_EQ(r.flags[0], 0);
    EXPECT_EQ(r.flags[1], 1);
    // Halfway through row 0: between row 3's value and row 0's.
    EXPECT_NEAR(r.values[2], 0.5f * (1.0f + last), 1e-4f);
}

struct GateProbe {
    float phase;
    float value;
};

TEST(Tracker, GateRowsRatchetAndHoldTheirLength) {
    zelv::Tracker t;
    auto b = t.get_backend();
    edit(t, [](zelv::PatternData& p) {
        p.set_rows(1);
        p.set_col_gate_type(0);
        p.set_col_gate_type(1);
        p.set_cell_value(0, 0, 0xFE0);  // 2 pulses, each on for 1/16 of its half row
        p.set_cell_value(0, 1, 0xFF7);  // one pulse, on for the first half
    });
    sync_all(t, b);
    // A half row ends its pulse after 1/32 of the row, 0.03125: phase 0.02 is on and 0.04 off. The
    // second pulse runs from 0.5 to 0.53125, so 0.51 is on and 0.54 off.
    const GateProbe ratchet[] = {{0.0f, 1},  {0.02f, 1}, {0.04f, 0}, {0.3f, 0},
                                 {0.51f, 1}, {0.54f, 0}, {0.9f, 0}};
    const GateProbe half[] = {{0.0f, 1}, {0.25f, 1}, {0.49f, 1}, {0.51f, 0}, {0.99f, 0}};
    for (auto [col, probes] : {std::pair{size_t{0}, std::span<const GateProbe>(ratchet)},
                               std::pair{size_t{1}, std::span<const GateProbe>(half)}}) {
        for (const GateProbe& g : probes) {
            const auto r = render(b, col, {g.phase});
            EXPECT_EQ(r.values[0], g.value) << col << " " << g.phase;
            // The flag tells that the row has a gate, not that the pulse is on: it stays 1 at the
            // probes whose value is 0.
            EXPECT_EQ(r.flags[0], 1);
        }
    }
}

TEST(Tracker, GateProbabilityIsDrawnOncePerRowVisit) {
    zelv::Tracker t;
    auto b = t.get_backend();
    edit(t, [](zelv::PatternData& p) {
        p.set_col_gate_type(0);
        for (size_t row = 0; row < 256; ++row) p.set_cell_value(row, 0, 0x0FF);  // P = 0: 1/16
    });
    sync_all(t, b);
    int rows_on = 0;
    for (int row = 0; row < 256; ++row) {
        std::vector<float> phases;
        // Four phases at 0.1, 0.3, 0.5 and 0.7 of the row. The cell's last two digits give one
        // pulse over the full row, so the values could differ only if the probability were drawn
        // again within the row.
        for (int k = 0; k < 4; ++k)
            phases.push_back((static_cast<float>(row) + 0.1f + 0.2f * k) / 256.0f);
        const auto r = render(b, 0, phases);
        for (int k = 1; k < 4; ++k) ASSERT_EQ(r.values[k], r.values[0]) << row;
        rows_on += r.values[0] == 1.0f;
    }
    // At 1/16 about 16 of the 256 rows are expected on, with a standard deviation near 4; the
    // limits are wide enough for the random draws to stay inside them.
    EXPECT_GE(rows_on, 1);
    EXPECT_LE(rows_on, 45);
}

TEST(Tracker, EmptyGateRowsStaySilent) {
    zelv::Tracker t;
    auto b = t.get_backend();
    edit(t, [](zelv::PatternData& p) {
        p.set_rows(2);
        p.set_col_gate_type(0);
    });
    sync_all(t, b);
    const auto r = render(b, 0, {0.0f, 0.25f, 0.75f});
    EXPECT_EQ(r.values, (std::vector<float>{0, 0, 0}));
    EXPECT_EQ(r.flags, (std::vector<uint8_t>{0, 0, 0}));
}

TEST(Tracker, ZeroRowPatternRendersNothing) {
    zelv::Tracker t;
    auto b = t.get_backend();
    edit(t, [](zelv::PatternData& p) { p.set_rows(0); });
    sync_all(t, b);
    EXPECT_EQ(b.pattern_len(), 0u);
    for (size_t col = 0; col < 6; ++col) {
        const auto r = render(b, col, {0.5f});
        // With no rows there is nothing to read, and the entry keeps its -9 from render instead of
        // becoming 0.
        EXPECT_EQ(r.values[0], -9.0f);
    }
}

TEST(Tracker, RendersOnlyAsManyEntriesAsTheShortestSpan) {
    zelv::Tracker t;
    auto b = t.get_backend();
    sync_all(t, b);
    const std::array<float, 4> phases{0.0f, 0.1f, 0.2f, 0.3f};
    std::array<float, 2> values{-1.0f, -1.0f};
    std::array<uint8_t, 3> flags{9, 9, 9};
    b.get_col_at_phase(0, phases, values, flags);
    // The values span is the shortest with 2 entries, so the third flag keeps its 9 although
    // phases and flags both reach that far.
    EXPECT_EQ(flags[2], 9);
    EXPECT_EQ(values[0], 0.0f);
}

TEST(Tracker, AFullRingLosesTheUpdateWithoutBlocking) {
    zelv::Tracker t;
    auto b = t.get_backend();
    // A new pattern starts with dirty columns. They are sent and applied first, so that the ring
    // is empty and the loop below sends column 1 alone.
    sync_all(t, b);
    // 64 updates fill the ring while the backend does not read.
    for (int i = 0; i < 64; ++i) {
        // A different row is edited on each pass, which marks column 1 dirty again after the
        // previous send cleared it.
        edit(t, [i](zelv::PatternData& p) { p.set_cell_value(static_cast<size_t>(i), 1, 5); });
        ASSERT_TRUE(t.send_one_update());
    }
    edit(t, [](zelv::PatternData& p) {
        p.set_col_step_type(4);
        p.set_cell_value(0, 4, 0xFFF);
    });
    EXPECT_TRUE(t.send_one_update());  // the 65th: refused by the ring, lost
    // The dirty mark was cleared when the column was taken, before the push was refused, so
    // nothing is left to send.
    EXPECT_FALSE(t.send_one_update());
    int received = 0;
    while (b.check_updates()) ++received;
    EXPECT_EQ(received, 64);
    EXPECT_EQ(render(b, 4, {0.0f}).values[0], 0.0f);
    // The column goes again only after its next change.
    edit(t, [](zelv::PatternData& p) { p.set_cell_value(1, 4, 1); });
    sync_all(t, b);
    // An update carries the whole column and its type, so the edit of row 1 also brings the lost
    // 0xFFF in row 0.
    EXPECT_EQ(render(b, 4, {0.0f}).values[0], 1.0f);
}

TEST(Tracker, OnlyTheNewestBackendReceivesUpdates) {
    zelv::Tracker t;
    auto first = t.get_backend();
    auto second = t.get_backend();
    // No edit is needed, as a new pattern has dirty columns; the push goes to the ring made by the
    // second get_backend.
    EXPECT_TRUE(t.send_one_update());
    EXPECT_FALSE(first.check_updates());
    EXPECT_TRUE(second.check_updates());
}

TEST(Tracker, LoadedRowCountsAreLimitedOnTheAudioSideToo) {
    zelv::Tracker t;
    auto b = t.get_backend();
    zelv::PatternRepr r;
    r.rows = 100000;
    r.data[255][0] = 0xFFF;
    edit(t, [&](zelv::PatternData& p) { p.from_repr(r); });
    sync_all(t, b);
    EXPECT_EQ(b.pattern_len(), 256u);
    // Phase 1.0 falls in the last row, 255, just before its end. The glide up from the empty row
    // 254 is then almost complete, hence the tolerance.
    const auto end = render(b, 0, {1.0f});
    EXPECT_NEAR(end.values[0], 1.0f, 1e-2f);
    EXPECT_EQ(end.flags[0], 1);
}

TEST(Tracker, AudioSideNeitherAllocatesNorLocks) {
    zelv::Tracker t;
    auto b = t.get_backend();
    edit(t, [](zelv::PatternData& p) {
        p.set_col_gate_type(3);
        p.set_col_note_type(1);
        p.set_cell_value(0, 3, 0x3FF);
    });
    // Sending takes the pattern's mutex, so it is finished before the probe starts; the updates
    // wait in the ring, which has room for every column.
    while (t.send_one_update()) {
    }
    std::array<float, 128> phases{};
    for (size_t i = 0; i < phases.size(); ++i) phases[i] = static_cast<float>(i) / 128.0f;
    std::array<float, 128> values{};
    std::array<uint8_t, 128> flags{};
    testkit::RtProbe probe;
    while (b.check_updates()) {
    }
    for (size_t col = 0; col < 6; ++col) b.get_col_at_phase(col, phases, values, flags);
    (void)b.pattern_len();
    EXPECT_TRUE(probe.counts().clean());
}

}  // namespace
