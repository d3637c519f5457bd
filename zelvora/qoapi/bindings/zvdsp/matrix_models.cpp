/*
 * Makes the models through which scripts and widgets work on the patch, and reaches its pattern
 * data, block functions and monitored cell. call_matrix_model_method searches two tables: handlers
 * in kFactories get just the matrix reference and run unlocked, while those in kLocked get a
 * LockedMatrix and run inside one lock. Whatever a locked handler hands out for later use carries
 * a shared reference, never the plain Matrix reference, because the lock ends with the call.
 */
#include "zelvora/qoapi/bindings/zvdsp/matrix_models.h"

#include "zelvdsp/velmor/blk_jit_compile_error.h"
#include "zelvora/qoapi/bindings/graph.h"
#include "zelvora/qoapi/bindings/hex_grid.h"
#include "zelvora/qoapi/bindings/hex_knob.h"
#include "zelvora/qoapi/bindings/pattern_editor.h"
#include "zelvora/qoapi/bindings/usr_method.h"
#include "zelvora/qoapi/bindings/zvdsp/blockcode.h"
#include "zelvora/qoapi/bindings/zvdsp/matrix_values.h"
#include "zelvora/qoapi/bindings/zvdsp/node_id.h"
#include "zelvora/qoapi/bindings/zvdsp/param.h"
#include "zelvora/qoapi/models/pattern_models.h"

