// The stored values of a patch in their plain form: what the parameter store dumps and loads and
// what a patch file keeps.
#pragma once

#include <optional>
#include <vector>

#include "zelvdsp/dsp/param_id.h"
#include "zelvdsp/dsp/satom.h"

namespace zelv {

struct DumpedInput {
    ParamId param;
    float value;  // denormalised (or as stored, see load_dumped_param_values)
    std::optional<float> modamt;
};
struct DumpedSetting {
    ParamId param;
    SAtom value;
};
struct DumpedParams {
    std::vector<DumpedInput> inputs;
    std::vector<DumpedSetting> settings;
};

}  // namespace zelv
