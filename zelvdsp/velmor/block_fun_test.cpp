/*
 * Exercises block function editing through its public calls: placing, removing, moving, splitting,
 * cloning, sizing and snapshot round trips. The tests build a small scene on a fresh function, run
 * one edit, then compare the returned error, the layout and the generation counter. Area indices
 * and block ids are written as literals, because sub-areas are appended in creation order and ids
 * count up from 1, so inserting a placement early in a test shifts the numbers after it. The
 * generation checks pin down which failures count as edits, and that differs between operations.
 * The last tests load hand-written JSON, including area references that form cycles.
 */
#include "zelvdsp/velmor/block_fun.h"

#include "common/json.h"
#include "zelvdsp/testing/test_block_language.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace zelv;
using Error = RarurIDOError;

// Holds a fresh function per test, so each scene starts with area 0 alone and the first placed
// block gets id 1.
class BlockFunTest : public ::testing::Test {
protected:
    void place(size_t area, int64_t x, int64_t y, std::string_view typ,
               std::optional<std::string_view> input = std::nullopt) {
        // The assertion leaves just this helper when placing fails; the calling test runs on, so a
        // failure reported here may be followed by others that merely result from it.
        auto r = fun.instantiate_at(area, x, y, typ, input);
        ASSERT_TRUE(r) << typ << " at " << x << "," << y << ": " << r.error().diagnostic();
    }

    // The blocks of an area as "typ@x,y" in origin order.
    std::string layout(size_t area) const {
        // Origins sort by column first and row second, so a block at (0,1) is listed before one at
        // (1,0). Expected strings have to follow that order.
        std::string out;
        for (const auto& [pos, b] : fun.areas().at(area).blocks()) {
            if (!out.empty()) out += ' ';
            out += b.typ + "@" + std::to_string(pos.x) + "," + std::to_string(pos.y);
        }
        return out;
    }

    // Serialized text covers ids, ports, slots and size as well as positions, so comparing it
    // before and after a failed edit catches changes that the layout string would not show.
    std::string area_json(size_t area) const {
        return zv::json::write_compact(fun.areas().at(area).serialize());
    }

    BlockFun fun{zelv::testing::make_test_block_language()};
};

TEST_F(BlockFunTest, StartsWithOneFixedMainArea) {
    EXPECT_EQ(fun.areas().size(), 1u);
    EXPECT_EQ(fun.area_size(0), (std::pair<uint64_t, uint64_t>{16, 16}));
    EXPECT_EQ(fun.area_header(0), "");
    EXPECT_FALSE(fun.areas()[0].auto_shrink);
    EXPECT_EQ(fun.generation(), 0u);
    // An index beyond the list is answered with no header and a 0 x 0 size instead of an error, so
    // a view can ask about an area that does not exist.
    EXPECT_EQ(fun.area_header(1), std::nullopt);
    EXPECT_EQ(fun.area_size(1), (std::pair<uint64_t, uint64_t>{0, 0}));
}

TEST_F(BlockFunTest, PlacingChecksAreaTypeAndSpace) {
    place(0, 0, 1, "value", "0.5");
    EXPECT_EQ(fun.generation(), 1u);
    const Block* b = fun.block_ref(0, 0, 1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->id, 1u);
    EXPECT_EQ(b->lbl, "0.5");

    struct Case {
        size_t area;
        int64_t x, y;
        const char* typ;
        Error error;
    };
    // The "+" is two rows tall, so at (0,0) it collides in row 1 with the value already at (0,1),
    // and the error's last field is that row count. Cell (5,5) is free, which leaves the unknown
    // type as the sole reason for the last failure.
    const Case cases[] = {
        {0, 0, 0, "+", Error::NoSpaceAvailable{0, 0, 0, 2}},
        {0, 0, 1, "value", Error::NoSpaceAvailable{0, 0, 1, 1}},
        {3, 0, 0, "value", Error::UnknownArea{3}},
        {0, 5, 5, "nope", Error::UnknownLanguageType{"nope"}},
    };
    for (const Case& c : cases) {
        auto r = fun.instantiate_at(c.area, c.x, c.y, c.typ, std::nullopt);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error) << r.error().diagnostic();
    }
    // A refused placement is no edit: the counter stays at the 1 reached by the first placement.
    EXPECT_EQ(fun.generation(), 1u);
    EXPECT_EQ(layout(0), "value@0,1");
}

