/*
 * Feeds the graph, monitor, scope and octave-key widgets with values from the shared matrix and
 * wraps their models as script values. Code that reads or changes the matrix takes its mutex for
 * that one access, so successive calls may see different patches. The new_ functions give a data
 * object to a model reference and wrap that for the scripts; the vv2 functions get the reference
 * back out of such a value. The monitor's text comes from figures stored by its last read(), while
 * the scope's text is computed afresh from its handle.
 */
#include "zelvora/qoapi/zvdsp/graph.h"

#include <cmath>
#include <mutex>
#include <string>

#include "common/float_text.h"
#include "zelvora/qoapi/usr_method.h"
#include "zelvora/qoapi/zvdsp/matrix_values.h"
#include "zelvora/qoapi/zvdsp/node_id.h"
#include "zelvora/qoapi/zvdsp/param.h"
#include "zelvtk/widgets/model_text.h"

namespace zelvora::qoapi {

// The parameter is looked up before locking, as that needs only this object's node. An index the
// node does not have gives nullopt and never touches the matrix.
std::optional<zelv::SAtom> NodeGraphAtomData::get(size_t param_idx) {
    const std::optional<zelv::ParamId> p = node_.param_by_idx(param_idx);
    if (!p) return std::nullopt;
    std::lock_guard lock(matrix_->mutex);
    return matrix_->matrix.get_param(*p);
}

float NodeGraphAtomData::get_denorm(size_t param_idx) {
    const std::optional<zelv::ParamId> p = node_.param_by_idx(param_idx);
    if (!p) return 0.0f;
    // Only the fetch of the atom is locked; denorm works on the local value after the block has
    // released the mutex.
    std::optional<zelv::SAtom> v;
    {
        std::lock_guard lock(matrix_->mutex);
        v = matrix_->matrix.get_param(*p);
    }
    return v ? p->denorm(v->f()) : 0.0f;
}

float NodeGraphAtomData::get_norm(size_t param_idx) {
    // get() locks for itself and returns an atom of its own, so no lock is needed here.
    const std::optional<zelv::SAtom> v = get(param_idx);
    return v ? v->f() : 0.0f;
}

float NodeGraphAtomData::get_phase() {
    std::lock_guard lock(matrix_->mutex);
    return matrix_->matrix.phase_value_for(node_);
}

float NodeGraphAtomData::get_led() {
    std::lock_guard lock(matrix_->mutex);
    return matrix_->matrix.led_value_for(node_);
}

// Members are initialised in the order of their declaration, so matrix_ must stay declared before
// atom_data_: the shared pointer has to be copied before the parameter is moved from.
NodeGraphModel::NodeGraphModel(MatrixRef matrix, zelv::NodeId node)
    : matrix_(matrix), atom_data_(std::move(matrix), node), graph_fun_(node.graph_fun()) {}

uint64_t NodeGraphModel::get_generation() {
    std::lock_guard lock(matrix_->mutex);
    return matrix_->matrix.get_generation();
}

double NodeGraphModel::f(bool init, double x, double x_next) {
    if (!graph_fun_) return 0.0;
    // No lock is held around the call, since the getters of atom_data_ lock one by one. Parameters
    // changed during a redraw can therefore show in part of a curve. A node without a graph
    // function gives a flat line at 0.
    return (*graph_fun_)(atom_data_, init, static_cast<float>(x), static_cast<float>(x_next));
}

void MonitorMinMaxData::read(std::span<std::pair<float, float>> pairs) {
    std::lock_guard lock(matrix_->mutex);
    zelv::Matrix& m = matrix_->matrix;
    // Index 0..5 name the monitored cell's edges in monitor order; anything else its centre.
    static constexpr zelv::CellDir kEdges[] = {zelv::CellDir::BL, zelv::CellDir::TL,
                                               zelv::CellDir::T,  zelv::CellDir::TR,
                                               zelv::CellDir::BR, zelv::CellDir::B};
    // For example, index 3 selects TR, and 6 or more selects C.
    const zelv::CellDir dir = index_ < 6 ? kEdges[index_] : zelv::CellDir(zelv::CellDir::C);
    if (!m.monitored_cell().has_dir_set(dir)) {
        // The return comes before the figures are updated, so fmt_val keeps those of the last read
        // that got past this check.
        std::fill(pairs.begin(), pairs.end(), std::pair{0.0f, 0.0f});
        return;
    }
    const zelv::MinMaxMonitorSamples& ring = m.get_minmax_monitor_samples(index_);
    // The start values lie beyond the limits tested below, so that untouched ones can be
    // recognised. With the pairs (-0.5, 0.5) and (-0.25, 0.75) the results are min -0.5, max 0.75,
    // last 0.25 and average 0.125, the mean of the midpoints 0 and 0.25.
    float lo = 1000.0f, hi = -1000.0f, sum = 0.0f, last = 0.0f;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const auto [mn, mx] = ring.at(i);
        pairs[i] = {mn, mx};
        // fminf/fmaxf keep the accumulated value when a sample is NaN.
        lo = std::fminf(lo, mn);
        hi = std::fmaxf(hi, mx);
        last = (mn + mx) / 2.0f;
        sum += last;
    }
    // A lo still at 1000 means that no sample lowered it, and 0 is shown instead; hi works the
    // same way from -1000.
    min_ = lo > 999.0f ? 0.0f : lo;
    max_ = hi < -999.0f ? 0.0f : hi;
    avg_ = sum / static_cast<float>(pairs.size());
    last_ = last;
}

