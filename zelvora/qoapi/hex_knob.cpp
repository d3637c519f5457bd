// The knob model value for the scripts.
#include "zelvora/qoapi/hex_knob.h"

namespace zelvora::qoapi {

std::optional<zelvtk::ParamModelRef> vv2hex_knob_model(const qorla::VVal& v) {
    return qorla::with_usr_ref<VValHexKnobModel>(v, [](VValHexKnobModel& w) { return w.model(); });
}

}  // namespace zelvora::qoapi
