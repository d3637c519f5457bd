/*
 * Wraps grid models as script values and routes script calls to them. Both factories put a model
 * behind a shared reference and record whether it is a MatrixUIModel. The one method in the table
 * tests that flag before it downcasts, and the converter takes the reference back out for C++
 * code.
 */
#include "zelvora/qoapi/bindings/hex_grid.h"

#include <memory>

#include "zelvora/qoapi/bindings/usr_method.h"
#include "zelvora/qoapi/bindings/zvdsp/matrix_values.h"
#include "zelvora/qoapi/models/grid_model.h"

namespace zelvora::qoapi {

namespace {

constexpr UsrMethod<VValHexGridModel> kGridMethods[] = {
    {"set_focus_cell", "hex_grid_model.set_focus_cell[$i(x, y)]", 1,
     [](VValHexGridModel& self, qorla::Env& env) -> qorla::VResult {
         if (self.is_matrix()) {
             const zelv::CellPos p = vv2pos(env.arg(0));
             auto model = self.model().borrow_mut();
             // The cast is unchecked and relies on the flag: passing true with any other model
             // class would be undefined behaviour.
             static_cast<MatrixUIModel&>(**model).set_focus_cell(p.x, p.y);
         }
         // A test grid skips the block and gives the same none value, so a script need not know
         // which model it holds.
         return qorla::VVal();
     }},
};

}  // namespace

qorla::VResult VValHexGridModel::call_method(std::string_view name, qorla::Env& env) {
    return dispatch_method(kGridMethods, *this, name, env);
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
