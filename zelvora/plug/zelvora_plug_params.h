// Zelvora's parameter set: the 18 host parameters A1 .. F3 that the engine reads, and the saved
// field "ZelSta" that carries the patch.
#pragma once

#include <array>
#include <cstddef>

#include "plugin/framework/params.h"
#include "zelvdsp/dsp/external_params.h"
#include "zelvora/plug/zelvora_state.h"

namespace zelvora::plug {

inline constexpr size_t kZelvoraParamCount = 18;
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
    float a1() const override { return params_[0].value(); }
    float a2() const override { return params_[1].value(); }
    float a3() const override { return params_[2].value(); }
    float b1() const override { return params_[3].value(); }
    float b2() const override { return params_[4].value(); }
    float b3() const override { return params_[5].value(); }
    float c1() const override { return params_[6].value(); }
    float c2() const override { return params_[7].value(); }
    float c3() const override { return params_[8].value(); }
    float d1() const override { return params_[9].value(); }
    float d2() const override { return params_[10].value(); }
    float d3() const override { return params_[11].value(); }
    float e1() const override { return params_[12].value(); }
    float e2() const override { return params_[13].value(); }
    float e3() const override { return params_[14].value(); }
    float f1() const override { return params_[15].value(); }
    float f2() const override { return params_[16].value(); }
    float f3() const override { return params_[17].value(); }

private:
    std::array<FloatParam, kZelvoraParamCount> params_;
    ZelvoraState state_;
};

extern const std::array<const char*, kZelvoraParamCount> kZelvoraParamIds;

}  // namespace zelvora::plug