TEST(RarurIDOError, DiagnosticNamesTheVariantAndPayload) {
    EXPECT_EQ(Error(Error::UnknownArea{3}).diagnostic(), "UnknownArea(3)");
    // Quotes inside the type name come out escaped, so the payload still reads as one quoted
    // string.
    EXPECT_EQ(Error(Error::UnknownLanguageType{"a\"b"}).diagnostic(),
              "UnknownLanguageType(\"a\\\"b\")");
    EXPECT_EQ(Error(Error::NoBlockAt{0, -1, 4}).diagnostic(), "NoBlockAt(0, -1, 4)");
    EXPECT_EQ(Error(Error::CircularAction{0, 2}).diagnostic(), "CircularAction(0, 2)");
    EXPECT_EQ(Error(Error::NoSpaceAvailable{1, 2, 3, 0}).diagnostic(),
              "NoSpaceAvailable(1, 2, 3, 0)");
}

TEST_F(BlockFunTest, BlockWithSubAreasGetsFreshAreasAndMainAreaKeepsItsSize) {
    place(0, 1, 1, "if");
    ASSERT_EQ(fun.areas().size(), 3u);
    const Block* b = fun.block_ref(0, 1, 1);
    EXPECT_EQ(b->contains[0], 1u);
    EXPECT_EQ(b->contains[1], 2u);
    for (size_t a : {1, 2}) {
        EXPECT_EQ(fun.areas()[a].size, (BlockAreaSize{1, 1}));
        EXPECT_TRUE(fun.areas()[a].auto_shrink);
    }
    // The "if" at (1,1) would need just 3 x 6 cells, but the main area has auto_shrink off and
    // therefore stays at 16 x 16.
    fun.recalculate_area_sizes();
    EXPECT_EQ(fun.areas()[1].size, (BlockAreaSize{1, 1}));
    EXPECT_EQ(fun.areas()[2].size, (BlockAreaSize{1, 1}));
    EXPECT_EQ(fun.areas()[0].size, (BlockAreaSize{16, 16}));
}

TEST_F(BlockFunTest, SizesGrowChildrenBeforeParents) {
    // Main area shrinkable so its needed size shows: "if" at (1, 1) needs 3 x 6 while empty.
    BlockFunSnapshot s;
    // Areas are exposed read-only, so a shrinkable main area has to come in through a snapshot.
    // Its id counter is left at 0, and numbering still starts at 1.
    s.areas.emplace_back(0, 0);
    s.areas[0].auto_shrink = true;
    fun.load_snapshot(s);
    place(0, 1, 1, "if");
    fun.recalculate_area_sizes();
    // Width is 1 for the column, 1 for the wider sub-area and 1 more. Height is row 1, then 1 + 2
    // for the first sub-area, then 1 + 1 for the second.
    EXPECT_EQ(fun.areas()[0].size, (BlockAreaSize{3, 6}));

    // A "loop" two cells into the first sub-area, with a 3-row block in its own sub-area.
    place(1, 2, 0, "loop");
    // The "if" took areas 1 and 2, so the "loop" owns area 3. Its size has to be settled before
    // area 1, and area 1 before area 0, or a parent would be measured against a stale child.
    place(3, 0, 0, "->3");
    fun.recalculate_area_sizes();
    EXPECT_EQ(fun.areas()[3].size, (BlockAreaSize{1, 3}));
    EXPECT_EQ(fun.areas()[1].size, (BlockAreaSize{4, 5}));   // 2 + 1 + 1, 0 + 3 + 2
    EXPECT_EQ(fun.areas()[0].size, (BlockAreaSize{6, 10}));  // 1 + 4 + 1, 1 + 7 + 1 + 1

    // Emptied areas shrink back to one cell; unreachable ones keep their size.
    ASSERT_TRUE(fun.remove_at(1, 2, 0));
    fun.recalculate_area_sizes();
    EXPECT_EQ(fun.areas()[1].size, (BlockAreaSize{1, 1}));
    EXPECT_EQ(fun.areas()[0].size, (BlockAreaSize{3, 6}));
    // With the "loop" gone nothing reachable from area 0 refers to area 3, so the recalculation
    // passes it by and the old 1 x 3 remains.
    EXPECT_EQ(fun.areas()[3].size, (BlockAreaSize{1, 3}));
}

