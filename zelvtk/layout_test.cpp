/*
 * Checks the layout engine through real widgets instead of a mock host. Small widget trees are
 * built from tagged nodes, laid out as a layer in a test window, and their rectangles are read
 * back by tag and compared with the expected ones. Two tables of cases cover single rules first
 * and then content sizes through nested containers. Two further tests check how a style's insets
 * and the DPI factor reach the engine's attributes, and that NaN, infinite and negative sizes
 * still give usable rectangles.
 */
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
    // Without a function the layout stays at its defaults, so the node stretches by 1 on both axes
    // and stacks its children in a column.
    if (f) w.change_layout(f);
    return w;
}

Widget with(Widget parent, std::vector<Widget> kids) {
    // The order of the list is the stacking order the expected positions rely on.
    for (auto& k : kids) parent.add(k);
    return parent;
}

// One row of the tables. The expected rectangles are x, y, width and height in physical pixels of
// the window, and only the tags worth checking need to be listed.
struct Case {
    const char* name;
    float win_w;
    float dpi;
    // A function and not a finished tree, so that the widgets of a case are created only when its
    // turn comes, inside the window set up for it.
    std::function<Widget()> build;
    std::map<std::string, Rect> want;
};

void collect(const Widget& w, std::map<std::string, Rect>& out) {
    // Tags are the keys, so they must be unique within a tree: a repeated one would overwrite the
    // earlier rectangle.
    out[w.tag()] = w.pos();
    for (const Widget& c : w.children()) collect(c, out);
}

// Lays each case's tree out as the only layer of a window c.win_w by 300 and compares the
// rectangles of the tagged widgets.
void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        std::map<std::string, Rect> got;
        // The toolkit's messages go (dropped widgets); the failures below are still reported.
        ::testing::internal::CaptureStdout();
        {
            // The window lives only in this inner block, so it is torn down while output is still
            // captured. The rectangles are copied out before that.
            UIRig rig(c.win_w, 300, c.dpi);
            Widget root = c.build();
            rig.ui.add_layer_root(root);
            collect(root, got);
        }
        ::testing::internal::GetCapturedStdout();
        // The root has to carry the tag "root" and fill the window at any DPI factor, as all other
        // expectations are relative to it.
        EXPECT_EQ(got["root"], (Rect{0, 0, c.win_w, 300})) << c.name;
        for (const auto& [tag, r] : c.want) {
            // A tag that is not in the tree yields a default rectangle here instead of an error of
            // its own, so a misspelt tag shows up as a mismatch.
            Rect g = got[tag];
            EXPECT_EQ(g, r) << c.name << ": " << tag << " at " << g.x << "," << g.y << " " << g.w
                            << "x" << g.h;
        }
    }
}

