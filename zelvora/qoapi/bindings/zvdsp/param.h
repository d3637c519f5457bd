// VValParamId: one input or setting of a node type as a script value, with its value maps and
// display texts.
#pragma once

#include <optional>
#include <string>

#include "qorla/core/user_data.h"
#include "zelvdsp/dsp/node_id.h"

namespace zelvora::qoapi {

class VValParamId : public qorla::UserDataOf<VValParamId> {
public:
    explicit VValParamId(zelv::ParamId id) : id_(id) {}

    const zelv::ParamId& id() const { return id_; }

    // "$<ZelvDSP::ParamId node_id=Sin 0, idx=0, name=freq>"
    std::string s() const override;
    qorla::VResult call_method(std::string_view name, qorla::Env& env) override;

private:
    zelv::ParamId id_;
};

qorla::VVal param_id2vv(const zelv::ParamId& id);
// A VValParamId gives its id; else $p(node id, index or name). None when nothing matches.
std::optional<zelv::ParamId> vv2param_id(const qorla::VVal& v);

}  // namespace zelvora::qoapi
