// The patch the saved-state field carries, shared by the instance, its parameter set and (later)
// every editor window.
//
// PLACEHOLDER: until the engine is in, a JSON object text stands in for the mutex-guarded Matrix;
// save_patch will become MatrixRepr::serialize of Matrix::to_repr, load_patch
// MatrixRepr::deserialize then Matrix::from_repr, both under the matrix mutex.
#pragma once

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "plugin/params.h"

namespace zelvora::plug {

class ZelvoraState {
public:
    ZelvoraState();

    // The current patch text.
    std::string save_patch() const;
    // Loads a patch text; one that does not parse leaves the current patch.
    std::expected<void, StateError> load_patch(std::string_view text);

private:
    struct Patch {
        std::mutex mutex;
        std::string text;
    };
    std::shared_ptr<Patch> patch_;
};

}  // namespace zelvora::plug
