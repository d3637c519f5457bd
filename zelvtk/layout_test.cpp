#include "zelvtk/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

#include "zelvtk/testing/ui_rig.h"

namespace zelvtk {
namespace {

using rigs::UIRig;
using U = LayoutUnit;

// A widget without a control (so no border), with a tag and a layout.
Widget node(const std::string& tag, const std::function<void(Layout&)>& f = {}) {
    Widget w = Widget::make(new_style());
    w.set_tag(tag);
    if (f) w.change_layout(f);
    return w;
}

Widget with(Widget parent, std::vector<Widget> kids) {
    for (auto& k : kids) parent.add(k);
    return parent;
}

struct Case {
    const char* name;
    float win_w;
    float dpi;
    std::function<Widget()> build;
    std::map<std::string, Rect> want;
};

void collect(const Widget& w, std::map<std::string, Rect>& out) {
    out[w.tag()] = w.pos();
    for (const Widget& c : w.children()) collect(c, out);
}

TEST(LayoutEngine, LayoutsOfTheStylingScript) {
    const std::vector<Case> cases{
        {"column of fixed heights",
         400,
         1,
         [] {
             return with(node("root", [](Layout& l) { l.layout_type = LayoutType::Column; }),
                         {node("a", [](Layout& l) { l.height = U::px(50); }),
                          node("b", [](Layout& l) { l.height = U::px(30); })});
         },
         {{"a", {0, 0, 400, 50}}, {"b", {0, 50, 400, 30}}}},
        {"row shares free room by stretch",
         400,
         1,
         [] {
             return with(node("root", [](Layout& l) { l.layout_type = LayoutType::Row; }),
                         {node("a", [](Layout& l) { l.width = U::px(100); }),
                          node("b", [](Layout& l) { l.width = U::stretch(1); }),
                          node("c", [](Layout& l) { l.width = U::stretch(2); })});
         },
         {{"a", {0, 0, 100, 300}}, {"b", {100, 0, 100, 300}}, {"c", {200, 0, 200, 300}}}},
        {"percent of the parent",
         400,
         1,
         [] {
             return with(node("root", [](Layout& l) { l.layout_type = LayoutType::Row; }),
                         {node("a", [](Layout& l) {
                             l.width = U::pct(25);
                             l.height = U::pct(50);
                         })});
         },
         {{"a", {0, 0, 100, 150}}}},
        {"child spacing and row gaps",
         400,
         1,
         [] {
             return with(node("root",
                              [](Layout& l) {
                                  l.layout_type = LayoutType::Column;
                                  l.child_left = l.child_right = l.child_top = U::px(10);
                                  l.row_between = U::px(5);
                              }),
                         {node("a", [](Layout& l) { l.height = U::px(20); }),
                          node("b", [](Layout& l) { l.height = U::px(20); })});
         },
         {{"a", {10, 10, 380, 20}}, {"b", {10, 35, 380, 20}}}},
        {"stretch spaces centre a child",
         400,
         1,
         [] {
             return with(node("root", [](Layout& l) { l.layout_type = LayoutType::Row; }),
                         {node("a", [](Layout& l) {
                             l.left = l.right = U::stretch(1);
                             l.top = l.bottom = U::stretch(1);
                             l.width = U::px(100);
                             l.height = U::px(100);
                         })});
         },
         {{"a", {150, 100, 100, 100}}}},
        {"max width caps a stretch child",
         400,
         1,
         [] {
             return with(node("root", [](Layout& l) { l.layout_type = LayoutType::Row; }),
                         {node("a", [](Layout& l) { l.max_width = U::px(50); }), node("b")});
         },
         {{"a", {0, 0, 50, 300}}, {"b", {50, 0, 350, 300}}}},
        {"min width holds against the shortage",
         400,
         1,
         [] {
             return with(node("root", [](Layout& l) { l.layout_type = LayoutType::Row; }),
                         {node("a", [](Layout& l) { l.width = U::px(380); }),
                          node("b", [](Layout& l) { l.min_width = U::px(60); })});
         },
         {{"a", {0, 0, 380, 300}}, {"b", {380, 0, 60, 300}}}},
        {"auto height of a row is its tallest child",
         400,
         1,
         [] {
             Widget row = with(node("row",
                                    [](Layout& l) {
                                        l.layout_type = LayoutType::Row;
                                        l.height = U::automatic();
                                    }),
                               {node("c1",
                                     [](Layout& l) {
                                         l.width = U::px(50);
                                         l.height = U::px(20);
                                     }),
                                node("c2", [](Layout& l) {
                                    l.width = U::px(50);
                                    l.height = U::px(30);
                                })});
             return with(node("root", [](Layout& l) { l.layout_type = LayoutType::Column; }),
                         {row, node("rest")});
         },
         {{"row", {0, 0, 400, 30}},
          {"c1", {0, 0, 50, 20}},
          {"c2", {50, 0, 50, 30}},
          {"rest", {0, 30, 400, 270}}}},
        {"self-directed child ignores the stack",
         400,
         1,
         [] {
             return with(node("root", [](Layout& l) { l.layout_type = LayoutType::Column; }),
                         {node("pop",
                               [](Layout& l) {
                                   l.position_type = PositionType::SelfDirected;
                                   l.left = U::px(30);
                                   l.top = U::px(40);
                                   l.width = U::px(50);
                                   l.height = U::px(60);
                               }),
                          node("a", [](Layout& l) { l.height = U::px(10); })});
         },
         {{"pop", {30, 40, 50, 60}}, {"a", {0, 0, 400, 10}}}},
        {"grid cell",
         400,
         1,
         [] {
             return with(node("root",
                              [](Layout& l) {
                                  l.layout_type = LayoutType::Grid;
                                  l.grid_col_sizes = {U::px(100), U::stretch(1)};
                                  l.grid_row_sizes = {U::px(50), U::px(50)};
                                  l.col_between = U::px(10);
                              }),
                         {node("cell",
                               [](Layout& l) {
                                   l.grid_row = 1;
                                   l.grid_col = 1;
                               }),
                          node("span", [](Layout& l) { l.grid_col_span = 2; })});
         },
         {{"cell", {110, 50, 290, 50}}, {"span", {0, 0, 400, 50}}}},
        {"hidden child takes no room",
         400,
         1,
         [] {
             return with(node("root", [](Layout& l) { l.layout_type = LayoutType::Column; }),
                         {node("a",
                               [](Layout& l) {
                                   l.visible = false;
                                   l.height = U::px(50);
                               }),
                          node("b", [](Layout& l) { l.height = U::px(30); })});
         },
         {{"b", {0, 0, 400, 30}}}},
        {"pixels scale by the DPI factor",
         400,
         2,
         [] {
             return with(node("root",
                              [](Layout& l) {
                                  l.layout_type = LayoutType::Row;
                                  l.child_left = U::px(5);
                              }),
                         {node("a", [](Layout& l) {
                             l.width = U::px(10);
                             l.height = U::pct(10);
                         })});
         },
         {{"a", {10, 0, 20, 30}}}},
        {"halves round away from zero",
         401,
         1,
         [] {
             return with(node("root", [](Layout& l) { l.layout_type = LayoutType::Row; }),
                         {node("a"), node("b")});
         },
         {{"a", {0, 0, 201, 300}}, {"b", {201, 0, 201, 300}}}},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        {
            UIRig rig(c.win_w, 300, c.dpi);
            Widget root = c.build();
            rig.ui.add_layer_root(root);
            std::map<std::string, Rect> got;
            collect(root, got);
            EXPECT_EQ(got["root"], (Rect{0, 0, c.win_w, 300})) << c.name;
            for (const auto& [tag, r] : c.want) {
                Rect g = got[tag];
                EXPECT_EQ(g, r) << c.name << ": " << tag << " at " << g.x << "," << g.y << " "
                                << g.w << "x" << g.h;
            }
        }
        ::testing::internal::GetCapturedStdout();
    }
}

TEST(LayoutEngine, BorderIsPaddingPlusBorderForControlsOnly) {
    Widget w = Widget::make([] {
        auto s = std::make_shared<Style>();
        s->border = 2.0f;
        s->pad_left = 3.0f;
        return s;
    }());
    w.set_ctrl(Control::button(make_text("b")));
    EXPECT_EQ(widget_node_attrs(w, 1.0f).border_left, 5.0f);
    EXPECT_EQ(widget_node_attrs(w, 2.0f).border_left, 10.0f);
    w.set_ctrl(Control::none());
    EXPECT_EQ(widget_node_attrs(w, 1.0f).border_left, 3.0f);
    EXPECT_EQ(widget_node_attrs(w, 2.0f).border_left, 6.0f);
    w.change_layout([](Layout& l) { l.width = U::pct(10); });
    EXPECT_EQ(widget_node_attrs(w, 1.5f).layout.width, U::pct(10));
    w.change_layout([](Layout& l) { l.width = U::px(10); });
    EXPECT_EQ(widget_node_attrs(w, 1.5f).layout.width, U::px(15));
}

TEST(LayoutEngine, HostileNumbersGiveFiniteRectangles) {
    ::testing::internal::CaptureStdout();
    UIRig rig(400, 300);
    float nan = std::numeric_limits<float>::quiet_NaN();
    float inf = std::numeric_limits<float>::infinity();
    Widget root = with(node("root", [](Layout& l) { l.layout_type = LayoutType::Row; }),
                       {node("a", [&](Layout& l) { l.width = U::px(nan); }),
                        node("b", [&](Layout& l) { l.width = U::stretch(inf); }),
                        node("c", [&](Layout& l) { l.width = U::px(-50); })});
    rig.ui.add_layer_root(root);
    ::testing::internal::GetCapturedStdout();
    for (const Widget& c : root.children()) {
        Rect r = c.pos();
        EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.w) && r.w >= 0.0f) << c.tag();
    }
}

}  // namespace
}  // namespace zelvtk
