// The knob model value for the scripts.
#include "zelvora/qoapi/bindings/hex_knob.h"

#include <memory>

#include "zelvora/qoapi/models/knob_param_model.h"

namespace zelvora::qoapi {

// Hands out the wrapped reference, not a copy of the model, so a change made through the result is
// seen by every other holder. A value of another type gives an empty optional.
std::optional<zelvtk::ParamModelRef> vv2hex_knob_model(const qorla::VVal& v) {
    return qorla::with_usr_ref<VValHexKnobModel>(v, [](VValHexKnobModel& w) { return w.model(); });
}

qorla::VVal new_knob_model(const zelv::MatrixRef& matrix, zelv::ParamId param) {
    return qorla::VVal::new_usr(
        VValHexKnobModel(zelvtk::ParamModelRef::make(std::make_unique<KnobParam>(matrix, param))));
}

// Needs no matrix, for a knob that has no parameter behind it.
qorla::VVal new_dummy_knob_model() {
    return qorla::VVal::new_usr(
        VValHexKnobModel(zelvtk::ParamModelRef::make(std::make_unique<zelvtk::DummyParamModel>())));
}

}  // namespace zelvora::qoapi
