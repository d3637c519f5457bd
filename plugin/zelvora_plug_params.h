// Zelvora's parameter set: the 18 host parameters A1 .. F3 that the engine reads, and the saved
// field "ZelSta" that carries the patch.
#pragma once

#include <array>
#include <cstddef>

#include "plugin/params.h"
#include "plugin/zelvora_state.h"

namespace zelvora::plug {

inline constexpr size_t kZelvoraParamCount = 18;
inline constexpr char kPatchFieldKey[] = "ZelSta";

class ZelvoraPlugParams final : public Params {
public:
    ZelvoraPlugParams();

    // Slot k is the parameter of id kZelvoraParamIds[k] ("a1" first, "f3" last).
    const FloatParam& param(size_t slot) const { return params_[slot]; }
    FloatParam& param(size_t slot) { return params_[slot]; }
    ZelvoraState& state() { return state_; }

    std::vector<ParamEntry> param_list() override;
    FieldMap save_fields() override;
    std::expected<void, StateError> load_fields(const FieldMap& fields) override;

private:
    std::array<FloatParam, kZelvoraParamCount> params_;
    ZelvoraState state_;
};

extern const std::array<const char*, kZelvoraParamCount> kZelvoraParamIds;

}  // namespace zelvora::plug
