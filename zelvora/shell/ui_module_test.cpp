/*
 * Runs script snippets against the "ui" module and checks both the answers the scripts get and the
 * toolkit state behind them. ScriptUI joins one interpreter, one UI and an image surface: its
 * script context is also the UI's application context, so snippets and widget callbacks see the
 * same globals. Event tests build a widget tree in script, add its root as a layer, draw a frame,
 * send input and then read script variables or captured output. The style and value tests partly
 * skip the UI and call the conversion functions directly.
 */
#include "zelvora/shell/ui_module.h"

#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"
#include "zelvora/shell/ui_test_bindings.h"
#include "zelvora/shell/ui_values.h"
#include "zelvtk/testing/canvas_rig.h"
#include "zelvtk/ui.h"

namespace zelvora::shell {
namespace {

using qorla::VVal;

// The "ui" module in a script context that is also the UI's application context, and a UI
// drawn on an image surface.
struct ScriptUI {
    // The initialisers run in the order of the member declarations: make_global reads pending,
    // context needs global, and ui needs context.
    ScriptUI()
        : global(make_global()),
          context(zelvtk::ContextRef::make(
              std::make_unique<ScriptAppContext>(qorla::EvalContext::create(global)))),
          ui(context) {
        // The window has the size of the canvas, 400 by 300, at scale 1, so the pixel positions in
        // the scripts are also the mouse coordinates.
        ui.set_window_size(400, 300, 1.0f);
    }
    // Runs while the context and its interpreter are still alive, so that script values referring
    // to each other are released with the fixture.
    ~ScriptUI() { qorla::testing::break_cycles(eval()); }

    // The module gets a handle to the same cell as the pending member, which is how a test sees
    // what ui:install_test stored. No roots are passed.
    qorla::Rc<qorla::GlobalEnv> make_global() {
        auto g = qorla::GlobalEnv::new_default();
        g->set_module("ui", setup_ui_module(pending));
        return g;
    }
    // The borrow ends on return, so the context's cell is not held borrowed while a script runs.
    // The reference stays valid as long as the context lives, and the cast holds because the
    // constructor puts a ScriptAppContext there.
    qorla::EvalContext& eval() {
        auto c = context.borrow_mut();
        return static_cast<ScriptAppContext&>(**c).eval;
    }
    // Gives the result or the error as text, so expected failures can be compared too. The
    // interpreter is kept between calls, and a later snippet can use names an earlier one defined.
    // The added import makes the snippet's first line the second line of the source.
    std::string run(std::string_view code) {
        return qorla::testing::outcome(
            eval().eval_string("!@import ui;\n" + std::string(code), "t.qo"));
    }
    // For snippets that must succeed: an error fails the test with its text, and none is returned
    // so that the caller does not read an empty result.
    VVal value(std::string_view code) {
        auto r = eval().eval_string("!@import ui;\n" + std::string(code), "t.qo");
        EXPECT_TRUE(r) << (r ? "" : r.error().to_string());
        return r ? *r : VVal();
    }
    // One full turn of the UI: drawing has to sit between pre_frame and post_frame, and the
    // painter is created anew for each frame.
    void frame() {
        ui.pre_frame();
        zelvtk::Painter p = canvas.painter();
        ui.draw(p, zelvtk::Color{}, 0.0f);
        canvas.data.cleanup(canvas.canvas);
        ui.post_frame();
    }
    // Callback errors and test results go to standard output. Only one capture can be active at a
    // time, so a test that captures by itself has to call frame instead.
    std::string frame_output() {
        ::testing::internal::CaptureStdout();
        frame();
        return ::testing::internal::GetCapturedStdout();
    }
    // The position is sent first, because the press and release carry no coordinates. A frame must
    // have been drawn before, so that the widgets have their places.
    void click_at(float x, float y) {
        ui.handle_input_event(zelvtk::input::MousePosition{x, y});
        ui.handle_input_event(zelvtk::input::MouseButtonPressed{zelvtk::MButton::Left});
        ui.handle_input_event(zelvtk::input::MouseButtonReleased{zelvtk::MButton::Left});
    }