namespace zelvora::qoapi {

namespace {

using qorla::Env;
using qorla::VResult;
using qorla::VVal;

// A negative index wraps to a huge one, -1 to the largest size_t.
size_t arg_index(const Env& env) {
    return static_cast<size_t>(static_cast<uint64_t>(env.arg(0).i()));
}

// Factories: a new model over a further reference to the matrix, without its lock.

VResult param_factory_panic(std::string_view method) {
    // The usage text is rebuilt from the method name, so the name passed in must be the one in the
    // table row; the tests compare the whole message.
    return script_panic("matrix." + std::string(method) +
                        "[param_id] requires a $<ZelvDSP::ParamId> as first argument.");
}

// These handlers hold no lock, so they must not read or change matrix->matrix themselves; they
// pass the reference on to the model.
constexpr UsrMethod<const zelv::MatrixRef> kFactories[] = {
    {"create_grid_model", "matrix.create_grid_model[]", 0,
     [](const zelv::MatrixRef& m, Env&) -> VResult { return new_matrix_grid_model(m); }},
    {"create_hex_knob_model", "matrix.create_hex_knob_model[param_id]", 1,
     [](const zelv::MatrixRef& m, Env& env) -> VResult {
         const std::optional<zelv::ParamId> p = vv2param_id(env.arg(0));
         if (!p) return param_factory_panic("create_hex_knob_model");
         return new_knob_model(m, *p);
     }},
    {"create_hex_knob_dummy_model", "matrix.create_hex_knob_dummy_model[]", 0,
     [](const zelv::MatrixRef&, Env&) -> VResult { return new_dummy_knob_model(); }},
    {"create_octave_keys_model", "matrix.create_octave_keys_model[param_id]", 1,
     [](const zelv::MatrixRef& m, Env& env) -> VResult {
         const std::optional<zelv::ParamId> p = vv2param_id(env.arg(0));
         // An id that names no parameter of its node ends here too, for example :nothing on the
         // amp node. It is a panic, not a none that a widget would stumble over later.
         if (!p) return param_factory_panic("create_octave_keys_model");
         return new_octave_keys_model(m, *p);
     }},
    {"create_graph_model", "matrix.create_graph_model[node_id]", 1,
     [](const zelv::MatrixRef& m, Env& env) -> VResult {
         const zelv::NodeId node = vv2node_id(env.arg(0));
         // A node type without a graph function gives none and no model: :ad has one, :sin has
         // not.
         if (!node.has_graph_fun()) return VVal();
         return new_graph_model(m, node);
     }},
    {"create_graph_minmax_monitor", "matrix.create_graph_minmax_monitor[index]", 1,
     [](const zelv::MatrixRef& m, Env& env) -> VResult {
         return new_monitor_model(m, arg_index(env));
     }},
    {"get_scope_handle", "matrix.get_scope_handle[scope_node_id]", 1,
     [](const zelv::MatrixRef& m, Env& env) -> VResult {
         return new_scope_model(m, vv2node_id(env.arg(0)));
     }},
};

// The rest run under the matrix lock for the whole call.
struct LockedMatrix {
    // Both members refer to the same matrix. `ref` is for models that live on after the call and
    // lock for themselves later; `m` is for direct work and is valid just while the caller holds
    // the lock.
    const zelv::MatrixRef& ref;
    zelv::Matrix& m;
};

constexpr UsrMethod<LockedMatrix> kLocked[] = {
    {"monitor_cell", "matrix.monitor_cell[cell]", 1,
     [](LockedMatrix& l, Env& env) -> VResult {
         l.m.monitor_cell(vv2cell(env.arg(0)));
         return VVal::new_bol(true);
     }},
    {"monitored_cell", "matrix.monitored_cell[]", 0,
     [](LockedMatrix& l, Env&) -> VResult { return cell2vval(l.m.monitored_cell()); }},
    {"handle_graph_events", "matrix.handle_graph_events[]", 0,
     [](LockedMatrix& l, Env&) -> VResult {
         l.m.handle_graph_events();
         return VVal::new_bol(true);
     }},
    {"create_pattern_data_model", "matrix.create_pattern_data_model[tracker_id]", 1,
     [](LockedMatrix& l, Env& env) -> VResult {
         std::shared_ptr<zelv::SharedPatternData> data = l.m.get_pattern_data(arg_index(env));
         // An id without pattern data, such as 1000, gives none. Otherwise the model takes over
         // the shared pointer, which keeps the data alive after the matrix lock is released.
         if (!data) return VVal();
         return VVPatModel::new_vv(
             zelvtk::PatternModelRef::make(std::make_unique<LockedPatternModel>(std::move(data))));
     }},
    {"create_pattern_feedback_model", "matrix.create_pattern_feedback_model[node_id]", 1,
     [](LockedMatrix& l, Env& env) -> VResult {
         return VVPatEditFb::new_vv(zelvtk::PatternFeedbackRef::make(
             std::make_unique<MatrixPatEditFb>(l.ref, vv2node_id(env.arg(0)))));
     }},
    {"get_block_function", "matrix.get_block_function[block_fun_id]", 1,
     [](LockedMatrix& l, Env& env) -> VResult {
         // The function has a mutex of its own, so edits through the returned handle lock that one
         // and not the matrix.
         std::shared_ptr<zelv::SharedBlockFun> fun = l.m.get_block_function(arg_index(env));
         if (!fun) return VVal();
         return VValBlockFun::from(std::move(fun));
     }},
    {"check_pattern_data", "matrix.check_pattern_data[tracker_id]", 1,
     [](LockedMatrix& l, Env& env) -> VResult {
         l.m.check_pattern_data(arg_index(env));
         // None comes back for an unknown id as well, so the script cannot tell whether there was
         // anything to check.
         return VVal();
     }},
    {"check_block_function", "matrix.check_block_function[block_fun_id]", 1,
     [](LockedMatrix& l, Env& env) -> VResult {
         const auto r = l.m.check_block_function(arg_index(env));
         // A compile failure is an error value with a fixed prefix in front of the engine's
         // diagnostic, not a panic, so a script can show it and go on.
         if (!r) return env.new_err("Block Function Compile Error: " + r.error().diagnostic());
         return VVal::new_bol(true);
     }},
};

}  // namespace

std::optional<VResult> call_matrix_model_method(const zelv::MatrixRef& matrix,
                                                std::string_view name, Env& env) {
    // Factories come first and return before the lock is tried, so they work even while another
    // holder has the matrix.
    if (const auto* f = find_method(kFactories, name)) return f->call(matrix, env);
    const auto* l = find_method(kLocked, name);
    // Nullopt is decided without locking and lets the caller try other tables or report the
    // unknown name.
    if (!l) return std::nullopt;
    auto lock = zelv::lock_for_editor(*matrix);
    if (!lock.owns_lock()) return VVal::err_msg("Can't lock matrix!");
    // Made after the lock and used just for this call; the lock is released once the handler's
    // result has been built.
    LockedMatrix locked{matrix, matrix->matrix};
    return l->call(locked, env);
}

}  // namespace zelvora::qoapi
