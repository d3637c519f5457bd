// Puts one widget of a given size at the window origin of a UI rig, without border, and runs
// frames with their standard output swallowed.
#pragma once

#include <memory>
#include <string>

#include "zelvtk/testing/ui_rig.h"

namespace zelvtk::rigs {

inline void quiet_frame(UIRig& rig) {
    ::testing::internal::CaptureStdout();
    rig.frame();
    ::testing::internal::GetCapturedStdout();
}

// The widget gets a style of its own without border (returned for changes) and one frame.
inline std::shared_ptr<Style> mount(UIRig& rig, Widget& widget, const std::string& tag,
                                    Control ctrl, float w, float h) {
    widget = sized(tag, std::move(ctrl), w, h);
    auto st = std::make_shared<Style>();
    st->border = 0.0f;
    widget.set_style(st);
    Widget root = Widget::make(new_style());
    root.add(widget);
    rig.ui.add_layer_root(root);
    quiet_frame(rig);
    return st;
}

}  // namespace zelvtk::rigs
