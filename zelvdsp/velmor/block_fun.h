// One editable block-code function: its areas of placed blocks (area 0 the main one, every other
// a sub-area owned by a block), its language, its block id generator and its edit generation.
#pragma once

#include "zelvdsp/velmor/block_area.h"
#include "zelvdsp/velmor/block_fun_snapshot.h"
#include "zelvdsp/velmor/block_language.h"
#include "zelvdsp/velmor/block_tree.h"
#include "zelvdsp/velmor/rarur_ido_error.h"
#include "zelvview/block_code_view.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace zelv {

// Size of a function's main area; sub-areas start at 1 x 1 and grow with their content.
inline constexpr uint64_t kMainAreaSize = 16;

// Callers hold the function's lock for every call. Edits that fail return a RarurIDOError; the
// ones that work on a copy of an area leave the function's areas untouched then.
class BlockFun final : public BlockCodeView {
public:
    using EditResult = std::expected<void, RarurIDOError>;

    explicit BlockFun(BlockLanguageRef language);

    const BlockLanguageRef& block_language() const { return language_; }
    const std::vector<BlockArea>& areas() const { return areas_; }
    const BlockIDGeneratorRef& id_generator() const { return id_gen_; }

    // The block covering the cell, or null (also for an unknown area).
    const Block* block_ref(size_t id, int64_t x, int64_t y) const;
    Block* block_ref_mut(size_t id, int64_t x, int64_t y);

    // Places a new block of type typ at (x, y) and creates its sub-areas.
    EditResult instantiate_at(size_t id, int64_t x, int64_t y, std::string_view typ,
                              std::optional<std::string_view> user_input);
    // Removes the block covering the cell; its sub-areas stay, unreachable.
    EditResult remove_at(size_t id, int64_t x, int64_t y);
    // Moves the input (or output) port at that row of a multi-row block one row down, the last
    // one to the top.
    void shift_port(size_t id, int64_t x, int64_t y, uint64_t row, bool output);
    // Moves one block; the grabbed row (x, y) lands on (x2, y2), clamped to row 0.
    EditResult move_block_from_to(size_t id, int64_t x, int64_t y, size_t id2, int64_t x2,
                                  int64_t y2);
    // Moves the group of blocks connected to the one at (x, y).
    EditResult move_block_chain_from_to(size_t id, int64_t x, int64_t y, size_t id2, int64_t x2,
                                        int64_t y2);
    // Opens an empty column right of the block at (x, y) in its group, bridging the connections
    // it cuts (except the one in row y) with blocks of the filler type.
    EditResult split_block_chain_after(size_t id, int64_t x, int64_t y,
                                       std::optional<std::string_view> filler);
    // Copies a block with a new id and new, empty sub-areas.
    EditResult clone_block_from_to(size_t id, int64_t x, int64_t y, size_t id2, int64_t x2,
                                   int64_t y2);

    // Appends a fresh sub-area for every present `contains` slot of the block.
    void create_areas_for_block(Block& block);
    // Gives every area reachable from area 0 the size its content needs.
    void recalculate_area_sizes();
    // Whether area_id lies below the block covering (x, y) of area id.
    bool area_is_subarea_of(size_t area_id, size_t id, int64_t x, int64_t y) const;
    // Appends every area below the block, breadth first.
    void all_sub_areas_of(const Block& block, std::vector<size_t>& out) const;

    void load_snapshot(const BlockFunSnapshot& snapshot);
    BlockFunSnapshot snapshot() const;

    // The function as a tree of nodes: "<r>" over the main area's "<a>", whose children are the
    // area's sinks; inputs fed by nothing get a node of the filler type.
    template <BlockASTNode N>
    std::expected<N, RarurIDOError> generate_tree(std::string_view filler) const {
        BlockTreeBuilderOf<N> builder;
        auto root = generate_tree_into(builder, filler);
        if (!root) return std::unexpected(std::move(root.error()));
        return builder.node(*root);
    }
    // The same through an untyped builder; gives the root's node number.
    std::expected<size_t, RarurIDOError> generate_tree_into(BlockTreeBuilder& builder,
                                                            std::string_view filler) const;

    // BlockCodeView
    std::optional<std::string_view> area_header(size_t id) const override;
    std::pair<uint64_t, uint64_t> area_size(size_t id) const override;
    std::unique_ptr<BlockView> block_at(size_t id, int64_t x, int64_t y) const override;
    std::optional<std::pair<int64_t, int64_t>> origin_at(size_t id, int64_t x,
                                                         int64_t y) const override;
    uint64_t generation() const override { return generation_; }

private:
    void raise_generation() { ++generation_; }
    bool known_area(size_t id) const { return id < areas_.size(); }
    BlockAreaSize needed_size(const BlockArea& area) const;
    std::optional<RarurIDOError> find_area_cycle() const;

    BlockLanguageRef language_;
    std::vector<BlockArea> areas_;
    BlockIDGeneratorRef id_gen_;
    uint64_t generation_ = 0;
};

}  // namespace zelv
