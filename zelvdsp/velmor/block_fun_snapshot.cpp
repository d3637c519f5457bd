// What a patch file keeps of a block function: copies of its areas and its block id counter, with
// the JSON form stored in the patch's "block_funs" list.
#include "zelvdsp/velmor/block_fun_snapshot.h"

#include "zelvdsp/velmor/snapshot_json.h"

namespace zelv {

namespace {

constexpr int64_t kSnapshotVersion = 1;

}  // namespace

zv::json::Value BlockFunSnapshot::serialize() const {
    zv::json::Array areas_json;
    areas_json.reserve(areas.size());
    for (const BlockArea& a : areas) areas_json.push_back(a.serialize());
    return zv::json::Object{
        {"VERSION", kSnapshotVersion},
        {"areas", std::move(areas_json)},
        {"current_block_id_counter", current_block_id_counter},
    };
}

BlockFunSnapshot BlockFunSnapshot::deserialize(const zv::json::Value& v) {
    BlockFunSnapshot s;
    s.current_block_id_counter = snapshot_json::get_unsigned(v, "current_block_id_counter", 0);
    if (const zv::json::Array* areas = snapshot_json::get_array(v, "areas")) {
        s.areas.reserve(areas->size());
        for (const zv::json::Value& a : *areas) s.areas.push_back(BlockArea::deserialize(a));
    }
    return s;
}

}  // namespace zelv
