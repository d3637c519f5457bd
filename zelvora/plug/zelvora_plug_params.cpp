// The 18 host parameters (linear 0..1, default 0, step 0.01, no unit or group) and the patch
// field, which holds the patch text encoded as one JSON string value.
#include "zelvora/plug/zelvora_plug_params.h"

#include <utility>

#include "common/json.h"

namespace zelvora::plug {

const std::array<const char*, kZelvoraParamCount> kZelvoraParamIds = {
    "a1", "a2", "a3", "b1", "b2", "b3", "c1", "c2", "c3",
    "d1", "d2", "d3", "e1", "e2", "e3", "f1", "f2", "f3"};

namespace {

constexpr std::array<const char*, kZelvoraParamCount> kNames = {"A1", "A2", "A3", "B1", "B2", "B3",
                                                                "C1", "C2", "C3", "D1", "D2", "D3",
                                                                "E1", "E2", "E3", "F1", "F2", "F3"};

template <size_t... K>
std::array<FloatParam, kZelvoraParamCount> make_params(std::index_sequence<K...>) {
    return {FloatParam(kNames[K], 0.0f, FloatRange{0.0f, 1.0f}, 0.01)...};
}

}  // namespace

ZelvoraPlugParams::ZelvoraPlugParams(ZelvoraState state)
    : params_(make_params(std::make_index_sequence<kZelvoraParamCount>{})),
      state_(std::move(state)) {}

std::vector<ParamEntry> ZelvoraPlugParams::param_list() {
    std::vector<ParamEntry> list;
    for (size_t k = 0; k < kZelvoraParamCount; ++k)
        list.push_back({kZelvoraParamIds[k], &params_[k], ""});
    return list;
}

FieldMap ZelvoraPlugParams::save_fields() {
    std::string encoded;
    zv::json::append_quoted(encoded, state_.save_patch());
    return FieldMap{{kPatchFieldKey, std::move(encoded)}};
}

std::expected<void, StateError> ZelvoraPlugParams::load_fields(const FieldMap& fields) {
    for (const auto& [key, text] : fields) {
        if (key != kPatchFieldKey) continue;
        auto decoded = zv::json::parse(text);
        // Taken as a failure rather than ignored, so the host learns that the patch was not
        // restored.
        if (!decoded || !decoded->is_string())
            return std::unexpected(StateError{"the patch field is not a JSON string"});
        return state_.load_patch(decoded->as_string());
    }
    // Without a patch field the restore is refused, so the host does not take the old patch for
    // the one it handed over.
    return std::unexpected(StateError{"the state has no patch field"});
}

}  // namespace zelvora::plug
