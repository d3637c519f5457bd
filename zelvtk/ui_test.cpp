/*
 * Drives the UI root through its public entry points and checks what comes out: widget rectangles,
 * the hovered id, the redraw set, handler events, pixels and printed text. A test builds a small
 * tree at fixed positions, hands its root to the UI as a layer, then feeds mouse input and frames
 * through the rig. The fixtures do this building in their constructors and discard what it prints.
 * Handlers write to an event log that doubles as the application context, so the order and number
 * of calls can be compared exactly. The last tests cover key parsing and frame timing without a
 * UI.
 */
#include "zelvtk/ui.h"

#include <gtest/gtest.h>

#include "zelvtk/testing/ui_rig.h"

namespace zelvtk {
namespace {

using rigs::sized;
using rigs::UIRig;

// Places a child self-directed at (x, y) below parent.
Widget at(Widget parent, Widget child, float x, float y) {
    child.change_layout([&](Layout& l) {
        l.position_type = PositionType::SelfDirected;
        l.left = LayoutUnit::px(x);
        l.top = LayoutUnit::px(y);
    });
    parent.add(child);
    // Returned so that the new widget can be the parent of a later call, which is how mid and then
    // leaf are stacked.
    return child;
}

// Leaves the layout untouched, so the root fills the window: the resize test reads 500 x 200 back
// from it.
Widget root_widget(const std::string& tag = "root") {
    Widget r = Widget::make(new_style());
    r.set_tag(tag);
    return r;
}

// Discards stdout for the length of a scope. GoogleTest permits one stdout capture at a time, so a
// Quiet must not be nested and has to end before the test captures output itself; hence the small
// braces around the setup steps.
struct Quiet {
    Quiet() { ::testing::internal::CaptureStdout(); }
    ~Quiet() { ::testing::internal::GetCapturedStdout(); }
};

TEST(UIFrame, ResizeRelaysOutAndAnIdleFramePrintsNothing) {
    UIRig rig(400, 300);
    Widget root = root_widget();
    at(root, sized("a", Control::rect(), 10, 10), 0, 0);
    {
        Quiet q;
        rig.ui.add_layer_root(root);
        rig.frame();
    }
    // Nothing changed since the frame above, so neither a relayout nor a redraw may be reported.
    // Comparing the whole string catches a needless one.
    EXPECT_EQ(rig.frame_output(), "");
    rig.ui.set_window_size(500, 200, 1.0f);
    std::string out = rig.frame_output();
    // A find result of 0 pins the start of the output and its order, relayout before layout change
    // before redraw, and leaves the rest of the redraw line open.
    EXPECT_EQ(out.find("start relayout w=500, h=200\nlayout changed\nredraw (lbl=false): "), 0u)
        << out;
    EXPECT_EQ(root.pos(), (Rect{0, 0, 500, 200}));
    EXPECT_EQ(rig.ui.get_image_data().size(), 0u);
}

// The chain is leaf, mid, root. The sibling subtrees under root must stay out of the redraw set
// when leaf asks for a redraw.
TEST(UIFrame, RedrawOfADeepWidgetRedrawsItsAncestorsOnly) {
    UIRig rig;
    Widget root = root_widget();
    Widget mid = at(root, sized("mid", Control::rect(), 100, 100), 0, 0);
    Widget leaf = at(mid, sized("leaf", Control::rect(), 10, 10), 0, 0);
    Widget other = at(root, sized("other", Control::rect(), 10, 10), 200, 0);
    Widget hidden = at(root, sized("hidden", Control::rect(), 10, 10), 200, 0);
    Widget hidden_kid = at(hidden, sized("hk", Control::label(make_text("x")), 10, 10), 0, 0);
    {
        Quiet q;
        rig.ui.add_layer_root(root);
        // Hidden only after the layer was added, so the following frame has to pick up the change.
        hidden.hide();
        rig.frame();
    }
    leaf.emit_redraw_required();
    rig.ui.pre_frame();
    EXPECT_EQ(rig.ui.notifier().borrow()->redraw,
              (RedrawSet{leaf.unique_id(), mid.unique_id(), root.unique_id()}));
    rig.ui.notifier().borrow_mut()->redraw.clear();
    // A generation change of a hidden widget requests nothing; its id put in directly gets no
    // ancestors.
    {
        Quiet q;
        rig.frame();
    }
    rig.ui.notifier().redraw(hidden_kid.unique_id());
    rig.ui.pre_frame();
    EXPECT_EQ(rig.ui.notifier().borrow()->redraw, RedrawSet{hidden_kid.unique_id()});
    (void)other;
}

// Two 50 x 50 squares overlap between 25 and 50 on both axes: (10, 10) lies in the red one alone,
// (40, 40) in both, where blue must win.
TEST(UIFrame, SecondLayerIsDrawnOverTheFirst) {
    UIRig rig(100, 100);
    auto colored = [](Color c) {
        Widget w = sized("w", Control::rect(), 50, 50);
        auto s = std::make_shared<Style>();
        s->bg_color = c;
        s->border = 0;
        w.set_style(s);
        return w;
    };
    Widget r0 = root_widget("r0"), r1 = root_widget("r1");
    at(r0, colored(Color{1, 0, 0}), 0, 0);
    at(r1, colored(Color{0, 0, 1}), 25, 25);
    {
        Quiet q;
        rig.ui.add_layer_root(r0);
    }
    ::testing::internal::CaptureStdout();
    // Captured apart from any frame, because the tree change is reported while the layer is being
    // added and not at the next frame.
    rig.ui.add_layer_root(r1);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("tree changed\n"), 0u);
    {
        Quiet q;
        rig.frame();
    }
    EXPECT_EQ(rig.canvas.at(10, 10), rigs::pixel_of(Color{1, 0, 0}));
    EXPECT_EQ(rig.canvas.at(40, 40), rigs::pixel_of(Color{0, 0, 1}));
}

// The widget a covers 0 to 100 on both axes, deep covers its upper left quarter, and b stands
// apart at x 150 to 200, y 0 to 50. Hover events of these three are logged, those of the root are
// not.
struct HoverRig : UIRig {
    HoverRig() {
        root = root_widget();
        a = at(root, sized("a", Control::rect(), 100, 100), 0, 0);
        deep = at(a, sized("deep", Control::rect(), 50, 50), 0, 0);
        b = at(root, sized("b", Control::rect(), 50, 50), 150, 0);
        for (const Widget& w : {a, deep, b}) record(w, "hover");
        Quiet q;
        ui.add_layer_root(root);
        frame();
    }
    uint64_t hovered() { return ui.notifier().borrow()->hovered; }
    // Members are initialised in declaration order, so root exists before the others copy its
    // handle. The constructor body then replaces all four.
    Widget root = root_widget(), a = root, deep = root, b = root;
};

TEST(UIInput, DeeperWidgetWinsAndEdgesCountAsInside) {
    HoverRig rig;
    rig.move(10, 10);
    EXPECT_EQ(rig.hovered(), rig.deep.unique_id());
    rig.move(200, 50);  // the right and bottom edge of b
    EXPECT_EQ(rig.hovered(), rig.b.unique_id());
    rig.move(300, 200);
    EXPECT_EQ(rig.hovered(), 0u);
    rig.move(160, 10);
    // The move to (300, 200) logs nothing but ends the hover on b, so coming back to b sends it a
    // second hover event.
    EXPECT_EQ(rig.events(), (std::vector<std::string>{"deep:hover", "b:hover", "b:hover"}));
}

TEST(UIInput, MovingBetweenWidgetsRedrawsBoth) {
    HoverRig rig;
    rig.move(70, 70);
    // Drops whatever the first move asked for, so the set compared below comes from the second
    // move alone: a is left, b is entered.
    rig.ui.notifier().borrow_mut()->redraw.clear();
    rig.move(160, 10);
    EXPECT_EQ(rig.ui.notifier().borrow()->redraw,
              (RedrawSet{rig.a.unique_id(), rig.b.unique_id()}));
}

// At (5, 5) deep0 is two levels below its root and top only one, yet top wins because its layer
// was added later. Depth decides only within a layer.
TEST(UIInput, LaterLayerWinsWhateverTheDepth) {
    UIRig rig;
    Widget r0 = root_widget("r0"), r1 = root_widget("r1");
    Widget mid = at(r0, sized("mid", Control::rect(), 100, 100), 0, 0);
    at(mid, sized("deep0", Control::rect(), 100, 100), 0, 0);
    Widget top = at(r1, sized("top", Control::rect(), 20, 20), 0, 0);
    {
        Quiet q;
        rig.ui.add_layer_root(r0);
        rig.ui.add_layer_root(r1);
    }
    rig.move(5, 5);
    EXPECT_EQ(rig.ui.notifier().borrow()->hovered, top.unique_id());
}

// A drag source with a drag widget, and a target.
struct DragRig : UIRig {
    // The flags choose where a drag breaks off: supply decides whether the source stores a value,
    // accept how the target answers the query, and drag_widget whether there is anything to float
    // at the mouse.
    DragRig(bool supply, bool accept, bool drag_widget = true) {
        src = at(root, sized("src", Control::rect(), 50, 50), 0, 0);
        dst = at(root, sized("dst", Control::rect(), 50, 50), 100, 0);
        if (drag_widget) src.set_drag_widget(sized("dw", Control::rect(), 10, 10));
        src.reg("drag", [supply](AppContext& c, Widget, const Event& e) {
            static_cast<rigs::EventLog&>(c).events.push_back("src:drag");
            // The value must be stored as an int, since the target reads it with any_cast<int>,
            // which throws on any other type. Without supply the payload is left as it was.
            if (supply) *std::get<ev::UserData>(e.data).data.borrow_mut() = std::any(42);
        });
        dst.reg("drop_query", [accept](AppContext& c, Widget, const Event& e) {
            static_cast<rigs::EventLog&>(c).events.push_back("dst:drop_query");
            // The answer goes back through the shared cell: the handler reads the payload from it
            // and writes its verdict into the same object.
            auto cell = std::get<ev::DropAccept>(e.data).cell.borrow_mut();
            EXPECT_EQ(std::any_cast<int>(*cell->data.borrow()), 42);
            cell->accept = accept;
        });
        dst.reg("drop", [](AppContext& c, Widget, const Event& e) {
            auto& d = std::get<ev::UserData>(e.data);
            static_cast<rigs::EventLog&>(c).events.push_back(
                "dst:drop " + std::to_string(std::any_cast<int>(*d.data.borrow())));
        });
        Quiet q;
        ui.add_layer_root(root);
    }
    // Presses over src, then makes two moves that both land on dst before releasing there. The
    // second move is what shows whether the target is queried again.
    void drag_to_dst() {
        move(10, 10);
        press();
        move(110, 10);
        move(120, 20);
        release();
    }
    Widget root = root_widget(), src = root, dst = root;
};

TEST(UIDragDrop, AcceptedDropQueriesOnceThenDrops) {
    DragRig rig(true, true);
    rig.drag_to_dst();
    EXPECT_EQ(rig.events(),
              (std::vector<std::string>{"src:drag", "dst:drop_query", "dst:drop 42"}));
}

TEST(UIDragDrop, RefusedDropWithAFloatingDragWidgetSendsNoDrop) {
    DragRig rig(true, false);
    rig.drag_to_dst();
    EXPECT_EQ(rig.events(), (std::vector<std::string>{"src:drag", "dst:drop_query"}));
}

TEST(UIDragDrop, NothingSuppliedMeansNoDrag) {
    DragRig rig(false, true);
    rig.drag_to_dst();
    EXPECT_EQ(rig.events(), (std::vector<std::string>{"src:drag"}));
}

// The source's drag handler is not even called here, unlike the case above, where it runs and
// supplies nothing.
TEST(UIDragDrop, NoDragWidgetMeansNoDrag) {
    DragRig rig(true, true, false);
    rig.drag_to_dst();
    EXPECT_TRUE(rig.events().empty());
}

// Starts a drag onto dst, drops one of the two widgets (its last handle goes), then moves on
// and releases over dst.
std::vector<std::string> drag_while_dropping(Widget DragRig::* which) {
    // Takes a pointer to member so that one sequence serves both the source and the target.
    DragRig rig(true, true);
    rig.move(10, 10);
    rig.press();
    rig.move(110, 10);
    {
        Quiet q;
        rig.root.remove_child(rig.*which);
        // The fixture holds a handle of its own, so removing the child from the tree is not
        // enough; overwriting that handle lets the widget go.
        rig.*which = rig.root;
        rig.frame();
    }
    rig.move(120, 20);
    rig.release();
    return rig.events();
}

TEST(UIDragDrop, WidgetDroppedDuringTheDragEndsIt) {
    const std::vector<std::string> queried{"src:drag", "dst:drop_query"};
    EXPECT_EQ(drag_while_dropping(&DragRig::dst), queried);
    // With src gone, dst is still under the mouse at the release, yet it gets neither a second
    // query nor a drop.
    EXPECT_EQ(drag_while_dropping(&DragRig::src), queried);
}

// A root with a button and an auto-hiding popup containing a button.
struct PopupRig : UIRig {
    // A scale of 2 makes logical and window pixels differ: the 60 x 40 popup measures 120 x 80 on
    // screen.
    PopupRig() : UIRig(400, 300, 2.0f) {
        root = root_widget();
        popup = at(root, sized("popup", Control::rect(), 60, 40), 0, 0);
        inner = at(popup, sized("inner", Control::button(make_text("i")), 20, 20), 0, 0);
        popup.auto_hide();
        Quiet q;
        ui.add_layer_root(root);
        // Hidden after the layer is in place, so each test starts with a closed popup and opens it
        // itself.
        popup.hide();
        frame();
    }
    void open(PopupPos pos) {
        popup.popup_at(pos);
        Quiet q;
        frame();
    }
    Widget root = root_widget(), popup = root, inner = root;
};

TEST(UIPopups, OffsetIsScaledAndClampedToTheWindow) {
    PopupRig rig;
    rig.move(300, 100);
    rig.open(PopupMouseOffs{-50, -20});
    EXPECT_TRUE(rig.popup.is_visible());
    // The offset is scaled by 2 and added to the mouse: 300 - 100 = 200 and 100 - 40 = 60.
    EXPECT_EQ(rig.popup.pos(), (Rect{200, 60, 120, 80}));
    EXPECT_EQ(rig.popup.layer_idx(), UINT64_MAX);
    EXPECT_EQ(rig.inner.pos().x, 204.0f);  // inside the popup's 2 x 2 pixel border
    rig.move(390, 290);
    rig.press();  // outside: closes it
    rig.release();
    EXPECT_FALSE(rig.popup.own_visible());
    rig.open(PopupMousePos{});
    // The mouse is at (390, 290), where a 120 x 80 popup would leave the 400 x 300 window, so it
    // is moved back to 400 - 120 = 280 and 300 - 80 = 220.
    EXPECT_EQ(rig.popup.pos(), (Rect{280, 220, 120, 80}));
    // The placed popup wins the hit test over everything under it.
    rig.move(285, 225);
    EXPECT_EQ(rig.ui.notifier().borrow()->hovered, rig.inner.unique_id());
    rig.press();  // inside: stays
    rig.release();
    EXPECT_TRUE(rig.popup.own_visible());
    KeyEvent esc;
    esc.key = NamedKey::Escape;
    // The mouse is still over the popup, so Escape closes it regardless of the pointer position.
    rig.ui.handle_input_event(input::KeyPressed{esc});
    EXPECT_FALSE(rig.popup.own_visible());
}

TEST(UIPopups, PopupRemovedBeforePlacementIsNotPlaced) {
    PopupRig rig;
    rig.move(300, 100);
    rig.popup.popup_at(PopupMousePos{});
    Quiet q;
    rig.ui.pre_frame();
    rig.root.remove_child(rig.popup);
    rig.ui.pre_frame();  // the tree change drops the popup from the store
    Painter p = rig.canvas.painter();
    rig.ui.draw(p, Color{}, 0.0f);
    // The fixture's handle keeps the removed widget readable. A placement would have put x at 280,
    // clamped as in the test above, so 0 shows that none took place.
    EXPECT_EQ(rig.popup.pos().x, 0.0f);
}

TEST(UITestDriver, TwoScriptsPassAndFailWithTheirSummary) {
    UIRig rig;
    {
        Quiet q;
        rig.ui.add_layer_root(root_widget());
    }
    TestScript first("first");
    first.push_cb("one", [](AppContext&, TestDriver&) { return true; });
    first.push_cb("two", [](AppContext&, TestDriver&) { return true; });
    TestScript second("second");
    second.push_cb("broken", [](AppContext&, TestDriver&) { return false; });
    rig.ui.install_test_script(std::move(first));
    rig.ui.install_test_script(std::move(second));
    std::vector<std::string> outs, errs;
    for (int i = 0; i < 6; ++i) {
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        rig.ui.post_frame();
        outs.push_back(::testing::internal::GetCapturedStdout());
        errs.push_back(::testing::internal::GetCapturedStderr());
    }
    // Each entry is the output of one post_frame call. The first script's two steps stay silent
    // and its pass is reported on the fourth call; the second fails on the fifth, which also
    // prints the summary, and the sixth has nothing left to say.
    EXPECT_EQ(outs, (std::vector<std::string>{"", "", "", "*** PASS - first\n",
                                              "### TESTS FAIL: 2 run, 1 pass, 1 fail\n", ""}));
    EXPECT_EQ(errs[4], "### FAIL - second - step broken\n");
    TestScript empty("empty");
    rig.ui.install_test_script(std::move(empty));
    outs.clear();
    for (int i = 0; i < 2; ++i) {
        ::testing::internal::CaptureStdout();
        rig.ui.post_frame();
        outs.push_back(::testing::internal::GetCapturedStdout());
    }
    // The counts start afresh after a summary, so the earlier failure does not show up here. A
    // script without steps passes.
    EXPECT_EQ(outs[1], "*** PASS - empty\n*** TESTS OK: 1 run, 1 pass, 0 fail\n");
}

TEST(UITestDriver, InjectedClickReachesTheButtonBeforeTheNextFrame) {
    UIRig rig;
    Widget root = root_widget();
    Widget b = at(root, sized("b", Control::button(make_text("Go")), 80, 30), 20, 20);
    rig.record(b, "click");
    {
        Quiet q;
        rig.ui.add_layer_root(root);
    }
    TestScript t("click");
    t.push_cb("press", [](AppContext&, TestDriver& d) {
        auto labels = d.get_all_labels();
        auto it = std::find_if(labels.begin(), labels.end(),
                               [](const LabelInfo& l) { return l.label == "Go"; });
        // Returning false fails the script, so a missing label ends the test here instead of
        // dereferencing the end iterator.
        if (it == labels.end()) return false;
        d.inject_mouse_press_at(MButton::Left, it->pos.x, it->pos.y);
        d.inject_mouse_release_at(MButton::Left, it->pos.x, it->pos.y);
        return true;
    });
    t.push_cb("clicked", [](AppContext& c, TestDriver& d) {
        d.inject_char("a");
        // Exact equality demands one click and no more from the injected press and release of the
        // previous step.
        return static_cast<rigs::EventLog&>(c).events == std::vector<std::string>{"b:click"};
    });
    rig.ui.install_test_script(std::move(t));
    std::string out;
    for (int i = 0; i < 5; ++i) out += rig.frame_output();
    EXPECT_NE(out.find("*** TESTS OK: 1 run, 1 pass, 0 fail"), std::string::npos) << out;
}

// A live display: its text is drawn over it every frame, as the signal monitors do.
struct Counter final : ControlWidget {
    // Runs when the tree is redrawn and only remembers the rectangle, which draw_frame needs
    // later; a draw must therefore come before the first draw_frame.
    void draw(const Widget&, const Style&, float, Rect, Rect screen, Painter&) override {
        screen_ = screen;
    }
    void draw_frame(const Widget& w, const Style&, float, Painter& p) override {
        p.label_with_font(14.0f, 0, 0.0f, Color{1, 1, 1}, screen_.x, screen_.y, 0.0f, 0.0f,
                          screen_.w, screen_.h, "frame " + std::to_string(++frames), p.font,
                          LblDebugTag{w.unique_id(), "counter"});
    }
    // A constant generation means the widget never reports a change, so the tree is not redrawn on
    // its account.
    uint64_t get_generation() override { return 0; }
    Rect screen_;
    int frames = 0;
};

// The labels a test step sees, by text.
std::vector<std::string> label_texts(const TestDriver& d) {
    std::vector<std::string> out;
    for (const LabelInfo& l : d.get_all_labels()) out.push_back(l.label);
    // Sorting makes the comparison independent of drawing order. Uppercase sorts before lowercase,
    // so "Go" precedes "frame 2".
    std::sort(out.begin(), out.end());
    return out;
}

TEST(UITestDriver, StepsSeeEachFramesOverlaysBesideTheTreesLastLabels) {
    UIRig rig;
    Widget root = root_widget();
    at(root, sized("b", Control::button(make_text("Go")), 80, 30), 20, 20);
    at(root, sized("live", Control::widget(CtrlKind::Graph, std::make_unique<Counter>()), 80, 30),
       20, 80);
    {
        Quiet q;
        rig.ui.add_layer_root(root);
    }
    std::vector<std::vector<std::string>> seen;
    TestScript t("live");
    for (int i = 0; i < 3; ++i) {
        t.push_cb("look", [&seen](AppContext&, TestDriver& d) {
            seen.push_back(label_texts(d));
            return true;
        });
    }
    rig.ui.install_test_script(std::move(t));
    // The first frame redraws everything, the later ones only the overlay.
    for (int i = 0; i < 4; ++i) rig.frame_output();
    // The first frame passes before any step runs, so the steps see frames 2 to 4. Each number
    // appears once and alone, so overlay labels are replaced every frame, while "Go" is kept from
    // the last tree redraw.
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{
                        {"Go", "frame 2"}, {"Go", "frame 3"}, {"Go", "frame 4"}}));
}