TEST_F(BlockFunTest, NegativePositionsNeedOneCell) {
    BlockFunSnapshot s;
    s.areas.emplace_back(0, 0);
    s.areas[0].auto_shrink = true;
    fun.load_snapshot(s);
    place(0, -3, -2, "->3");
    fun.recalculate_area_sizes();
    // The block covers rows -2 to 0 in column -3. It asks for no more than the minimum of one
    // cell, not for its three rows.
    EXPECT_EQ(fun.areas()[0].size, (BlockAreaSize{1, 1}));
    place(0, -1, -5, "loop");
    fun.recalculate_area_sizes();
    EXPECT_EQ(fun.areas()[0].size, (BlockAreaSize{2, 3}));  // clamped to (0, 0) with its area
}

TEST_F(BlockFunTest, FarPositionsKeepTheAreaSizeBounded) {
    BlockFunSnapshot s;
    s.areas.emplace_back(0, 0);
    s.areas[0].auto_shrink = true;
    fun.load_snapshot(s);
    // Adding a width or height to these coordinates would exceed int64_t, and signed overflow is
    // undefined in C++. The result has to end at the cap in both directions instead of wrapping to
    // something small.
    place(0, INT64_MAX, INT64_MAX - 1, "if");
    fun.recalculate_area_sizes();
    EXPECT_EQ(fun.areas()[0].size, (BlockAreaSize{kMaxAreaSize, kMaxAreaSize}));
}

TEST_F(BlockFunTest, RemoveLeavesSubAreasAndReportsMissingBlocks) {
    place(0, 0, 0, "if");
    place(1, 0, 0, "value");
    const uint64_t gen = fun.generation();
    // Both failures are found before anything changes, so the counter checked afterwards has not
    // moved.
    EXPECT_EQ(fun.remove_at(0, 4, 4).error(), Error(Error::NoBlockAt{0, 4, 4}));
    EXPECT_EQ(fun.remove_at(9, 0, 0).error(), Error(Error::UnknownArea{9}));
    EXPECT_EQ(fun.generation(), gen);
    ASSERT_TRUE(fun.remove_at(0, 0, 0));
    EXPECT_EQ(fun.generation(), gen + 1);
    // Removal does not compact the area list. Indices held by other blocks stay valid, and area 1
    // keeps its value although no block owns it any more.
    EXPECT_EQ(fun.areas().size(), 3u);
    EXPECT_EQ(layout(0), "");
    EXPECT_EQ(layout(1), "value@0,0");
}

TEST_F(BlockFunTest, ShiftPortRotatesWithinTheBlockRows) {
    struct Case {
        PortList ports;
        uint64_t row;
        PortList expect;
    };
    // Each shift swaps a port with the one below it, and the last row wraps to the top: row 2 of
    // a, b, c gives c, a, b. A short list is first padded to the block's three rows, so a lone "a"
    // moves into row 1 with empty ports around it.
    const Case cases[] = {
        {{"a", "b", "c"}, 2, {"c", "a", "b"}},
        {{"a", "b", "c"}, 0, {"b", "a", "c"}},
        {{"a", "b", "c"}, 1, {"a", "c", "b"}},
        {{"a"}, 0, {std::nullopt, "a", std::nullopt}},  // extended to the rows first
        {{"a", "b", "c"}, 3, {"a", "b", "c"}},          // beyond the ports: nothing moves
    };
    place(0, 0, 0, "sum3");
    for (const Case& c : cases) {
        // The cell (0,1) is the block's middle row; lookups accept a covered cell, not just the
        // origin.
        fun.block_ref_mut(0, 0, 1)->inputs = c.ports;
        const uint64_t gen = fun.generation();
        fun.shift_port(0, 0, 2, c.row, false);
        EXPECT_EQ(fun.block_ref(0, 0, 0)->inputs, c.expect) << "row " << c.row;
        // The edit is counted even for row 3, where no port moved, so a raised generation does not
        // prove that the content differs.
        EXPECT_EQ(fun.generation(), gen + 1);
    }
    fun.shift_port(0, 0, 0, 0, true);
    EXPECT_EQ(fun.block_ref(0, 0, 0)->outputs, (PortList{std::nullopt, "s", std::nullopt}));

    // A one-row block keeps its ports but still counts as an edit; no block is no edit.
    place(0, 3, 0, "->");
    uint64_t gen = fun.generation();
    fun.shift_port(0, 3, 0, 0, false);
    EXPECT_EQ(fun.block_ref(0, 3, 0)->inputs, (PortList{""}));
    EXPECT_EQ(fun.generation(), gen + 1);
    fun.shift_port(0, 9, 9, 0, false);
    fun.shift_port(5, 3, 0, 0, false);
    EXPECT_EQ(fun.generation(), gen + 1);
}

