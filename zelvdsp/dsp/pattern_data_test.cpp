/*
 * Checks pattern editing, the conversion to and from the stored form, and the per-column output
 * made from the cells. Tests of edits watch two signals: the generation counter, and the dirty
 * columns, which are drained first where only later marks should count. Tests of output set a
 * column type, fill cells and call sync_out_data before reading out_data, because edits alone
 * leave the output unchanged. Expected numbers are worked out by hand from the scaling of each
 * column type.
 */
#include "zelvdsp/dsp/pattern_data.h"

#include <gtest/gtest.h>

#include <bit>

namespace {

// Collects the dirty columns in ascending order and leaves none marked, so a second call reports
// only what changed in between.
std::vector<size_t> drain_dirty(zelv::PatternData& p) {
    std::vector<size_t> cols;
    while (auto c = p.take_dirty_col()) cols.push_back(*c);
    return cols;
}

TEST(PatternData, StartsEmptyWithAllColumnsDirty) {
    zelv::PatternData p(256);
    EXPECT_EQ(p.rows(), 256u);
    EXPECT_EQ(p.cols(), 6u);
    EXPECT_EQ(p.get_cursor(), (std::pair<size_t, size_t>{2, 2}));
    EXPECT_EQ(p.get_edit_step(), 4u);
    EXPECT_EQ(p.get_generation(), 0u);
    EXPECT_FALSE(p.is_col_note(0) || p.is_col_step(0) || p.is_col_gate(0));
    EXPECT_EQ(drain_dirty(p), (std::vector<size_t>{0, 1, 2, 3, 4, 5}));
    // A row count above the storage is cut to 256 rather than refused.
    EXPECT_EQ(zelv::PatternData(1000).rows(), 256u);
}

TEST(PatternData, CellTextIsThreeLowerCaseHexDigits) {
    zelv::PatternData p(16);
    p.set_cell_value(3, 1, 0x00A);
    EXPECT_EQ(p.get_cell(3, 1), "00a");
    p.set_cell_value(3, 1, 0xFE7);
    // The read just before stored the text "00a"; this fails if setting a cell does not drop it.
    EXPECT_EQ(p.get_cell(3, 1), "fe7");
    EXPECT_EQ(p.get_cell(4, 1), std::nullopt);
    // Row 256 and column 6 are the first positions past the storage, while row 4 above is merely
    // empty.
    EXPECT_EQ(p.get_cell(256, 0), std::nullopt);
    EXPECT_EQ(p.get_cell(0, 6), std::nullopt);
    p.clear_cell(3, 1);
    EXPECT_EQ(p.get_cell(3, 1), std::nullopt);
    EXPECT_EQ(p.get_cell_value(3, 1), 0);
}

TEST(PatternData, ChangeValueStaysWithinTwelveBits) {
    struct Case {
        std::optional<uint16_t> start;
        int16_t offset;
        uint16_t result;
    };
    // An empty cell counts as 0. Both ends are limited: 3 - 5 gives 0 instead of wrapping, and
    // 0xFF0 + 100 = 4180 gives 4095.
    const Case cases[] = {
        {std::nullopt, 16, 16}, {3, -5, 0}, {0xFF0, 100, 4095}, {0x100, -1, 0xFF}};
    for (const Case& c : cases) {
        zelv::PatternData p(16);
        if (c.start) p.set_cell_value(0, 0, *c.start);
        p.change_value(0, 0, c.offset);
        EXPECT_EQ(p.get_cell_value(0, 0), c.result);
    }
}

TEST(PatternData, EditsOutsideTheStorageDoNothing) {
    zelv::PatternData p(16);
    // A new pattern has every column marked, which would hide whether the edits below mark one.
    drain_dirty(p);
    p.set_cell_value(256, 0, 1);
    p.clear_cell(0, 6);
    p.set_col_gate_type(6);
    EXPECT_EQ(p.get_generation(), 0u);
    EXPECT_TRUE(drain_dirty(p).empty());
    // Queries must also accept a column past the end and answer false.
    EXPECT_FALSE(p.is_col_gate(6));
}

TEST(PatternData, SetRowsIsLimitedAndMarksOnlyTheFirstColumn) {
    zelv::PatternData p(16);
    drain_dirty(p);
    p.set_rows(300);
    EXPECT_EQ(p.rows(), 256u);
    EXPECT_EQ(drain_dirty(p), (std::vector<size_t>{0}));
    EXPECT_EQ(p.get_generation(), 1u);
}

TEST(PatternData, EveryChangeRaisesTheGeneration) {
    zelv::PatternData p(16);
    p.set_cell_value(0, 0, 1);
    p.clear_cell(0, 0);
    p.set_col_note_type(2);
    p.set_cursor(1, 1);
    p.set_edit_step(2);
    p.set_rows(8);
    // Six calls, one step each from the initial 0; clearing and moving the cursor count like any
    // other edit.
    EXPECT_EQ(p.get_generation(), 6u);
    EXPECT_TRUE(p.is_col_note(2));
}

TEST(PatternData, NoteColumnHoldsThePitchOfTheLastNote) {
    zelv::PatternData p(256);
    p.set_col_note_type(0);
    p.set_cell_value(0, 0, 81);  // A5
    p.sync_out_data(0);
    const auto& out = p.out_data(0);
    // Note 81 is twelve semitones above 69, one octave, hence 0.1.
    EXPECT_NEAR(out[0].first, 0.1f, 1e-7f);
    EXPECT_EQ(out[0].second, 1);
    // Later rows repeat the pitch exactly but carry flag 0, which separates a held note from a new
    // one.
    for (size_t row = 1; row < 256; ++row) {
        EXPECT_EQ(out[row], (zelv::PatternOutEntry{out[0].first, 0})) << row;
    }
    // Pitches are limited to -1..1.
    p.set_cell_value(5, 0, 0);
    p.set_cell_value(6, 0, 0xFFF);
    p.sync_out_data(0);
    // 0.1 * (0 - 69) / 12 = -0.575 lies within the limits; 0xFFF works out at about 33.55 and is
    // cut to 1.0.
    EXPECT_EQ(p.out_data(0)[5].first, -0.575f);
    EXPECT_EQ(p.out_data(0)[6].first, 1.0f);
}

TEST(PatternData, StepColumnHoldsScaledValues) {
    zelv::PatternData p(8);
    p.set_col_step_type(1);
    p.set_cell_value(2, 1, 0xFFF);
    p.set_cell_value(4, 1, 0x1800);  // only the low 12 bits count
    p.sync_out_data(1);
    const auto& out = p.out_data(1);
    // Before the first value there is nothing to hold, so the output is 0.0.
    EXPECT_EQ(out[1], (zelv::PatternOutEntry{0.0f, 0}));
    EXPECT_EQ(out[2], (zelv::PatternOutEntry{1.0f, 1}));
    EXPECT_EQ(out[3], (zelv::PatternOutEntry{1.0f, 0}));
    // 0x1800 & 0xFFF is 0x800, which is 2048.
    EXPECT_EQ(out[4], (zelv::PatternOutEntry{2048.0f / 4095.0f, 1}));
}

TEST(PatternData, ValueColumnRampsBetweenItsValues) {
    zelv::PatternData p(4);
    // No type is set because new columns are Value columns. Row 3 stays empty, yet as the last row
    // it ends the ramp at 0.0, three steps from row 0.
    p.set_cell_value(0, 2, 0xFFF);
    p.sync_out_data(2);
    const auto& out = p.out_data(2);
    // The flag is 0 although the row holds a value: the next anchor rewrites the start of its
    // ramp.
    EXPECT_EQ(out[0], (zelv::PatternOutEntry{1.0f, 0}));
    EXPECT_FLOAT_EQ(out[1].first, 2.0f / 3.0f);
    EXPECT_FLOAT_EQ(out[2].first, 1.0f / 3.0f);
    EXPECT_EQ(out[1].second, 0);
    EXPECT_EQ(out[3], (zelv::PatternOutEntry{0.0f, 1}));

    // Rows before the first value ramp up from 0.0; the last row ends it.
    zelv::PatternData q(5);
    q.set_cell_value(2, 0, 0xFFF);
    q.set_cell_value(4, 0, 0);
    q.sync_out_data(0);
    // Halfway from 0.0 at row 0 to 1.0 at row 2; row 3 is halfway back down to row 4.
    EXPECT_FLOAT_EQ(q.out_data(0)[1].first, 0.5f);
    EXPECT_EQ(q.out_data(0)[2], (zelv::PatternOutEntry{1.0f, 0}));
    EXPECT_FLOAT_EQ(q.out_data(0)[3].first, 0.5f);
    EXPECT_EQ(q.out_data(0)[4], (zelv::PatternOutEntry{0.0f, 1}));
}

TEST(PatternData, GateColumnCarriesTheRawCellBits) {
    zelv::PatternData p(4);
    p.set_col_gate_type(3);
    p.set_cell_value(1, 3, 0xFE0);
    p.sync_out_data(3);
    const auto& out = p.out_data(3);
    // Compared as bits, since the float only transports the cell.
    EXPECT_EQ(std::bit_cast<uint32_t>(out[1].first), 0xFE0u);
    EXPECT_EQ(out[1].second, 1);
    EXPECT_EQ(std::bit_cast<uint32_t>(out[0].first), 0xF000u);
    EXPECT_EQ(out[0].second, 0);
}

TEST(PatternData, EmptyPatternPreparesNothing) {
    zelv::PatternData p(0);
    // The cell is accepted even with zero rows, as edits are checked against the storage; the sync
    // then returns early and the initial output remains.
    p.set_cell_value(0, 0, 0xFFF);
    p.sync_out_data(0);
    EXPECT_EQ(p.out_data(0)[0], (zelv::PatternOutEntry{0.0f, 0}));
}

TEST(PatternData, ReprRoundTripsWithItsOwnColumnNumbering) {
    zelv::PatternData p(32);
    p.set_col_note_type(0);
    p.set_col_step_type(1);
    p.set_col_gate_type(3);
    p.set_cell_value(0, 0, 60);
    // Row 255 lies beyond the 32 rows in use and must still be saved.
    p.set_cell_value(255, 5, 0xFFF);
    p.set_cursor(7, 3);
    p.set_edit_step(2);
    const zelv::PatternRepr r = p.to_repr();
    EXPECT_EQ(r.rows, 32);
    EXPECT_EQ(r.edit_step, 2);
    EXPECT_EQ(r.cursor_row, 7);
    EXPECT_EQ(r.cursor_col, 3);
    // Columns 2, 4 and 5 were left as Value, which is 0 here but 2 in the enum.
    EXPECT_EQ(r.col_types, (std::array<int64_t, 6>{1, 2, 0, 3, 0, 0}));
    EXPECT_EQ(r.data[0][0], 60);
    EXPECT_EQ(r.data[255][5], 0xFFF);
    EXPECT_EQ(r.data[1][0], -1);

    zelv::PatternData q(256);
    ASSERT_TRUE(q.get_cell(0, 0) == std::nullopt);
    // 9 % 6 is column 3. Setting and then reading this cell leaves a kept text behind, which
    // from_repr has to drop along with the value.
    q.set_cell_value(9, 9 % 6, 5);
    (void)q.get_cell(9, 3);
    drain_dirty(q);
    const uint64_t gen = q.get_generation();
    q.from_repr(r);
    EXPECT_EQ(q.to_repr(), r);
    EXPECT_GT(q.get_generation(), gen);
    EXPECT_EQ(q.get_cell(9, 3), std::nullopt);
    EXPECT_EQ(drain_dirty(q), (std::vector<size_t>{0, 1, 2, 3, 4, 5}));
}

TEST(PatternData, StoredPatternsAreLimitedToTheStorage) {
    struct Case {
        int64_t rows;
        size_t want;
    };
    for (const Case c : {Case{1000, 256}, Case{-3, 0}, Case{256, 256}, Case{17, 17}}) {
        zelv::PatternRepr r;
        r.rows = c.rows;
        // 9 and -1 are no known types, so columns 0 and 1 fall back to Value.
        r.col_types = {9, -1, 1, 2, 3, 0};
        r.data[0][0] = 0x12345;  // taken as 16 bits
        r.data[1][0] = -7;
        zelv::PatternData p(4);
        p.from_repr(r);
        EXPECT_EQ(p.rows(), c.want);
        EXPECT_EQ(p.get_cell_value(0, 0), 0x2345);
        EXPECT_EQ(p.get_cell(1, 0), std::nullopt);
        EXPECT_FALSE(p.is_col_note(0) || p.is_col_step(0) || p.is_col_gate(0));
        EXPECT_TRUE(p.is_col_note(2) && p.is_col_step(3) && p.is_col_gate(4));
        // Column 0 is a Value column, the one type whose loop runs up to the row count, so an
        // unlimited 1000 would write past row 255.
        p.sync_out_data(0);  // must stay inside the storage
    }
}

TEST(PatternData, DebugPrintNamesTheFieldsInOrder) {
    zelv::PatternData p(4);
    const std::string s = p.debug_string();
    size_t at = 0;
    for (const char* f : {"PatternData", "col_types", "data", "out_data", "strings", "cursor",
                          "rows", "edit_step", "dirty_col", "generation"}) {
        // Each search starts at the previous hit, so a name that appears only earlier in the text
        // fails the test.
        const size_t found = s.find(f, at);
        ASSERT_NE(found, std::string::npos) << f;
        at = found;
    }
}

}  // namespace