TEST(LayoutEngine, LayoutsOfTheStylingScript) {
    const std::vector<Case> cases{
        {"column of fixed heights",
         400,
         1,
         [] {
             // Unset widths stretch to the full 400, while the heights stack to 80 and leave the
             // lower 220 empty.
             return with(node("root", [](Layout& l) { l.layout_type = LayoutType::Column; }),
                         {node("a", [](Layout& l) { l.height = U::px(50); }),
                          node("b", [](Layout& l) { l.height = U::px(30); })});
         },
         {{"a", {0, 0, 400, 50}}, {"b", {0, 50, 400, 30}}}},
        {"row shares free room by stretch",
         400,
         1,
         [] {
             // After the fixed 100, 300 is left for a total weight of 3, so one unit is 100: "b"
             // gets 100 and "c" 200.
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
             // Each percentage refers to the parent's content box along its own axis: 25 % of 400
             // is 100 and 50 % of 300 is 150.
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
             // Both side spaces leave 400 - 20 = 380 across. Down the column, "a" starts at 10 and
             // ends at 30, and the gap of 5 puts "b" at 35.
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
             // The free room is split evenly before and after: (400 - 100) / 2 = 150 along the row
             // and (300 - 100) / 2 = 100 across it. This runs through both the stacked and the
             // single-child placement.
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
             // Both start with a share of 200. "a" is cut to 50 and drops out, and a second round
             // gives "b" all of the remaining 350.
             return with(node("root", [](Layout& l) { l.layout_type = LayoutType::Row; }),
                         {node("a", [](Layout& l) { l.max_width = U::px(50); }), node("b")});
         },
         {{"a", {0, 0, 50, 300}}, {"b", {50, 0, 350, 300}}}},
        {"min width holds against the shortage",
         400,
         1,
         [] {
             // Only 20 is left beside the fixed 380, but the minimum lifts "b" to 60. The pixel
             // size does not give way, so the row ends at 440, outside the window.
             return with(node("root", [](Layout& l) { l.layout_type = LayoutType::Row; }),
                         {node("a", [](Layout& l) { l.width = U::px(380); }),
                          node("b", [](Layout& l) { l.min_width = U::px(60); })});
         },
         {{"a", {0, 0, 380, 300}}, {"b", {380, 0, 60, 300}}}},
        {"auto height of a row is its tallest child",
         400,
         1,
         [] {
             // The height is measured across the row's stacking axis, so the children's 20 and 30
             // are compared and not added. "c1" keeps its own 20, and "rest" stretches over the
             // other 270.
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
             // "pop" comes first in the list, yet "a" still starts at 0: a self-directed child
             // uses up neither room nor a gap in the column.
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
             // The second column gets 400 - 100 - 10 = 290 and starts at 110; the second row
             // starts at 50, since no row gap is set. "span" names no cell, so it starts in the
             // first one, and its two columns include the gap: 100 + 10 + 290 = 400.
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
             // "b" starts at 0 although the hidden sibling before it has a height of 50.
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
             // Pixel values double to a space of 10 and a width of 20. The percentage is not
             // scaled: 10 % of the window's 300 stays 30.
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
             // The engine itself does not round: each child gets 200.5. The widget's rectangle
             // shows 201 for both the second start and the widths, so start and size are rounded
             // separately and the two together reach 402.
             return with(node("root", [](Layout& l) { l.layout_type = LayoutType::Row; }),
                         {node("a"), node("b")});
         },
         {{"a", {0, 0, 201, 300}}, {"b", {201, 0, 201, 300}}}},
    };
    check(cases);
}

// A widget like node() whose content box is inset by `pad` on every side.
Widget padded(const std::string& tag, float pad, const std::function<void(Layout&)>& f) {
    // These widgets have no control either, so their inset comes from the padding alone. The
    // layout function is passed on without a check for an empty one, unlike in node().
    auto style = std::make_shared<Style>();
    style->pad_left = style->pad_right = style->pad_top = style->pad_bottom = pad;
    Widget w = Widget::make(style);
    w.set_tag(tag);
    w.change_layout(f);
    return w;
}