TEST_F(BlockFunTest, MoveLandsTheGrabbedRowClampedToRowZero) {
    place(0, 2, 4, "->3");
    // The block spans rows 4 to 6 and is grabbed two rows below its top. Dropped at row 1 its top
    // would land on -1, which is clamped to 0.
    ASSERT_TRUE(fun.move_block_from_to(0, 2, 6, 0, 5, 1));
    EXPECT_EQ(layout(0), "->3@5,0");
    // Grabbed at its top row the block goes exactly where it is dropped.
    ASSERT_TRUE(fun.move_block_from_to(0, 5, 0, 0, 5, -2));
    EXPECT_EQ(layout(0), "->3@5,-2");
    // Within one area the block does not collide with itself.
    ASSERT_TRUE(fun.move_block_from_to(0, 5, -2, 0, 5, -1));
    EXPECT_EQ(layout(0), "->3@5,-1");
}

TEST_F(BlockFunTest, FailedMovePutsTheBlockBack) {
    place(0, 0, 0, "+");
    place(0, 3, 1, "value");
    uint64_t gen = fun.generation();
    EXPECT_EQ(fun.move_block_from_to(0, 0, 0, 0, 3, 0).error(),
              Error(Error::NoSpaceAvailable{0, 3, 0, 2}));
    // A move that fails for lack of room still raises the generation by one, though the layout
    // ends up as before. Unknown areas and missing blocks, tested next, are reported without
    // raising it.
    EXPECT_EQ(fun.generation(), gen + 1);
    EXPECT_EQ(fun.move_block_from_to(0, 0, 1, 7, 3, 0).error(), Error(Error::UnknownArea{7}));
    EXPECT_EQ(fun.move_block_from_to(4, 0, 1, 0, 3, 0).error(), Error(Error::UnknownArea{4}));
    EXPECT_EQ(fun.move_block_from_to(0, 1, 1, 0, 3, 0).error(), Error(Error::NoBlockAt{0, 1, 1}));
    EXPECT_EQ(fun.generation(), gen + 1);
    EXPECT_EQ(layout(0), "+@0,0 value@3,1");
    EXPECT_EQ(fun.origin_at(0, 0, 1), (std::pair<int64_t, int64_t>{0, 0}));
}

TEST_F(BlockFunTest, MovingABlockIntoItsOwnSubAreaIsRefused) {
    place(0, 0, 0, "loop");  // owns area 1
    place(1, 0, 0, "if");    // owns areas 2 and 3
    const std::string before = area_json(0) + area_json(1);
    const uint64_t gen = fun.generation();
    // Area 1 belongs to the "loop" itself, areas 2 and 3 to the "if" inside it. Accepting one of
    // these targets would put the block below itself and cut the whole branch off from area 0.
    for (size_t target : {1, 2, 3}) {
        EXPECT_EQ(fun.move_block_from_to(0, 0, 0, target, 1, 1).error(),
                  Error(Error::CircularAction{0, target}));
    }
    EXPECT_TRUE(fun.area_is_subarea_of(3, 0, 0, 0));
    EXPECT_FALSE(fun.area_is_subarea_of(0, 0, 0, 0));
    EXPECT_FALSE(fun.area_is_subarea_of(1, 0, 5, 5));
    EXPECT_EQ(area_json(0) + area_json(1), before);
    // Unlike a move without room, the circular case is refused before the edit is counted.
    EXPECT_EQ(fun.generation(), gen);

    // Into an unrelated area the block takes its sub-areas along by reference.
    place(0, 4, 0, "loop");  // owns area 4
    ASSERT_TRUE(fun.move_block_from_to(1, 0, 0, 4, 0, 0));
    EXPECT_EQ(layout(4), "if@0,0");
    std::vector<size_t> below;
    fun.all_sub_areas_of(*fun.block_ref(0, 4, 0), below);
    // The walk is breadth first: area 4 of the "loop" comes before areas 2 and 3 of the "if" that
    // was moved into it. The moved block kept its area numbers.
    EXPECT_EQ(below, (std::vector<size_t>{4, 2, 3}));
}

