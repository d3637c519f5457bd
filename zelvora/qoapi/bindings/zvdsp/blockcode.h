// Scripts' access to a block function of the patch ("$<RarurIDO::Code>") and to its block
// language ("$<RarurIDO::Language>"): the editing operations the block-code editor's gestures
// turn into, and the list and definition of block types.
#pragma once

#include <memory>
#include <optional>

#include "qorla/core/user_data.h"
#include "zelvdsp/velmor/shared_block_fun.h"

namespace zelvora::qoapi {

class VValBlockFun final : public qorla::UserDataOf<VValBlockFun> {
public:
    explicit VValBlockFun(std::shared_ptr<zelv::SharedBlockFun> fun) : fun_(std::move(fun)) {}
    static qorla::VVal from(std::shared_ptr<zelv::SharedBlockFun> fun);

    std::string s() const override { return "$<RarurIDO::Code>"; }
    qorla::VResult call_method(std::string_view name, qorla::Env& env) override;
    const std::shared_ptr<zelv::SharedBlockFun>& fun() const { return fun_; }

private:
    std::shared_ptr<zelv::SharedBlockFun> fun_;
};

// The language is used under the lock of the function it came from; the editor's scripts run on
// the one window thread that also draws the function.
class VValBlockLanguage final : public qorla::UserDataOf<VValBlockLanguage> {
public:
    explicit VValBlockLanguage(zelv::BlockLanguageRef lang) : lang_(std::move(lang)) {}
    std::string s() const override { return "$<RarurIDO::Language>"; }
    qorla::VResult call_method(std::string_view name, qorla::Env& env) override;

private:
    zelv::BlockLanguageRef lang_;
};

std::optional<std::shared_ptr<zelv::SharedBlockFun>> vv2block_fun(const qorla::VVal& v);

}  // namespace zelvora::qoapi
