// The editor's real scripts, built without a window: the widget tree, the grid over the starter
// patch and the self-test suite run frame by frame on an image surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "testkit/temp_dir.h"
#include "zelvdsp/matrix_repr.h"
#include "zelvdsp/starter_patch.h"
#include "zelvdsp/testing/test_engine.h"
#include "zelvora/shell/editor.h"
#include "zelvtk/testing/canvas_rig.h"

#include <cairo.h>

namespace zelvora::shell {
namespace {

// The scripts under test: the ones compiled in, or those of ZELVORA_QORLA_PATH when it is set
// (editing the scripts then needs no rebuild).
ScriptSources sources() {
    auto s = script_sources();
    EXPECT_TRUE(s) << s.error();
    return s ? *s : builtin_script_sources();
}

// The editor over the starter patch (or the given one) with an engine that plays one audio block
// after every frame, as the host's audio thread would (the MIDI tests need the engine to see their
// events).
struct Editor {
    explicit Editor(std::vector<std::string> argv, ScriptSources scripts = sources(),
                    const std::function<void(zelv::Matrix&)>& patch = zelv::place_starter_patch)
        : matrix(std::make_shared<zelv::SharedMatrix>(std::move(engine.matrix))) {
        patch(matrix->matrix);
        EXPECT_TRUE(matrix->matrix.sync());
        ::testing::internal::CaptureStdout();
        ui = build_editor_ui(matrix, scripts, argv);
        out = ::testing::internal::GetCapturedStdout();
        ui->set_window_size(1400, 800, 1.0f);
    }
    std::string frames(int n) {
        ::testing::internal::CaptureStdout();
        for (int i = 0; i < n; ++i) {
            ui->pre_frame();
            zelvtk::Painter p = canvas.painter();
            ui->draw(p, zelvtk::Color{}, 0.0f);
            canvas.data.cleanup(canvas.canvas);
            ui->post_frame();
            engine.run();
        }
        std::string s = ::testing::internal::GetCapturedStdout();
        if (std::getenv("ZELVORA_GUI_DUMP")) std::cerr << s;
        return s;
    }
    zelv::test::Engine engine;
    zelv::MatrixRef matrix;
    std::unique_ptr<zelvtk::UI> ui;
    std::string out;
    zelvtk::rigs::CanvasRig canvas{1400, 800};
};

bool has(const std::string& s, const std::string& what) {
    return s.find(what) != std::string::npos;
}

TEST(GuiScripts, TheWidgetTreeIsBuiltWithoutErrors) {
    Editor e({"prog"});
    if (std::getenv("ZELVORA_GUI_DUMP")) std::cerr << e.out;
    EXPECT_FALSE(has(e.out, "ERROR")) << e.out;
    const std::string f = e.frames(3);
    EXPECT_FALSE(has(f, "ERROR")) << f;
}

// The output of the frames until the test runner reports its end (or the frame limit).
std::string run_tests(Editor& e) {
    std::string out;
    for (int i = 0; i < 400 && !has(out, "TESTS "); ++i) out += e.frames(1);
    return out;
}

// The names of the passed tests in the order they ran.
std::vector<std::string> passed(const std::string& out) {
    std::vector<std::string> names;
    const std::string mark = "*** PASS - ";
    for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
        const size_t start = at + mark.size();
        names.push_back(out.substr(start, out.find('\n', start) - start));
    }
    return names;
}

TEST(GuiScripts, TheHexGridShowsTheStarterPatch) {
    // "hover picker" leaves the patch alone, and installing a test gives the labels' driver.
    Editor e({"prog", "test", "-hover"});
    e.frames(2);
    ASSERT_NE(e.ui->test_driver(), nullptr);
    std::set<std::tuple<std::string, int32_t, int32_t>> cells;
    for (const zelvtk::LabelInfo& l : e.ui->test_driver()->get_all_labels())
        if (l.source == "cell_name" && l.tag == "matrix_grid")
            cells.insert({l.label, l.logic_pos.first, l.logic_pos.second});
    const std::set<std::tuple<std::string, int32_t, int32_t>> want = {
        {"Sin", 0, 1}, {"Amp", 1, 0}, {"Out", 2, 0}};
    EXPECT_EQ(cells, want);
}

// Writes what the canvas shows as a PNG file (for the README's picture: ZELVORA_SCREENSHOT names
// the file).
void write_png(zelvtk::rigs::CanvasRig& c, int w, int h, const char* path) {
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    unsigned char* data = cairo_image_surface_get_data(img);
    const int stride = cairo_image_surface_get_stride(img);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const zelvtk::Pixel p = c.at(x, y);
            auto* px = reinterpret_cast<uint32_t*>(data + y * stride) + x;
            *px = (uint32_t{p.r} << 16) | (uint32_t{p.g} << 8) | p.b;
        }
    }
    cairo_surface_mark_dirty(img);
    EXPECT_EQ(cairo_surface_write_to_png(img, path), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(img);
}

