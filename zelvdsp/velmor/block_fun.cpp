// One editable block-code function: its areas of placed blocks, its language, its block id
// generator and its edit generation.
#include "zelvdsp/velmor/block_fun.h"

#include <algorithm>
#include <deque>
#include <limits>

namespace zelv {

namespace {

using Error = RarurIDOError;

BlockArea make_sub_area() {
    BlockArea area(1, 1);
    area.auto_shrink = true;
    return area;
}

// The origin row of a moved block: the grabbed row y of a block whose origin row is by lands on
// y2, but the block's top stays at row 0 or below.
int64_t target_row(int64_t by, int64_t y, int64_t y2) {
    // Grabbed in its top row, a block lands on y2 itself. Otherwise the grab offset is kept:
    // origin row 5 grabbed at 6 and dropped on 2 lands on 5 - 6 + 2 = 1, and dropped on 0 it would
    // be -1 and is raised to 0.
    if (by >= y) return y2;
    return std::max<int64_t>(0, wrap_add(wrap_sub(by, y), y2));
}

uint64_t sat_add(uint64_t a, uint64_t b) {
    // The limit is compared before adding, because a wrapped sum would turn a huge extent into a
    // small one.
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                        : a + b;
}

// Cells an area needs to reach past coordinate c and `extra` more; negative coordinates count
// as 0.
uint64_t reach(int64_t c, uint64_t extra) {
    return sat_add(c < 0 ? 0 : static_cast<uint64_t>(c), extra);
}

}  // namespace

BlockFun::BlockFun(BlockLanguageRef language)
    : language_(std::move(language)), id_gen_(std::make_shared<BlockIDGenerator>()) {
    // Area 0 is the root from which the size walk starts. Its auto_shrink stays false, so a
    // recalculation doesn't take it below this size.
    areas_.emplace_back(kMainAreaSize, kMainAreaSize);
}

const Block* BlockFun::block_ref(size_t id, int64_t x, int64_t y) const {
    if (!known_area(id)) return nullptr;
    auto at = areas_[id].ref_at_origin(x, y);
    return at ? at->block : nullptr;
}

Block* BlockFun::block_ref_mut(size_t id, int64_t x, int64_t y) {
    if (!known_area(id)) return nullptr;
    auto at = areas_[id].ref_mut_at_origin(x, y);
    return at ? at->block : nullptr;
}

BlockFun::EditResult BlockFun::instantiate_at(size_t id, int64_t x, int64_t y, std::string_view typ,
                                              std::optional<std::string_view> user_input) {
    if (!known_area(id)) return std::unexpected(Error::UnknownArea{id});
    const BlockType* type = language_->get_type(typ);
    if (type == nullptr) return std::unexpected(Error::UnknownLanguageType{std::string(typ)});
    // The tests come before the first change, so a refused call draws no id and adds no area.
    if (areas_[id].any_covered(x, y, type->rows)) {
        return std::unexpected(Error::NoSpaceAvailable{id, x, y, type->rows});
    }
    Block block = type->instantiate_block(user_input, *id_gen_);
    // Can grow areas_ and move its elements, which is why the target is indexed anew below instead
    // of being held by reference.
    create_areas_for_block(block);
    raise_generation();
    areas_[id].set_block_at(x, y, std::move(block));
    return {};
}

BlockFun::EditResult BlockFun::remove_at(size_t id, int64_t x, int64_t y) {
    if (!known_area(id)) return std::unexpected(Error::UnknownArea{id});
    // Sub-areas of the removed block stay in areas_. Other blocks refer to areas by index, and an
    // erased entry would shift those indices.
    if (!areas_[id].remove_at(x, y)) return std::unexpected(Error::NoBlockAt{id, x, y});
    raise_generation();
    return {};
}

void BlockFun::shift_port(size_t id, int64_t x, int64_t y, uint64_t row, bool output) {
    Block* block = block_ref_mut(id, x, y);
    if (block == nullptr) return;
    if (block->rows > 1) {
        PortList& ports = output ? block->outputs : block->inputs;
        // Ports [a, b] on a block with 3 rows are padded to three slots, so moving row 1 gives [a,
        // none, b]. Moving row 2 of a full list wraps to (2 + 1) % 3 = 0 and puts the port on top.
        const uint64_t len = std::max<uint64_t>(ports.size(), block->rows);
        // A row beyond the ports has nothing to move.
        if (row < len) {
            ports.resize(len);
            std::optional<std::string> port = std::move(ports[row]);
            ports.erase(ports.begin() + static_cast<ptrdiff_t>(row));
            ports.insert(ports.begin() + static_cast<ptrdiff_t>((row + 1) % len), std::move(port));
        }
    }
    raise_generation();
}

BlockFun::EditResult BlockFun::move_block_from_to(size_t id, int64_t x, int64_t y, size_t id2,
                                                  int64_t x2, int64_t y2) {
    // Asked while the block is still in place, since the walk starts from the block at (x, y). A
    // missing block or area gives false and is reported by the tests that follow.
    if (area_is_subarea_of(id2, id, x, y)) return std::unexpected(Error::CircularAction{id, id2});
    if (!known_area(id)) return std::unexpected(Error::UnknownArea{id});
    // Taken out before the target is tested, so the block's own cells count as free and a tall
    // block can move by a single row.
    auto removed = areas_[id].remove_at(x, y);
    if (!removed) return std::unexpected(Error::NoBlockAt{id, x, y});
    auto put_back = [&] {
        areas_[id].set_block_at(removed->x, removed->y, std::move(removed->block));
    };
    if (!known_area(id2)) {
        put_back();
        return std::unexpected(Error::UnknownArea{id2});
    }
    const int64_t ty = target_row(removed->y, y, y2);
    raise_generation();
    const uint64_t rows = removed->block.rows;
    if (areas_[id2].any_covered(x2, ty, rows)) {
        put_back();
        return std::unexpected(Error::NoSpaceAvailable{id2, x2, ty, rows});
    }
    areas_[id2].set_block_at(x2, ty, std::move(removed->block));
    return {};
}

BlockFun::EditResult BlockFun::move_block_chain_from_to(size_t id, int64_t x, int64_t y, size_t id2,
                                                        int64_t x2, int64_t y2) {
    if (!known_area(id)) return std::unexpected(Error::UnknownArea{id});
    // The group is lifted from a copy. Every error return below just drops the copy, and areas_
    // keeps the blocks in place without any putting back.
    BlockArea source = areas_[id];
    auto chain = source.chain_at(x, y);
    if (!chain) return std::unexpected(Error::NoBlockAt{id, x, y});
    chain->remove_load(source);
    raise_generation();

    if (id2 == id) {
        // The fit search starts from the group shifted by the grab offset, so it may end up to one
        // column and three rows away from where it was dropped. Its old cells are free in source.
        const int64_t dx = wrap_sub(x2, x);
        const int64_t dy = wrap_sub(y2, y);
        for (PlacedBlock& e : chain->load) {
            e.x = wrap_add(e.x, dx);
            e.y = wrap_add(e.y, dy);
        }
        if (!chain->try_fit_load_into_space(source)) {
            return std::unexpected(Error::NoSpaceAvailable{id, x2, y2, 0});
        }
        chain->place_load(source);
        areas_[id] = std::move(source);
        raise_generation();
        return {};
    }

    std::vector<size_t> below;
    for (const PlacedBlock& e : chain->load) all_sub_areas_of(e.block, below);
    if (std::find(below.begin(), below.end(), id2) != below.end()) {
        return std::unexpected(Error::CircularAction{id, id2});
    }

    // The group keeps its shape and moves by the grab offset, its left and top edge at 0 or
    // beyond.
    int64_t min_x = std::numeric_limits<int64_t>::max();
    int64_t min_y = std::numeric_limits<int64_t>::max();
    for (const PlacedBlock& e : chain->load) {
        min_x = std::min(min_x, e.x);
        min_y = std::min(min_y, e.y);
    }
    for (PlacedBlock& e : chain->load) {
        e.x = wrap_sub(e.x, min_x);
        e.y = wrap_sub(e.y, min_y);
    }
    chain->sort_load();
    // The clamp acts on the edge of the whole group, because clamping single blocks could push
    // them together. With the left edge at 3, grabbed at x 4 and dropped on 0, the offset is 3 +
    // (0 - 4) = -1, raised to 0.
    const int64_t off_x = std::max<int64_t>(0, wrap_add(min_x, wrap_sub(x2, x)));
    const int64_t off_y = std::max<int64_t>(0, wrap_add(min_y, wrap_sub(y2, y)));
    for (PlacedBlock& e : chain->load) {
        e.x = wrap_add(e.x, off_x);
        e.y = wrap_add(e.y, off_y);
    }

    if (!known_area(id2)) return std::unexpected(Error::UnknownArea{id2});
    BlockArea target = areas_[id2];
    if (!chain->try_fit_load_into_space(target)) {
        return std::unexpected(Error::NoSpaceAvailable{id, x2, y2, 1});
    }
    chain->place_load(target);
    // Both copies are written back only after the fit succeeded. The two ids differ here; with
    // equal ids the second write would undo the first.
    areas_[id] = std::move(source);
    areas_[id2] = std::move(target);
    raise_generation();
    return {};
}

BlockFun::EditResult BlockFun::split_block_chain_after(size_t id, int64_t x, int64_t y,
                                                       std::optional<std::string_view> filler) {
    if (!known_area(id)) return std::unexpected(Error::UnknownArea{id});
    BlockArea area = areas_[id];
    auto chain = area.chain_at(x, y);
    if (!chain) return std::unexpected(Error::NoBlockAt{id, x, y});
    chain->remove_load(area);

    const BlockType* filler_type = nullptr;
    if (filler) {
        filler_type = language_->get_type(*filler);
        if (filler_type == nullptr) {
            return std::unexpected(Error::UnknownLanguageType{std::string(*filler)});
        }
    }
    const std::vector<BlockPos> fillers = chain->split_load_after_x(x, y, filler_type, *id_gen_);

    // Unlike a move, a split looks for no other place: the load must fit where it stands. The load
    // is out of area here, so a hit is a block outside the group.
    for (const PlacedBlock& e : chain->load) {
        if (area.any_covered(e.x, e.y, e.block.rows)) {
            return std::unexpected(Error::NoSpaceAvailable{id, x, y, 0});
        }
    }
    // A filler is placed like any new block: one with sub-areas gets areas of its own rather
    // than the placeholder index.
    for (PlacedBlock& e : chain->load) {
        // Found by position: the split emptied that column, so only fillers stand on these cells.
        // The other blocks keep the sub-areas they have. Done after the collision test so that a
        // refused split adds no areas.
        if (std::find(fillers.begin(), fillers.end(), BlockPos{e.x, e.y}) != fillers.end()) {
            create_areas_for_block(e.block);
        }
    }
    chain->place_load(area);
    raise_generation();
    areas_[id] = std::move(area);
    return {};
}

BlockFun::EditResult BlockFun::clone_block_from_to(size_t id, int64_t x, int64_t y, size_t id2,
                                                   int64_t x2, int64_t y2) {
    if (!known_area(id)) return std::unexpected(Error::UnknownArea{id});
    auto at = areas_[id].ref_at_origin(x, y);
    if (!at) return std::unexpected(Error::NoBlockAt{id, x, y});
    const int64_t by = at->y;
    // Copied before areas_ can grow: creating areas may move the elements and leave the pointer in
    // at dangling. From here on the copy and by are used instead.
    Block copy = at->block->clone_with_new_id(id_gen_->next());
    if (const BlockType* type = language_->get_type(copy.typ))
        copy.contains = type->fresh_contains();
    // Each filled slot gets a new, empty area, so the copy shares no sub-area with the original
    // and the contents of the original's sub-areas are not copied.
    create_areas_for_block(copy);

    const int64_t ty = target_row(by, y, y2);
    if (!known_area(id2)) return std::unexpected(Error::UnknownArea{id2});
    if (areas_[id2].any_covered(x2, ty, copy.rows)) {
        return std::unexpected(Error::NoSpaceAvailable{id2, x2, ty, copy.rows});
    }
    areas_[id2].set_block_at(x2, ty, std::move(copy));
    raise_generation();
    return {};
}

void BlockFun::create_areas_for_block(Block& block) {
    for (auto& slot : block.contains) {
        if (!slot) continue;
        areas_.push_back(make_sub_area());
        slot = areas_.size() - 1;
    }
}

BlockAreaSize BlockFun::needed_size(const BlockArea& area) const {
    auto sub_size = [&](size_t idx) {
        return idx < areas_.size() ? areas_[idx].size : BlockAreaSize{};
    };
    uint64_t w = 1;
    uint64_t h = 1;
    for (const auto& [cell, origin] : area.origin_map()) {
        w = std::max(w, reach(cell.x, 1));
        h = std::max(h, reach(cell.y, 1));
    }
    // The first sub-area is laid out below the block's top row, the second below the first.
    for (const auto& [pos, block] : area.blocks()) {
        // Take a block at (2, 3) with a first sub-area of 4 by 3 and a second of 2 by 2. The first
        // needs width 2 + 5 = 7 and height 3 + 5 = 8; below_first becomes 5, and the second raises
        // the height to 3 + 5 + 3 = 11.
        uint64_t below_first = 1;
        if (block.contains[0]) {
            BlockAreaSize s = sub_size(*block.contains[0]);
            w = std::max(w, reach(pos.x, sat_add(s.width, 1)));
            h = std::max(h, reach(pos.y, sat_add(s.height, 2)));
            below_first = sat_add(s.height, 2);
        }
        if (block.contains[1]) {
            BlockAreaSize s = sub_size(*block.contains[1]);
            w = std::max(w, reach(pos.x, sat_add(s.width, 1)));
            h = std::max(h, reach(pos.y, sat_add(below_first, sat_add(s.height, 1))));
        }
    }
    if (!area.auto_shrink) {
        w = std::max(w, area.size.width);
        h = std::max(h, area.size.height);
    }
    return {std::min(w, kMaxAreaSize), std::min(h, kMaxAreaSize)};
}

void BlockFun::recalculate_area_sizes() {
    if (areas_.empty()) return;
    // Children before parents: a depth-first walk from area 0 that sizes an area when all its
    // sub-areas are done. An area met again (a loaded snapshot may share or loop areas) is not
    // walked twice.
    struct Frame {
        size_t area;
        std::vector<size_t> subs;
        size_t next = 0;
    };
    std::vector<bool> seen(areas_.size(), false);
    std::vector<Frame> stack;
    auto open = [&](size_t a) {
        // Marked on opening, not on finishing, so an area that contains itself isn't opened again.
        // In such a loop the inner area is sized with the outer one's size stored so far.
        seen[a] = true;
        Frame f{a, {}};
        areas_[a].get_direct_sub_areas(f.subs);
        stack.push_back(std::move(f));
    };
    open(0);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.subs.size()) {
            // The index moves on before open is called, since the push can move the frames and
            // invalidate top; the next round then fetches it anew.
            size_t sub = top.subs[top.next++];
            if (sub < areas_.size() && !seen[sub]) open(sub);
            continue;
        }
        // Reads the sizes of the sub-areas, which are done by now unless they loop back. Areas
        // that can't be reached from area 0 keep their size.
        areas_[top.area].size = needed_size(areas_[top.area]);
        stack.pop_back();
    }
}