// Content extents through nested stacks: an auto size holds children sized by stretch or left
// at the default, and a stretch size keeps its content against a shortage.
TEST(LayoutEngine, NestedStacksMakeRoomForTheirContent) {
    const std::vector<Case> cases{
        // The panel measures 30 (button) + 350 (the editor, through the default-sized column)
        // and sits against the right edge: x = 600 - 380. In its row both the button's left
        // space and the column stretch; the column keeps its 350, the space gets what is left,
        // 0. Across, the button's top stretch takes 300 - 100 - 50.
        {"self-directed auto-width panel against the right edge",
         600,
         1,
         [] {
             // The editor has no height of its own and takes what the label and the scope leave:
             // 300 - 35 - 100 = 165, so the scope starts at 200. The scope's padding adds only 4
             // to the measured width and does not matter next to 350.
             Widget column = with(node("column"),
                                  {node("label", [](Layout& l) { l.height = U::px(35); }),
                                   node("editor", [](Layout& l) { l.width = U::px(350); }),
                                   padded("scope", 2, [](Layout& l) { l.height = U::px(100); })});
             Widget panel = with(node("panel",
                                      [](Layout& l) {
                                          l.layout_type = LayoutType::Row;
                                          l.position_type = PositionType::SelfDirected;
                                          l.left = U::stretch(1);
                                          l.width = U::automatic();
                                          l.right = U::px(0);
                                      }),
                                 {node("button",
                                       [](Layout& l) {
                                           l.width = U::px(30);
                                           l.height = U::px(100);
                                           l.left = l.top = U::stretch(1);
                                           l.bottom = U::px(50);
                                       }),
                                  column});
             // The panel is outside the row's stack, so "rest" gets the full 600 and the two
             // overlap.
             return with(node("root", [](Layout& l) { l.layout_type = LayoutType::Row; }),
                         {node("rest"), panel});
         },
         {{"rest", {0, 0, 600, 300}},
          {"panel", {220, 0, 380, 300}},
          {"button", {220, 150, 30, 100}},
          {"column", {250, 0, 350, 300}},
          {"label", {250, 0, 350, 35}},
          {"editor", {250, 35, 350, 165}},
          {"scope", {250, 200, 350, 100}}}},
        // Six stretch items share 400: 66.7 each is below the columns' content (the 160 wide
        // monitor), so each column keeps 160 and the four spaces share 80. The monitor's auto
        // height is 60 + 13.
        {"stretch columns between stretch spaces keep their content's width",
         400,
         1,
         [] {
             // The column sets no width, which means stretch(1), the same weight as each of its
             // two spaces.
             auto column = [](const std::string& n) {
                 Widget monitor =
                     with(node("monitor" + n, [](Layout& l) { l.height = U::automatic(); }),
                          {node("graph" + n,
                                [](Layout& l) {
                                    l.width = U::px(160);
                                    l.height = U::px(60);
                                }),
                           node("label" + n, [](Layout& l) { l.height = U::px(13); })});
                 return with(
                     node("column" + n, [](Layout& l) { l.left = l.right = U::stretch(1); }),
                     {monitor});
             };
             // Adjoining spaces add up instead of merging: the second column starts at 20 + 160 +
             // 20 + 20 = 220.
             return with(node("root", [](Layout& l) { l.layout_type = LayoutType::Row; }),
                         {column("1"), column("2")});
         },
         {{"column1", {20, 0, 160, 300}},
          {"monitor1", {20, 0, 160, 73}},
          {"graph1", {20, 0, 160, 60}},
          {"label1", {20, 60, 160, 13}},
          {"column2", {220, 0, 160, 300}},
          {"graph2", {220, 0, 160, 60}}}},
        // Three stretch rows would get 100 each. The second needs 120 for its content and
        // keeps it; the third needs 200 but its maximum, 130, wins; the first gets the 50 left
        // (above its content, 20). The third row's content sticks out of it.
        {"stretch rows keep their content up to their maximum",
         400,
         1,
         [] {
             // The content height comes from a child with a pixel height, so it is the measured
             // floor of the row and not a minimum set on it.
             auto row = [](const std::string& n, float content) {
                 return with(node("row" + n,
                                  [](Layout& l) {
                                      l.layout_type = LayoutType::Row;
                                      l.height = U::stretch(1);
                                      l.max_height = U::px(130);
                                  }),
                             {node("in" + n, [=](Layout& l) { l.height = U::px(content); })});
             };
             // Rows 2 and 3 both freeze in the first round, which leaves 300 - 120 - 130 = 50 for
             // the second one. The child of row 3 keeps its 200 px, as pixel sizes are not cut to
             // the parent.
             return with(node("root", [](Layout& l) { l.layout_type = LayoutType::Column; }),
                         {row("1", 20), row("2", 120), row("3", 200)});
         },
         {{"row1", {0, 0, 400, 50}},
          {"row2", {0, 50, 400, 120}},
          {"in2", {0, 50, 400, 120}},
          {"row3", {0, 170, 400, 130}},
          {"in3", {0, 170, 400, 200}}}},
        // A minimum of its own replaces the content's: "a" needs 100 but may shrink to 10, and
        // gets the 50 that "b" leaves.
        {"an explicit minimum lets a stretch size shrink below its content",
         400,
         1,
         [] {
             // The width of "a" is unset and so stretches; without the minimum it would keep 100
             // and push "b" out to x = 100. "a_in" stays 100 wide and reaches 50 past its parent.
             return with(node("root", [](Layout& l) { l.layout_type = LayoutType::Row; }),
                         {with(node("a", [](Layout& l) { l.min_width = U::px(10); }),
                               {node("a_in", [](Layout& l) { l.width = U::px(100); })}),
                          node("b", [](Layout& l) { l.width = U::px(350); })});
         },
         {{"a", {0, 0, 50, 300}}, {"a_in", {0, 0, 100, 300}}, {"b", {50, 0, 350, 300}}}},
        // The row's auto width is 80 (the stretch child's minimum) + 40 + 2 * 5 (padding); a
        // percent width (of the very size being measured) counts nothing.
        {"an auto width counts minimums, pixels and padding, not percent",
         400,
         1,
         [] {
             // Placing has to agree with measuring here. Inside the padding there are 120, the
             // fixed child takes 40, and the stretch child gets exactly its minimum of 80. The
             // zero-width "q" therefore ends up at 5 + 80 + 40 = 125.
             Widget row = with(padded("row", 5,
                                      [](Layout& l) {
                                          l.layout_type = LayoutType::Row;
                                          l.width = U::automatic();
                                          l.height = U::px(50);
                                      }),
                               {node("s", [](Layout& l) { l.min_width = U::px(80); }),
                                node("p", [](Layout& l) { l.width = U::px(40); }),
                                node("q", [](Layout& l) { l.width = U::pct(0); })});
             // In the column the row's width lies across the stack, so the auto size is resolved
             // by the single-child placement.
             return with(node("root", [](Layout& l) { l.layout_type = LayoutType::Column; }),
                         {row});
         },
         {{"row", {0, 0, 130, 50}},
          {"s", {5, 5, 80, 40}},
          {"p", {85, 5, 40, 40}},
          {"q", {125, 5, 0, 40}}}},
        // The grid's auto height is its pixel tracks and the gap: 40 + 10 + 20; the cell at
        // row 1, column 1 starts after the 100 px column and the first row and gap.
        {"a grid with an auto height in a column",
         400,
         1,
         [] {
             // The height comes from the tracks alone; the child in the cell has no say in it. No
             // column gap is set, so the second column runs from 100 to 400.
             Widget grid = with(node("grid",
                                     [](Layout& l) {
                                         l.layout_type = LayoutType::Grid;
                                         l.height = U::automatic();
                                         l.grid_col_sizes = {U::px(100), U::stretch(1)};
                                         l.grid_row_sizes = {U::px(40), U::px(20)};
                                         l.row_between = U::px(10);
                                     }),
                                {node("cell", [](Layout& l) {
                                    l.grid_row = 1;
                                    l.grid_col = 1;
                                })});
             // "rest" shows that the column reserved the measured 70 for the grid: 300 - 70 = 230
             // remain.
             return with(node("root", [](Layout& l) { l.layout_type = LayoutType::Column; }),
                         {grid, node("rest")});
         },
         {{"grid", {0, 0, 400, 70}}, {"cell", {100, 50, 300, 20}}, {"rest", {0, 70, 400, 230}}}},
        // Self-directed against the bottom: its auto height is its 40 px child, the space
        // after it 10, the stretch before it the rest; across, 30 % of 400 from the left.
        {"self-directed auto-height child against the bottom edge",
         400,
         1,
         [] {
             // The stretch above "pop" is worked out from the full 300 and not from the 200 below
             // "a": 300 - 40 - 10 = 250. Across, the stretch on the right takes the unused 280, so
             // the width stays at 30 % of 400, which is 120.
             return with(node("root", [](Layout& l) { l.layout_type = LayoutType::Column; }),
                         {node("a", [](Layout& l) { l.height = U::px(100); }),
                          with(node("pop",
                                    [](Layout& l) {
                                        l.position_type = PositionType::SelfDirected;
                                        l.top = U::stretch(1);
                                        l.height = U::automatic();
                                        l.bottom = U::px(10);
                                        l.left = U::px(0);
                                        l.width = U::pct(30);
                                        l.right = U::stretch(1);
                                    }),
                               {node("pop_in", [](Layout& l) { l.height = U::px(40); })})});
         },
         {{"a", {0, 0, 400, 100}}, {"pop", {0, 250, 120, 40}}, {"pop_in", {0, 250, 120, 40}}}},
    };
    check(cases);
}

