// The pattern editor's data sources for the scripts.
#include "zelvora/qoapi/bindings/pattern_editor.h"

#include "zelvora/qoapi/bindings/usr_method.h"

namespace zelvora::qoapi {

using qorla::Env;
using qorla::VResult;
using qorla::VVal;

// Moves the caller's reference into the new script value; the pattern itself is not copied.
VVal VVPatModel::new_vv(zelvtk::PatternModelRef model) {
    return VVal::new_usr(VVPatModel(std::move(model)));
}

// Answers every name with the error value and ignores the arguments, so a wrong argument count
// cannot cause a panic here.
VResult VVPatModel::call_method(std::string_view name, Env&) { return unknown_method(name); }

VVal VVPatEditFb::new_vv(zelvtk::PatternFeedbackRef feedback) {
    return VVal::new_usr(VVPatEditFb(std::move(feedback)));
}

VResult VVPatEditFb::call_method(std::string_view name, Env&) { return unknown_method(name); }

std::optional<zelvtk::PatternModelRef> vv2pat_model(const VVal& v) {
    return qorla::with_usr_ref<VVPatModel>(v, [](VVPatModel& w) { return w.model(); });
}

// Matches the wrapper type exactly: a VVPatModel gives an empty optional although both are pattern
// editor values.
std::optional<zelvtk::PatternFeedbackRef> vv2pat_edit_feedback(const VVal& v) {
    return qorla::with_usr_ref<VVPatEditFb>(v, [](VVPatEditFb& w) { return w.feedback(); });
}

}  // namespace zelvora::qoapi
