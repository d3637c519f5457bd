// The instance's patch behind its mutex, shared by the instance, its saved state and (once the
// application shell exists) every editor window.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "zelvdsp/matrix.h"

namespace zelvora::plug {

struct SharedMatrix {
    explicit SharedMatrix(zelv::Matrix m) : matrix(std::move(m)) {}

    std::mutex mutex;  // held by every sender of graph messages
    zelv::Matrix matrix;
};

using MatrixRef = std::shared_ptr<SharedMatrix>;

}  // namespace zelvora::plug
