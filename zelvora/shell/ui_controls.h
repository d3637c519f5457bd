// The controls a script sets on a widget by name ("knob", "graph", ...): each widget family keeps
// its makers in a table of its own, in a file that includes only what that family needs.
#pragma once

#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "qorla/core/vval.h"
#include "zelvtk/control.h"

namespace zelvora::shell {

using CtrlResult = std::expected<zelvtk::Control, std::string>;

// The maker of the control `name` from its initial argument.
struct CtrlMaker {
    std::string_view name;
    CtrlResult (*make)(std::string_view name, const qorla::VVal& arg);
};

// The error of an initial argument the control cannot use: its name, the text, the argument.
inline CtrlResult ctrl_fail(std::string_view name, std::string_view text, const qorla::VVal& arg) {
    return std::unexpected(std::string(name) + std::string(text) + arg.s());
}

template <class W, class... A>
zelvtk::Control widget_ctrl(zelvtk::CtrlKind kind, A&&... args) {
    return zelvtk::Control::widget(kind, std::make_unique<W>(std::forward<A>(args)...));
}

// The families' tables.
std::span<const CtrlMaker> text_ctrls();
std::span<const CtrlMaker> hex_ctrls();
std::span<const CtrlMaker> connector_ctrls();
std::span<const CtrlMaker> graph_ctrls();
std::span<const CtrlMaker> pattern_ctrls();
std::span<const CtrlMaker> blockcode_ctrls();

}  // namespace zelvora::shell