// Reads the attributes handed to the engine directly, without a window. The second argument is the
// DPI factor, which scales insets as well as pixel sizes.
TEST(LayoutEngine, BorderIsPaddingPlusBorderForControlsOnly) {
    Widget w = Widget::make([] {
        auto s = std::make_shared<Style>();
        s->border = 2.0f;
        s->pad_left = 3.0f;
        return s;
    }());
    w.set_ctrl(Control::button(make_text("b")));
    // With a control both parts count: 3 of padding + 2 of border = 5, and twice that at a factor
    // of 2.
    EXPECT_EQ(widget_node_attrs(w, 1.0f).border_left, 5.0f);
    EXPECT_EQ(widget_node_attrs(w, 2.0f).border_left, 10.0f);
    // Without a control the style's border is left out and the padding of 3 remains, still scaled
    // by the factor.
    w.set_ctrl(Control::none());
    EXPECT_EQ(widget_node_attrs(w, 1.0f).border_left, 3.0f);
    EXPECT_EQ(widget_node_attrs(w, 2.0f).border_left, 6.0f);
    w.change_layout([](Layout& l) { l.width = U::pct(10); });
    // A percentage passes through unscaled, because it refers to a parent size that is already in
    // physical pixels.
    EXPECT_EQ(widget_node_attrs(w, 1.5f).layout.width, U::pct(10));
    w.change_layout([](Layout& l) { l.width = U::px(10); });
    // A pixel size is scaled: 10 * 1.5 = 15.
    EXPECT_EQ(widget_node_attrs(w, 1.5f).layout.width, U::px(15));
}

