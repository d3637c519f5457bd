/*
 * Checks widget handles and the free functions around them on small trees built inside each test,
 * with no window and no real drawing. Cases about change reporting attach a shared notifier, make
 * a call and read the redraw set and flags back; where earlier steps have already written to the
 * notifier, the test resets that state first so the next expectation sees one step alone. Event
 * cases dispatch through widget_handle_event or widget_annotate_drop_event and look at what the
 * callbacks recorded or which payload came back. Parent links and child lists are set by separate
 * calls, and a test sets up just the direction it needs.
 */
#include "zelvtk/widget.h"

#include <gtest/gtest.h>

#include <thread>

namespace zelvtk {
namespace {

Widget plain() { return Widget::make(new_style()); }

TEST(Widget, IdsStartAtOneOnEachThread) {
    std::vector<uint64_t> ids;
    // IDs are counted per thread, so a new thread gives 1 and 2 however many widgets other tests
    // have made on the main one.
    std::thread([&] {
        ::testing::internal::CaptureStderr();
        {
            Widget a = plain();
            Widget b = plain();
            ids = {a.unique_id(), b.unique_id()};
        }
        // The inner block has ended by now: the drop lines are written when the widgets are
        // destroyed, so reading the capture earlier would miss them.
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("ZelvTK drop widget ID=1\n"), std::string::npos);
        EXPECT_NE(err.find("ZelvTK drop widget ID=2\n"), std::string::npos);
    }).join();
    EXPECT_EQ(ids, (std::vector<uint64_t>{1, 2}));
}

TEST(Widget, ChildOfHiddenParentIsNotVisible) {
    Widget parent = plain();
    Widget child = plain();
    parent.add(child);
    child.set_parent(parent);
    parent.hide();
    // Showing the child does not override its hidden parent; once the parent is shown again, the
    // child needs no further call to be visible.
    child.show();
    EXPECT_FALSE(child.is_visible());
    parent.show();
    EXPECT_TRUE(child.is_visible());
}

TEST(Widget, ActivationMovesBetweenWidgetsAndRedrawsBoth) {
    UINotifierRef n;
    Widget a = plain(), b = plain();
    a.set_notifier(n);
    b.set_notifier(n);
    EXPECT_EQ(n.borrow()->hovered, 0u);
    EXPECT_FALSE(n.borrow()->active);
    a.activate();
    // Activating a has already asked for redraws. Clearing them leaves what the switch to b adds:
    // one for the widget that loses the active state and one for the widget that gains it.
    n.borrow_mut()->redraw.clear();
    b.activate();
    EXPECT_TRUE(b.is_active());
    EXPECT_FALSE(a.is_active());
    EXPECT_EQ(n.borrow()->redraw, (RedrawSet{a.unique_id(), b.unique_id()}));
    b.deactivate();
    EXPECT_FALSE(n.borrow()->active);
    n.borrow_mut()->redraw.clear();
    n.activate(a.unique_id());
    // Nothing was active before the first of these calls, so no former holder needs a redraw, and
    // repeating the call for the active widget adds no other ID.
    n.activate(a.unique_id());
    EXPECT_EQ(n.borrow()->redraw, RedrawSet{a.unique_id()});
    EXPECT_TRUE(a.is_active());
}

TEST(Widget, RemoveChildKeepsOrderAndFlagsOnce) {
    UINotifierRef n;
    Widget p = plain();
    p.set_notifier(n);
    Widget a = plain(), b = plain(), c = plain();
    p.add(a), p.add(b), p.add(c);
    n.borrow_mut()->tree_changed = false;
    p.remove_child(b);
    EXPECT_TRUE(n.borrow()->tree_changed);
    n.borrow_mut()->tree_changed = false;
    // b is no longer a child, so this second removal changes nothing and must leave the flag down.
    // Emptying an already empty child list below follows the same rule.
    p.remove_child(b);
    EXPECT_FALSE(n.borrow()->tree_changed);
    auto kids = p.children();
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_TRUE(kids[0].same(a));
    EXPECT_TRUE(kids[1].same(c));
    p.remove_children();
    EXPECT_TRUE(n.borrow()->tree_changed);
    n.borrow_mut()->tree_changed = false;
    p.remove_children();
    EXPECT_FALSE(n.borrow()->tree_changed);
}

TEST(Widget, AddingAWidgetIntoItsOwnSubtreeIsRefused) {
    Widget a = plain(), b = plain();
    a.add(b);
    // a already holds b, so this would close a cycle, and a.add(a) would be the shortest cycle.
    // Both calls must leave the child lists as they were, which the walk confirms by visiting two
    // widgets.
    b.add(a);
    a.add(a);
    EXPECT_EQ(a.children().size(), 1u);
    EXPECT_TRUE(b.children().empty());
    int visited = 0;
    widget_walk(
        a, [&](const Widget&, const std::optional<Widget>&, bool, bool, uint64_t) { ++visited; });
    EXPECT_EQ(visited, 2);
}

TEST(Widget, StyleWithSameBorderRedrawsWithoutRelayout) {
    UINotifierRef n;
    Widget w = plain();
    w.set_notifier(n);
    auto s = std::make_shared<Style>();
    s->bg_color = Color{1, 0, 0};
    // A new background colour takes up no space, so a redraw is enough; the border of 5 set later
    // changes the space inside the widget and must flag the layout.
    w.set_style(s);
    EXPECT_FALSE(n.borrow()->layout_changed);
    EXPECT_TRUE(n.borrow()->redraw.contains(w.unique_id()));
    auto thick = std::make_shared<Style>();
    thick->border = 5.0f;
    w.set_style(thick);
    EXPECT_TRUE(n.borrow()->layout_changed);
}

TEST(Widget, TagsOfUntaggedAncestorsAreEmpty) {
    Widget root = plain(), mid = plain(), leaf = plain();
    EXPECT_EQ(leaf.tag(), "");
    root.set_tag("root");
    mid.set_parent(root);
    leaf.set_parent(mid);
    std::vector<std::string> tags;
    // top is seeded with the leaf and ends as the outermost ancestor.
    Widget top = leaf;
    widget_walk_parents(leaf, tags, top);
    // The list runs from the nearest ancestor outwards and leaves out the leaf itself: mid gives
    // the empty tag, then root gives its own.
    EXPECT_EQ(tags, (std::vector<std::string>{"", "root"}));
    EXPECT_TRUE(top.same(root));
}

TEST(WidgetEvents, CallbacksRunInOrderAndOnesAddedDuringDispatchAreDropped) {
    struct Ctx : AppContext {
        std::vector<int> calls;
    } ctx;
    Widget w = plain();
    w.reg("click", [](AppContext& c, Widget self, const Event&) {
        static_cast<Ctx&>(c).calls.push_back(1);
        // This runs on both click events, yet 99 never appears, not even on the second: a callback
        // registered during dispatch is dropped, not postponed.
        self.reg("click", [](AppContext& c2, Widget, const Event&) {
            static_cast<Ctx&>(c2).calls.push_back(99);
        });
    });
    w.reg("click",
          [](AppContext& c, Widget, const Event&) { static_cast<Ctx&>(c).calls.push_back(2); });
    widget_handle_event(w, ctx, Event{"click", ev::None{}});
    widget_handle_event(w, ctx, Event{"click", ev::None{}});
    widget_handle_event(w, ctx, Event{"other", ev::None{}});
    EXPECT_EQ(ctx.calls, (std::vector<int>{1, 2, 1, 2}));
}

TEST(WidgetDeathTest, ConflictingBorrowEndsTheProgram) {
    Widget w = plain();
    w.reg("x", [](AppContext&, Widget self, const Event&) {
        // change_layout holds the widget mutably borrowed while the closure runs, so reading the
        // ID of the same widget inside it is a conflicting borrow.
        self.change_layout([&](Layout&) { (void)self.unique_id(); });
    });
    struct C : AppContext {
    } ctx;
    EXPECT_DEATH(widget_handle_event(w, ctx, Event{"x", ev::None{}}), "already mutably borrowed");
}

TEST(WidgetDrop, OnlyHexGridsTurnDragDataIntoTilePositions) {
    struct Grid : ControlWidget {
        void draw(const Widget&, const Style&, float, Rect, Rect, Painter&) override {}
        uint64_t get_generation() override { return 0; }
        // Cutting the position to whole numbers lets the test see that the mouse position reaches
        // the control: 3.0 and 4.0 must come back as tile 3, 4.
        std::optional<std::pair<int64_t, int64_t>> mouse_tile_pos(float x, float y) override {
            return std::pair<int64_t, int64_t>{static_cast<int64_t>(x), static_cast<int64_t>(y)};
        }
    };
    Widget grid = plain();
    grid.set_ctrl(Control::widget(CtrlKind::HexGrid, std::make_unique<Grid>()));
    DragData data = DragData::make(std::any(5));
    Event e = widget_annotate_drop_event(grid, Event{"drop", ev::UserData{data}}, 3.0f, 4.0f);
    auto* hd = std::get_if<ev::HexGridDropData>(&e.data);
    ASSERT_NE(hd, nullptr);
    EXPECT_EQ(hd->x, 3);
    EXPECT_EQ(hd->y, 4);
    EXPECT_TRUE(hd->data.same(data));
    // A payload other than user data passes through unchanged even on a hex grid, and the button
    // below keeps its user data because it is no hex grid.
    Event kept = widget_annotate_drop_event(grid, Event{"drop", ev::Text{"t"}}, 3.0f, 4.0f);
    EXPECT_TRUE(std::holds_alternative<ev::Text>(kept.data));
    Widget button = plain();
    button.set_ctrl(Control::button(make_text("b")));
    Event plain_drop = widget_annotate_drop_event(button, Event{"drop", ev::UserData{data}}, 1, 1);
    EXPECT_TRUE(std::holds_alternative<ev::UserData>(plain_drop.data));
}

}  // namespace
}  // namespace zelvtk
