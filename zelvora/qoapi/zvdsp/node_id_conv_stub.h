// TEMPORARY until the node id conversions land.
#pragma once
#include "qorla/core/vval.h"
#include "zelvdsp/cell_dir.h"
#include "zelvdsp/dsp/param_id.h"
namespace zelvora::qoapi {
// Expects a pair of type name and instance: $[:sin, 2] selects instance 2 of sin.
inline zelv::NodeId vv2node_id(const qorla::VVal& v) {
    return zelv::NodeId::from_str(v.v_(0).s_raw()).to_instance(static_cast<size_t>(v.v_i(1)));
}
inline std::optional<zelv::ParamId> vv2param_id(const qorla::VVal& v) {
    const zelv::NodeId n = vv2node_id(v.v_(0));
    // The second element may be a number, taken as parameter index, or a name, which is looked up
    // among the inputs only. Either lookup can come back empty.
    if (v.v_(1).is_int()) return n.param_by_idx(static_cast<size_t>(v.v_i(1)));
    return n.inp_param(v.v_(1).s_raw());
}
inline zelv::Cell vv2cell(const qorla::VVal& v) {
    return zelv::Cell::empty(vv2node_id(v.get_key("node_id").value_or(qorla::VVal())));
}
inline qorla::VVal cell2vval(const zelv::Cell& c) {
    return qorla::VVal::new_str(c.node_id.to_string());
}
}  // namespace zelvora::qoapi
