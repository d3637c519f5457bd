// Patch text in and out of the shared matrix.
#include "plugin/zelvora_state.h"

#include <exception>

namespace zelvora::plug {

// Until the patch format is in, the patch text is an empty object and loading accepts nothing.
std::string ZelvoraState::save_patch() const {
    std::lock_guard guard(matrix_->mutex);
    return "{}";
}

std::expected<void, StateError> ZelvoraState::load_patch(std::string_view text) {
    try {
        std::lock_guard guard(matrix_->mutex);
        if (text == "{}") return {};
        return std::unexpected(StateError{"no patch format"});
    } catch (const std::exception& e) {
        // A lock that cannot be taken fails the restore instead of ending the host.
        return std::unexpected(StateError{std::string("the patch was not restored: ") + e.what()});
    }
}

}  // namespace zelvora::plug
