// The patch behind its mutex, shared by the plug-in instance, its saved state and the editor's
// script side. Everything that touches the matrix holds the mutex for that one operation.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <utility>

#include "zelvdsp/matrix.h"

namespace zelv {

struct SharedMatrix {
    explicit SharedMatrix(Matrix m) : matrix(std::move(m)) {}

    // Timed, so that the editor's side can give up instead of hanging on a holder that never
    // lets go (see lock_for_editor).
    std::timed_mutex mutex;  // held by every sender of graph messages
    Matrix matrix;
};

using MatrixRef = std::shared_ptr<SharedMatrix>;

// How long an editor call waits for the matrix: far beyond any state save or patch load, short
// enough that a stuck holder shows up as an error instead of a frozen window.
inline constexpr std::chrono::milliseconds kEditorLockWait{1000};

// The matrix locked for one editor operation; not owning the lock when the wait ran out.
inline std::unique_lock<std::timed_mutex> lock_for_editor(SharedMatrix& m) {
    return std::unique_lock<std::timed_mutex>(m.mutex, kEditorLockWait);
}

}  // namespace zelv
