/*
 * Exercises the block grid, the chain edits on it, the JSON form of blocks and areas, and the
 * block view for the editor. The fixture tests place blocks of a small test language into an area
 * and compare origins, sinks and chains. The chain edits work on a load, either lifted from an
 * area or filled by hand, and the area gets the blocks back only when the load is placed. The JSON
 * tests feed incomplete, mistyped and oversized text to the readers and expect defaults or clamped
 * values rather than an error.
 */
#include "zelvdsp/velmor/block_area.h"

#include "common/json.h"
#include "zelvdsp/testing/test_block_language.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using namespace zelv;

class BlockAreaTest : public ::testing::Test {
protected:
    // Places a block of the test language at (x, y); returns its id.
    uint64_t put(BlockArea& area, std::string_view typ, int64_t x, int64_t y) {
        // The looked-up type is used without a null test, so typ has to be a name the test
        // language knows.
        Block b = lang->get_type(typ)->instantiate_block(std::nullopt, gen);
        uint64_t id = b.id;
        area.set_block_at(x, y, std::move(b));
        return id;
    }

    static std::vector<BlockPos> load_positions(const BlockChain& chain) {
        std::vector<BlockPos> out;
        for (const auto& e : chain.load) out.push_back({e.x, e.y});
        return out;
    }

    BlockLanguageRef lang = zelv::testing::make_test_block_language();
    BlockIDGenerator gen;
};

TEST_F(BlockAreaTest, CoveredCellsLeadToTheOrigin) {
    BlockArea area(16, 16);
    put(area, "->3", 2, 5);
    for (int64_t y = 5; y <= 7; ++y) {
        auto at = area.ref_at_origin(2, y);
        ASSERT_TRUE(at);
        EXPECT_EQ(at->x, 2);
        EXPECT_EQ(at->y, 5);
    }
    EXPECT_FALSE(area.ref_at_origin(2, 8));
    EXPECT_EQ(area.block_with_origin(2, 7), nullptr);
    EXPECT_NE(area.block_with_origin(2, 5), nullptr);

    // Removal through the middle row has to return the origin row 5, not 6.
    auto removed = area.remove_at(2, 6);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->y, 5);
    EXPECT_TRUE(area.origin_map().empty());
}

TEST_F(BlockAreaTest, SinksAreSortedByRowThenColumn) {
    BlockArea area(16, 16);
    put(area, "set", 3, 1);  // no outputs at all
    // Built by hand so that the port sits in row 1 alone. Both sinks then share row 1, and x
    // decides their order.
    Block two_row;
    two_row.rows = 2;
    two_row.outputs = {std::nullopt, ""};
    area.set_block_at(0, 0, two_row);
    EXPECT_EQ(area.collect_sinks(), (std::vector<BlockSink>{{0, 1, 1}, {3, 1, std::nullopt}}));
}

TEST_F(BlockAreaTest, ConnectedOutputsAreNoSinks) {
    BlockArea area(16, 16);
    put(area, "value", 0, 0);
    put(area, "value", 0, 1);
    put(area, "-", 1, 0);  // fed in both rows
    put(area, "->2", 0, 3);
    put(area, "set", 1, 4);  // fed by the second output only
    // The output of "-" in row 0 has no neighbour. "->2" has outputs in rows 3 and 4: row 4 meets
    // "set" at (1, 4), row 3 stays open. "set" counts as a sink even though it is fed, because it
    // has no outputs.
    EXPECT_EQ(area.collect_sinks(),
              (std::vector<BlockSink>{{1, 0, 0}, {0, 3, 0}, {1, 4, std::nullopt}}));
}

TEST_F(BlockAreaTest, ChainFollowsOnlyMatchingPorts) {
    BlockArea area(16, 16);
    put(area, "value", 0, 0);
    put(area, "+", 1, 0);
    put(area, "->", 2, 0);
    put(area, "get", 0, 1);    // feeds the second input of "+"
    put(area, "value", 3, 1);  // touches "->" diagonally only
    put(area, "get", 3, 0);    // right of "->", but "get" has no input
    put(area, "set", 5, 5);
    // Starting at the right end shows that the walk also goes against the flow: "->" leads to "+",
    // whose two inputs lead to (0, 0) and (0, 1).
    auto chain = area.chain_at(2, 0);
    ASSERT_TRUE(chain);
    EXPECT_EQ(chain->blocks, (std::set<BlockPos>{{0, 0}, {0, 1}, {1, 0}, {2, 0}}));
    EXPECT_TRUE(chain->load.empty());
    EXPECT_FALSE(area.chain_at(4, 4));
}

