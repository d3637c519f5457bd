// Patch text in and out of the shared matrix.
#include "zelvora/plug/zelvora_state.h"

#include <exception>

#include "zelvdsp/matrix_repr.h"

namespace zelvora::plug {

std::string ZelvoraState::save_patch() const {
    std::lock_guard guard(matrix_->mutex);
    return matrix_->matrix.to_repr().serialize();
}

std::expected<void, StateError> ZelvoraState::load_patch(std::string_view text) {
    try {
        std::lock_guard guard(matrix_->mutex);
        auto repr = zelv::MatrixRepr::deserialize(text);
        if (!repr) {
            return std::unexpected(
                StateError{"the patch does not load: " + repr.error().diagnostic()});
        }
        zelv::Matrix& m = matrix_->matrix;
        // Rebuilding clears the matrix first; a patch the engine then refuses (a cycle, too many
        // nodes) gives way to the patch that played before, rather than leaving an empty grid.
        zelv::MatrixRepr previous = m.to_repr();
        if (auto synced = m.from_repr(*repr); !synced) {
            (void)m.from_repr(previous);
            return std::unexpected(
                StateError{"the patch does not run: " + synced.error().diagnostic()});
        }
        (void)zelv::send_patterns_and_code(m);
        return {};
    } catch (const std::exception& e) {
        // A lock that cannot be taken, or memory running out while rebuilding, fails the restore
        // instead of ending the host.
        return std::unexpected(StateError{std::string("the patch was not restored: ") + e.what()});
    }
}

}  // namespace zelvora::plug