// The editor as drawn shows the starter patch's three cells filled in their nodes' colours, where
// the tiles around them show the grid's empty colour.
TEST(GuiScripts, TheDrawnEditorShowsTheStarterPatchsCells) {
    Editor e({"prog", "test", "-hover"});
    e.frames(3);
    ASSERT_NE(e.ui->test_driver(), nullptr);
    std::map<std::string, zelvtk::Rect> at;
    for (const zelvtk::LabelInfo& l : e.ui->test_driver()->get_all_labels())
        if (l.source == "cell_name" && l.tag == "matrix_grid") at[l.label] = l.pos;
    ASSERT_EQ(at.size(), 3u);
    if (const char* path = std::getenv("ZELVORA_SCREENSHOT")) write_png(e.canvas, 1400, 800, path);
    // How coloured the ring where a tile's outline lies is: the largest channel spread of its
    // pixels (a node's outline is drawn in its colour, an empty tile's in the grid's dull one).
    const auto ring_colour = [&](float cx, float cy) {
        int best = 0;
        for (int a = 0; a < 360; a += 3) {
            for (float rad = 36.0f; rad <= 48.0f; rad += 1.0f) {
                const float t = static_cast<float>(a) * 3.14159265f / 180.0f;
                const int x = static_cast<int>(cx + rad * std::cos(t));
                const int y = static_cast<int>(cy + rad * std::sin(t));
                if (x < 0 || y < 0 || x >= 1400 || y >= 800) continue;
                const zelvtk::Pixel p = e.canvas.at(x, y);
                best = std::max(best, std::max({p.r, p.g, p.b}) - std::min({p.r, p.g, p.b}));
            }
        }
        return best;
    };
    for (const auto& [name, r] : at) {
        // The label sits on the tile's centre line; the tile two rows below it is empty.
        EXPECT_GT(ring_colour(r.x, r.y + r.h / 2), 80) << name;
        EXPECT_LT(ring_colour(r.x, r.y + r.h / 2 + 2 * 94.0f), 50) << name << ", two tiles below";
    }
}

TEST(GuiScripts, AProgramNamedTestInstallsNoSelfTest) {
    // The self-tests clear the patch; the program's own path is never an option.
    Editor e({"test"});
    EXPECT_NE(e.out.find("ARGV: $[\"test\"]"), std::string::npos) << e.out;
    EXPECT_EQ(e.ui->test_driver(), nullptr) << "a self-test was installed";
}