TEST(UITestDriver, StepsSeeTheFloatingDragWidgetWhereItIsDrawn) {
    DragRig rig(true, true);
    // Replaces the unlabelled drag widget from the fixture, since the driver can find a widget
    // only by its label.
    rig.src.set_drag_widget(sized("dw", Control::label(make_text("Sin")), 40, 20));
    std::vector<LabelInfo> seen;
    TestScript t("drag");
    t.push_cb("pick", [](AppContext&, TestDriver& d) {
        d.inject_mouse_press_at(MButton::Left, 10, 10);
        // Lies in the gap between src, which ends at x 50, and dst, which starts at x 100, so the
        // drag widget must float without a target below it.
        d.inject_mouse_to(70, 30);
        return true;
    });
    t.push_cb("look", [&seen](AppContext&, TestDriver& d) {
        seen = d.get_all_labels();
        return true;
    });
    rig.ui.install_test_script(std::move(t));
    for (int i = 0; i < 3; ++i) rig.frame_output();
    auto it =
        std::find_if(seen.begin(), seen.end(), [](const LabelInfo& l) { return l.label == "Sin"; });
    ASSERT_NE(it, seen.end());
    // The drag widget floats at the mouse.
    EXPECT_GE(it->pos.x, 70.0f);
    // The widget is 40 x 20 with its corner at (70, 30), so its label has to start within x 70 to
    // 110 and y 30 to 50.
    EXPECT_GE(it->pos.y, 30.0f);
    EXPECT_LT(it->pos.x, 110.0f);
    EXPECT_LT(it->pos.y, 50.0f);
}

