// Zelvora's parameter set: the 18 host parameters A1 .. F3 that the engine reads, and the saved
// field "ZelSta" that carries the patch.
#pragma once

#include <array>
#include <cstddef>

#include "plugin/framework/params.h"
#include "zelvdsp/dsp/external_params.h"
#include "zelvora/plug/zelvora_state.h"

namespace zelvora::plug {

inline constexpr size_t kZelvoraParamCount = zelv::ExternalParams::kCount;
inline constexpr char kPatchFieldKey[] = "ZelSta";

class ZelvoraPlugParams final : public Params, public zelv::ExternalParams {
public:
    explicit ZelvoraPlugParams(ZelvoraState state);

    // Slot k is the parameter of id kZelvoraParamIds[k] ("a1" first, "f3" last).
    const FloatParam& param(size_t slot) const { return params_[slot]; }
    FloatParam& param(size_t slot) { return params_[slot]; }
    ZelvoraState& state() { return state_; }

    std::vector<ParamEntry> param_list() override;
    FieldMap save_fields() override;
    std::expected<void, StateError> load_fields(const FieldMap& fields) override;

    // What the engine's ExtA .. ExtF nodes read on the audio thread: the value last set, whole.
    float value(size_t index) const override { return params_[index].value(); }

private:
    std::array<FloatParam, kZelvoraParamCount> params_;
    ZelvoraState state_;
};

extern const std::array<const char*, kZelvoraParamCount> kZelvoraParamIds;

}  // namespace zelvora::plug