TEST(GuiScripts, ANamePatternInstallsOnlyTheTestsThatContainIt) {
    struct Case {
        std::vector<std::string> argv;
        std::string summary;
        std::vector<std::string> passed;
    };
    const std::vector<Case> cases = {
        // A plain substring search: "connect" is also in "connection" and "connected".
        {{"prog", "test", "-connect"},
         "*** TESTS OK: 10 run, 10 pass, 0 fail",
         {"connect nodes", "connect nodes", "matrix move single cell adjacent connection",
          "matrix move single cell adjacent two connections",
          "matrix move single cell adjacent connection 2",
          "matrix drag linked copy default connected", "matrix drag instance default connected",
          "matrix drag instance pre connected", "matrix drag linked copy pre connected",
          "node picker drag onto existing pre connected"}},
        {{"prog", "-x", "test", "-picker"},
         "*** TESTS OK: 5 run, 5 pass, 0 fail",
         {"hover picker", "node picker LMB click", "node picker RMB click",
          "node picker drag onto existing", "node picker drag onto existing pre connected"}},
    };
    for (const Case& c : cases) {
        Editor e(c.argv);
        const std::string out = run_tests(e);
        EXPECT_TRUE(has(out, c.summary)) << c.argv.back() << out;
        EXPECT_EQ(passed(out), c.passed) << c.argv.back();
    }
}

TEST(GuiScripts, WithoutTheTestArgumentNoTestRuns) {
    Editor e({"prog", "-connect"});
    const std::string out = e.frames(20);
    EXPECT_FALSE(has(out, "TESTS ")) << out;
    EXPECT_EQ(e.ui->test_driver(), nullptr);
}

// The real library scripts under a main script of the test's own.
ScriptSources with_main(const std::string& body) {
    ScriptSources s = sources();
    s[0].second =
        "!@qorla;\n!@import std;\n!@import zv;\n!@import node_id;\n"
        "!@import styling qolib:styling;\n!@import editor qolib:editor;\n" +
        body + ";\n!@export init = {||};\n!@export on_frame = $n;\n!@export root = $[];\n";
    return s;
}

struct ScriptCase {
    std::string what;
    std::string code;
    std::vector<std::string> expected;  // lines the script prints, in this order
};

