// The pattern editor control over a pattern model and its feedback.
#include "zelvora/qoapi/bindings/pattern_editor.h"
#include "zelvora/shell/ui_controls.h"
#include "zelvtk/widgets/pattern_editor.h"

namespace zelvora::shell {

using qorla::VVal;
using zelvtk::CtrlKind;

namespace {

constexpr CtrlMaker kCtrls[] = {
    {"pattern_editor",
     [](std::string_view name, const VVal& arg) -> CtrlResult {
         // The argument is a vector of column count, model and feedback. The model is tested
         // before the feedback, so when both are wrong only the model's error is reported.
         auto model = qoapi::vv2pat_model(arg.v_(1));
         if (!model) return ctrl_fail(name, " has non $<UI::PatModel> as second argument: ", arg);
         auto fb = qoapi::vv2pat_edit_feedback(arg.v_(2));
         if (!fb) return ctrl_fail(name, " has non $<UI::PatEditFb> as third argument: ", arg);
         // A negative count becomes 0, because converting -1 to size_t would give the largest
         // possible value.
         const int64_t cols = arg.v_(0).i();
         return widget_ctrl<zelvtk::PatternEditor>(CtrlKind::PatternEditor,
                                                   static_cast<size_t>(cols < 0 ? 0 : cols),
                                                   std::move(*model), std::move(*fb));
     }},
};

}  // namespace

std::span<const CtrlMaker> pattern_ctrls() { return kCtrls; }

}  // namespace zelvora::shell
