// The test driver's input queue and label table.
#include "zelvtk/test_driver.h"

namespace zelvtk {

void TestDriver::inject_mouse_to(float x, float y) {
    injected_.push_back(input::MousePosition{x, y});
}

// The position goes in first, because a press carries no coordinates: the UI applies it to
// whatever the last position made hovered.
void TestDriver::inject_mouse_press_at(MButton b, float x, float y) {
    injected_.push_back(input::MousePosition{x, y});
    injected_.push_back(input::MouseButtonPressed{b});
}

void TestDriver::inject_mouse_release_at(MButton b, float x, float y) {
    injected_.push_back(input::MousePosition{x, y});
    injected_.push_back(input::MouseButtonReleased{b});
}

void TestDriver::inject_key_down(Key key) {
    KeyEvent k;
    k.key = std::move(key);
    k.state = KeyState::Down;
    injected_.push_back(input::KeyPressed{std::move(k)});
}

void TestDriver::inject_key_up(Key key) {
    KeyEvent k;
    k.key = std::move(key);
    k.state = KeyState::Up;
    injected_.push_back(input::KeyReleased{std::move(k)});
}

// Queues a key down whose key is the whole text; no key up follows.
void TestDriver::inject_char(std::string text) { inject_key_down(Key{std::move(text)}); }

// Joins the kept labels with the widget table by id. A label whose widget is not in the table is
// still listed, with an empty tag, path, control and widget rectangle.
std::vector<LabelInfo> TestDriver::get_all_labels() const {
    std::vector<LabelInfo> out;
    for (const auto& [id, records] : labels_) {
        auto w = widgets_.find(id);
        for (const LabelRecord& r : records) {
            LabelInfo li{
                r.tag.source, r.text, r.tag.logic, Rect{r.x, r.y, r.w, r.h}, Rect{}, r.tag.wid_id,
                "",           "",     ""};
            if (w != widgets_.end()) {
                li.wid_pos = w->second.pos;
                li.tag = w->second.tag;
                li.path = w->second.path;
                li.ctrl = w->second.ctrl;
            }
            out.push_back(std::move(li));
        }
    }
    return out;
}

void TestDriver::apply_labels(std::vector<LabelRecord> labels) {
    // An empty list keeps the labels of the last frame that had some; any other list replaces the
    // table as a whole, grouped by widget and in drawing order within a group.
    if (labels.empty()) return;
    labels_.clear();
    for (LabelRecord& r : labels) labels_[r.tag.wid_id].push_back(std::move(r));
}

// Needs at least one step: front() on an empty list is undefined, so ask has_steps() first.
std::pair<std::string, FScriptStep> TestScript::take_first() {
    auto s = std::move(steps_.front());
    steps_.erase(steps_.begin());
    return s;
}

}  // namespace zelvtk