TEST(GuiScripts, EditorControllerAndStyling) {
    const std::string controller = R"(
        !m = zv:get_main_matrix_handle[];
        !ed = editor:EditorClass.new m;
        !show = {|| std:displayln "EV" @ };
    )";
    const std::vector<ScriptCase> cases = {
        {"every class of the tables makes a widget",
         R"(iter c $[:panel, :close_hor_slide_left_panel_btn, :close_hor_slide_right_panel_btn,
              :matrix_grid, :label, :button, :button_active, :button_label, :button_big,
              :button_float_menu, :tab_hor, :connector, :pick_node_btn, :pick_node_drag_btn,
              :pick_node_row, :pick_node_bg_panel, :param_container, :knob, :param_label,
              :mode_button_more, :mode_button_less, :mode_button, :param_trig_button,
              :param_sample_button, :popup_menu_item, :mode_selector_item, :cell_context_item,
              :glimtext, :main_help_glimtext, :midi_log_glimtext, :sample_list_glimtext,
              :help_btn, :top_right_help_btn, :help_text_panel, :node_graph,
              :pattern_editor_label, :pattern_editor, :cell_channel_monitor_cont,
              :cell_channel_monitor_label, :cell_channel_monitor, :cell_channel_monitor_out,
              :cell_channel_monitor_in, :scope_panel, :scope, :blockcode, :root, :misc_panel,
              :main_panel, :picker_slide_panel, :picker_btn_bar, :right_slide_panel, :grid_panel,
              :right_util_panel, :top_float_menu, :button_bar, :knob_row, :mode_btn_cont,
              :mode_button_updown, :popup_menu, :mode_selector_popup, :keys, :monitor_panel,
              :monitor_column, :dialog_popup_button_bar, :no_entry] {
                styling:new_widget c;
            };
            !w = styling:new_tagged_widget :mytag :label;
            styling:restyle w :tab_hor :button_active;
            styling:apply_color_idx_border w 3;
            std:displayln "made")",
         {"made"}},
        {"the MIDI log keeps the newest 51 events, newest first",
         controller + R"(
            iter i $i(0, 60) { ed.handle_midi_event ${ type = :note_off, channel = 1, note = i }; };
            !lines = 0;
            !txt = ed.get_midi_log_text[];
            iter c (std:str:to_char_vec txt) { if c == 10 { .lines = lines + 1; }; };
            std:displayln lines;
            std:displayln (txt 0 44))",
         {"51", "[c11:note_off] chan= 1 note=[c14: 59]"}},
        {"a change that fails rolls the matrix back",
         controller + R"(
            std:displayln (is_none ~ ed.matrix_apply_change {!m = _; m.set $i(5, 5) ${ node_id = $p(:sin, 0) }; $e :nope });
            std:displayln (m.get $i(5, 5)).node_id;
            std:displayln (ed.matrix_apply_change {!m = _; m.set $i(5, 5) ${ node_id = $p(:sin, 3) }; });
            std:displayln (m.get $i(5, 5)).node_id)",
         {"ERROR1: nope", "$true", "$p(\"nop\",0)", "$true", "$p(\"sin\",3)"}},
        {"a tracker cell becomes the pattern editor's tracker",
         controller + R"(
            m.set $i(6, 6) ${ node_id = $p(:tseq, 1) };
            m.sync[];
            ed.reg :pattern_editor_set_data {|| std:displayln "SET" _.0 _.1.0 };
            ed.set_focus_cell $i(6, 6))",
         {"SET 1 6"}},
        {"a picker description names the node and asks for a drag",
         controller + R"(
            ed.reg :update_status_help_text {|| !t = _;
                std:displayln (t 0 21);
                std:displayln (std:str:len[t] > 100) ((t (std:str:len[t] - 38) 38)) };
            ed.handle_hover :node_picker $p(:sin, 0))",
         {"[R][f16c11:Sin] - [f1", "[c17f18:(drag the button to place!)]"}},
        {"the grid's graph change refocuses (0, 0) without a focus",
         controller + R"(
            ed.reg :change_focus {|| std:displayln "FOCUS" _.pos };
            ed.handle_matrix_graph_change[])",
         {"FOCUS $i(0,0)"}},
        {"the context menus' actions",
         controller + R"(
            std:displayln (len ed.get_cell_context_menu_items[]) ed.get_matrix_context_menu_items[].1)",
         {"7 $p(:rand_6_here,\"Random 6\")"}},
    };
    for (const ScriptCase& c : cases) {
        Editor e({"prog"}, with_main(c.code));
        EXPECT_FALSE(has(e.out, "ERROR: ")) << c.what << "\n" << e.out;
        size_t at = 0;
        for (const std::string& line : c.expected) {
            const size_t found = e.out.find(line + "\n", at);
            EXPECT_NE(found, std::string::npos) << c.what << ": " << line << "\n" << e.out;
            if (found != std::string::npos) at = found + line.size();
        }
    }
}

TEST(GuiScripts, TheSelfTestSuitePasses) {
    Editor e({"prog", "test"});
    EXPECT_FALSE(has(e.out, "ERROR")) << e.out;
    const std::string out = run_tests(e);
    EXPECT_TRUE(has(out, "*** TESTS OK: 29 run, 29 pass, 0 fail")) << out;
}

// The registered widgets with this tag.
std::vector<zelvtk::Widget> tagged(Editor& e, const std::string& tag) {
    std::vector<zelvtk::Widget> found;
    zelvtk::for_each_widget(e.ui->store(), [&](const zelvtk::Widget& w) {
        if (w.tag() == tag) found.push_back(w);
    });
    return found;
}

// The one widget with this tag (a failure when there is not exactly one).
zelvtk::Widget the(Editor& e, const std::string& tag) {
    std::vector<zelvtk::Widget> found = tagged(e, tag);
    EXPECT_EQ(found.size(), 1u) << tag;
    return found.empty() ? zelvtk::Widget::make(zelvtk::new_style()) : found.front();
}

// A left click at (x, y) and two frames to show what it did.
void click_at(Editor& e, float x, float y) {
    e.ui->handle_input_event(zelvtk::input::MousePosition{x, y});
    e.ui->handle_input_event(zelvtk::input::MouseButtonPressed{zelvtk::MButton::Left});
    e.ui->handle_input_event(zelvtk::input::MouseButtonReleased{zelvtk::MButton::Left});
    e.frames(2);
}

