// The display widgets' models as script values: a node's preview curve, the signal monitor's
// min/max trace, a Scope node's buffers and a key-mask setting.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "qorla/core/user_data.h"
#include "zelvdsp/dsp/param_id.h"
#include "zelvdsp/shared_matrix.h"
#include "zelvtk/widgets/graph.h"
#include "zelvtk/widgets/octave_keys.h"

namespace zelvora::qoapi {

class ScopeData;

// The script values; copies share the model. Only the scope's has a method.
template <class Ref>
class ModelValue : public qorla::UserDataOf<ModelValue<Ref>> {
public:
    ModelValue(Ref model, std::string_view text) : model_(std::move(model)), text_(text) {}
    std::string s() const override { return std::string(text_); }
    const Ref& model() const { return model_; }

private:
    Ref model_;
    std::string_view text_;
};
using VGraphModel = ModelValue<zelvtk::GraphModelRef>;
using VGraphMinMaxModel = ModelValue<zelvtk::GraphMinMaxModelRef>;
using VOctaveKeysModel = ModelValue<zelvtk::OctaveKeysModelRef>;

class VScopeModel final : public qorla::UserDataOf<VScopeModel> {
public:
    VScopeModel(zelvtk::ScopeModelRef model, ScopeData* data)
        : model_(std::move(model)), data_(data) {}
    std::string s() const override { return "$<UI::ScopeModel>"; }
    qorla::VResult call_method(std::string_view name, qorla::Env& env) override;
    const zelvtk::ScopeModelRef& model() const { return model_; }
    ScopeData& data() const { return *data_; }

private:
    zelvtk::ScopeModelRef model_;
    ScopeData* data_;  // the model inside model_
};

qorla::VVal new_graph_model(const zelv::MatrixRef& matrix, zelv::NodeId node);
qorla::VVal new_monitor_model(const zelv::MatrixRef& matrix, size_t index);
qorla::VVal new_scope_model(const zelv::MatrixRef& matrix, zelv::NodeId node);
qorla::VVal new_octave_keys_model(const zelv::MatrixRef& matrix, zelv::ParamId param);

std::optional<zelvtk::GraphModelRef> vv2graph_model(const qorla::VVal& v);
std::optional<zelvtk::GraphMinMaxModelRef> vv2graph_minmax_model(const qorla::VVal& v);
std::optional<zelvtk::ScopeModelRef> vv2scope_model(const qorla::VVal& v);
std::optional<zelvtk::OctaveKeysModelRef> vv2octave_keys_model(const qorla::VVal& v);

}  // namespace zelvora::qoapi
