// The hex grid's model as the script value "$<UI::HexGridModel>": the patch editor's view of the
// shared matrix or the fixed test grid.
#pragma once

#include <optional>

#include "qorla/core/user_data.h"
#include "zelvdsp/shared_matrix.h"
#include "zelvtk/widgets/hex_grid.h"

namespace zelvora::qoapi {

// "$<UI::HexGridModel>": shares its model with every copy and with the widget.
class VValHexGridModel final : public qorla::UserDataOf<VValHexGridModel> {
public:
    VValHexGridModel(zelvtk::HexGridModelRef model, bool is_matrix)
        : model_(std::move(model)), is_matrix_(is_matrix) {}

    std::string s() const override { return "$<UI::HexGridModel>"; }
    qorla::VResult call_method(std::string_view name, qorla::Env& env) override;
    const zelvtk::HexGridModelRef& model() const { return model_; }
    bool is_matrix() const { return is_matrix_; }

private:
    zelvtk::HexGridModelRef model_;
    bool is_matrix_;
};

qorla::VVal new_test_grid_model();
qorla::VVal new_matrix_grid_model(const zelv::MatrixRef& matrix);
std::optional<zelvtk::HexGridModelRef> vv2hex_grid_model(const qorla::VVal& v);

}  // namespace zelvora::qoapi
