// The connector control over its connector data.
#include "zelvora/qoapi/bindings/connector.h"
#include "zelvora/shell/ui_controls.h"
#include "zelvtk/widgets/connector.h"

namespace zelvora::shell {

using qorla::VVal;
using zelvtk::CtrlKind;

namespace {

constexpr CtrlMaker kCtrls[] = {
    {"connector",
     [](std::string_view name, const VVal& arg) -> CtrlResult {
         // The whole argument is converted before a widget exists, so a failure such as the
         // argument 3 returns only the error text.
         auto d = qoapi::vv2connector_data(arg);
         if (!d) return ctrl_fail(name, " has non connector data as argument: ", arg);
         // The data is moved into the widget; d is not read afterwards.
         return widget_ctrl<zelvtk::Connector>(CtrlKind::Connector, std::move(*d));
     }},
};

}  // namespace

std::span<const CtrlMaker> connector_ctrls() { return kCtrls; }

}  // namespace zelvora::shell
