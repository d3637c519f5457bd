// The block-code editor control over a block function.
#include "zelvora/qoapi/bindings/zvdsp/blockcode.h"
#include "zelvora/qoapi/models/block_code_view.h"
#include "zelvora/shell/ui_controls.h"
#include "zelvtk/widgets/block_code.h"

namespace zelvora::shell {

using qorla::VVal;
using zelvtk::CtrlKind;

namespace {

constexpr CtrlMaker kCtrls[] = {
    {"blockcode",
     [](std::string_view name, const VVal& arg) -> CtrlResult {
         // The whole argument has to be the block function; it is not picked out of a vector as in
         // the graph controls. An argument of 3 ends in the error text with "3" appended.
         auto fun = qoapi::vv2block_fun(arg);
         if (!fun) return ctrl_fail(name, " has non $<RarurIDO::Code> as second argument: ", arg);
         return widget_ctrl<zelvtk::BlockCode>(CtrlKind::BlockCode, qoapi::shared_block_code(*fun));
     }},
};

}  // namespace

// The table has static storage, so the span stays valid for the whole run.
std::span<const CtrlMaker> blockcode_ctrls() { return kCtrls; }

}  // namespace zelvora::shell
