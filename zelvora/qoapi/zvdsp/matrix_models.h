// The matrix handle's widget-model, monitor, pattern and block-code methods, kept apart from its
// patch-editing methods (matrix.h).
#pragma once

#include <optional>
#include <string_view>

#include "qorla/core/vval.h"
#include "qorla/runtime/env.h"
#include "zelvdsp/shared_matrix.h"

namespace zelvora::qoapi {

using zelv::MatrixRef;

// The handle's model, monitor, pattern and block-code methods; nullopt when `name` is none
// of them. Runs with the arguments on env's value stack, as VValUserData::call_method.
std::optional<qorla::VResult> call_matrix_model_method(const MatrixRef& matrix,
                                                       std::string_view name, qorla::Env& env);

}  // namespace zelvora::qoapi
