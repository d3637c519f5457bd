// VValMatrix, the matrix handle: the scripts' one way to the shared patch. Every copy refers to
// the same matrix; each method call locks it once.
#pragma once

#include <string>

#include "qorla/core/user_data.h"
#include "zelvdsp/shared_matrix.h"

namespace zelvora::qoapi {

using zelv::MatrixRef;

class VValMatrix : public qorla::UserDataOf<VValMatrix> {
public:
    explicit VValMatrix(MatrixRef matrix) : matrix_(std::move(matrix)) {}

    const MatrixRef& matrix() const { return matrix_; }

    std::string s() const override { return "$<ZelvDSP::Matrix>"; }
    // Methods of this file under the matrix lock; the model methods (matrix_models.h) lock for
    // themselves. A lock that cannot be had gives the error value "Can't lock matrix!".
    qorla::VResult call_method(std::string_view name, qorla::Env& env) override;

private:
    MatrixRef matrix_;
};

qorla::VVal matrix2vv(MatrixRef matrix);

// The text of the error value a handle gives when the matrix lock cannot be had.
inline constexpr std::string_view kCantLockMatrix = "Can't lock matrix!";

}  // namespace zelvora::qoapi
