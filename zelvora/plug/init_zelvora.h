// Engine start-up of one plug-in instance: the engine pair, the 16 x 16 matrix with its starter
// patch or the patch of "init.zvy" from the working directory, synced.
#pragma once

#include "zelvdsp/matrix.h"
#include "zelvdsp/nodes/node_executor.h"

namespace zelvora::plug {

inline constexpr const char* kInitPatchFile = "init.zvy";

struct ZelvoraEngine {
    zelv::Matrix matrix;
    zelv::NodeExecutor node_exec;
};

// Builds the engine pair and the matrix with the starter patch, then loads "init.zvy" from the
// working directory. When that file cannot be read, does not parse or does not run, prints
// "Error loading init.zvy: " and the error to standard output and keeps the starter patch. The
// matrix is synced.
ZelvoraEngine init_zelvora();

}  // namespace zelvora::plug
