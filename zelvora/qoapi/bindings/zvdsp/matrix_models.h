// The matrix handle's model, monitor, pattern and block-code methods.
#pragma once

#include <optional>
#include <string_view>

#include "qorla/runtime/env.h"
#include "zelvdsp/shared_matrix.h"

namespace zelvora::qoapi {

// One of those methods with the arguments on env's value stack, as VValUserData::call_method;
// nullopt when `name` is none of them. Called without the matrix lock: the model factories never
// take it, the others take it for the whole call.
std::optional<qorla::VResult> call_matrix_model_method(const zelv::MatrixRef& matrix,
                                                       std::string_view name, qorla::Env& env);

}  // namespace zelvora::qoapi
