// Puts one widget of a given size at the window origin of a UI rig, without border, and runs
// frames with their standard output swallowed.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// The labels one draw of a widget kind into box (surface and window alike) records under a tag
// source.
inline std::vector<LabelRecord> drawn_labels(UIRig& rig, ControlWidget& kind, const Widget& w,
                                             const Style& style, Rect box,
                                             std::string_view source) {
    Painter p = rig.canvas.painter();
    p.lbl_collect.emplace();
    kind.draw(w, style, 1.0f, box, box, p);
    std::vector<LabelRecord> out;
    for (auto& l : *p.lbl_collect)
        if (l.tag.source == source) out.push_back(l);
    return out;
}

}  // namespace zelvtk::rigs