TEST_F(BlockFunTest, ChainMoveWithinAnAreaMayOverlapItsOldCells) {
    place(0, 0, 0, "value");
    place(0, 1, 0, "->");
    place(0, 2, 0, "set", "x");
    place(0, 5, 5, "get", "y");
    const uint64_t gen = fun.generation();
    // Grabbing (1,0) and dropping at (2,1) shifts the connected three blocks by (1,1). The "get"
    // at (5,5) is not connected and stays.
    ASSERT_TRUE(fun.move_block_chain_from_to(0, 1, 0, 0, 2, 1));
    EXPECT_EQ(layout(0), "value@1,1 ->@2,1 set@3,1 get@5,5");
    // A successful chain move raises the generation by two, where one without room raises it by
    // one. Code watching the counter should test for a change, not for a fixed step.
    EXPECT_EQ(fun.generation(), gen + 2);
}

TEST_F(BlockFunTest, ChainMoveWithoutRoomStillCountsAsAnEdit) {
    place(0, 0, 0, "value");
    place(0, 1, 0, "->");
    // A wall the group cannot pass within the 21 tried offsets.
    for (int64_t x = 4; x <= 9; ++x) {
        for (int64_t y = 2; y <= 12; ++y) place(0, x, y, "get");
    }
    const std::string before = area_json(0);
    const uint64_t gen = fun.generation();
    EXPECT_EQ(fun.move_block_chain_from_to(0, 0, 0, 0, 6, 7).error(),
              Error(Error::NoSpaceAvailable{0, 6, 7, 0}));
    EXPECT_EQ(fun.generation(), gen + 1);
    EXPECT_EQ(area_json(0), before);
    EXPECT_EQ(fun.move_block_chain_from_to(0, 3, 0, 0, 6, 7).error(),
              Error(Error::NoBlockAt{0, 3, 0}));
    EXPECT_EQ(fun.move_block_chain_from_to(2, 3, 0, 0, 6, 7).error(), Error(Error::UnknownArea{2}));
    EXPECT_EQ(fun.generation(), gen + 1);
}

TEST_F(BlockFunTest, ChainMoveToAnotherAreaKeepsShapeAndTopLeftEdge) {
    place(0, 0, 0, "loop");  // area 1
    place(0, 3, 2, "value");
    place(0, 4, 1, "+");  // fed at its row 1 by the value
    place(0, 5, 1, "->");
    const uint64_t gen = fun.generation();
    // Grabbed at the "->" (5, 1), dropped at (1, 0): the group's top-left (3, 1) would go to
    // (-1, 0) and is kept at column 0.
    ASSERT_TRUE(fun.move_block_chain_from_to(0, 5, 1, 1, 1, 0));
    EXPECT_EQ(layout(1), "value@0,1 +@1,0 ->@2,0");
    EXPECT_EQ(layout(0), "loop@0,0");
    EXPECT_EQ(fun.generation(), gen + 2);

    // Back out again, grabbed at the value: offset (3 - 0, 4 - 1).
    ASSERT_TRUE(fun.move_block_chain_from_to(1, 0, 1, 0, 3, 4));
    EXPECT_EQ(layout(0), "loop@0,0 value@3,4 +@4,3 ->@5,3");
    EXPECT_EQ(layout(1), "");
}

TEST_F(BlockFunTest, ChainMoveToAnotherAreaReportsItsFailures) {
    place(0, 0, 0, "loop");  // area 1
    place(0, 1, 0, "->");    // connected to the loop block
    place(0, 6, 0, "value");
    place(0, 7, 0, "set", "x");
    // Area 1 full wherever the 21 tried offsets could put the group.
    for (int64_t x = -2; x <= 3; ++x) {
        for (int64_t y = -3; y <= 5; ++y) place(1, x, y, "get");
    }
    struct Case {
        size_t id;
        int64_t x, y;
        size_t id2;
        int64_t x2, y2;
        Error error;
    };
    // The "->" at (1,0) pulls the "loop" into its group, and that block owns the target area 1. In
    // the last case the error's first field is 0 although the group was headed for area 1; the
    // drop cell follows it.
    const Case cases[] = {
        {0, 1, 0, 1, 0, 0, Error::CircularAction{0, 1}},
        {0, 6, 0, 5, 0, 0, Error::UnknownArea{5}},
        {0, 7, 0, 1, 0, 1, Error::NoSpaceAvailable{0, 0, 1, 1}},
    };
    const std::string before = area_json(0) + area_json(1);
    for (const Case& c : cases) {
        const uint64_t gen = fun.generation();
        auto r = fun.move_block_chain_from_to(c.id, c.x, c.y, c.id2, c.x2, c.y2);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error) << r.error().diagnostic();
        // Here even a circular or unknown target counts as one edit, whereas the single-block move
        // leaves the counter alone for both.
        EXPECT_EQ(fun.generation(), gen + 1);
    }
    EXPECT_EQ(area_json(0) + area_json(1), before);
}

