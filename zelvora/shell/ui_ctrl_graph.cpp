// The graph controls: curves, min-max monitors, scopes and the octave keys over their models.
#include "zelvora/qoapi/bindings/graph.h"
#include "zelvora/shell/ui_controls.h"
#include "zelvtk/widgets/graph.h"
#include "zelvtk/widgets/octave_keys.h"

namespace zelvora::shell {

using qorla::VVal;
using zelvtk::CtrlKind;

namespace {

// Clamps to the range of uint16_t before narrowing, since a bare cast would wrap: 65536 would
// become 0 and -5 would become 65531, while here they give 65535 and 0.
uint16_t sample_count(const VVal& v) {
    const int64_t n = v.i();
    return static_cast<uint16_t>(n < 0 ? 0 : (n > 0xffff ? 0xffff : n));
}

constexpr CtrlMaker kCtrls[] = {
    {"octave_keys",
     [](std::string_view name, const VVal& arg) -> CtrlResult {
         auto m = qoapi::vv2octave_keys_model(arg);
         if (!m) return ctrl_fail(name, " has non octave_keys_model data as argument: ", arg);
         return widget_ctrl<zelvtk::OctaveKeys>(CtrlKind::OctaveKeys, std::move(*m));
     }},
    {"graph",
     [](std::string_view name, const VVal& arg) -> CtrlResult {
         // The argument is a vector of sample count, flag and model. The model is checked first,
         // and the error prints the whole vector, as in $[64,$true,3], not just the failing
         // element.
         auto m = qoapi::vv2graph_model(arg.v_(2));
         if (!m) return ctrl_fail(name, " has non graph_model data as argument: ", arg);
         return widget_ctrl<zelvtk::Graph>(CtrlKind::Graph, std::move(*m), sample_count(arg.v_(0)),
                                           arg.v_(1).b());
     }},
    {"scope",
     [](std::string_view name, const VVal& arg) -> CtrlResult {
         // The model is element 0 of a vector here, unlike octave_keys, which takes its model as
         // the bare argument.
         auto m = qoapi::vv2scope_model(arg.v_(0));
         if (!m) return ctrl_fail(name, " has non scope_model data as argument: ", arg);
         return widget_ctrl<zelvtk::scope::Scope>(CtrlKind::Scope, std::move(*m));
     }},
    {"graph_minmax",
     [](std::string_view name, const VVal& arg) -> CtrlResult {
         // The vector is sample count, then model; there is no flag, so the model sits at index 1
         // and not at 2 as for graph.
         auto m = qoapi::vv2graph_minmax_model(arg.v_(1));
         if (!m) return ctrl_fail(name, " has non graph_minmax_model data as argument: ", arg);
         return widget_ctrl<zelvtk::GraphMinMax>(CtrlKind::GraphMinMax, std::move(*m),
                                                 sample_count(arg.v_(0)));
     }},
};

}  // namespace

std::span<const CtrlMaker> graph_ctrls() { return kCtrls; }

}  // namespace zelvora::shell