TEST(UITestDriver, CharInjectionQueuesOnePressOnly) {
    TestDriver d;
    EXPECT_TRUE(d.get_all_labels().empty());
    d.inject_char("a");
    ASSERT_EQ(d.injected().size(), 1u);
    auto* k = std::get_if<input::KeyPressed>(&d.injected()[0]);
    ASSERT_NE(k, nullptr);
    // The character is carried as text, not as a named key; std::get would throw if the variant
    // held the other kind.
    EXPECT_EQ(std::get<std::string>(k->key.key), "a");
    EXPECT_EQ(k->key.code, "Unidentified");
}

TEST(Keys, NamesParseBothWays) {
    EXPECT_EQ(parse_key("Escape"), Key{NamedKey::Escape});
    EXPECT_EQ(parse_key("ArrowLeft"), Key{NamedKey::ArrowLeft});
    // Two bytes forming a single UTF-8 character are taken as a text key, so length in bytes is
    // not what rules a string out.
    EXPECT_EQ(parse_key("\xc3\xa4"), Key{std::string("\xc3\xa4")});
    EXPECT_FALSE(parse_key("NoSuchKey").has_value());
    EXPECT_FALSE(parse_key("").has_value());
    EXPECT_EQ(named_key_name(NamedKey::F12), "F12");
}

TEST(FrameTime, ReportsOncePer240Measurements) {
    FrameTimeMeasurement m("layout");
    ::testing::internal::CaptureStdout();
    m.end_measure();  // no start: nothing
    for (int i = 0; i < 240; ++i) {
        m.start();
        m.end_measure();
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("Frame time [layout    ]: min="), 0u) << out;
    // Searching from position 1 skips the report matched above, so any hit would be a second one.
    EXPECT_EQ(out.find("Frame time", 1), std::string::npos);
}

}  // namespace
}  // namespace zelvtk
