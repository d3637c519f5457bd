// Placeholder until the model methods arrive: the handle has none of them yet.
#include "zelvora/qoapi/zvdsp/matrix_models.h"

namespace zelvora::qoapi {

std::optional<qorla::VResult> call_matrix_model_method(const MatrixRef&, std::string_view,
                                                       qorla::Env&) {
    return std::nullopt;
}

}  // namespace zelvora::qoapi
