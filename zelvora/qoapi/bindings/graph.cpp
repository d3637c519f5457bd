/*
 * Wraps the display models in script values and unwraps them again for the widgets. The new_
 * functions build a model over the shared matrix, put it behind a shared reference and store that
 * in a script value. The vv2_ functions hand the same reference back, or nothing for a value of
 * another type. The scope value also keeps a direct pointer to its data, through which its one
 * method changes the node shown.
 */
#include "zelvora/qoapi/bindings/graph.h"

#include <memory>

#include "zelvora/qoapi/bindings/usr_method.h"
#include "zelvora/qoapi/bindings/zvdsp/matrix_values.h"
#include "zelvora/qoapi/bindings/zvdsp/node_id.h"
#include "zelvora/qoapi/bindings/zvdsp/param.h"
#include "zelvora/qoapi/models/graph_models.h"

namespace zelvora::qoapi {

namespace {

constexpr UsrMethod<VScopeModel> kScopeMethods[] = {
    {"set_node_id", "scope_model.set_node_id[node_id]", 1,
     [](VScopeModel& self, qorla::Env& env) -> qorla::VResult {
         const zelv::NodeId node = vv2node_id(env.arg(0));
         // The local looks unused but holds the mutable borrow until the return. The write below
         // goes through the raw pointer to the same object, which would otherwise bypass the
         // borrow.
         auto model = self.model().borrow_mut();
         self.data().set_node_id(node);
         return qorla::VVal::new_bol(true);
     }},
};

}  // namespace

qorla::VResult VScopeModel::call_method(std::string_view name, qorla::Env& env) {
    return dispatch_method(kScopeMethods, *this, name, env);
}

qorla::VVal new_graph_model(const zelv::MatrixRef& matrix, zelv::NodeId node) {
    // ModelValue keeps the text as a view, so it must outlive the value; a string literal does.
    return qorla::VVal::new_usr(
        VGraphModel(zelvtk::GraphModelRef::make(std::make_unique<NodeGraphModel>(matrix, node)),
                    "$<UI::GraphModel>"));
}

qorla::VVal new_monitor_model(const zelv::MatrixRef& matrix, size_t index) {
    return qorla::VVal::new_usr(VGraphMinMaxModel(
        zelvtk::GraphMinMaxModelRef::make(std::make_unique<MonitorMinMaxData>(matrix, index)),
        "$<UI::GraphMinMaxModel>"));
}

qorla::VVal new_scope_model(const zelv::MatrixRef& matrix, zelv::NodeId node) {
    auto data = std::make_unique<ScopeData>(matrix, node);
    // Taken before the move, which leaves data null. Moving the unique_ptr does not move the
    // object, so the pointer stays good as long as the model reference kept beside it.
    ScopeData* raw = data.get();
    return qorla::VVal::new_usr(VScopeModel(
        zelvtk::ScopeModelRef::make(std::unique_ptr<zelvtk::ScopeModel>(std::move(data))), raw));
}

qorla::VVal new_octave_keys_model(const zelv::MatrixRef& matrix, zelv::ParamId param) {
    return qorla::VVal::new_usr(VOctaveKeysModel(
        zelvtk::OctaveKeysModelRef::make(std::make_unique<OctaveKeysNodeData>(matrix, param)),
        "$<UI::OctaveKeysAtomBind>"));
}

// Each alias of ModelValue is a type of its own, so a min/max model passed here gives nothing, not
// a wrongly typed model.
std::optional<zelvtk::GraphModelRef> vv2graph_model(const qorla::VVal& v) {
    return qorla::with_usr_ref<VGraphModel>(v, [](VGraphModel& m) { return m.model(); });
}
std::optional<zelvtk::GraphMinMaxModelRef> vv2graph_minmax_model(const qorla::VVal& v) {
    return qorla::with_usr_ref<VGraphMinMaxModel>(v,
                                                  [](VGraphMinMaxModel& m) { return m.model(); });
}
std::optional<zelvtk::ScopeModelRef> vv2scope_model(const qorla::VVal& v) {
    return qorla::with_usr_ref<VScopeModel>(v, [](VScopeModel& m) { return m.model(); });
}
std::optional<zelvtk::OctaveKeysModelRef> vv2octave_keys_model(const qorla::VVal& v) {
    return qorla::with_usr_ref<VOctaveKeysModel>(v, [](VOctaveKeysModel& m) { return m.model(); });
}

}  // namespace zelvora::qoapi
