/*
 * Types into a mounted Entry through the toolkit's input path and checks its text, cursor and
 * events. The rig fills a shared TextField with "abc", mounts a 200 x 30 entry over it and clicks
 * it, so the tests start with an active entry. Events are logged as "name:text" strings, which
 * lets one comparison check their order and contents.
 */
#include "zelvtk/widgets/entry.h"

#include <gtest/gtest.h>

#include <cmath>

#include "zelvtk/widgets/testing/widget_rig.h"

namespace zelvtk {
namespace {

struct EntryRig {
    EntryRig() : rig(300, 100) {
        field = std::make_shared<TextField>();
        field->set("abc");
        auto e = std::make_unique<Entry>(field);
        entry = e.get();
        style = rigs::mount(rig, widget, "entry", Control::widget(CtrlKind::Entry, std::move(e)),
                            200, 30);
        for (const char* n : {"changed", "enter"})
            widget.reg(n, [this](AppContext&, Widget, const Event& ev) {
                events.push_back(ev.name + ":" + std::get<ev::Text>(ev.data).text);
            });
        // The click makes the entry active; without it, handle() would drop the keys that follow.
        rig.move(10, 10);
        rig.press();
        rig.release();
    }
    void key(Key k) {
        KeyEvent e;
        e.key = std::move(k);
        rig.ui.handle_input_event(input::KeyPressed{e});
    }

    rigs::UIRig rig;
    std::shared_ptr<TextField> field;
    Entry* entry = nullptr;
    Widget widget = Widget::make(new_style());
    std::shared_ptr<Style> style;
    std::vector<std::string> events;
};

TEST(Entry, EditsAtTheCursorAndReportsChangesAndEnter) {
    EntryRig e;
    EXPECT_EQ(e.entry->cursor(), 3u);
    e.key(NamedKey::Backspace);
    e.key(NamedKey::ArrowLeft);
    e.key(NamedKey::ArrowLeft);
    e.key(NamedKey::ArrowLeft);  // stays at 0
    e.key(NamedKey::Delete);
    e.key(NamedKey::Enter);
    // Backspace leaves "ab", the arrows bring the cursor to 0, and Delete removes a. The arrows
    // log nothing, and Enter reports the text without changing it.
    EXPECT_EQ(e.events, (std::vector<std::string>{"changed:ab", "changed:b", "enter:b"}));
    EXPECT_EQ(e.field->get(), "b");
    e.key(NamedKey::End);
    // One letter of two UTF-8 bytes, which must count as a single cursor step.
    e.key(std::string("\xc3\xa4"));
    e.key(NamedKey::Home);
    e.key(std::string("x"));
    EXPECT_EQ(e.entry->text(), "xb\xc3\xa4");
    EXPECT_EQ(e.entry->cursor(), 1u);
}

TEST(Entry, KeysOnlyReachTheActiveEntry) {
    EntryRig e;
    e.rig.move(250, 50);
    e.rig.press();  // elsewhere: still active, the entry keeps the keys until another takes over
    e.widget.deactivate();
    e.key(std::string("z"));
    EXPECT_TRUE(e.events.empty());
}

TEST(Entry, TextSetFromOutsideShowsWithTheCursorAtItsEnd) {
    EntryRig e;
    e.field->set("hello");
    // The frame is needed because set() only changes the field; the entry reloads when its
    // generation is asked for.
    rigs::quiet_frame(e.rig);
    EXPECT_EQ(e.entry->text(), "hello");
    EXPECT_EQ(e.entry->cursor(), 5u);
    // Drawn: the cursor line right of the text in the active colour.
    float t = e.rig.canvas.painter().text_width(true, 14.0f, "hello");
    // The text is far shorter than three quarters of the box, so it is not shifted and the cursor
    // line stands at the rounded text width.
    int X = static_cast<int>(std::round(t));
    EXPECT_EQ(e.rig.canvas.at(X, 15), rigs::pixel_of(e.style->active_color));
}

}  // namespace
}  // namespace zelvtk
