/*
 * Answers widget queries with short locked reads of the shared matrix, and gives a neutral or
 * earlier result when the lock is not obtained. A preview curve runs the node's graph function,
 * which reads parameters, phase and LED back through NodeGraphAtomData. The monitor keeps the
 * statistics of its last read, so fmt_val can print them without touching the matrix. The scope
 * needs the lock just to fetch its handle and then reads samples through that handle.
 */
#include "zelvora/qoapi/models/graph_models.h"

#include <cmath>
#include <mutex>
#include <string>

#include "common/float_text.h"
#include "zelvdsp/monitor.h"
#include "zelvtk/widgets/model_text.h"

namespace zelvora::qoapi {

// nullopt covers two cases the caller cannot tell apart: the node has no parameter at this index,
// or the lock was not obtained.
std::optional<zelv::SAtom> NodeGraphAtomData::get(size_t param_idx) {
    const std::optional<zelv::ParamId> p = node_.param_by_idx(param_idx);
    if (!p) return std::nullopt;
    auto lock = zelv::lock_for_editor(*matrix_);
    if (!lock) return std::nullopt;
    return matrix_->matrix.get_param(*p);
}

float NodeGraphAtomData::get_denorm(size_t param_idx) {
    const std::optional<zelv::ParamId> p = node_.param_by_idx(param_idx);
    if (!p) return 0.0f;
    // The lock lives as long as the if statement, so the value is copied out under it and
    // converted afterwards. denorm needs the ParamId as well, which get() does not hand back.
    std::optional<zelv::SAtom> v;
    if (auto lock = zelv::lock_for_editor(*matrix_)) v = matrix_->matrix.get_param(*p);
    return v ? p->denorm(v->f()) : 0.0f;
}

float NodeGraphAtomData::get_norm(size_t param_idx) {
    const std::optional<zelv::SAtom> v = get(param_idx);
    return v ? v->f() : 0.0f;
}

float NodeGraphAtomData::get_phase() {
    auto lock = zelv::lock_for_editor(*matrix_);
    if (!lock) return 0.0f;
    return matrix_->matrix.phase_value_for(node_);
}

float NodeGraphAtomData::get_led() {
    auto lock = zelv::lock_for_editor(*matrix_);
    if (!lock) return 0.0f;
    return matrix_->matrix.led_value_for(node_);
}

// matrix is copied into matrix_ before it is moved into atom_data_. Members initialise in the
// order the class declares them, so swapping those two declarations would fill matrix_ from an
// emptied pointer.
NodeGraphModel::NodeGraphModel(MatrixRef matrix, zelv::NodeId node)
    : matrix_(matrix), atom_data_(std::move(matrix), node), graph_fun_(node.graph_fun()) {}

uint64_t NodeGraphModel::get_generation() {
    auto lock = zelv::lock_for_editor(*matrix_);
    if (!lock) return 0;
    return matrix_->matrix.get_generation();
}

// No lock is held here across the call, because the graph function comes back through atom_data_,
// whose methods take the lock themselves. A node without a graph function plots 0.
double NodeGraphModel::f(bool init, double x, double x_next) {
    if (!graph_fun_) return 0.0;
    return (*graph_fun_)(atom_data_, init, static_cast<float>(x), static_cast<float>(x_next));
}

// Fills pairs and, in the same pass, the four numbers that fmt_val prints. Without the lock pairs
// keeps whatever the caller had in it.
bool MonitorMinMaxData::read(std::span<std::pair<float, float>> pairs) {
    auto lock = zelv::lock_for_editor(*matrix_);
    if (!lock) return shown_;
    zelv::Matrix& m = matrix_->matrix;
    // Index 0..5 name the monitored cell's edges in the order of its ports in1..in3, out1..out3,
    // which is the order the matrix hands the configurator; anything else its centre.
    static constexpr zelv::CellDir kEdges[] = {zelv::CellDir::T,  zelv::CellDir::TL,
                                               zelv::CellDir::BL, zelv::CellDir::TR,
                                               zelv::CellDir::BR, zelv::CellDir::B};
    const zelv::CellDir dir = index_ < 6 ? kEdges[index_] : zelv::CellDir(zelv::CellDir::C);
    if (!m.monitored_cell().has_dir_set(dir)) {
        // The previous cell's numbers would read as live over a flat line.
        std::fill(pairs.begin(), pairs.end(), std::pair{0.0f, 0.0f});
        shown_ = false;
        min_ = max_ = avg_ = last_ = 0.0f;
        return false;
    }
    shown_ = true;
    const zelv::MinMaxMonitorSamples& ring = m.get_minmax_monitor_samples(index_);
    // The start values lie far outside the expected signal, so the first real sample replaces
    // them.
    float lo = 1000.0f, hi = -1000.0f, sum = 0.0f, last = 0.0f;
    for (size_t i = 0; i < pairs.size(); ++i) {
        const auto [mn, mx] = ring.at(i);
        pairs[i] = {mn, mx};
        // fminf/fmaxf keep the accumulated value when a sample is NaN.
        lo = std::fminf(lo, mn);
        hi = std::fmaxf(hi, mx);
        // Average and last value use the midpoint of a pair: (0, 1) and (0, 0.5) have midpoints
        // 0.5 and 0.25, so the average is 0.375 and the last value 0.25.
        last = (mn + mx) / 2.0f;
        sum += last;
    }
    // A start value that survived the loop means there were no pairs or just NaN samples; it is
    // shown as 0.
    min_ = lo > 999.0f ? 0.0f : lo;
    max_ = hi < -999.0f ? 0.0f : hi;
    avg_ = sum / static_cast<float>(pairs.size());
    last_ = last;
    return true;
}

size_t MonitorMinMaxData::fmt_val(std::span<char> buf) {
    if (!shown_) return 0;
    const std::string text = zv::fixed(min_, 6, 3) + "|" + zv::fixed(max_, 6, 3) + "|" +
                             zv::fixed(avg_, 6, 3) + "|" + zv::fixed(last_, 6, 3);
    return zelvtk::copy_text(text, buf);
}

ScopeData::ScopeData(MatrixRef matrix, zelv::NodeId node) : matrix_(std::move(matrix)) {
    set_node_id(node);
}

// handle_ must not be null afterwards, since the getters dereference it unchecked. Without the
// lock node_ stays unchanged too, so the switch to the new node needs another call.
void ScopeData::set_node_id(zelv::NodeId node) {
    auto lock = zelv::lock_for_editor(*matrix_);
    if (!lock) {
        // The previous node's buffers stay; a new model reads an empty scope.
        if (!handle_) handle_ = zelv::ScopeHandle::new_shared();
        return;
    }
    std::shared_ptr<zelv::ScopeHandle> h = matrix_->matrix.get_scope_handle(node.instance());
    // The engine keeps a handle for instance 0 at all times.
    handle_ = h ? std::move(h) : matrix_->matrix.get_scope_handle(0);
    node_ = node;
}

size_t ScopeData::fmt_val(size_t signal, std::span<char> buf) {
    float hi = -99999.0f, lo = 99999.0f;
    for (size_t i = 0; i < zelv::ScopeHandle::kLen; ++i) {
        // The scope's pairs hold the maximum first, the reverse of the monitor's (min, max) order.
        const auto [mx, mn] = handle_->read(signal, i);
        hi = std::fmaxf(hi, mx);
        lo = std::fminf(lo, mn);
    }
    const std::string text = "in" + std::to_string(signal + 1) + " min: " + zv::fixed(lo, 6, 3) +
                             " max: " + zv::fixed(hi, 6, 3) + " rng: " + zv::fixed(hi - lo, 6, 3);
    return zelvtk::copy_text(text, buf);
}

uint64_t OctaveKeysNodeData::key_mask() {
    auto lock = zelv::lock_for_editor(*matrix_);
    if (!lock) return 0;
    const std::optional<zelv::SAtom> v = matrix_->matrix.get_param(param_);
    // The setting is a signed integer; the cast keeps its bits, so a mask written by change()
    // reads back the same.
    return v ? static_cast<uint64_t>(v->i()) : 0;
}

double OctaveKeysNodeData::phase_value() {
    auto lock = zelv::lock_for_editor(*matrix_);
    if (!lock) return 0.0;
    return matrix_->matrix.phase_value_for(node_);
}

uint64_t OctaveKeysNodeData::get_generation() {
    auto lock = zelv::lock_for_editor(*matrix_);
    if (!lock) return 0;
    return matrix_->matrix.get_generation();
}

void OctaveKeysNodeData::change(uint64_t mask) {
    auto lock = zelv::lock_for_editor(*matrix_);
    if (!lock) return;
    matrix_->matrix.set_param(param_, zelv::SAtom::setting(static_cast<int64_t>(mask)));
}

}  // namespace zelvora::qoapi