TEST_F(BlockAreaTest, RemovedLoadIsSortedAndPlacedBack) {
    BlockArea area(16, 16);
    put(area, "value", 0, 1);
    put(area, "value", 0, 0);
    put(area, "-", 1, 0);
    put(area, "set", 6, 6);
    auto chain = area.chain_at(1, 1);
    ASSERT_TRUE(chain);
    chain->remove_load(area);
    EXPECT_EQ(load_positions(*chain), (std::vector<BlockPos>{{0, 0}, {0, 1}, {1, 0}}));
    EXPECT_EQ(area.blocks().size(), 1u);
    EXPECT_EQ(area.origin_map().size(), 1u);

    for (auto& e : chain->load) e.x += 2;
    chain->place_load(area);
    EXPECT_TRUE(chain->load.empty());
    EXPECT_EQ(area.blocks().size(), 4u);
    // (3, 1) is the second row of "-", so this checks that placing rebuilt the origin map.
    EXPECT_TRUE(area.ref_at_origin(3, 1));
    EXPECT_FALSE(area.ref_at_origin(1, 1));
}

TEST_F(BlockAreaTest, FitTakesTheFirstFreeOffset) {
    struct Case {
        std::vector<BlockPos> occupied;  // one-row blocks in the area
        BlockPos expect;                 // where a two-row load block at (5, 5) ends up
    };
    // Offsets go up first. In the third case the four blocks in column 5 hit rows 5-6, 4-5, 3-4
    // and 2-3 in turn, so the first offset to the left wins with (4, 5). The fourth case closes
    // column 4 the same way and leaves (6, 5).
    const Case cases[] = {
        {{}, {5, 5}},
        {{{5, 6}}, {5, 4}},
        {{{5, 5}, {5, 4}, {5, 3}, {5, 2}}, {4, 5}},
        {{{5, 5}, {5, 4}, {5, 3}, {5, 2}, {4, 5}, {4, 4}, {4, 3}, {4, 2}}, {6, 5}},
    };
    for (const Case& c : cases) {
        BlockArea area(16, 16);
        for (BlockPos p : c.occupied) put(area, "get", p.x, p.y);
        BlockChain chain;
        chain.load.push_back({lang->get_type("+")->instantiate_block(std::nullopt, gen), 5, 5});
        ASSERT_TRUE(chain.try_fit_load_into_space(area));
        EXPECT_EQ((BlockPos{chain.load[0].x, chain.load[0].y}), c.expect)
            << "occupied cells: " << c.occupied.size();
    }
}

TEST_F(BlockAreaTest, FitFailsWhenAllOffsetsCollideAndKeepsPositions) {
    BlockArea area(16, 16);
    // The offsets reach one column and three rows around (5, 5), so x 4 to 6 and y 2 to 8. The
    // filled field is larger, and none of the 21 places is free.
    for (int64_t x = 3; x <= 7; ++x) {
        for (int64_t y = 0; y <= 10; ++y) put(area, "get", x, y);
    }
    BlockChain chain;
    chain.load.push_back({lang->get_type("get")->instantiate_block(std::nullopt, gen), 5, 5});
    EXPECT_FALSE(chain.try_fit_load_into_space(area));
    EXPECT_EQ(chain.load[0].x, 5);
    EXPECT_EQ(chain.load[0].y, 5);
}

