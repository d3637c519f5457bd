// The patch behind its mutex, shared by the plug-in instance, its saved state and the editor's
// script side. Everything that touches the matrix holds the mutex for that one operation.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "zelvdsp/matrix.h"

namespace zelv {

struct SharedMatrix {
    explicit SharedMatrix(Matrix m) : matrix(std::move(m)) {}

    std::mutex mutex;  // held by every sender of graph messages
    Matrix matrix;
};

using MatrixRef = std::shared_ptr<SharedMatrix>;

// How long an editor call waits for the matrix: far beyond any state save or patch load, short
// enough that a stuck holder shows up as an error instead of a frozen window.
inline constexpr std::chrono::milliseconds kEditorLockWait{1000};

// The matrix locked for one editor operation; not owning the lock when the wait ran out. Polls
// try_lock instead of using a timed mutex, whose waits the thread sanitizer cannot follow.
inline std::unique_lock<std::mutex> lock_for_editor(SharedMatrix& m) {
    const auto deadline = std::chrono::steady_clock::now() + kEditorLockWait;
    while (!m.mutex.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline) return {};
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::unique_lock<std::mutex>(m.mutex, std::adopt_lock);
}

}  // namespace zelv
