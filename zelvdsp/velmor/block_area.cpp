// One grid of placed blocks, the walks over the connections between its blocks, and the chain of
// connected blocks that the chain edits lift out of an area.
#include "zelvdsp/velmor/block_area.h"

#include "zelvdsp/velmor/snapshot_json.h"

#include <algorithm>
#include <array>
#include <deque>
#include <utility>

namespace zelv {

namespace {

using zv::json::Array;
using zv::json::Object;
using zv::json::Value;

// The tried offsets: up first (values usually flow along rows), then one column left, one right,
// then down.
constexpr std::array<std::pair<int64_t, int64_t>, 21> kFitOffsets = {{
    {0, 0},   {0, -1}, {0, -2}, {0, -3}, {-1, 0}, {-1, -1}, {-1, -2},
    {-1, -3}, {1, 0},  {1, -1}, {1, -2}, {1, -3}, {0, 1},   {0, 2},
    {0, 3},   {-1, 1}, {-1, 2}, {-1, 3}, {1, 1},  {1, 2},   {1, 3},
}};

bool by_position(const PlacedBlock& a, const PlacedBlock& b) {
    return BlockPos{a.x, a.y} < BlockPos{b.x, b.y};
}

}  // namespace

BlockArea::BlockArea(uint64_t width, uint64_t height) : size{width, height} {}

bool BlockArea::any_covered(int64_t x, int64_t y, uint64_t rows) const {
    for (uint64_t r = 0; r < rows; ++r) {
        if (is_covered(x, row_at(y, r))) return true;
    }
    return false;
}

// Goes in two steps, from the cell to an origin and from the origin to the block, so the returned
// x and y can differ from the cell asked for. The pointer leads into the block map and dies with
// its entry.
std::optional<BlockAt<const Block>> BlockArea::ref_at_origin(int64_t x, int64_t y) const {
    auto o = origin_map_.find({x, y});
    if (o == origin_map_.end()) return std::nullopt;
    auto b = blocks_.find(o->second);
    if (b == blocks_.end()) return std::nullopt;
    return BlockAt<const Block>{&b->second, o->second.x, o->second.y};
}

// The cast is allowed because this method can only be called on a non-const area. Changing the
// block's rows through the pointer leaves the origin map as it was.
std::optional<BlockAt<Block>> BlockArea::ref_mut_at_origin(int64_t x, int64_t y) {
    auto found = std::as_const(*this).ref_at_origin(x, y);
    if (!found) return std::nullopt;
    return BlockAt<Block>{const_cast<Block*>(found->block), found->x, found->y};
}

const Block* BlockArea::block_with_origin(int64_t x, int64_t y) const {
    auto b = blocks_.find({x, y});
    return b == blocks_.end() ? nullptr : &b->second;
}

// Only a block with this exact origin is replaced. One that covers the cell from a higher row
// stays stored.
void BlockArea::set_block_at(int64_t x, int64_t y, Block block) {
    blocks_.insert_or_assign(BlockPos{x, y}, std::move(block));
    rebuild_origin_map();
}

std::optional<PlacedBlock> BlockArea::remove_at(int64_t x, int64_t y) {
    auto o = origin_map_.find({x, y});
    if (o == origin_map_.end()) return std::nullopt;
    auto b = blocks_.find(o->second);
    if (b == blocks_.end()) return std::nullopt;
    PlacedBlock removed{std::move(b->second), b->first.x, b->first.y};
    blocks_.erase(b);
    rebuild_origin_map();
    return removed;
}

// Built afresh, so no cell of a removed block can remain. Blocks come in (x, y) order and a later
// one overwrites shared cells: with three rows at (0, 0) and one at (0, 1), cell (0, 1) leads to
// the second block while (0, 2) still leads to the first.
void BlockArea::rebuild_origin_map() {
    origin_map_.clear();
    for (const auto& [pos, block] : blocks_) {
        for (uint64_t r = 0; r < block.rows; ++r) {
            origin_map_.insert_or_assign(BlockPos{pos.x, row_at(pos.y, r)}, pos);
        }
    }
}

// Ports match by absolute row, not by index. Output 1 of a block at (0, 3) lies in row 4. A
// neighbour with its origin at (1, 4) then needs input 4 - 4 = 0, one with its origin at (1, 3)
// needs input 1.
bool BlockArea::output_connected(const Block& b, int64_t x, int64_t y, uint64_t r) const {
    if (!has_port(b.outputs, r)) return false;
    int64_t row = row_at(y, r);
    auto next = ref_at_origin(wrap_add(x, 1), row);
    return next && has_port(next->block->inputs, static_cast<uint64_t>(wrap_sub(row, next->y)));
}

bool BlockArea::input_connected(const Block& b, int64_t x, int64_t y, uint64_t r) const {
    if (!has_port(b.inputs, r)) return false;
    int64_t row = row_at(y, r);
    auto prev = ref_at_origin(wrap_sub(x, 1), row);
    return prev && has_port(prev->block->outputs, static_cast<uint64_t>(wrap_sub(row, prev->y)));
}

std::optional<BlockChain> BlockArea::chain_at(int64_t x, int64_t y) const {
    auto start = ref_at_origin(x, y);
    if (!start) return std::nullopt;

    BlockChain chain;
    std::deque<BlockPos> queue{{start->x, start->y}};
    while (!queue.empty()) {
        BlockPos pos = queue.front();
        queue.pop_front();
        auto at = ref_at_origin(pos.x, pos.y);
        // A block joined through two rows is queued twice, so the test happens on leaving the
        // queue. It also stops the walk from bouncing between neighbours, since a link is followed
        // from both sides.
        if (!at || chain.blocks.contains({at->x, at->y})) continue;
        chain.blocks.insert({at->x, at->y});

        const Block& b = *at->block;
        for (uint64_t r = 0; r < b.rows; ++r) {
            if (input_connected(b, at->x, at->y, r)) {
                // Dereferenced without a test because input_connected has just found this
                // neighbour at the same cell.
                auto n = ref_at_origin(wrap_sub(at->x, 1), row_at(at->y, r));
                queue.push_back({n->x, n->y});
            }
        }
        for (uint64_t r = 0; r < b.rows; ++r) {
            if (output_connected(b, at->x, at->y, r)) {
                auto n = ref_at_origin(wrap_add(at->x, 1), row_at(at->y, r));
                queue.push_back({n->x, n->y});
            }
        }
    }
    return chain;
}

std::vector<BlockSink> BlockArea::collect_sinks() const {
    std::vector<BlockSink> sinks;
    for (const auto& [pos, b] : blocks_) {
        uint64_t outputs = 0;
        for (uint64_t r = 0; r < b.rows; ++r) outputs += has_port(b.outputs, r) ? 1 : 0;
        if (outputs == 0) {
            sinks.push_back({pos.x, pos.y, std::nullopt});
            continue;
        }
        for (uint64_t r = 0; r < b.rows; ++r) {
            if (has_port(b.outputs, r) && !output_connected(b, pos.x, pos.y, r)) {
                // The sink is placed in the row of the open output, not at the origin: output 1 of
                // a block at (0, 0) gives (0, 1).
                sinks.push_back({pos.x, row_at(pos.y, r), r});
            }
        }
    }
    std::stable_sort(sinks.begin(), sinks.end(), [](const BlockSink& a, const BlockSink& b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    return sinks;
}

// Appends without clearing out, so a caller that reuses the vector has to empty it first. Indices
// are passed on unchecked and may repeat.
void BlockArea::get_direct_sub_areas(std::vector<size_t>& out) const {
    for (const auto& [pos, b] : blocks_) {
        for (const auto& c : b.contains) {
            if (c) out.push_back(*c);
        }
    }
}

Value BlockArea::serialize() const {
    Array blocks;
    blocks.reserve(blocks_.size());
    for (const auto& [pos, b] : blocks_) {
        blocks.push_back(Object{{"block", b.serialize()}, {"x", pos.x}, {"y", pos.y}});
    }
    return Object{
        {"auto_shrink", auto_shrink},
        {"blocks", std::move(blocks)},
        {"header", header},
        {"size", Array{size.width, size.height}},
    };
}

BlockArea BlockArea::deserialize(const Value& v) {
    namespace sj = snapshot_json;
    BlockArea area;
    if (const Array* s = sj::get_array(v, "size")) {
        uint64_t dims[2] = {0, 0};
        // A short list leaves the rest at 0, so [7] gives 7 by 0. An entry that doesn't read as an
        // unsigned number counts as 0.
        for (size_t k = 0; k < 2 && k < s->size(); ++k) {
            dims[k] = std::min(sj::as_unsigned(&(*s)[k]).value_or(0), kMaxAreaSize);
        }
        area.size = {dims[0], dims[1]};
    }
    area.header = sj::get_string(v, "header", "");
    area.auto_shrink = sj::get_bool(v, "auto_shrink", true);
    if (const Array* blocks = sj::get_array(v, "blocks")) {
        for (const Value& entry : *blocks) {
            static const Value kMissing;
            const Value* b = entry.find("block");
            // Writes to the map directly so that the origin map is built once after the loop
            // instead of once per block. For a repeated origin the last entry wins.
            area.blocks_.insert_or_assign(
                BlockPos{sj::get_signed(entry, "x", 0), sj::get_signed(entry, "y", 0)},
                Block::deserialize(b ? *b : kMissing));
        }
    }
    area.rebuild_origin_map();
    return area;
}

void BlockChain::sort_load() { std::stable_sort(load.begin(), load.end(), by_position); }

void BlockChain::remove_load(BlockArea& area) {
    load.clear();
    for (const BlockPos& pos : blocks) {
        if (auto removed = area.remove_at(pos.x, pos.y)) load.push_back(std::move(*removed));
    }
    sort_load();
}

// Overlap is not tested here: a load block replaces a block with the same origin, so callers look
// for a collision first. Going past set_block_at saves a rebuild per block.
void BlockChain::place_load(BlockArea& area) {
    for (PlacedBlock& e : load)
        area.blocks_.insert_or_assign(BlockPos{e.x, e.y}, std::move(e.block));
    load.clear();
    area.rebuild_origin_map();
}

// The load has to be out of the area already, or it would collide with its own old cells. Load
// blocks aren't tested against each other, since a common shift keeps their distances.
bool BlockChain::load_collides(const BlockArea& area, int64_t dx, int64_t dy) const {
    for (const PlacedBlock& e : load) {
        if (area.any_covered(wrap_add(e.x, dx), wrap_add(e.y, dy), e.block.rows)) return true;
    }
    return false;
}

bool BlockChain::try_fit_load_into_space(const BlockArea& area) {
    for (auto [dx, dy] : kFitOffsets) {
        // The whole load is tested before any position changes. With (5, 6) occupied, a two-row
        // block at (5, 5) fails at (0, 0), and (0, -1) puts it on rows 4 and 5, which fits.
        if (load_collides(area, dx, dy)) continue;
        for (PlacedBlock& e : load) {
            e.x = wrap_add(e.x, dx);
            e.y = wrap_add(e.y, dy);
        }
        return true;
    }
    return false;
}

std::vector<BlockPos> BlockChain::get_connected_inputs_from_load_at_x(int64_t x) const {
    std::set<int64_t> output_rows;
    for (const PlacedBlock& e : load) {
        if (e.x != x) continue;
        for (uint64_t i = 0; i < e.block.outputs.size(); ++i) {
            if (e.block.outputs[i]) output_rows.insert(row_at(e.y, i));
        }
    }
    const int64_t next_x = wrap_add(x, 1);
    std::vector<BlockPos> inputs;
    for (const PlacedBlock& e : load) {
        if (e.x != next_x) continue;
        for (uint64_t i = 0; i < e.block.inputs.size(); ++i) {
            BlockPos cell{next_x, row_at(e.y, i)};
            if (e.block.inputs[i] && output_rows.contains(cell.y) &&
                std::find(inputs.begin(), inputs.end(), cell) == inputs.end()) {
                inputs.push_back(cell);
            }
        }
    }
    return inputs;
}

std::vector<BlockPos> BlockChain::split_load_after_x(int64_t x, int64_t y, const BlockType* filler,
                                                     BlockIDGenerator& id_gen) {
    // Has to come before the shift: afterwards column x + 1 is empty and no crossing would be
    // found. These cells then become the places of the fillers.
    const std::vector<BlockPos> crossings = get_connected_inputs_from_load_at_x(x);
    for (PlacedBlock& e : load) {
        if (e.x > x) e.x = wrap_add(e.x, 1);
    }
    std::vector<BlockPos> fillers;
    if (filler != nullptr) {
        for (const BlockPos& c : crossings) {
            if (c.y == y) continue;
            load.push_back({filler->instantiate_block(std::nullopt, id_gen), c.x, c.y});
            fillers.push_back(c);
        }
    }
    sort_load();
    return fillers;
}

}  // namespace zelv