TEST_F(BlockAreaTest, SplitOpensAColumnAndBridgesAllButTheClickedRow) {
    // value(0,0) and value(0,1) feed "-" at (1,0); "-" feeds "->" at (2,0).
    BlockArea area(16, 16);
    put(area, "value", 0, 0);
    put(area, "value", 0, 1);
    put(area, "-", 1, 0);
    put(area, "->", 2, 0);
    auto chain = area.chain_at(0, 0);
    ASSERT_TRUE(chain);
    // The queries and the split below read the load alone, so the group has to be lifted first.
    chain->remove_load(area);
    EXPECT_EQ(chain->get_connected_inputs_from_load_at_x(0),
              (std::vector<BlockPos>{{1, 0}, {1, 1}}));
    EXPECT_EQ(chain->get_connected_inputs_from_load_at_x(1), (std::vector<BlockPos>{{2, 0}}));

    // Ids are compared to this value: just one filler is made, because row 1 is left open.
    const uint64_t before = gen.current();
    auto fillers = chain->split_load_after_x(0, 1, lang->get_type("->"), gen);
    EXPECT_EQ(fillers, (std::vector<BlockPos>{{1, 0}}));
    // "-" moves from column 1 to 2 and "->" from 2 to 3. The filler takes the freed (1, 0) and,
    // after sorting, index 2 of the load.
    EXPECT_EQ(load_positions(*chain),
              (std::vector<BlockPos>{{0, 0}, {0, 1}, {1, 0}, {2, 0}, {3, 0}}));
    EXPECT_EQ(chain->load[2].block.typ, "->");
    EXPECT_EQ(chain->load[2].block.id, before + 1);
    EXPECT_EQ(chain->load[3].block.typ, "-");

    // Without a filler the column stays empty.
    BlockChain plain;
    plain.load.push_back({lang->get_type("value")->instantiate_block(std::nullopt, gen), 0, 0});
    plain.load.push_back({lang->get_type("->")->instantiate_block(std::nullopt, gen), 1, 0});
    EXPECT_TRUE(plain.split_load_after_x(0, 5, nullptr, gen).empty());
    EXPECT_EQ(load_positions(plain), (std::vector<BlockPos>{{0, 0}, {2, 0}}));
}

TEST(BlockJson, EmptyObjectsReadAsDefaults) {
    zv::json::Value empty = zv::json::Object{};
    Block b = Block::deserialize(empty);
    EXPECT_EQ(b.typ, "?");
    EXPECT_EQ(b.lbl, "?");
    EXPECT_EQ(b.id, 0u);
    EXPECT_TRUE(b.expanded);
    EXPECT_EQ(b.rows, 1u);  // a stored 0 rows would hide the block
    EXPECT_TRUE(b.inputs.empty());

    BlockArea a = BlockArea::deserialize(empty);
    EXPECT_EQ(a.size, (BlockAreaSize{0, 0}));
    EXPECT_EQ(a.header, "");
    EXPECT_TRUE(a.auto_shrink);
    EXPECT_TRUE(a.blocks().empty());
}

TEST(BlockJson, MistypedValuesReadAsDefaults) {
    // One bad field does not spoil the rest: lbl and the 7 in contains are kept.
    auto v =
        zv::json::parse(R"({"id":-4,"rows":"2","contains":[3.0,7],"expanded":1,"typ":5,"lbl":"k",)"
                        R"("color":-1,"inputs":"abc","outputs":[null,"o",3,""]})");
    ASSERT_TRUE(v);
    Block b = Block::deserialize(*v);
    EXPECT_EQ(b.id, 0u);
    EXPECT_EQ(b.rows, 1u);
    EXPECT_EQ(b.contains[0], std::nullopt);
    EXPECT_EQ(b.contains[1], 7u);
    EXPECT_TRUE(b.expanded);
    EXPECT_EQ(b.typ, "?");
    EXPECT_EQ(b.lbl, "k");
    EXPECT_EQ(b.color, 0u);
    EXPECT_TRUE(b.inputs.empty());
    // The mistyped 3 becomes a slot without a port instead of being dropped, so the last port
    // keeps row 3.
    EXPECT_EQ(b.outputs, (PortList{std::nullopt, "o", std::nullopt, ""}));
}

TEST(BlockJson, StoredSizesAreClamped) {
    struct Case {
        const char* text;
        uint64_t rows;
        BlockAreaSize size;
    };
    // -3 reads as 0 and 99999999999 is cut to kMaxAreaSize, each dimension by itself. Rows are
    // held between 1 and kMaxBlockRows.
    const Case cases[] = {
        {R"({"size":[3,4],"blocks":[{"x":0,"y":0,"block":{"rows":3}}]})", 3, {3, 4}},
        {R"({"size":[-3,99999999999],"blocks":[{"x":0,"y":0,"block":{"rows":0}}]})",
         1,
         {0, kMaxAreaSize}},
        {R"({"size":[7],"blocks":[{"x":0,"y":0,"block":{"rows":18446744073709551615}}]})",
         kMaxBlockRows,
         {7, 0}},
    };
    for (const Case& c : cases) {
        auto v = zv::json::parse(c.text);
        ASSERT_TRUE(v) << c.text;
        BlockArea a = BlockArea::deserialize(*v);
        EXPECT_EQ(a.size, c.size) << c.text;
        ASSERT_EQ(a.blocks().size(), 1u);
        EXPECT_EQ(a.blocks().begin()->second.rows, c.rows) << c.text;
        // The origin map has one entry per row, so this shows that rows were clamped before the
        // map was built; the row count in the third text is far too large to walk.
        EXPECT_EQ(a.origin_map().size(), c.rows) << c.text;
    }
}