size_t MonitorMinMaxData::fmt_val(std::span<char> buf) {
    const std::string text = zv::fixed(min_, 6, 3) + "|" + zv::fixed(max_, 6, 3) + "|" +
                             zv::fixed(avg_, 6, 3) + "|" + zv::fixed(last_, 6, 3);
    return zelvtk::copy_text(text, buf);
}

ScopeData::ScopeData(MatrixRef matrix, zelv::NodeId node) : matrix_(std::move(matrix)) {
    // Goes through the setter so that handle_ is filled before fmt_val can use it.
    set_node_id(node);
}

void ScopeData::set_node_id(zelv::NodeId node) {
    std::lock_guard lock(matrix_->mutex);
    std::shared_ptr<zelv::ScopeHandle> h = matrix_->matrix.get_scope_handle(node.instance());
    // The engine keeps a handle for instance 0 at all times.
    handle_ = h ? std::move(h) : matrix_->matrix.get_scope_handle(0);
    // The requested node is kept even when the handle fell back to instance 0.
    node_ = node;
}

size_t ScopeData::fmt_val(size_t signal, std::span<char> buf) {
    float hi = -99999.0f, lo = 99999.0f;
    for (size_t i = 0; i < zelv::ScopeHandle::kLen; ++i) {
        // The scope yields (max, min), the reverse of the monitor's (min, max), so the order of
        // the names matters. The handle is read without the matrix mutex, which is needed only to
        // fetch it.
        const auto [mx, mn] = handle_->read(signal, i);
        hi = std::fmaxf(hi, mx);
        lo = std::fminf(lo, mn);
    }
    // Signals count from 0 but are labelled from 1: signal 0 prints as "in1".
    const std::string text = "in" + std::to_string(signal + 1) + " min: " + zv::fixed(lo, 6, 3) +
                             " max: " + zv::fixed(hi, 6, 3) + " rng: " + zv::fixed(hi - lo, 6, 3);
    return zelvtk::copy_text(text, buf);
}

uint64_t OctaveKeysNodeData::key_mask() {
    std::lock_guard lock(matrix_->mutex);
    const std::optional<zelv::SAtom> v = matrix_->matrix.get_param(param_);
    // A missing parameter gives an empty mask, with no key set.
    return v ? static_cast<uint64_t>(v->i()) : 0;
}

double OctaveKeysNodeData::phase_value() {
    std::lock_guard lock(matrix_->mutex);
    return matrix_->matrix.phase_value_for(node_);
}

uint64_t OctaveKeysNodeData::get_generation() {
    std::lock_guard lock(matrix_->mutex);
    return matrix_->matrix.get_generation();
}

void OctaveKeysNodeData::change(uint64_t mask) {
    std::lock_guard lock(matrix_->mutex);
    // The mask is stored as a signed integer; key_mask casts it back, and the two casts preserve
    // the bits.
    matrix_->matrix.set_param(param_, zelv::SAtom::setting(static_cast<int64_t>(mask)));
}

qorla::VResult VScopeModel::call_method(std::string_view name, qorla::Env& env) {
    if (name != "set_node_id") return unknown_method(name);
    if (env.arg_count != 1) return arity_panic("scope_model.set_node_id[node_id]");
    const zelv::NodeId node = vv2node_id(env.arg(0));
    // The borrow is not used by name but lasts until the return: data_ points into the object that
    // model_ owns, so changing it needs exclusive access to the model. The argument is converted
    // beforehand, outside the borrow.
    auto model = model_.borrow_mut();
    data_->set_node_id(node);
    return qorla::VVal::new_bol(true);
}

qorla::VVal new_graph_model(const MatrixRef& matrix, zelv::NodeId node) {
    return qorla::VVal::new_usr(
        VGraphModel(zelvtk::GraphModelRef::make(std::make_unique<NodeGraphModel>(matrix, node)),
                    "$<UI::GraphModel>"));
}

qorla::VVal new_monitor_model(const MatrixRef& matrix, size_t index) {
    return qorla::VVal::new_usr(VGraphMinMaxModel(
        zelvtk::GraphMinMaxModelRef::make(std::make_unique<MonitorMinMaxData>(matrix, index)),
        "$<UI::GraphMinMaxModel>"));
}

qorla::VVal new_scope_model(const MatrixRef& matrix, zelv::NodeId node) {
    auto data = std::make_unique<ScopeData>(matrix, node);
    // The raw pointer must be taken before the move. It stays valid because moving a unique_ptr
    // leaves the object where it is, and the VScopeModel that gets the pointer also holds the
    // reference owning the object.
    ScopeData* raw = data.get();
    return qorla::VVal::new_usr(VScopeModel(
        zelvtk::ScopeModelRef::make(std::unique_ptr<zelvtk::ScopeModel>(std::move(data))), raw));
}

qorla::VVal new_octave_keys_model(const MatrixRef& matrix, zelv::ParamId param) {
    return qorla::VVal::new_usr(VOctaveKeysModel(
        zelvtk::OctaveKeysModelRef::make(std::make_unique<OctaveKeysNodeData>(matrix, param)),
        "$<UI::OctaveKeysAtomBind>"));
}

std::optional<zelvtk::GraphModelRef> vv2graph_model(const qorla::VVal& v) {
    // The match is on the wrapper's type, so a monitor or scope value does not pass for a graph
    // model.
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