TEST_F(BlockFunTest, SplitOpensAColumnAndBridgesTheOtherConnections) {
    place(0, 0, 0, "value", "1");
    place(0, 0, 1, "value", "2");
    place(0, 1, 0, "-");
    place(0, 2, 0, "set", "x");
    place(0, 9, 9, "get", "y");
    const uint64_t gen = fun.generation();
    // Splitting after the value at (0,1) leaves its own row 1 open. The cut connection in row 0
    // gets a "->" at (1,0), while "-" and "set" each move one column right. Five blocks exist
    // already, so the filler takes id 6.
    ASSERT_TRUE(fun.split_block_chain_after(0, 0, 1, "->"));
    EXPECT_EQ(layout(0), "value@0,0 value@0,1 ->@1,0 -@2,0 set@3,0 get@9,9");
    EXPECT_EQ(fun.generation(), gen + 1);
    EXPECT_EQ(fun.block_ref(0, 1, 0)->id, 6u);
    // Without a filler every cut connection stays open.
    ASSERT_TRUE(fun.split_block_chain_after(0, 2, 0, std::nullopt));
    EXPECT_EQ(layout(0), "value@0,0 value@0,1 ->@1,0 -@2,0 set@4,0 get@9,9");
}

TEST_F(BlockFunTest, SplitReportsFailuresAndLeavesTheArea) {
    place(0, 0, 0, "value");
    place(0, 1, 0, "->");
    place(0, 2, 0, "get");  // not in the group ("get" has no input), but where "->" must go
    const std::string before = area_json(0);
    struct Case {
        size_t id;
        int64_t x, y;
        std::optional<std::string_view> filler;
        Error error;
    };
    // The first two cases split at the same spot, where "->" would have to move onto the "get".
    // The unknown filler is still what the second one reports, so the filler type is looked up
    // before room matters, even though the cut in row 0 needs no bridge.
    const Case cases[] = {
        {0, 0, 0, "->", Error::NoSpaceAvailable{0, 0, 0, 0}},
        {0, 0, 0, "nope", Error::UnknownLanguageType{"nope"}},
        {0, 5, 5, "->", Error::NoBlockAt{0, 5, 5}},
        {3, 0, 0, "->", Error::UnknownArea{3}},
    };
    const uint64_t gen = fun.generation();
    for (const Case& c : cases) {
        auto r = fun.split_block_chain_after(c.id, c.x, c.y, c.filler);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error) << r.error().diagnostic();
    }
    // A failed split leaves the counter alone, unlike a failed chain move.
    EXPECT_EQ(fun.generation(), gen);
    EXPECT_EQ(area_json(0), before);
}

TEST_F(BlockFunTest, SplitFillerWithSubAreasGetsItsOwnAreas) {
    place(0, 0, 0, "value");
    place(0, 0, 1, "value");
    place(0, 1, 0, "+");
    ASSERT_TRUE(fun.split_block_chain_after(0, 0, 0, "loop"));
    // The split row is 0, so the bridge goes into row 1, between the value at (0,1) and the lower
    // input of "+".
    const Block* filler = fun.block_ref(0, 1, 1);
    ASSERT_NE(filler, nullptr);
    EXPECT_EQ(filler->typ, "loop");
    EXPECT_EQ(filler->contains[0], 1u);
    EXPECT_EQ(fun.areas().size(), 2u);
}

