// The controls a script sets on a widget by name: the plain ones here, the others from their
// families' tables.
#include <initializer_list>

#include "zelvora/qoapi/bindings/usr_method.h"
#include "zelvora/shell/ui_controls.h"
#include "zelvora/shell/ui_module.h"
#include "zelvora/shell/ui_values.h"

namespace zelvora::shell {

using qorla::VVal;
using zelvtk::Control;

namespace {

// An argument that is no VUITextMut, a plain string included, gives the text "?" instead of an
// error, so the button and label makers cannot fail on it: w.set_ctrl :button "plain" answers
// $true.
zelvtk::SharedText label_text(const VVal& arg) {
    auto t = qorla::with_usr_ref<VUITextMut>(arg, [](VUITextMut& m) { return m.text(); });
    return t ? *t : zelvtk::make_text("?");
}

constexpr CtrlMaker kPlainCtrls[] = {
    {"none", [](std::string_view, const VVal&) -> CtrlResult { return Control::none(); }},
    {"rect", [](std::string_view, const VVal&) -> CtrlResult { return Control::rect(); }},
    {"button",
     [](std::string_view, const VVal& arg) -> CtrlResult {
         return Control::button(label_text(arg));
     }},
    {"label",
     [](std::string_view, const VVal& arg) -> CtrlResult {
         return Control::label(label_text(arg));
     }},
};

}  // namespace

// The name selects the maker and the argument is passed on untouched, so each maker does its own
// checking.
CtrlResult vv2ctrl(std::string_view name, const VVal& arg) {
    // The tables are searched in this order and the first match ends the search, even when its
    // maker returns an error. A name placed in two families would get the maker of the earlier
    // one.
    for (std::span<const CtrlMaker> family :
         {std::span<const CtrlMaker>(kPlainCtrls), text_ctrls(), hex_ctrls(), connector_ctrls(),
          graph_ctrls(), pattern_ctrls(), blockcode_ctrls()}) {
        if (const CtrlMaker* m = qoapi::find_named(family, name)) return m->make(name, arg);
    }
    return std::unexpected("Unknown control assigned: " + std::string(name));
}

}  // namespace zelvora::shell
