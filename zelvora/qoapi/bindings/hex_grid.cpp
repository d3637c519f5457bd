#include "zelvora/qoapi/bindings/hex_grid.h"

#include <memory>

#include "zelvora/qoapi/bindings/usr_method.h"
#include "zelvora/qoapi/bindings/zvdsp/matrix_values.h"
#include "zelvora/qoapi/models/grid_model.h"

namespace zelvora::qoapi {

qorla::VResult VValHexGridModel::call_method(std::string_view name, qorla::Env& env) {
    if (name != "set_focus_cell") return unknown_method(name);
    if (env.arg_count != 1) return arity_panic("hex_grid_model.set_focus_cell[$i(x, y)]");
    if (is_matrix_) {
        const zelv::CellPos p = vv2pos(env.arg(0));
        auto model = model_.borrow_mut();
        static_cast<MatrixUIModel&>(**model).set_focus_cell(p.x, p.y);
    }
    return qorla::VVal();
}

qorla::VVal new_test_grid_model() {
    return qorla::VVal::new_usr(
        VValHexGridModel(zelvtk::HexGridModelRef::make(std::make_unique<TestGridModel>()), false));
}

qorla::VVal new_matrix_grid_model(const zelv::MatrixRef& matrix) {
    return qorla::VVal::new_usr(VValHexGridModel(
        zelvtk::HexGridModelRef::make(std::make_unique<MatrixUIModel>(matrix)), true));
}

std::optional<zelvtk::HexGridModelRef> vv2hex_grid_model(const qorla::VVal& v) {
    return qorla::with_usr_ref<VValHexGridModel>(v, [](VValHexGridModel& m) { return m.model(); });
}

}  // namespace zelvora::qoapi
