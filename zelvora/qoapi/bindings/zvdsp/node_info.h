// VValNodeInfo: a node type's texts and port counts as a script value.
#pragma once

#include <memory>
#include <string>

#include "qorla/core/user_data.h"
#include "zelvdsp/dsp/node_info.h"

namespace zelvora::qoapi {

class VValNodeInfo : public qorla::UserDataOf<VValNodeInfo> {
public:
    VValNodeInfo(std::shared_ptr<const zelv::NodeInfo> info, zelv::NodeId id)
        : info_(std::move(info)), id_(id) {}

    const zelv::NodeInfo& info() const { return *info_; }

    // "$<ZelvDSP::NodeInfo node=sin, at_cnt=0, in_cnt=3, out_cnt=1>"
    std::string s() const override;
    qorla::VResult call_method(std::string_view name, qorla::Env& env) override;

private:
    std::shared_ptr<const zelv::NodeInfo> info_;
    zelv::NodeId id_;
};

}  // namespace zelvora::qoapi
