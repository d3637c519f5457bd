// The stand-in patch store (see the header).
#include "plugin/zelvora_state.h"

#include "common/json.h"

namespace zelvora::plug {

ZelvoraState::ZelvoraState() : patch_(std::make_shared<Patch>()) { patch_->text = "{}"; }

std::string ZelvoraState::save_patch() const {
    std::lock_guard guard(patch_->mutex);
    return patch_->text;
}

std::expected<void, StateError> ZelvoraState::load_patch(std::string_view text) {
    std::lock_guard guard(patch_->mutex);
    auto doc = zv::json::parse(text);
    if (!doc || !doc->is_object()) return std::unexpected(StateError{"the patch does not parse"});
    patch_->text = std::string(text);
    return {};
}

}  // namespace zelvora::plug
