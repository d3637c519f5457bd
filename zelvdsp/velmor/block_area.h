// One grid of placed blocks, the walks over the connections between its blocks, and the chain of
// connected blocks that the chain edits lift out of an area.
#pragma once

#include "common/json.h"
#include "zelvdsp/velmor/block.h"
#include "zelvdsp/velmor/block_language.h"
#include "zelvview/block_pos.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zelv {

// Largest width or height of an area: sizes come from patch files and from the positions of the
// blocks, and the editor walks every cell of an area.
inline constexpr uint64_t kMaxAreaSize = 1024;

struct BlockAreaSize {
    uint64_t width = 0;
    uint64_t height = 0;
    bool operator==(const BlockAreaSize&) const = default;
};

// A block with its origin (the cell of its row 0), taken out of an area.
struct PlacedBlock {
    Block block;
    int64_t x;
    int64_t y;
};

// A block found through a cell it covers, with its origin.
template <class B>
struct BlockAt {
    B* block;
    int64_t x;
    int64_t y;
};

// Where a value leaves an area: a block without output ports (no output row) or one of its
// output rows that feeds nothing.
struct BlockSink {
    int64_t x;
    int64_t y;
    std::optional<uint64_t> output;
    bool operator==(const BlockSink&) const = default;
};

class BlockArea;

// A connected group of blocks, lifted out of an area by the chain edits.
struct BlockChain {
    std::set<BlockPos> blocks;      // origins of the group's blocks
    std::vector<PlacedBlock> load;  // blocks taken out of the area, sorted by x, then y

    // Takes the group's blocks out of the area into the load (dropping an earlier load).
    void remove_load(BlockArea& area);
    // Puts every load block into the area at its position and empties the load.
    void place_load(BlockArea& area);
    // Shifts the load by the first of 21 small offsets at which no load block covers an
    // occupied cell of the area; false (load unmoved) when none fits.
    bool try_fit_load_into_space(const BlockArea& area);
    // Opens an empty column x + 1 by moving the load right of column x one column further;
    // connections that crossed from x to x + 1 are bridged by filler blocks, except the one in
    // row y. Returns where fillers were put.
    std::vector<BlockPos> split_load_after_x(int64_t x, int64_t y, const BlockType* filler,
                                             BlockIDGenerator& id_gen);
    // Input cells in column x + 1 fed from load blocks in column x, each once.
    std::vector<BlockPos> get_connected_inputs_from_load_at_x(int64_t x) const;

    // Whether a load block moved by (dx, dy) would cover an occupied cell of the area.
    bool load_collides(const BlockArea& area, int64_t dx, int64_t dy) const;
    void sort_load();
};

class BlockArea {
public:
    BlockArea() = default;
    // An empty area of that size with an empty header that never shrinks below it.
    BlockArea(uint64_t width, uint64_t height);

    // Extent in cells, kept by the function's size recalculation.
    BlockAreaSize size;
    std::string header;
    // When false the area never becomes smaller than its stored size.
    bool auto_shrink = false;

    // Blocks keyed by their origin, in (x, y) order.
    const std::map<BlockPos, Block>& blocks() const { return blocks_; }
    // Every covered cell to the origin of its block.
    const std::map<BlockPos, BlockPos>& origin_map() const { return origin_map_; }

    bool is_covered(int64_t x, int64_t y) const { return origin_map_.contains({x, y}); }
    // Whether any of the rows cells (x, y + r) is covered.
    bool any_covered(int64_t x, int64_t y, uint64_t rows) const;
    // The block covering the cell.
    std::optional<BlockAt<const Block>> ref_at_origin(int64_t x, int64_t y) const;
    std::optional<BlockAt<Block>> ref_mut_at_origin(int64_t x, int64_t y);
    // The block whose origin is exactly the cell.
    const Block* block_with_origin(int64_t x, int64_t y) const;

    // Stores the block with origin (x, y), replacing one there. No occupancy check.
    void set_block_at(int64_t x, int64_t y, Block block);
    // Removes the block covering the cell.
    std::optional<PlacedBlock> remove_at(int64_t x, int64_t y);

    // The connected group of the block covering the cell, with an empty load.
    std::optional<BlockChain> chain_at(int64_t x, int64_t y) const;
    // The area's loose ends, sorted by y, then x.
    std::vector<BlockSink> collect_sinks() const;
    // First, then second sub-area index of every block, in block order.
    void get_direct_sub_areas(std::vector<size_t>& out) const;

    // Whether output port r of the block at origin (x, y) feeds an input of the block to its
    // right, and whether its input port r is fed by an output of the block to its left.
    bool output_connected(const Block& b, int64_t x, int64_t y, uint64_t r) const;
    bool input_connected(const Block& b, int64_t x, int64_t y, uint64_t r) const;

    zv::json::Value serialize() const;
    // Never fails: sizes are clamped to kMaxAreaSize, a missing value takes its default and the
    // origin map is rebuilt.
    static BlockArea deserialize(const zv::json::Value& v);

private:
    friend struct BlockChain;

    void rebuild_origin_map();

    std::map<BlockPos, Block> blocks_;
    std::map<BlockPos, BlockPos> origin_map_;
};

}  // namespace zelv