    // Has to stay declared before global, whose initialiser calls make_global and reads this cell.
    PendingTests pending = PendingTests::make();
    qorla::Rc<qorla::GlobalEnv> global;
    zelvtk::rigs::CanvasRig canvas{400, 300};
    // Declared before ui, so ui is built after it and destroyed before it.
    zelvtk::ContextRef context;
    zelvtk::UI ui;
};

// Looks for a part of the text, so cases can leave out variable tails such as the numbers of a
// colour.
bool has(const std::string& out, std::string_view part) {
    return out.find(part) != std::string::npos;
}

// Covers the answer texts that scripts see, with accepted and rejected arguments for the controls,
// styles, layouts and text values.
TEST(UiModule, WidgetMethodsAndControlsAnswerWithTheirTexts) {
    ScriptUI s;
    // The widget is a global because all the cases below call methods on this same one.
    s.run("!:global w = ui:widget ui:style[]");
    // The cases share the widget and run in order: is_visible has to answer $true before the case
    // that hides w. Quotes inside an error appear escaped in the outcome, hence the doubled
    // backslashes in the knob case.
    const struct {
        const char* code;
        const char* want;  // a part of the outcome
    } cases[] = {
        {"ui:widget (ui:txt 1)", "ui:widget expected $<UI::Style> as first arg!"},
        {"w.set_ctrl :button \"plain\"", "$true"},
        {"w.set_ctrl :knob \"x\"", "knob has non parameter as argument: \\\"x\\\""},
        {"w.set_ctrl :frobnicate 1", "Unknown control assigned: frobnicate"},
        {"w.set_ctrl :graph $[64, $t, 3]",
         "graph has non graph_model data as argument: $[64,$true,3]"},
        {"w.set_ctrl :pattern_editor $[6, ui:create_pattern_data_unconnected 64, $n]",
         "pattern_editor has non $<UI::PatEditFb> as third argument"},
        {"w.set_ctrl :pattern_editor $[6, ui:create_pattern_data_unconnected 64, "
         "ui:create_pattern_feedback_dummy[]]",
         "$true"},
        {"w.set_ctrl :connector ui:connector_data[]", "$true"},
        {"w.set_ctrl :glimtext ui:glimtext_simple_data_store[]", "$true"},
        {"w.set_ctrl :entry ui:txt_field[]", "$true"},
        {"w.set_ctrl :none $n", "$true"},
        {"w.set_ctrl :label (ui:txt \"l\")", "$true"},
        {"w.set_ctrl :entry 3", "entry has no text field as argument: 3"},
        {"w.set_ctrl :glimtext 3", "glimtext has non glimtext data as argument: 3"},
        {"w.set_ctrl :grid 3", "grid has no hex grid model as argument: 3"},
        {"w.set_ctrl :connector 3", "connector has non connector data as argument: 3"},
        {"w.set_ctrl :octave_keys 3", "octave_keys has non octave_keys_model data as argument: 3"},
        {"w.set_ctrl :scope $[3]", "scope has non scope_model data as argument: $[3]"},
        {"w.set_ctrl :graph_minmax $[64, 3]",
         "graph_minmax has non graph_minmax_model data as argument: $[64,3]"},
        {"w.set_ctrl :blockcode 3", "blockcode has non $<RarurIDO::Code> as second argument: 3"},
        {"w.reg :click", "$<UI::Widget>.reg[event_name, callback_fn] called with wrong number"},
        {"w.set_ctrl :button", "$<UI::Widget>.set_ctrl[ctrl_type_str, init_ctrl_arg] called with"},
        {"(ui:style[]).clone_set[]", "$<UI::Style>.clone_set[map] called with wrong number"},
        {"(ui:style[]).clone 1", "$<UI::Style>.clone[] called with wrong number"},
        {"(ui:style[]).paint[]", "Unknown method called: paint"},
        {"ui:txt_field[].get 1", "$<UI::TextField>.get[] called with wrong number"},
        {"w.hide 1", "$<UI::Widget>.hide[] called with wrong number of arguments"},
        {"w.bar[]", "Unknown method called: bar"},
        {"w.add 3", "$<UI::Widget>.add got no widget as argument!"},
        {"w.set_style 3", "$<UI::Widget>.set_style got no style as argument!"},
        {"w.is_visible[]", "$true"},
        {"w.hide[]; w.is_visible[]", "$false"},
        {"w.change_layout ${ width = :auto }", "$true"},
        {"w.change_layout ${ width = :pixels }", "Unknown unit: pixels"},
        {"w.change_layout ${ width = :em => 2 }", "Unknown unit: em"},
        {"w.change_layout ${ width = $n, height = $[:percent, 50] }", "$true"},
        {"w.change_layout ${ layout_type = :diagonal }", "Unknown layout_type assigned: diagonal"},
        {"w.change_layout ${ position_type = :nowhere }",
         "Unknown position_type assigned: nowhere"},
        {"ui:install_test 1", "ui:install_test expected $<UI::TestScript> as first arg!"},
        {"ui:test_script :x", "$<UI::TestScript(x)>"},
        {"ui:txt_field[]", "$<UI::TextField()>"},
        {"!t = ui:txt_field[]; t.set \"abc\"; t.get[]", "\"abc\""},
        {"(ui:txt \"hi\")", "$<UI::TextMut(hi)>"},
        {"(ui:txt \"hi\").set[]",
         "$<UI::TextMut>.set[string] called with wrong number of arguments"},
        {"ui:UI_BG_CLR", "$f("},
        {"len ui:STD_COLORS", "19"},
    };
    // The snippet after the << runs only when the check fails. It is then evaluated a second time,
    // so the printed outcome can differ from the one that failed if the snippet changes state.
    for (const auto& c : cases)
        EXPECT_TRUE(has(s.run(c.code), c.want)) << c.code << " gave " << s.run(c.code);
}

// A width set by one call has to survive a later call that fails on an unknown key.
TEST(UiModule, ChangeLayoutAppliesTheEntriesBeforeAFailingOne) {
    ScriptUI s;
    const VVal w =
        s.value("!w = ui:widget ui:style[]; w.change_layout ${ width = $[:pixels, 30] }; w");
    const std::string out = s.run("w.change_layout ${ foo = 3 }");
    EXPECT_TRUE(has(out, "Unknown layout field assigned: foo")) << out;
    // The value w and the script's variable w stand for the same widget, so the layout read here
    // is the one the scripts changed.
    auto wd = vv2widget(w);
    ASSERT_TRUE(wd);
    EXPECT_EQ(wd->with_layout([](const zelvtk::Layout& l) { return l.width; }),
              zelvtk::LayoutUnit::px(30.0f));
}

// Checks which operations change a style in place and which make a new one, using the background
// colour as the marker.
TEST(UiStyle, SetReplacesTheStyleAndWidgetsKeepTheOneTheyWereGiven) {
    ScriptUI s;
    s.run("!:global st = ui:style[]; !:global w = ui:widget st");
    // Evaluates the snippet and reads the colour of the style it yields; a snippet that yields no
    // style would dereference an empty result.
    const auto bg = [&](const char* code) { return (*vv2style_rc(s.value(code)))->bg_color; };
    const zelvtk::Color before = bg("st");
    // One valid and one unknown key in the same map: the call has to reject the map as a whole, so
    // the valid bg_color must not reach st either.
    const std::string bad = s.run("st.set ${ bg_color = $f(1, 0, 0), bogus = 1 }");
    EXPECT_TRUE(has(bad, "$<UI::Style>.set called with unknown key: bogus")) << bad;
    EXPECT_EQ(bg("st"), before);
    EXPECT_EQ(s.run("st.set ${ bg_color = $f(1, 0, 0) }"), "$true");
    EXPECT_EQ(bg("st"), (zelvtk::Color{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(bg("w.style[]"), before);  // the widget keeps its style
    // Only set_style brings the new red to the widget; changing st above did not.
    s.run("w.set_style st");
    EXPECT_EQ(bg("w.style[]"), (zelvtk::Color{1.0f, 0.0f, 0.0f}));
    // A clone is independent; a copy of the value shares the cell.
    s.run("!:global c = st.clone[]; c.set ${ bg_color = $f(0, 1, 0) }");
    // The clone was set to green, and st has to be red still.
    EXPECT_EQ(bg("st"), (zelvtk::Color{1.0f, 0.0f, 0.0f}));
    // Plain assignment makes no copy, so setting blue through same shows up in st.
    s.run("!:global same = st; same.set ${ bg_color = $f(0, 0, 1) }");
    EXPECT_EQ(bg("st"), (zelvtk::Color{0.0f, 0.0f, 1.0f}));
    // clone_set answers with the changed copy, and the next check finds st still blue.
    EXPECT_EQ(bg("st.clone_set ${ bg_color = $f(0, 1, 1) }"), (zelvtk::Color{0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(bg("st"), (zelvtk::Color{0.0f, 0.0f, 1.0f}));
}

// Applies keys one after another to a single style, so a later value has to overwrite what an
// earlier one left.
TEST(UiStyle, KeysSetTheirFields) {
    zelvtk::Style st;
    const auto set = [&](std::string_view key, const char* code) {
        // Each value comes from an interpreter of its own without the ui module, so the snippets
        // can use plain literals only.
        auto v =
            qorla::EvalContext::create(qorla::GlobalEnv::new_default()).eval_string(code, "t.qo");
        EXPECT_TRUE(set_style_from_key(st, key, *v)) << key;
    };
    set("text_align", ":justify");
    // There is no justify alignment; the unknown name is accepted and gives Left.
    EXPECT_EQ(st.text_align, zelvtk::Align::Left);
    set("text_valign", ":center");
    EXPECT_EQ(st.text_valign, zelvtk::VAlign::Middle);
    set("text_align", ":right");
    EXPECT_EQ(st.text_align, zelvtk::Align::Right);
    set("border_style", "$[:hex]");
    // The vector form without a number means offset 0, whereas the bare symbol :hex just below
    // gives the default of 5.
    EXPECT_EQ(std::get<zelvtk::BorderHex>(st.border_style).offset, 0.0f);
    set("border_style", ":hex");
    EXPECT_EQ(std::get<zelvtk::BorderHex>(st.border_style).offset, 5.0f);
    set("border_style", "$[:bevel, $f(1, 2, 3, 4)]");
    EXPECT_EQ(std::get<zelvtk::BorderBevel>(st.border_style).corner_offsets,
              (std::array{1.0f, 2.0f, 3.0f, 4.0f}));
    set("border_style", ":round");
    // An unknown border name falls back to the rectangle, replacing the bevel set before.
    EXPECT_TRUE(std::holds_alternative<zelvtk::BorderRect>(st.border_style));
    set("font_size", "20");
    EXPECT_EQ(st.font_size, 20.0f);
    set("shadow_offs", "$f(2, 3)");
    EXPECT_EQ(st.shadow_offs, (std::pair{2.0f, 3.0f}));
    set("graph", "${ graph_line = 2, hline_color = $f(1, 1, 1) }");
    // g refers into the variant st.ext, so it has to be read before the blockcode key below puts
    // another type there.
    const auto& g = std::get<zelvtk::ExtGraph>(st.ext);
    EXPECT_EQ(g.graph_line, 2.0f);
    // vline1 is not in the map and is expected to be 0, while the two given keys are applied.
    EXPECT_EQ(g.vline1, 0.0f);
    EXPECT_EQ(g.hline_color, (zelvtk::Color{1.0f, 1.0f, 1.0f}));
    set("blockcode", "${ with_markers = $t }");
    EXPECT_TRUE(std::get<zelvtk::ExtBlockCode>(st.ext).with_markers);
    // An unknown key is reported by false, not by an exception.
    EXPECT_FALSE(set_style_from_key(st, "bogus", VVal()));
}

// Buttons can be given as letter, digit or lower-case word, in a string, symbol or character.
// Whatever is not recognised means Left, and so does none; that includes "Right" with a capital,
// though "R" alone is known.
TEST(UiValues, MouseButtonsByName) {
    const struct {
        VVal v;
        zelvtk::MButton want;
    } cases[] = {
        {VVal::new_str("Right"), zelvtk::MButton::Left},
        {VVal::new_str("R"), zelvtk::MButton::Right},
        {VVal::new_sym("right"), zelvtk::MButton::Right},
        {VVal::new_str("2"), zelvtk::MButton::Right},
        {VVal::new_str("m"), zelvtk::MButton::Middle},
        {VVal::new_sym("middle"), zelvtk::MButton::Middle},
        {VVal::new_char(U'3'), zelvtk::MButton::Middle},
        {VVal(), zelvtk::MButton::Left},
        {VVal::new_str("l"), zelvtk::MButton::Left},
    };
    for (const auto& c : cases) EXPECT_EQ(vv2mbutton(c.v), c.want) << c.v.s();
    // The four numbers fill the rectangle in the order they are given.
    EXPECT_EQ(vv2rect(VVal::new_fvec(qorla::FVecData::vec4(1, 2, 3, 4))),
              (zelvtk::Rect{1, 2, 3, 4}));
    // Missing colour components count as 0, so a vector holding only 0.5 gives (0.5, 0, 0).
    EXPECT_EQ(vv2clr(VVal::vec1(VVal::new_flt(0.5))), (zelvtk::Color{0.5f, 0.0f, 0.0f}));
}

// Builds a root with two buttons sharing one label text at known places.
constexpr const char* kButtons = R"(
!:global log = $[];
!:global t = ui:txt "a";
!:global root = ui:widget ui:style[];
!:global b1 = ui:widget ui:style[];
!:global b2 = ui:widget ui:style[];
b1.set_ctrl :button t;
b2.set_ctrl :label t;
b1.change_layout ${ position_type = :self, left = $[:pixels, 10], top = $[:pixels, 10],
                    width = $[:pixels, 100], height = $[:pixels, 30] };
b2.change_layout ${ position_type = :self, left = $[:pixels, 10], top = $[:pixels, 60],
                    width = $[:pixels, 100], height = $[:pixels, 30] };
b1.set_tag "b1";
root.add b1;
root.add b2;
root
)";

// Two callbacks on one event: the first records its arguments, the second panics, and the record
// must still be there.
TEST(UiEvents, CallbacksGetTheWidgetAndTheEventsValue) {
    ScriptUI s;
    const VVal root = s.value(kButtons);
    EXPECT_EQ(s.run("b1.reg :click {|| std:push log $[_, _1] }"), "$true");
    EXPECT_EQ(s.run("b1.reg :click { panic \"broken\" }"), "$true");
    s.ui.add_layer_root(*vv2widget(root));
    // The first frame gives the widgets their positions, without which the click would find
    // nothing. Its output is not needed.
    s.frame_output();
    ::testing::internal::CaptureStdout();
    // b1 covers x from 10 to 110 and y from 10 to 40, so (50, 25) hits it and misses b2, which
    // starts at y 60.
    s.click_at(50, 25);
    // Drawn inside the capture, so that messages printed while handling the click or drawing the
    // frame are both collected.
    s.frame();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(has(out, "ERROR in widget callback: Panic: \"broken\"")) << out;
    // The click's payload arrives as the symbol :left, and the check below finds the widget passed
    // as the first argument.
    EXPECT_TRUE(has(s.run("log"), ":left")) << s.run("log") << out;
    EXPECT_TRUE(has(s.run("log"), "$<UI::Widget(")) << s.run("log");
}

// Runs three installed scripts through the UI's test driver: one fails on purpose, one passes, and
// one was installed before its step was added.
TEST(UiTests, StepsRunAgainstTheLabelsAndReportScriptErrors) {
    ScriptUI s;
    const VVal root = s.value(kButtons);
    // The step see expects two labels reading "a", then sets the shared text to "b"; shared_text
    // must find both changed. wrong_count passes an argument that list_labels does not take, to
    // provoke an error. The keys script passes only if an unknown key name is answered with an
    // error value.
    const std::string setup = s.run(R"(
        !ok = ui:test_script "labels";
        ok.add_step :see {
            !td = _;
            !labels = _1;
            !found = $@v iter l labels { if l.label == "a" { $+ l.source } };
            if (len found) != 2 { panic $["found", found] };
            td.mouse_to $f(5, 5);
            t.set "b";
        };
        ok.add_step :shared_text {
            !found = $@v iter l _1 { if l.label == "b" { $+ l.source } };
            if (len found) != 2 { panic $["found", found] };
        };
        ok.add_step :wrong_count { _.list_labels 1 };
        ui:install_test ok;
        !keys = ui:test_script "keys";
        keys.add_step :unknown { !r = _.key_press "NoSuchKey"; if not[is_err r] { panic "no error" } };
        ui:install_test keys;
        !late = ui:test_script "late";
        ui:install_test late;
        late.add_step :never { panic "not installed" };
    )");
    EXPECT_EQ(setup, "$true");
    // Does the start-up's hand-over by hand: the scripts are moved out of the pending list into
    // the UI.
    for (zelvtk::TestScript& t : *s.pending.borrow_mut()) s.ui.install_test_script(std::move(t));
    s.ui.add_layer_root(*vv2widget(root));
    std::string out;
    // The driver advances as frames are drawn. Twelve frames leave room for the four installed
    // steps and the closing summary.
    for (int i = 0; i < 12; ++i) out += s.frame_output();
    // The report names the script and the step and carries the panic text, so a failing step can
    // be found from the output alone.
    EXPECT_TRUE(has(out,
                    "FAIL - labels - step wrong_count: Panic: "
                    "\"$<UI::TestDriver>.list_labels[] called with wrong number of arguments\""))
        << out;
    EXPECT_TRUE(has(out, "*** PASS - keys")) << out;
    // This script had no steps when it was installed, so it passes, and the panic of the step
    // added later must not show up.
    EXPECT_TRUE(has(out, "*** PASS - late")) << out;
    EXPECT_FALSE(has(out, "not installed")) << out;
    // The failure in labels does not stop the other two scripts, which is why the totals are three
    // run, two passed and one failed.
    EXPECT_TRUE(has(out, "TESTS FAIL: 3 run, 2 pass, 1 fail")) << out;
}

}  // namespace
}  // namespace zelvora::shell
