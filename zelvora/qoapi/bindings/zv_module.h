// The "zv" module: the main matrix handle, clusters, sample buffers, directions and the grid
// geometry helpers for the editor scripts; and the registration of the engine's script modules.
#pragma once

#include "qorla/core/global_env.h"
#include "qorla/core/symbol_table.h"
#include "zelvdsp/shared_matrix.h"

namespace zelvora::qoapi {

// The number of (min, max) pairs a monitor signal keeps.
inline constexpr int64_t kMonitorMinMaxSamples = 160;

qorla::SymbolTable setup_zv_module(zelv::MatrixRef matrix);

// Registers "zv" over the matrix and "node_id" in the environment.
void register_engine_modules(qorla::GlobalEnv& global, zelv::MatrixRef matrix);

}  // namespace zelvora::qoapi