TEST_F(BlockFunTest, CloneGetsANewIdAndEmptySubAreas) {
    place(0, 0, 0, "if");  // areas 1, 2
    place(1, 0, 0, "value", "7");
    const uint64_t gen = fun.generation();
    ASSERT_TRUE(fun.clone_block_from_to(0, 0, 0, 0, 3, 2));
    const Block* copy = fun.block_ref(0, 3, 2);
    ASSERT_NE(copy, nullptr);
    // Ids 1 and 2 went to the "if" and the value, and areas 1 and 2 to the original's slots, so
    // the copy continues with 3 and 4. The value inside area 1 is not copied.
    EXPECT_EQ(copy->id, 3u);
    EXPECT_EQ(copy->contains[0], 3u);
    EXPECT_EQ(copy->contains[1], 4u);
    EXPECT_EQ(layout(3), "");
    EXPECT_EQ(fun.generation(), gen + 1);

    // A failed clone leaves only its fresh sub-areas behind.
    EXPECT_EQ(fun.clone_block_from_to(0, 0, 0, 0, 3, 2).error(),
              Error(Error::NoSpaceAvailable{0, 3, 2, 1}));
    EXPECT_EQ(fun.clone_block_from_to(0, 0, 0, 50, 3, 2).error(), Error(Error::UnknownArea{50}));
    EXPECT_EQ(fun.clone_block_from_to(0, 1, 1, 0, 3, 2).error(), Error(Error::NoBlockAt{0, 1, 1}));
    // Five areas existed after the successful clone. The two failures that had a block to copy, no
    // room and unknown target, appended two each, giving 9; the missing block added none.
    EXPECT_EQ(fun.areas().size(), 9u);
    EXPECT_EQ(fun.generation(), gen + 1);
}

TEST_F(BlockFunTest, CloneOfAnUnknownTypeStillGetsItsOwnAreas) {
    // A block from a patch whose type the language lacks keeps its slots.
    place(0, 0, 0, "loop");  // area 1
    // Writing the type directly stands for a language without it. The copy's areas must then come
    // from the block's own slots: the filled slot gets new area 2, the empty one stays empty.
    fun.block_ref_mut(0, 0, 0)->typ = "gone";
    ASSERT_TRUE(fun.clone_block_from_to(0, 0, 0, 0, 0, 4));
    EXPECT_EQ(fun.block_ref(0, 0, 4)->contains[0], 2u);
    EXPECT_EQ(fun.block_ref(0, 0, 4)->contains[1], std::nullopt);
}

TEST_F(BlockFunTest, CodeViewShowsOriginsAndBlocks) {
    place(0, 2, 5, "->3");
    EXPECT_EQ(fun.origin_at(0, 2, 7), (std::pair<int64_t, int64_t>{2, 5}));
    EXPECT_EQ(fun.origin_at(0, 2, 8), std::nullopt);
    EXPECT_EQ(fun.origin_at(1, 2, 5), std::nullopt);
    // A view is given out at the origin cell alone, here (2,5). For a lower row, origin_at has to
    // be asked first.
    EXPECT_EQ(fun.block_at(0, 2, 7), nullptr);
    EXPECT_EQ(fun.block_at(1, 2, 5), nullptr);
    auto view = fun.block_at(0, 2, 5);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->rows(), 3u);
    EXPECT_TRUE(view->has_output(2));
}

TEST_F(BlockFunTest, SnapshotRestoresAreasAndIdCounter) {
    place(0, 0, 0, "if");
    place(1, 0, 0, "value", "0.25");
    place(0, 1, 0, "set", "x");
    fun.recalculate_area_sizes();
    const BlockFunSnapshot snap = fun.snapshot();
    EXPECT_EQ(snap.current_block_id_counter, 3u);
    const std::string text = zv::json::write_compact(snap.serialize());

    BlockFun other(fun.block_language());
    auto parsed = zv::json::parse(text);
    ASSERT_TRUE(parsed);
    other.load_snapshot(BlockFunSnapshot::deserialize(*parsed));
    // Loading counts as one edit, so a view that compares generations notices the replaced
    // content.
    EXPECT_EQ(other.generation(), 1u);
    EXPECT_EQ(zv::json::write_compact(other.snapshot().serialize()), text);
    ASSERT_TRUE(other.instantiate_at(0, 5, 5, "get", "y"));
    // The restored counter of 3 makes the next id 4. Starting over at 1 would duplicate the id of
    // a loaded block.
    EXPECT_EQ(other.block_ref(0, 5, 5)->id, 4u);
}

