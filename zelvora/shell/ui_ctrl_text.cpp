// The text controls: rich text over its data store, the entry over a text field.
#include "zelvora/qoapi/bindings/glimtext.h"
#include "zelvora/shell/ui_controls.h"
#include "zelvora/shell/ui_values.h"
#include "zelvtk/widgets/entry.h"
#include "zelvtk/widgets/glim_text.h"

namespace zelvora::shell {

using qorla::VVal;
using zelvtk::CtrlKind;

namespace {

constexpr CtrlMaker kCtrls[] = {
    {"glimtext",
     [](std::string_view name, const VVal& arg) -> CtrlResult {
         // The converted data is tested and then moved into the widget as it is, without the
         // dereference the other makers need.
         auto d = qoapi::vv2glimtext_data(arg);
         if (!d) return ctrl_fail(name, " has non glimtext data as argument: ", arg);
         return widget_ctrl<zelvtk::GlimText>(CtrlKind::GlimText, std::move(d));
     }},
    {"entry",
     [](std::string_view name, const VVal& arg) -> CtrlResult {
         // The lambda runs only when the argument holds a VUITextField, so f is empty for anything
         // else, for example 3, and the error is returned before f is dereferenced.
         auto f = qorla::with_usr_ref<VUITextField>(arg, [](VUITextField& t) { return t.field(); });
         if (!f) return ctrl_fail(name, " has no text field as argument: ", arg);
         return widget_ctrl<zelvtk::Entry>(CtrlKind::Entry, zelvtk::EditableTextRef(*f));
     }},
};

}  // namespace

// Gives vv2ctrl a view of the static table; no maker is copied.
std::span<const CtrlMaker> text_ctrls() { return kCtrls; }

}  // namespace zelvora::shell
