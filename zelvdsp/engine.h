// The engine as a plug-in instance and the renderer start it: the configurator and executor
// pair, the 16 x 16 matrix with the starter patch or a patch file loaded over it, synced.
#pragma once

#include <optional>
#include <string>

#include "zelvdsp/matrix.h"
#include "zelvdsp/matrix_repr.h"
#include "zelvdsp/nodes/node_executor.h"

namespace zelv {

struct StartedEngine {
    Matrix matrix;
    NodeExecutor exec;
    // Why the patch file did not load; the matrix then holds the starter patch.
    std::optional<MatrixDeserError> load_error;
    MatrixResult synced;
};

// Builds the engine pair and the matrix with the starter patch and loads the patch file over it
// when one is given. A file that read but did not run has cleared the grid: the starter patch
// goes back. Then syncs. The block functions and tracker patterns are not sent yet.
StartedEngine start_engine(const std::optional<std::string>& patch_file);

}  // namespace zelv
