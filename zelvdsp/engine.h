// The engine as a plug-in instance and the renderer start it: the configurator and executor
// pair, the 16 x 16 matrix with the starter patch or a patch file loaded over it, synced, its
// tracker patterns and block code handed over.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    // The block functions that did not compile, with their index.
    std::vector<std::pair<size_t, BlkJITCompileError>> code_errors;
};

// Builds the engine pair and the matrix with the starter patch and loads the patch file over it
// when one is given. A file that read but did not run has cleared the grid: the starter patch
// goes back. Then syncs and sends the patterns and block code (send_patterns_and_code), so that
// TSeq and Code nodes play without an editor; the block compiler prints its trees to standard
// output meanwhile.
StartedEngine start_engine(const std::optional<std::string>& patch_file);

// The patch file an instance loads from its working directory.
inline constexpr const char* kInitPatchFile = "init.zvy";

struct ZelvoraEngine {
    Matrix matrix;
    NodeExecutor node_exec;
};

// The engine of one plug-in instance (and of `qorla --engine`): start_engine with "init.zvy"
// from the working directory. When that file cannot be read, does not parse or does not run,
// prints "Error loading init.zvy: " and the error to standard output and keeps the starter patch.
ZelvoraEngine init_zelvora();

}  // namespace zelv
