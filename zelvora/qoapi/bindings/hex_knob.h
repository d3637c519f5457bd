// VValHexKnobModel: a knob's parameter model as a script value, to be handed to a knob; it has no
// methods. The knob of a matrix parameter or a dummy one.
#pragma once

#include <optional>
#include <string>

#include "qorla/core/user_data.h"
#include "zelvdsp/dsp/param_id.h"
#include "zelvdsp/shared_matrix.h"
#include "zelvtk/widgets/hex_knob.h"

namespace zelvora::qoapi {

class VValHexKnobModel : public qorla::UserDataOf<VValHexKnobModel> {
public:
    explicit VValHexKnobModel(zelvtk::ParamModelRef model) : model_(std::move(model)) {}

    const zelvtk::ParamModelRef& model() const { return model_; }

    std::string s() const override { return "$<UI::HexKnobModel>"; }

private:
    zelvtk::ParamModelRef model_;
};

std::optional<zelvtk::ParamModelRef> vv2hex_knob_model(const qorla::VVal& v);
qorla::VVal new_knob_model(const zelv::MatrixRef& matrix, zelv::ParamId param);
qorla::VVal new_dummy_knob_model();

}  // namespace zelvora::qoapi
