// Scripted GUI tests inside the live UI: a TestScript is a list of named steps, one run per frame
// after drawing; a step reads the labels the last frame drew and queues synthetic input through
// the TestDriver.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "zelvtk/event.h"
#include "zelvtk/painter.h"
#include "zelvtk/widget.h"

namespace zelvtk {

struct WidgetInfo {
    std::string tag;
    std::string path;
    std::string ctrl;
    Rect pos;
};

// One drawn label as a test sees it.
struct LabelInfo {
    std::string_view source;
    std::string label;
    std::pair<int32_t, int32_t> logic_pos;
    Rect pos;
    Rect wid_pos;
    uint64_t id = 0;
    std::string tag;
    std::string path;
    std::string ctrl;
};

class TestDriver {
public:
    void inject_mouse_to(float x, float y);
    void inject_mouse_press_at(MButton b, float x, float y);
    void inject_mouse_release_at(MButton b, float x, float y);
    void inject_key_down(Key key);
    void inject_key_up(Key key);
    void inject_char(std::string text);
    std::vector<LabelInfo> get_all_labels() const;

    // From the UI: the labels of a frame that recorded any, and the widget table.
    void apply_labels(std::vector<LabelRecord> labels);
    void clear_widgets() { widgets_.clear(); }
    void add_widget(uint64_t id, WidgetInfo info) { widgets_[id] = std::move(info); }
    std::vector<InputEvent> take_injected() { return std::exchange(injected_, {}); }
    const std::vector<InputEvent>& injected() const { return injected_; }

private:
    std::vector<InputEvent> injected_;
    std::map<uint64_t, std::vector<LabelRecord>> labels_;
    std::map<uint64_t, WidgetInfo> widgets_;
};

// A step: true when it passed.
using FScriptStep = std::function<bool(AppContext&, TestDriver&)>;

class TestScript {
public:
    explicit TestScript(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }
    void push_cb(std::string step, FScriptStep cb) {
        steps_.emplace_back(std::move(step), std::move(cb));
    }
    bool has_steps() const { return !steps_.empty(); }
    std::pair<std::string, FScriptStep> take_first();

private:
    std::string name_;
    std::vector<std::pair<std::string, FScriptStep>> steps_;
};

}  // namespace zelvtk