bool BlockFun::area_is_subarea_of(size_t area_id, size_t id, int64_t x, int64_t y) const {
    const Block* block = block_ref(id, x, y);
    if (block == nullptr) return false;
    std::vector<size_t> below;
    all_sub_areas_of(*block, below);
    return std::find(below.begin(), below.end(), area_id) != below.end();
}

void BlockFun::all_sub_areas_of(const Block& block, std::vector<size_t>& out) const {
    std::deque<size_t> queue;
    for (const auto& c : block.contains) {
        if (c) queue.push_back(*c);
    }
    std::vector<bool> seen(areas_.size(), false);
    std::vector<size_t> direct;
    while (!queue.empty()) {
        size_t a = queue.front();
        queue.pop_front();
        // Reported but not walked, since seen and areas_ have no entry for it. A move of the block
        // to such an id therefore counts as circular.
        if (a >= areas_.size()) {
            out.push_back(a);
            continue;
        }
        // Each area once, so areas that refer to each other end the walk.
        if (seen[a]) continue;
        seen[a] = true;
        out.push_back(a);
        direct.clear();
        areas_[a].get_direct_sub_areas(direct);
        queue.insert(queue.end(), direct.begin(), direct.end());
    }
}

void BlockFun::load_snapshot(const BlockFunSnapshot& snapshot) {
    areas_ = snapshot.areas;
    // The counter is restored with the areas so that new ids continue from the stored count
    // instead of starting over among the loaded blocks.
    id_gen_ = std::make_shared<BlockIDGenerator>(snapshot.current_block_id_counter);
    recalculate_area_sizes();
    raise_generation();
}

BlockFunSnapshot BlockFun::snapshot() const { return {areas_, id_gen_->current()}; }

std::optional<std::string_view> BlockFun::area_header(size_t id) const {
    if (!known_area(id)) return std::nullopt;
    return areas_[id].header;
}

std::pair<uint64_t, uint64_t> BlockFun::area_size(size_t id) const {
    if (!known_area(id)) return {0, 0};
    return {areas_[id].size.width, areas_[id].size.height};
}

std::unique_ptr<BlockView> BlockFun::block_at(size_t id, int64_t x, int64_t y) const {
    if (!known_area(id)) return nullptr;
    // Only the origin cell gives a view, so a caller that walks the cells gets a block once; for a
    // lower row origin_at tells where to look.
    const Block* block = areas_[id].block_with_origin(x, y);
    return block ? std::make_unique<BlockRefView>(*block) : nullptr;
}

std::optional<std::pair<int64_t, int64_t>> BlockFun::origin_at(size_t id, int64_t x,
                                                               int64_t y) const {
    if (!known_area(id)) return std::nullopt;
    auto o = areas_[id].origin_map().find({x, y});
    if (o == areas_[id].origin_map().end()) return std::nullopt;
    return std::pair{o->second.x, o->second.y};
}

}  // namespace zelv