void click(Editor& e, const zelvtk::Widget& w) {
    const zelvtk::Rect r = w.pos();
    click_at(e, r.x + r.w / 2, r.y + r.h / 2);
}

// A key pressed and released (a character's text or a named key), then a frame.
void press(Editor& e, zelvtk::Key key) {
    zelvtk::KeyEvent k;
    k.key = std::move(key);
    e.ui->handle_input_event(zelvtk::input::KeyPressed{k});
    k.state = zelvtk::KeyState::Up;
    e.ui->handle_input_event(zelvtk::input::KeyReleased{k});
    e.frames(1);
}

bool inside(const zelvtk::Rect& outer, const zelvtk::Rect& r) {
    return outer.contains(r.x, r.y) && outer.contains(r.x + r.w, r.y + r.h);
}

// Every visible widget below w (hidden ones and what they hold are not drawn).
void visible_below(const zelvtk::Widget& w, std::vector<zelvtk::Widget>& out) {
    for (const zelvtk::Widget& c : w.children()) {
        if (!c.is_visible()) continue;
        out.push_back(c);
        visible_below(c, out);
    }
}

// The right slide panel, closed and opened again with its button, lies against the window's
// right edge as wide as the pattern editor (350) and the button (30); the pattern editor's and
// the scope panel's borders are drawn on all their edges.
TEST(GuiScripts, TheRightPanelOpensInsideTheWindowAtItsContentsSize) {
    Editor e({"prog"});
    e.frames(2);
    const zelvtk::Widget button = the(e, "close_hor_slide_right_panel_btn");
    click(e, button);
    ASSERT_FALSE(the(e, "right_util_panel_cont").is_visible());
    EXPECT_EQ(the(e, "right_slide_panel").pos(), (zelvtk::Rect{1370, 0, 30, 800}));
    const zelvtk::Pixel closed = e.canvas.at(1399, 300);

    click(e, button);
    EXPECT_EQ(the(e, "right_slide_panel").pos(), (zelvtk::Rect{1020, 0, 380, 800}));
    EXPECT_EQ(button.pos(), (zelvtk::Rect{1020, 650, 30, 100}));
    EXPECT_EQ(the(e, "pattern_editor_label").pos(), (zelvtk::Rect{1050, 0, 350, 35}));
    const zelvtk::Widget editor = the(e, "pattern_editor");
    EXPECT_EQ(editor.pos(), (zelvtk::Rect{1050, 35, 350, 465}));
    const zelvtk::Widget scope_panel = the(e, "scope_panel");
    EXPECT_EQ(scope_panel.pos(), (zelvtk::Rect{1050, 500, 350, 300}));
    EXPECT_EQ(the(e, "scope").pos(), (zelvtk::Rect{1052, 502, 346, 296}));

    using zelvtk::rigs::pixel_of;
    const zelvtk::Pixel editor_border = pixel_of(editor.style()->border_color);
    const zelvtk::Pixel scope_border = pixel_of(scope_panel.style()->border_color);
    EXPECT_NE(editor_border, closed);
    const std::vector<std::tuple<const char*, int, int, zelvtk::Pixel>> edges = {
        {"editor left", 1050, 300, editor_border},   {"editor right", 1399, 300, editor_border},
        {"editor bottom", 1200, 499, editor_border}, {"scope left", 1050, 650, scope_border},
        {"scope right", 1399, 650, scope_border},    {"scope top", 1200, 500, scope_border},
        {"scope bottom", 1200, 799, scope_border},
    };
    for (const auto& [what, x, y, want] : edges) EXPECT_EQ(e.canvas.at(x, y), want) << what;
}