TEST_F(BlockFunTest, SnapshotTextForm) {
    place(0, 0, 0, "->");
    // Pins the exact stored text, so a renamed key or a changed default shows up here before it
    // affects saved patches.
    EXPECT_EQ(zv::json::write_compact(fun.snapshot().serialize()),
              R"({"VERSION":1,"areas":[{"auto_shrink":false,"blocks":[{"block":{"color":3,)"
              R"("contains":[null,null],"expanded":true,"id":1,"inputs":[""],"lbl":"->",)"
              R"("outputs":[""],"rows":1,"typ":"->"},"x":0,"y":0}],"header":"",)"
              R"("size":[16,16]}],"current_block_id_counter":1})");
}

TEST_F(BlockFunTest, LoadedCounterContinuesNumbering) {
    auto v = zv::json::parse(R"({"current_block_id_counter":7,"areas":[{"size":[16,16]}]})");
    ASSERT_TRUE(v);
    fun.load_snapshot(BlockFunSnapshot::deserialize(*v));
    place(0, 0, 0, "value");
    EXPECT_EQ(fun.block_ref(0, 0, 0)->id, 8u);

    // An object with no keys at all loads as zero areas and counter 0, in keeping with a
    // deserializer that never fails.
    BlockFunSnapshot empty = BlockFunSnapshot::deserialize(zv::json::Object{});
    EXPECT_TRUE(empty.areas.empty());
    EXPECT_EQ(empty.current_block_id_counter, 0u);
}

TEST_F(BlockFunTest, LoadingRecalculatesSizes) {
    // The stored size of a shrinkable sub-area is not trusted.
    auto v =
        zv::json::parse(R"({"areas":[{"size":[16,16],"auto_shrink":false,"blocks":[)"
                        R"({"x":0,"y":0,"block":{"typ":"loop","rows":1,"contains":[1,null]}}]},)"
                        R"({"size":[900,900],"auto_shrink":true}]})");
    ASSERT_TRUE(v);
    fun.load_snapshot(BlockFunSnapshot::deserialize(*v));
    // The stored 900 x 900 drops to one cell because the area is shrinkable and empty; the fixed
    // main area keeps its stored size.
    EXPECT_EQ(fun.areas()[1].size, (BlockAreaSize{1, 1}));
    EXPECT_EQ(fun.areas()[0].size, (BlockAreaSize{16, 16}));
}

// Snapshots whose areas refer to each other, to themselves or to no area at all.
TEST_F(BlockFunTest, BrokenSubAreaReferencesEndEveryWalk) {
    const char* texts[] = {
        // area 1 owns area 0
        R"({"areas":[{"blocks":[{"x":0,"y":0,"block":{"typ":"loop","contains":[1,null]}}]},)"
        R"({"blocks":[{"x":0,"y":0,"block":{"typ":"loop","contains":[0,null]}}]}]})",
        // area 0 owns itself
        R"({"areas":[{"blocks":[{"x":0,"y":0,"block":{"typ":"if","contains":[0,0]}}]}]})",
        // areas 1 and 2 own each other, and area 1 is owned twice
        R"({"areas":[{"blocks":[{"x":0,"y":0,"block":{"typ":"if","contains":[1,1]}}]},)"
        R"({"blocks":[{"x":0,"y":0,"block":{"typ":"loop","contains":[2,null]}}]},)"
        R"({"blocks":[{"x":0,"y":0,"block":{"typ":"loop","contains":[1,null]}}]}]})",
        // an index beyond the list
        R"({"areas":[{"blocks":[{"x":0,"y":0,"block":{"typ":"if","contains":[40,2]}}]}]})",
    };
    for (const char* text : texts) {
        auto v = zv::json::parse(text);
        ASSERT_TRUE(v) << text;
        BlockFun f(fun.block_language());
        // Loading already recalculates sizes, so a cyclic reference that was followed without end
        // would hang here, before the explicit calls below.
        f.load_snapshot(BlockFunSnapshot::deserialize(*v));
        f.recalculate_area_sizes();
        std::vector<size_t> below;
        f.all_sub_areas_of(*f.block_ref(0, 0, 0), below);
        EXPECT_LE(below.size(), 4u) << text;
        // None of the texts mentions area 7, so the search cannot stop early on a match and has to
        // run out of areas to visit.
        EXPECT_FALSE(f.area_is_subarea_of(7, 0, 0, 0));
        // Moving the block anywhere below itself is refused.
        auto r = f.move_block_from_to(0, 0, 0, below.front(), 3, 3);
        // The kind of error is left open, since the last text refers to areas that do not exist
        // and not to a cycle.
        EXPECT_FALSE(r) << text;
    }
}

}  // namespace