TEST(LayoutEngine, HostileNumbersGiveFiniteRectangles) {
    ::testing::internal::CaptureStdout();
    UIRig rig(400, 300);
    float nan = std::numeric_limits<float>::quiet_NaN();
    float inf = std::numeric_limits<float>::infinity();
    // Each child takes a different route to 0: the engine replaces the NaN pixel size by 0, the
    // infinite stretch factor becomes a weight of 0 and gets no share, and the negative width is
    // raised to 0.
    Widget root = with(node("root", [](Layout& l) { l.layout_type = LayoutType::Row; }),
                       {node("a", [&](Layout& l) { l.width = U::px(nan); }),
                        node("b", [&](Layout& l) { l.width = U::stretch(inf); }),
                        node("c", [&](Layout& l) { l.width = U::px(-50); })});
    rig.ui.add_layer_root(root);
    ::testing::internal::GetCapturedStdout();
    // The rectangles are read while the rig is still alive, here from the widgets themselves and
    // not through collect().
    for (const Widget& c : root.children()) {
        Rect r = c.pos();
        // Only being finite and not negative is asked for, not the exact value. An infinite
        // position from one child would also show in those after it, since each start adds up the
        // sizes before it.
        EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.w) && r.w >= 0.0f) << c.tag();
    }
}

}  // namespace
}  // namespace zelvtk
