// Patch text in and out of the shared matrix.
#include "zelvora/plug/zelvora_state.h"

#include <exception>

#include "zelvdsp/matrix_repr.h"

namespace zelvora::plug {

std::string ZelvoraState::save_patch() const {
    std::lock_guard guard(matrix_->mutex);
    return matrix_->matrix.to_repr().serialize();
}

namespace {

// A patch text is a JSON object; anything else (a number, a string: the patch encoded once more)
// would read as an empty patch.
bool looks_like_object(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && text[first] == '{';
}

}  // namespace

std::expected<void, StateError> ZelvoraState::load_patch(std::string_view text) {
    if (!looks_like_object(text)) {
        return std::unexpected(StateError{"the patch does not load: it is not a JSON object"});
    }
    try {
        std::lock_guard guard(matrix_->mutex);
        auto repr = zelv::MatrixRepr::deserialize(text);
        if (!repr) {
            return std::unexpected(
                StateError{"the patch does not load: " + repr.error().diagnostic()});
        }
        zelv::Matrix& m = matrix_->matrix;
        // Rebuilding clears the matrix first; a patch the engine then refuses (a cycle, too many
        // nodes), or memory running out while it is rebuilt and compiled, gives way to the patch
        // that played before, so a failed restore leaves the instance as it was.
        zelv::MatrixRepr previous = m.to_repr();
        const auto put_back = [&] {
            try {
                (void)m.from_repr(previous);
                (void)zelv::send_patterns_and_code(m);
            } catch (const std::exception&) {
                // Nothing more can be done with no memory left; the failure is reported below.
            }
        };
        try {
            if (auto synced = m.from_repr(*repr); !synced) {
                put_back();
                return std::unexpected(
                    StateError{"the patch does not run: " + synced.error().diagnostic()});
            }
            (void)zelv::send_patterns_and_code(m);
        } catch (const std::exception&) {
            put_back();
            throw;
        }
        return {};
    } catch (const std::exception& e) {
        // A lock that cannot be taken, or memory running out while rebuilding, fails the restore
        // instead of ending the host.
        return std::unexpected(StateError{std::string("the patch was not restored: ") + e.what()});
    }
}

}  // namespace zelvora::plug
