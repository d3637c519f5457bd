/*
 * Checks the hex-grid arithmetic first and the cell record built on it second. Directions are
 * tested as plain values: conversion, facing edges, group order, neighbour positions, and the
 * greedy paths made of those steps. Cells are then tested for how their six port slots map to
 * edges. The searches run last, against an 8 x 8 matrix holding the neighbours, while the cell
 * that asks is a local value carrying its own position.
 */
#include "zelvdsp/cell_dir.h"

#include <gtest/gtest.h>

#include <array>

#include "zelvdsp/testing/test_engine.h"

namespace {

using zelv::Cell;
using zelv::CellDir;
using zelv::CellPos;
using zelv::NodeId;
using zelv::NodeType;

TEST(CellDir, FromMapsEverythingPastFiveToCentre) {
    for (uint8_t v = 0; v < 6; ++v) EXPECT_EQ(CellDir::from(v).as_u8(), v);
    EXPECT_EQ(CellDir::from(6), CellDir::C);
    EXPECT_EQ(CellDir::from(7), CellDir::C);
    EXPECT_EQ(CellDir::from(255), CellDir::C);
}

// C is left out of the round trip because it has no facing edge: C flips to T and T flips to B, so
// flipping twice does not lead back.
TEST(CellDir, FlipPairsFacingEdges) {
    const std::array<std::pair<CellDir, CellDir>, 7> pairs = {{
        {CellDir::TR, CellDir::BL},
        {CellDir::BR, CellDir::TL},
        {CellDir::B, CellDir::T},
        {CellDir::BL, CellDir::TR},
        {CellDir::TL, CellDir::BR},
        {CellDir::T, CellDir::B},
        {CellDir::C, CellDir::T},
    }};
    for (auto [d, f] : pairs) {
        EXPECT_EQ(d.flip(), f) << d.name();
        if (d != CellDir::C) {
            EXPECT_EQ(d.flip().flip(), d) << d.name();
        }
    }
}

TEST(CellDir, NamesAreTheDiagnosticTexts) {
    const std::array<const char*, 7> names = {"TR", "BR", "B", "BL", "TL", "T", "C"};
    for (uint8_t v = 0; v < 7; ++v) EXPECT_EQ(CellDir::from(v).diagnostic(), names[v]);
}

TEST(CellDir, GroupsWalkInTheirFixedOrder) {
    // begin and end come from two separate calls, so both spans must view the same array for this
    // range to be valid.
    const std::vector<CellDir> all(CellDir(CellDir::C).group().begin(),
                                   CellDir(CellDir::C).group().end());
    // The order is part of the contract, since searches report the first match. Inputs come before
    // outputs here, unlike the numbering of the enum, which starts at TR.
    EXPECT_EQ(all, (std::vector<CellDir>{CellDir::T, CellDir::TL, CellDir::BL, CellDir::TR,
                                         CellDir::BR, CellDir::B}));
    for (CellDir d : {CellDir::TR, CellDir::BR, CellDir::B}) {
        EXPECT_EQ(d.group()[0], CellDir::TR);
        EXPECT_EQ(d.group().size(), 3u);
    }
    for (CellDir d : {CellDir::BL, CellDir::TL, CellDir::T}) {
        EXPECT_EQ(d.group()[0], CellDir::T);
        EXPECT_EQ(d.group()[2], CellDir::BL);
    }
}

// The row change on a diagonal depends on the parity of the starting column. TR from (2, 2) goes
// up a row to (3, 1), while TR from (1, 0) keeps its row and gives (2, 0). From (0, 0) four of the
// six edges have no position because x or y would fall below zero, and C returns the position it
// was given.
TEST(CellDir, NeighboursOfEvenAndOddColumns) {
    struct Case {
        CellPos from;
        CellDir dir;
        std::optional<CellPos> to;
    };
    const Case cases[] = {
        {{0, 0}, CellDir::TR, std::nullopt},  {{0, 0}, CellDir::TL, std::nullopt},
        {{0, 0}, CellDir::T, std::nullopt},   {{0, 0}, CellDir::BL, std::nullopt},
        {{0, 0}, CellDir::BR, CellPos{1, 0}}, {{0, 0}, CellDir::B, CellPos{0, 1}},
        {{0, 0}, CellDir::C, CellPos{0, 0}},  {{1, 0}, CellDir::TR, CellPos{2, 0}},
        {{1, 0}, CellDir::BR, CellPos{2, 1}}, {{1, 0}, CellDir::BL, CellPos{0, 1}},
        {{1, 0}, CellDir::TL, CellPos{0, 0}}, {{2, 2}, CellDir::TR, CellPos{3, 1}},
        {{2, 2}, CellDir::TL, CellPos{1, 1}}, {{2, 2}, CellDir::BL, CellPos{1, 2}},
        {{3, 2}, CellDir::B, CellPos{3, 3}},  {{3, 2}, CellDir::T, CellPos{3, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.dir.offs_pos(c.from), c.to)
            << "(" << c.from.x << ", " << c.from.y << ") " << c.dir.name();
    }
}

TEST(CellDir, AdjacencyNamesTheDirectionOfTheNeighbour) {
    EXPECT_EQ(CellDir::are_adjacent({2, 2}, {3, 1}), CellDir::TR);
    EXPECT_EQ(CellDir::are_adjacent({3, 2}, {4, 2}), CellDir::TR);
    EXPECT_EQ(CellDir::are_adjacent({3, 2}, {2, 3}), CellDir::BL);
    // A cell is not its own neighbour, so equal positions give none rather than C.
    EXPECT_EQ(CellDir::are_adjacent({2, 2}, {2, 2}), std::nullopt);
    EXPECT_EQ(CellDir::are_adjacent({2, 2}, {4, 2}), std::nullopt);
}

TEST(CellDir, PathsAreGreedyWithTiesToTheEarlierDirection) {
    EXPECT_TRUE(CellDir::path_from_to({0, 0}, {0, 0}).empty());
    // BR leads from (0, 0) to (1, 0), and TR from that odd column keeps the row and reaches (2,
    // 0).
    EXPECT_EQ(CellDir::path_from_to({0, 0}, {2, 0}),
              (std::vector<CellDir>{CellDir::BR, CellDir::TR}));
    EXPECT_EQ(CellDir::path_from_to({0, 0}, {0, 3}),
              (std::vector<CellDir>{CellDir::B, CellDir::B, CellDir::B}));
    // Every path ends on its target by following the neighbour table.
    for (CellPos target : {CellPos{5, 7}, CellPos{0, 9}, CellPos{12, 0}, CellPos{3, 3}}) {
        CellPos p{6, 4};
        // The path is computed once, before the first step, so changing p inside the loop does not
        // alter it. Each step must have a position, as the result is dereferenced unchecked.
        for (CellDir d : CellDir::path_from_to(p, target)) p = *d.offs_pos(p);
        EXPECT_EQ(p, target);
    }
}

TEST(CellDir, PathsOnlyConsiderNeighboursWithinTheStartDistance) {
    // A squared distance of 99999 or more counts as no candidate at all.
    EXPECT_TRUE(CellDir::path_from_to({0, 0}, {0, 400}).empty());
    // The best first step towards row 400 still leaves 399 rows, squared 159201, so no step is
    // taken. From 300 rows the first step leaves 299, squared 89401, which is below the limit, and
    // the distance shrinks from there.
    EXPECT_EQ(CellDir::path_from_to({0, 0}, {0, 300}).size(), 300u);
}

// Arguments follow the slot order T, TL, BL for inputs and TR, BR, B for outputs. Port 0 is a real
// port and differs from an empty slot, so presence has to be tested with has_value and not by the
// number.
TEST(Cell, BuildersReplaceTheirThreeSlots) {
    const Cell c = Cell::empty_at(NodeId(NodeType::Amp, 2), 3, 4)
                       .input(0, std::nullopt, 1)
                       .out(std::nullopt, 0, std::nullopt);
    EXPECT_EQ(c.pos(), (CellPos{3, 4}));
    EXPECT_EQ(c.in1, 0);
    EXPECT_EQ(c.in2, std::nullopt);
    EXPECT_EQ(c.in3, 1);
    EXPECT_EQ(c.out2, 0);
    EXPECT_EQ(c.local_port_idx(CellDir::T), 0);
    EXPECT_EQ(c.local_port_idx(CellDir::BL), 1);
    EXPECT_EQ(c.local_port_idx(CellDir::BR), 0);
    EXPECT_EQ(c.local_port_idx(CellDir::C), std::nullopt);
    EXPECT_FALSE(c.has_dir_set(CellDir::C));
    EXPECT_FALSE(c.is_empty());
    EXPECT_TRUE(Cell::empty(NodeId::nop()).is_empty());
}

TEST(Cell, SetIoDirIgnoresTheCentre) {
    Cell c = Cell::empty(NodeId(NodeType::Sin));
    // Each edge gets its own number as port, so a swapped slot shows up: BL is 3 and lands in in3,
    // T is 5 and lands in in1. The 9 given to C afterwards must appear nowhere.
    for (uint8_t d = 0; d < 6; ++d) c.set_io_dir(CellDir::from(d), d);
    c.set_io_dir(CellDir::C, 9);
    EXPECT_EQ(c.out1, 0);
    EXPECT_EQ(c.out2, 1);
    EXPECT_EQ(c.out3, 2);
    EXPECT_EQ(c.in3, 3);
    EXPECT_EQ(c.in2, 4);
    EXPECT_EQ(c.in1, 5);
}

TEST(Cell, DiagnosticListsEveryField) {
    const Cell c =
        Cell::empty_at(NodeId(NodeType::Sin, 1), 0, 1).out(0, std::nullopt, std::nullopt);
    EXPECT_EQ(c.diagnostic(),
              "Cell { node_id: Sin(1), x: 0, y: 1, out1: Some(0), out2: None, out3: None, "
              "in1: None, in2: None, in3: None }");
}

// "Sin 3" has five characters, so a buffer of four gives none instead of a shortened text. An
// empty cell gives none however large the buffer is.
TEST(Cell, LabelNeedsRoomForTheWholeText) {
    const Cell c = Cell::empty(NodeId(NodeType::Sin, 3));
    char big[16];
    EXPECT_EQ(c.label(big), "Sin 3");
    char small[4];
    EXPECT_EQ(c.label(small), std::nullopt);
    EXPECT_EQ(Cell::empty(NodeId::nop()).label(big), std::nullopt);
}

TEST(Cell, OffsDirRefusesToLeaveTheGrid) {
    Cell c = Cell::empty_at(NodeId(NodeType::Sin), 3, 0);
    EXPECT_FALSE(c.offs_dir(CellDir::T));
    EXPECT_EQ(c.pos(), (CellPos{3, 0}));
    // Column 3 is odd, so BL moves down a row as well as left. A step along C succeeds without
    // moving.
    EXPECT_TRUE(c.offs_dir(CellDir::BL));
    EXPECT_EQ(c.pos(), (CellPos{2, 1}));
    EXPECT_TRUE(c.offs_dir(CellDir::C));
    EXPECT_EQ(c.pos(), (CellPos{2, 1}));
}

// The fixture is built anew for each test, so cells placed in one do not reach the next. Valid
// coordinates run from 0 to 7.
class CellSearch : public ::testing::Test {
protected:
    zelv::Matrix m = zelv::test::new_matrix(8, 8);
};

TEST_F(CellSearch, FirstFreeNeighbourPrefersAnEdgeWithAPort) {
    // (2, 2) with every neighbour occupied except those at B and T.
    const CellPos centre{2, 2};
    for (CellDir d : {CellDir::TL, CellDir::BL, CellDir::TR, CellDir::BR}) {
        const auto p = *d.offs_pos(centre);
        m.place(p.x, p.y, Cell::empty(NodeId(NodeType::Amp)));
    }
    Cell c = Cell::empty_at(NodeId(NodeType::Sin), 2, 2);
    c.set_io_dir(CellDir::B, 0);
    // T comes earlier in the group and is free too, but B wins because it carries a port. That
    // port is returned with the edge.
    EXPECT_EQ(c.find_first_adjacent_free(m, CellDir::C),
              (std::pair{CellDir(CellDir::B), std::optional<uint8_t>(0)}));
    c.set_io_dir(CellDir::B, std::nullopt);
    EXPECT_EQ(c.find_first_adjacent_free(m, CellDir::C),
              (std::pair{CellDir(CellDir::T), std::optional<uint8_t>()}));
    // TR selects the output group, so the free cell at T is not considered and B is the only
    // candidate left.
    EXPECT_EQ(c.find_first_adjacent_free(m, CellDir::TR),
              (std::pair{CellDir(CellDir::B), std::optional<uint8_t>()}));
    // The full list keeps group order and takes no account of ports.
    const auto all = c.find_all_adjacent_free(m, CellDir::C);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0], (std::pair{CellDir(CellDir::T), CellPos{2, 1}}));
    EXPECT_EQ(all[1], (std::pair{CellDir(CellDir::B), CellPos{2, 3}}));
}

