// Geometry of the hex grid: the six edge directions of a cell plus its centre with the neighbour
// arithmetic of column-offset coordinates, and the record of one grid cell.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelvdsp/dsp/node_id.h"

namespace zelv {

class CellGrid;

// A grid position; x counts columns, y rows. Odd columns sit half a cell lower.
struct CellPos {
    size_t x = 0;
    size_t y = 0;
    bool operator==(const CellPos&) const = default;
};

class CellDir {
public:
    // Outputs sit on TR, BR and B, inputs on BL, TL and T; C is the centre and has no edge.
    enum Value : uint8_t { TR = 0, BR = 1, B = 2, BL = 3, TL = 4, T = 5, C = 6 };

    constexpr CellDir(Value v) : v_(v) {}
    // 0 to 5 give that direction, anything else C.
    static constexpr CellDir from(uint8_t v) { return v <= 5 ? CellDir(Value(v)) : CellDir(C); }

    constexpr Value value() const { return v_; }
    constexpr uint8_t as_u8() const { return v_; }
    constexpr bool is_output() const { return v_ <= B; }
    constexpr bool is_input() const { return v_ >= BL && v_ <= T; }

    // The facing edge of the neighbour; C gives T.
    constexpr CellDir flip() const {
        switch (v_) {
            case TR: return BL;
            case BR: return TL;
            case B: return T;
            case BL: return TR;
            case TL: return BR;
            case T: return B;
            case C: return T;
        }
        return T;
    }

    // "TR", "BR", "B", "BL", "TL", "T", "C"
    std::string_view name() const;
    std::string diagnostic() const { return std::string(name()); }

    // The direction group a search walks: all edges for C, else the outputs or the inputs.
    std::span<const CellDir> group() const;

    // The neighbour position, none when a coordinate would become negative.
    std::optional<CellPos> offs_pos(CellPos p) const;

    // The direction in which b lies next to a; none when b is not one of a's six neighbours.
    static std::optional<CellDir> are_adjacent(CellPos a, CellPos b);
    // Greedy walk from start towards target, one neighbour step at a time (at most 1024 steps).
    static std::vector<CellDir> path_from_to(CellPos start, CellPos target);

    constexpr bool operator==(const CellDir&) const = default;

private:
    Value v_;
};

inline constexpr std::array<CellDir, 6> kAllEdges = {CellDir::T,  CellDir::TL, CellDir::BL,
                                                     CellDir::TR, CellDir::BR, CellDir::B};
inline constexpr std::array<CellDir, 3> kOutputEdges = {CellDir::TR, CellDir::BR, CellDir::B};
inline constexpr std::array<CellDir, 3> kInputEdges = {CellDir::T, CellDir::TL, CellDir::BL};

// One grid cell: the node it shows and which of the node's ports sit on which edges.
struct Cell {
    NodeId node_id;
    uint8_t x = 0;
    uint8_t y = 0;
    std::optional<uint8_t> out1;  // TR
    std::optional<uint8_t> out2;  // BR
    std::optional<uint8_t> out3;  // B
    std::optional<uint8_t> in1;   // T
    std::optional<uint8_t> in2;   // TL
    std::optional<uint8_t> in3;   // BL

    static Cell empty(NodeId id) { return empty_at(id, 0, 0); }
    static Cell empty_at(NodeId id, uint8_t x, uint8_t y) {
        Cell c;
        c.node_id = id;
        c.x = x;
        c.y = y;
        return c;
    }

    // Builder style: the same cell with the three slots replaced.
    Cell input(std::optional<uint8_t> i1, std::optional<uint8_t> i2,
               std::optional<uint8_t> i3) const;
    Cell out(std::optional<uint8_t> o1, std::optional<uint8_t> o2, std::optional<uint8_t> o3) const;

    bool is_empty() const { return node_id.is_nop(); }
    CellPos pos() const { return {x, y}; }

    // The node's display text written into buf; none for an empty cell or when it does not fit.
    std::optional<std::string_view> label(std::span<char> buf) const;

    // Moves the cell one step; false (position kept) when a coordinate would become negative or
    // leave the 8-bit range.
    bool offs_dir(CellDir dir);

    bool has_dir_set(CellDir dir) const { return local_port_idx(dir).has_value(); }
    std::optional<uint8_t> local_port_idx(CellDir dir) const;
    // C is ignored.
    void set_io_dir(CellDir dir, std::optional<uint8_t> port);

    // A free neighbour in the group of dir, preferring an edge that already carries a port.
    std::optional<std::pair<CellDir, std::optional<uint8_t>>> find_first_adjacent_free(
        const CellGrid& m, CellDir dir) const;
    std::vector<std::pair<CellDir, CellPos>> find_all_adjacent_free(const CellGrid& m,
                                                                    CellDir dir) const;
    // The neighbour's position when the port on this edge meets a port on its facing edge.
    std::optional<CellPos> is_port_dir_connected(const CellGrid& m, CellDir dir) const;
    std::vector<CellDir> find_unconnected_ports(const CellGrid& m, CellDir dir) const;

    // Cell { node_id: Sin(0), x: 0, y: 1, out1: Some(0), out2: None, ... }
    std::string diagnostic() const;

    bool operator==(const Cell&) const = default;
};

// The stored cells of a grid, as the neighbour queries of a cell read them; the matrix is one.
class CellGrid {
public:
    virtual ~CellGrid() = default;
    // The stored cell; null outside the grid.
    virtual const Cell* get(size_t x, size_t y) const = 0;
};

}  // namespace zelv
