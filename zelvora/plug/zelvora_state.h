// The patch the saved-state field carries: the instance's shared matrix, read out as patch text
// when the host saves and rebuilt from patch text when it restores.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "plugin/framework/params.h"
#include "zelvora/plug/shared_matrix.h"

namespace zelvora::plug {

class ZelvoraState {
public:
    explicit ZelvoraState(MatrixRef matrix) : matrix_(std::move(matrix)) {}

    // The current patch text, under the matrix mutex.
    std::string save_patch() const;
    // Rebuilds the matrix from a patch text (a JSON object) and syncs it into the engine. A text
    // that does not parse, a patch the engine refuses, or memory running out on the way leaves the
    // current patch playing and fails.
    std::expected<void, StateError> load_patch(std::string_view text);

    const MatrixRef& matrix() const { return matrix_; }

private:
    MatrixRef matrix_;
};

}  // namespace zelvora::plug
