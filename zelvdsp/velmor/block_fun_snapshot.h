// What a patch file keeps of a block function: copies of its areas and its block id counter, with
// the JSON form stored in the patch's "block_funs" list.
#pragma once

#include "common/json.h"
#include "zelvdsp/velmor/block_area.h"

#include <cstdint>
#include <vector>

namespace zelv {

struct BlockFunSnapshot {
    std::vector<BlockArea> areas;  // index = area index
    uint64_t current_block_id_counter = 0;

    zv::json::Value serialize() const;
    // Never fails: a missing or mistyped value takes its default.
    static BlockFunSnapshot deserialize(const zv::json::Value& v);
};

}  // namespace zelv
