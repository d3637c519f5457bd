/*
 * Turns a knob's questions and edits into short operations on one parameter of the shared matrix.
 * When the editor lock is not obtained, reads give a fallback and edits are dropped. Methods that
 * combine value and modulation amount call get and get_mod_amt in turn instead of holding the lock
 * around them, so the two can come from different moments.
 */
#include "zelvora/qoapi/models/knob_param_model.h"

#include <cmath>
#include <mutex>
#include <string>

#include "common/float_text.h"
#include "common/panic.h"
#include "zelvdsp/dsp/text_writer.h"
#include "zelvtk/widgets/model_text.h"

namespace zelvora::qoapi {

namespace {

// The knob's coarse and fine steps as parts of the parameter's range: 5 % and 1 %, the steps a
// knob takes on a 0..1 range without one. The catalogue rounds each value to its own grid on
// change, so these set the drag speed, not the stored values.
constexpr float kCoarseDivisor = 20.0f;
constexpr float kFineDivisor = 100.0f;

}  // namespace

KnobParam::KnobParam(MatrixRef matrix, zelv::ParamId param)
    : matrix_(std::move(matrix)),
      param_(param),
      node_info_(zelv::NodeInfo::from(param.node_id().name())) {}

// 0 stands both for a busy matrix and for a parameter without a stored value; callers cannot tell
// them apart.
float KnobParam::get() {
    auto lock = zelv::lock_for_editor(*matrix_);
    if (!lock) return 0.0f;
    const std::optional<zelv::SAtom> v = matrix_->matrix.get_param(param_);
    return v ? v->f() : 0.0f;
}

// A used input disables the knob unless a modulation amount is set. get_mod_amt takes the lock
// itself, so it must run before the lock below.
bool KnobParam::enabled() {
    if (get_mod_amt()) return true;
    auto lock = zelv::lock_for_editor(*matrix_);
    if (!lock) return true;
    return !matrix_->matrix.param_input_is_used(param_);
}

float KnobParam::get_ui_range() {
    const float v = get();
    const auto range = param_.param_min_max();
    if (!range) return v;
    return std::fabs((v - range->first) / (range->second - range->first));
}

// An amount is a difference, so it is divided by the span without subtracting the minimum: 0.5 on
// -1..1 gives 0.25.
std::optional<float> KnobParam::get_ui_mod_amt() {
    const std::optional<float> amt = get_mod_amt();
    if (!amt) return std::nullopt;
    const auto range = param_.param_min_max();
    return range ? *amt / (range->second - range->first) : *amt;
}

std::optional<float> KnobParam::get_mod_amt() {
    auto lock = zelv::lock_for_editor(*matrix_);
    if (!lock) return std::nullopt;
    return matrix_->matrix.get_param_modamt(param_);
}

void KnobParam::set_mod_amt(std::optional<float> amt) {
    auto lock = zelv::lock_for_editor(*matrix_);
    if (!lock) return;
    (void)matrix_->matrix.set_param_modamt(param_, amt);
}

std::pair<float, float> KnobParam::get_ui_steps() {
    const auto range = param_.param_min_max();
    if (!range) return {0.05f, 0.01f};
    // For -1..1 the span is 2, which gives steps of 0.1 and 0.02.
    const float span = std::fabs(range->second - range->first);
    return {span / kCoarseDivisor, span / kFineDivisor};
}

size_t KnobParam::fmt_value(float v, std::span<char> buf) const {
    zelv::StringWriter w;
    const std::optional<bool> ok = param_.format(w, v);
    if (!ok || !*ok) return 0;
    return zelvtk::copy_text(w.out, buf);
}

size_t KnobParam::fmt(std::span<char> buf) { return fmt_value(get(), buf); }

// Shows where the modulation leads, not the amount: 0.25 with 0.5 is formatted as 0.75.
size_t KnobParam::fmt_mod(std::span<char> buf) {
    const std::optional<float> m = get_mod_amt();
    if (!m) return 0;
    return fmt_value(get() + *m, buf);
}

// Width 6 is a minimum: -1 gives the seven characters "-1.0000".
size_t KnobParam::fmt_norm(std::span<char> buf) {
    return zelvtk::copy_text(zv::fixed(get(), 6, 4), buf);
}

size_t KnobParam::fmt_name(std::span<char> buf) {
    return zelvtk::copy_text(node_info_.in_name(param_.inp()).value_or("?"), buf);
}

std::string KnobParam::fmt_norm_mod_to_string() {
    const std::optional<float> m = get_mod_amt();
    return m ? zv::fixed(*m, 6, 3) : std::string();
}

float KnobParam::get_denorm() { return param_.denorm(get()); }

// Converts with norm, but skips the clamp and rounding steps of change.
void KnobParam::set_denorm(float v) {
    auto lock = zelv::lock_for_editor(*matrix_);
    if (!lock) return;
    matrix_->matrix.set_param(param_, zelv::SAtom(param_.norm(v)));
}

// Both writes share one lock, so no other holder of it sees the default value with the old amount.
void KnobParam::set_default() {
    auto lock = zelv::lock_for_editor(*matrix_);
    if (!lock) return;
    matrix_->matrix.set_param(param_, param_.as_atom_def());
    (void)matrix_->matrix.set_param_modamt(param_, std::nullopt);
}

void KnobParam::change(float v, zelvtk::ChangeRes res) {
    if (const auto range = param_.param_min_max()) {
        const auto [min, max] = *range;
        // std::clamp needs ordered bounds; written this way, the test also stops on a NaN bound.
        if (!(min <= max)) zv::panic("assertion failed: min <= max");
        v = std::clamp(v, min, max);
        // Rounding follows the clamp; Free skips it, Fine passes false and Coarse true.
        if (res != zelvtk::ChangeRes::Free) v = param_.round(v, res != zelvtk::ChangeRes::Fine);
    }
    auto lock = zelv::lock_for_editor(*matrix_);
    if (!lock) return;
    matrix_->matrix.set_param(param_, zelv::SAtom(v));
}

uint64_t KnobParam::get_generation() {
    auto lock = zelv::lock_for_editor(*matrix_);
    if (!lock) return 0;
    return matrix_->matrix.get_generation();
}

}  // namespace zelvora::qoapi