TEST_F(CellSearch, NeighboursOutsideTheGridAreNotFree) {
    const Cell corner = Cell::empty_at(NodeId(NodeType::Sin), 7, 7);
    const auto free = corner.find_all_adjacent_free(m, CellDir::C);
    // Column 7 is odd: only T and TL stay inside an 8 x 8 grid.
    ASSERT_EQ(free.size(), 2u);
    EXPECT_EQ(free[0].first, CellDir::T);
    EXPECT_EQ(free[1].first, CellDir::TL);
    const Cell origin = Cell::empty_at(NodeId(NodeType::Sin), 0, 0);
    // T stands for the whole input group, and from (0, 0) T, TL and BL would all need a negative
    // coordinate.
    EXPECT_EQ(origin.find_first_adjacent_free(m, CellDir::T), std::nullopt);
}

TEST_F(CellSearch, ConnectionNeedsPortsOnBothFacingEdges) {
    // BL of (1, 0) faces TR of (0, 1), so this input on BL meets the sine's output there.
    m.place(1, 0, Cell::empty(NodeId(NodeType::Amp)).input(std::nullopt, std::nullopt, 0));
    Cell sin = Cell::empty_at(NodeId(NodeType::Sin), 0, 1).out(0, std::nullopt, 0);
    EXPECT_EQ(sin.is_port_dir_connected(m, CellDir::TR), (CellPos{1, 0}));
    // B has a port but the cell below is empty, BR has no port of its own, and C has no edge, so
    // each of them gives none.
    EXPECT_EQ(sin.is_port_dir_connected(m, CellDir::B), std::nullopt);
    EXPECT_EQ(sin.is_port_dir_connected(m, CellDir::BR), std::nullopt);
    EXPECT_EQ(sin.is_port_dir_connected(m, CellDir::C), std::nullopt);
    // The result goes by edge: BR is listed although it carries no port, and TR is absent because
    // it is connected.
    EXPECT_EQ(sin.find_unconnected_ports(m, CellDir::B),
              (std::vector<CellDir>{CellDir::BR, CellDir::B}));
}

}  // namespace
