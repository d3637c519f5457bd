// A UI on a cairo canvas without a window: frames are run the way the window's loop runs them,
// and an application context records the events callbacks received.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zelvtk/testing/canvas_rig.h"
#include "zelvtk/ui.h"

namespace zelvtk::rigs {

struct EventLog : AppContext {
    std::vector<std::string> events;  // "<tag or id>:<event name>"
};

struct UIRig {
    explicit UIRig(float w = 400, float h = 300, float dpi = 1.0f)
        : canvas(static_cast<int>(w), static_cast<int>(h), dpi),
          context(ContextRef::make(std::make_unique<EventLog>())),
          ui(context) {
        ui.set_window_size(w, h, dpi);
    }

    EventLog& log() { return static_cast<EventLog&>(**context.borrow_mut()); }
    std::vector<std::string> events() {
        auto c = context.borrow();
        return static_cast<const EventLog&>(**c).events;
    }

    // Registers a callback that logs "<tag>:<name>".
    void record(const Widget& w, const std::string& name) {
        w.reg(name, [name](AppContext& ctx, Widget wd, const Event&) {
            static_cast<EventLog&>(ctx).events.push_back(wd.tag() + ":" + name);
        });
    }

    void frame() {
        ui.pre_frame();
        Painter p = canvas.painter();
        damage = ui.draw(p, Color{}, 0.0f);
        canvas.data.cleanup(canvas.canvas);
        ui.post_frame();
    }

    // What one frame printed on standard output.
    std::string frame_output() {
        ::testing::internal::CaptureStdout();
        frame();
        return ::testing::internal::GetCapturedStdout();
    }

    void move(float x, float y) { ui.handle_input_event(input::MousePosition{x, y}); }
    void press(MButton b = MButton::Left) { ui.handle_input_event(input::MouseButtonPressed{b}); }
    void release(MButton b = MButton::Left) {
        ui.handle_input_event(input::MouseButtonReleased{b});
    }

    CanvasRig canvas;
    ContextRef context;
    UI ui;
    std::vector<Rect> damage;  // what the last frame drew
};

// A widget with a control, a tag and a fixed size in logical pixels.
inline Widget sized(const std::string& tag, Control ctrl, float w, float h) {
    Widget wd = Widget::make(new_style());
    wd.set_tag(tag);
    wd.set_ctrl(std::move(ctrl));
    wd.change_layout([&](Layout& l) {
        l.width = LayoutUnit::px(w);
        l.height = LayoutUnit::px(h);
    });
    return wd;
}

}  // namespace zelvtk::rigs
