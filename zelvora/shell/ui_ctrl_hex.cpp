// The hex controls: the knob over a parameter, the grid over its model.
#include "zelvora/qoapi/bindings/hex_grid.h"
#include "zelvora/qoapi/bindings/hex_knob.h"
#include "zelvora/shell/ui_controls.h"
#include "zelvtk/widgets/hex_grid.h"
#include "zelvtk/widgets/hex_knob.h"

namespace zelvora::shell {

using qorla::VVal;
using zelvtk::CtrlKind;

namespace {

constexpr CtrlMaker kCtrls[] = {
    {"knob",
     [](std::string_view name, const VVal& arg) -> CtrlResult {
         // The conversion decides whether the argument is usable, so the string "x" gives the
         // error: knob has non parameter as argument: "x".
         auto m = qoapi::vv2hex_knob_model(arg);
         if (!m) return ctrl_fail(name, " has non parameter as argument: ", arg);
         return widget_ctrl<zelvtk::HexKnob>(CtrlKind::HexKnob, std::move(*m));
     }},
    {"grid",
     [](std::string_view name, const VVal& arg) -> CtrlResult {
         // The model is the bare argument, not an element of a vector.
         auto m = qoapi::vv2hex_grid_model(arg);
         if (!m) return ctrl_fail(name, " has no hex grid model as argument: ", arg);
         return widget_ctrl<zelvtk::HexGrid>(CtrlKind::HexGrid, std::move(*m));
     }},
};

}  // namespace

// A name added to the table above is found by vv2ctrl without further registration, as the span
// covers the entire array.
std::span<const CtrlMaker> hex_ctrls() { return kCtrls; }

}  // namespace zelvora::shell