// Typed into the pattern editor: "c" "n" makes the clicked column a note column, Enter starts
// entering values and "z" is a C in octave 4 (note 60). The note is in tracker 0's pattern and
// in the patch that the top menu's Save writes.
TEST(GuiScripts, ANoteTypedIntoThePatternEditorIsInTheSavedPatch) {
    testkit::TempCwd cwd("zelvora-gui-pattern");
    Editor e({"prog"});
    e.frames(2);
    const zelvtk::Rect r = the(e, "pattern_editor").pos();
    ASSERT_TRUE(inside({0, 0, 1400, 800}, r));
    // Row 0 of column 0: one 38 px index column in, two 14 px header rows and one row down.
    click_at(e, r.x + 38 + 19, r.y + 3 * 14 + 7);
    for (const char* key : {"c", "n"}) press(e, std::string(key));
    press(e, zelvtk::NamedKey::Enter);
    press(e, std::string("z"));
    {
        const auto pattern = e.matrix->matrix.get_pattern_data(0);
        std::lock_guard lock(pattern->mutex);
        EXPECT_TRUE(pattern->data.is_col_note(0));
        EXPECT_EQ(pattern->data.get_cell_value(0, 0), 60);
    }

    const std::vector<zelvtk::Widget> menu = the(e, "top_float_menu").children();
    ASSERT_EQ(menu.size(), 7u);
    click(e, menu[3]);  // Save
    const auto saved = zelv::MatrixRepr::read_from_file("init.zvy");
    ASSERT_TRUE(saved.has_value());
    ASSERT_FALSE(saved->patterns.empty());
    ASSERT_TRUE(saved->patterns[0].has_value());
    EXPECT_EQ(saved->patterns[0]->col_types[0], 1);  // the file's number for a note column
    EXPECT_EQ(saved->patterns[0]->data[0][0], 60);
}

// Everything the left panel holds lies inside it: the monitor columns are as wide as their
// 160 px monitors, and no out monitor's trace reaches the grid beside the panel.
TEST(GuiScripts, TheLeftPanelsMonitorsFitTheirPanel) {
    Editor e({"prog"});
    e.frames(2);
    const zelvtk::Widget signal_panel = the(e, "signal_panel");
    const zelvtk::Rect panel = signal_panel.parent()->pos();
    EXPECT_EQ(panel, (zelvtk::Rect{0, 0, 420, 800}));
    std::vector<zelvtk::Widget> all;
    visible_below(*signal_panel.parent(), all);
    for (const zelvtk::Widget& w : all) {
        const zelvtk::Rect r = w.pos();
        EXPECT_TRUE(inside(panel, r))
            << w.tag() << " at " << r.x << "," << r.y << " " << r.w << "x" << r.h;
    }
    for (const zelvtk::Widget& column : tagged(e, "monitor_column")) EXPECT_EQ(column.pos().w, 160);
    const zelvtk::Pixel trace =
        zelvtk::rigs::pixel_of(tagged(e, "cell_channel_monitor_out").at(0).style()->color);
    for (int y = 500; y < 600; ++y)
        for (int x = 420; x < 440; ++x) EXPECT_NE(e.canvas.at(x, y), trace) << x << "," << y;
}

// The Scope node has three knob rows, the last with the mode button of its "tsrc" setting; all
// of them lie inside the parameter panel, above the help text.
TEST(GuiScripts, TheScopesParameterRowsStayAboveTheHelpText) {
    Editor e({"prog"}, sources(), [](zelv::Matrix& m) {
        zelv::place_starter_patch(m);
        m.place(0, 3, zelv::Cell::empty(zelv::NodeId(zelv::NodeType::Scope)));
    });
    e.frames(2);
    click_at(e, 475, 328);  // the centre of cell (0, 3) in this window
    const zelvtk::Widget params = the(e, "param_panel");
    ASSERT_EQ(params.children().size(), 3u);
    ASSERT_EQ(tagged(e, "mode_btn_cont").size(), 1u);
    const zelvtk::Rect panel = params.pos();
    EXPECT_LE(panel.y + panel.h, the(e, "help_text_panel").pos().y);
    std::vector<zelvtk::Widget> all;
    visible_below(params, all);
    for (const zelvtk::Widget& w : all) {
        const zelvtk::Rect r = w.pos();
        EXPECT_TRUE(inside(panel, r))
            << w.tag() << " at " << r.x << "," << r.y << " " << r.w << "x" << r.h;
    }
}

}  // namespace
}  // namespace zelvora::shell