TEST(BlockJson, LaterBlockAtSameOriginWinsAndOriginMapIsRebuilt) {
    auto v = zv::json::parse(R"({"blocks":[{"x":1,"y":2,"block":{"typ":"a","rows":2}},)"
                             R"({"x":1,"y":2,"block":{"typ":"b"}},{"y":-3,"block":{"typ":"c"}}]})");
    ASSERT_TRUE(v);
    BlockArea a = BlockArea::deserialize(*v);
    ASSERT_EQ(a.blocks().size(), 2u);
    EXPECT_EQ(a.block_with_origin(1, 2)->typ, "b");
    EXPECT_EQ(a.block_with_origin(0, -3)->typ, "c");
    // "b" has the default single row, so the second row of the replaced "a" must be gone.
    EXPECT_FALSE(a.is_covered(1, 3));
}

TEST(BlockJson, AreaTextFormIsCompactWithSortedKeys) {
    BlockArea area(2, 1);
    Block b;
    b.id = 3;
    b.typ = "-";
    b.lbl = "-";
    b.rows = 2;
    b.inputs = {"a", "b"};
    b.outputs = {"", std::nullopt};
    b.contains = {std::nullopt, 4};
    b.color = 4;
    area.set_block_at(0, -1, b);
    EXPECT_EQ(zv::json::write_compact(area.serialize()),
              R"({"auto_shrink":false,"blocks":[{"block":{"color":4,"contains":[null,4],)"
              R"("expanded":true,"id":3,"inputs":["a","b"],"lbl":"-","outputs":["",null],)"
              R"("rows":2,"typ":"-"},"x":0,"y":-1}],"header":"","size":[2,1]})");
    // Reading the text back gives the same area.
    auto back = zv::json::parse(zv::json::write_compact(area.serialize()));
    ASSERT_TRUE(back);
    EXPECT_EQ(BlockArea::deserialize(*back).serialize(), area.serialize());
}

TEST(BlockView, ReadsTheBlockForTheEditor) {
    Block b;
    b.rows = 3;
    b.lbl = "aπb";  // π is two bytes
    b.inputs = {"in", std::nullopt};
    b.outputs = {"", "rem"};
    b.contains = {5, std::nullopt};
    b.expanded = false;
    b.color = 12;
    BlockRefView view(b);
    EXPECT_EQ(view.rows(), 3u);
    EXPECT_TRUE(view.expanded());
    EXPECT_EQ(view.contains(0), 5u);
    EXPECT_EQ(view.contains(1), std::nullopt);
    EXPECT_EQ(view.contains(7), std::nullopt);
    EXPECT_EQ(view.custom_color(), 12u);

    std::array<char, 20> buf;
    buf.fill('#');
    // Lengths are bytes: 1 for a, 2 for π, 1 for b.
    EXPECT_EQ(view.label(buf), 4u);
    EXPECT_EQ(std::string_view(buf.data(), 4), "aπb");
    // Only whole characters: "a" fits into two bytes, "aπ" does not.
    EXPECT_EQ(view.label(std::span<char>(buf.data(), 2)), 1u);
    EXPECT_EQ(view.label(std::span<char>()), 0u);

    struct Port {
        size_t idx;
        bool output;
        bool present;
        const char* text;
    };
    // A present port can have a label of no bytes, so presence is asked for separately from the
    // text. Indices 2 and 9 lie past the lists and read as absent.
    const Port ports[] = {{0, false, true, "in"}, {1, false, false, ""},  {2, false, false, ""},
                          {0, true, true, ""},    {1, true, true, "rem"}, {9, true, false, ""}};
    for (const Port& p : ports) {
        // Filled again for each port, so bytes of an earlier label can't pass for new ones.
        buf.fill('#');
        size_t n = p.output ? view.output_label(p.idx, buf) : view.input_label(p.idx, buf);
        EXPECT_EQ(p.output ? view.has_output(p.idx) : view.has_input(p.idx), p.present);
        EXPECT_EQ(std::string_view(buf.data(), n), p.text);
        if (n == 0) {
            EXPECT_EQ(buf[0], '#');  // nothing written
        }
    }
}

}  // namespace
