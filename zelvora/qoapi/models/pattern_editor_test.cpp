// The pattern editor over the engine's pattern data.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "zelvdsp/dsp/pattern_data.h"
#include "zelvtk/testing/ui_rig.h"
#include "zelvtk/widgets/palette.h"
#include "zelvtk/widgets/pattern_editor.h"
#include "zelvtk/widgets/testing/pixel_near.h"
#include "zelvtk/widgets/testing/widget_rig.h"

namespace zelvora::qoapi {
namespace {

using namespace zelvtk;

using palette::rgb;

// A playback position the tests can set; 0.5 of 20 rows puts playback on row 10.
class Feedback final : public PatternEditorFeedback {
public:
    std::string debug_string() const override { return "Feedback"; }
    float get_phase() override { return phase; }
    float phase = 0.5f;
};

// An editor of 300 x 300 at the window origin over a 20-row pattern of the engine: cells 38 x 14,
// header at y 28, first pattern row at y 42, 18 visible rows.
struct EditorRig {
    EditorRig() : rig(320, 320) {
        auto pd = std::make_unique<zelv::PatternData>(20);
        // The raw pointers are taken before ownership moves into the editor and then the widget.
        // They stay usable as long as the rig's widget keeps the editor.
        model = pd.get();
        auto fb = std::make_unique<Feedback>();
        feedback = fb.get();
        auto ed = std::make_unique<PatternEditor>(6, PatternModelRef::make(std::move(pd)),
                                                  PatternFeedbackRef::make(std::move(fb)));
        editor = ed.get();
        style = rigs::mount(rig, widget, "pat",
                            Control::widget(CtrlKind::PatternEditor, std::move(ed)), 300, 300);
        style->bg_color = rgb(0, 0, 0);
        rig.move(290, 290);  // hovered, outside the grid
        frame();
    }
    void frame() { rigs::quiet_frame(rig); }
    // Presses and releases a key, except Control and Shift, which stay held until release is
    // called, so that the keys sent after them are modified.
    void named(NamedKey k) {
        KeyEvent e;
        e.key = k;
        rig.ui.handle_input_event(input::KeyPressed{e});
        KeyEvent r = e;
        r.state = KeyState::Up;
        if (k == NamedKey::Control || k == NamedKey::Shift) return;
        rig.ui.handle_input_event(input::KeyReleased{r});
    }
    void release(NamedKey k) {
        KeyEvent e;
        e.key = k;
        e.state = KeyState::Up;
        rig.ui.handle_input_event(input::KeyReleased{e});
    }
    // Sends one press per character and no releases; a character key is a string, unlike the named
    // keys.
    void type(std::string_view chars) {
        for (char c : chars) {
            KeyEvent e;
            e.key = std::string(1, c);
            rig.ui.handle_input_event(input::KeyPressed{e});
        }
    }
    // The labels one draw writes with a given tag.
    std::vector<LabelRecord> labels(std::string_view source) {
        // Draws the editor anew, so the labels show the model's present state without a frame
        // before.
        return rigs::drawn_labels(rig, *editor, widget, *style, Rect{0, 0, 300, 300}, source);
    }
    std::string cell_text(size_t row, size_t col) {
        for (auto& l : labels("cell"))
            if (l.tag.logic ==
                std::pair<int32_t, int32_t>{static_cast<int32_t>(col), static_cast<int32_t>(row)})
                return l.text;
        return "<none>";
    }
    rigs::UIRig rig;
    zelv::PatternData* model = nullptr;
    Feedback* feedback = nullptr;
    PatternEditor* editor = nullptr;
    std::shared_ptr<Style> style;
    Widget widget = Widget::make(new_style());
};

TEST(PatternEditor, NewEditorOverTheEnginePattern) {
    PatternEditor ed(
        6, PatternModelRef::make(std::make_unique<zelv::PatternData>(zelv::kPatternMaxRows)),
        PatternFeedbackRef::make(std::make_unique<PatternEditorFeedbackDummy>()));
    // The pair is row, then column: row 1, column 2.
    EXPECT_EQ(ed.cursor(), (std::pair<size_t, size_t>{1, 2}));
    EXPECT_EQ(ed.octave(), 4);
    EXPECT_EQ(ed.edit_step(), 4u);
    EXPECT_EQ(ed.mode(), EditMode::Normal);
    // The dummy feedback plays row 128 of 256: the first call sees the row move, later ones
    // nothing new.
    EXPECT_EQ(ed.get_generation(), 1u);
    EXPECT_EQ(ed.get_generation(), 1u);
}

TEST(PatternEditor, DrawsCursorPlaybackRowAndStepRows) {
    EditorRig r;
    // Playback row 10 (phase 0.5 of 20 rows), column 3 box x 152..190, y 182..196.
    EXPECT_TRUE(rigs::near(r.rig.canvas.at(154, 184), rgb(236, 249, 206)));
    // The cursor cell (row 1, column 2) while hovered.
    EXPECT_TRUE(rigs::near(r.rig.canvas.at(116, 58), rgb(3, 253, 203)));
    // Row 0 and row 4 are step rows, beyond the columns too; row 1 is not.
    EXPECT_TRUE(rigs::near(r.rig.canvas.at(285, 49), rgb(45, 77, 94)));
    // Row 4 covers y 98..112 (42 + 4 * 14). The row numbers and six columns end at x 266 (7 * 38),
    // so x 285 lies beyond them.
    EXPECT_TRUE(rigs::near(r.rig.canvas.at(285, 105), rgb(45, 77, 94)));
    EXPECT_TRUE(rigs::near(r.rig.canvas.at(285, 63), rgb(0, 0, 0)));
    // The header line and a column line.
    EXPECT_TRUE(rigs::near(r.rig.canvas.at(285, 41), rgb(34, 143, 157)));
    EXPECT_TRUE(rigs::near(r.rig.canvas.at(38, 150), rgb(34, 143, 157)));
    // (300 - 42) / 14 is 18.4, and the part row does not count.
    EXPECT_EQ(r.editor->visible_rows(), 18);
    EXPECT_EQ(r.editor->info_line(), "ES: 4 | Oct: 4 | Curs: . | R: 20");
    auto rows = r.labels("row_idx");
    ASSERT_EQ(rows.size(), 18u);
    EXPECT_EQ(rows[0].text, "00");
    // Row numbers are decimal, unlike the cell values, which are written in hexadecimal.
    EXPECT_EQ(rows[17].text, "17");
    EXPECT_EQ(r.labels("header").at(0).text, "Value");
}

TEST(PatternEditor, NoteEntryWritesAndAdvances) {
    EditorRig r;
    r.type("cn");  // the cursor column becomes a note column
    EXPECT_TRUE(r.model->is_col_note(2));
    r.named(NamedKey::Enter);
    EXPECT_EQ(r.editor->mode(), EditMode::Values);
    EXPECT_EQ(r.editor->mode_line(), "> [Values]");
    // In octave 4 this key gives 60, and the cursor moves on by the edit step of 4, from row 1 to
    // row 5.
    r.type("z");
    EXPECT_EQ(r.model->get_cell_value(1, 2), 60);
    EXPECT_EQ(r.editor->cursor().first, 5u);
    EXPECT_EQ(r.cell_text(1, 2), "C-4");
    r.type("]");
    // 91 is 31 semitones above the 60 of "z": two octaves and a fifth, hence G-6.
    EXPECT_EQ(r.model->get_cell_value(5, 2), 91);
    EXPECT_EQ(r.cell_text(5, 2), "G-6");
    // "." repeats the last value; "s" and "g" take precedence over note keys.
    r.type(".");
    EXPECT_EQ(r.model->get_cell_value(9, 2), 91);
    r.type("g");
    EXPECT_EQ(r.model->get_cell_value(13, 2), 0xFFF);
    // 0xFFF is shown as a number even though the column holds notes.
    EXPECT_EQ(r.cell_text(13, 2), "fff");
    // The cursor (row 17) scrolled the view to start at row 9.
    EXPECT_EQ(r.cell_text(14, 2), "---");
    // Row 1 still has its note, but it lies above the view and is not drawn.
    EXPECT_EQ(r.cell_text(1, 2), "<none>");
}

TEST(PatternEditor, HexDigitsBuildAValue) {
    EditorRig r;
    r.named(NamedKey::Enter);
    // Digits fill the value from the highest place down, and each is stored at once: 0x100, 0x120,
    // 0x123. The cursor moves on only after the third.
    r.type("1");
    EXPECT_EQ(r.model->get_cell_value(1, 2), 0x100);
    r.type("2");
    EXPECT_EQ(r.model->get_cell_value(1, 2), 0x120);
    EXPECT_EQ(r.editor->cursor().first, 1u);
    r.type("3");
    EXPECT_EQ(r.model->get_cell_value(1, 2), 0x123);
    EXPECT_EQ(r.editor->cursor().first, 5u);
    // A named key abandons a partial entry: the next digit starts a new value.
    r.type("4");
    r.named(NamedKey::ArrowLeft);
    r.type("5");
    // The abandoned entry keeps what was stored so far, and the 5 goes to the top place of the
    // column to the left.
    EXPECT_EQ(r.model->get_cell_value(5, 2), 0x400);
    EXPECT_EQ(r.model->get_cell_value(5, 1), 0x500);
}

TEST(PatternEditor, RowsModeSetsTheRowCount) {
    EditorRig r;
    // Two hexadecimal digits, high one first: 1 and 0 make 16 rows, and the second digit ends the
    // mode.
    r.type("r10");
    EXPECT_EQ(r.model->rows(), 16u);
    EXPECT_EQ(r.editor->mode(), EditMode::Normal);
    r.type("rf");
    EXPECT_EQ(r.editor->mode_line(), "> [Rows] (0-F 00-0F)");
    r.type("f");
    EXPECT_EQ(r.model->rows(), 255u);
    r.type("r");
    r.named(NamedKey::ArrowUp);
    // 255 is one short of the limit, so the second press has to stay at 256.
    r.named(NamedKey::ArrowUp);
    EXPECT_EQ(r.model->rows(), 256u);
    r.frame();
    EXPECT_EQ(r.editor->info_line(), "ES: 4 | Oct: 4 | Curs: . | R: 256");
}

TEST(PatternEditor, StepOctaveAndModifiers) {
    EditorRig r;
    r.named(NamedKey::Control);
    r.type("e3");
    // Held Control adds 16 to the digit: 16 + 3 = 19.
    EXPECT_EQ(r.editor->edit_step(), 19u);
    r.release(NamedKey::Control);
    r.type("o7");
    EXPECT_EQ(r.editor->octave(), 7);
    r.type("++++-");
    // From 7, four steps up and one down would give 10 without a limit. 8 shows that the octave
    // stops at 9.
    EXPECT_EQ(r.editor->octave(), 8);
    // An unknown character ends a sub-mode.
    r.type("ex");
    EXPECT_EQ(r.editor->mode(), EditMode::Normal);
    EXPECT_EQ(r.editor->edit_step(), 19u);
}

TEST(PatternEditor, ShiftKeysChangeTheValueWithinTwelveBits) {
    EditorRig r;
    r.model->set_cell_value(1, 2, 0xF50);
    r.named(NamedKey::Shift);
    r.named(NamedKey::PageUp);
    // The raise would pass 0xFFF; the value stops there and does not wrap round.
    EXPECT_EQ(r.model->get_cell_value(1, 2), 0xFFF);
    r.named(NamedKey::ArrowDown);
    EXPECT_EQ(r.model->get_cell_value(1, 2), 0xFEF);
    // With Shift held the arrows edit the value, so it has to be let go before the cursor can move
    // to column 3.
    r.release(NamedKey::Shift);
    r.named(NamedKey::ArrowRight);
    r.named(NamedKey::Shift);
    r.named(NamedKey::ArrowLeft);
    // Lowering an empty cell stops at 0, and the cursor has not moved left.
    EXPECT_EQ(r.model->get_cell_value(1, 3), 0);
    EXPECT_EQ(r.editor->cursor(), (std::pair<size_t, size_t>{1, 3}));
}

TEST(PatternEditor, CursorKeysStayInsideThePattern) {
    EditorRig r;
    r.named(NamedKey::ArrowDown);
    EXPECT_EQ(r.editor->cursor().first, 5u);
    r.named(NamedKey::PageDown);
    // PageDown moves 8 rows here, twice the edit step.
    EXPECT_EQ(r.editor->cursor().first, 13u);
    r.named(NamedKey::PageDown);  // 21 is beyond 20 rows
    // A jump past the end is ignored, not cut short at row 19.
    EXPECT_EQ(r.editor->cursor().first, 13u);
    r.named(NamedKey::End);
    // End goes to the last step row: with a step of 4 in 20 rows that is 16, not 19.
    EXPECT_EQ(r.editor->cursor().first, 16u);
    r.named(NamedKey::Home);
    r.named(NamedKey::ArrowUp);
    EXPECT_EQ(r.editor->cursor().first, 0u);
    for (int i = 0; i < 8; ++i) r.named(NamedKey::ArrowRight);
    // Eight moves from column 2 would reach 10; the cursor stops at the last of the six columns.
    EXPECT_EQ(r.editor->cursor().second, 5u);
    r.model->set_cell_value(0, 5, 7);
    r.named(NamedKey::Delete);
    EXPECT_EQ(r.model->get_cell(0, 5), std::nullopt);
    // Delete also moves on by the edit step, as an entered value does.
    EXPECT_EQ(r.editor->cursor().first, 4u);
}

TEST(PatternEditor, DeleteModeClearsRowColumnOrStep) {
    EditorRig r;
    for (size_t row = 0; row < 20; ++row)
        for (size_t c = 0; c < 6; ++c) r.model->set_cell_value(row, c, 1);
    // Clears the cursor row alone, and the cursor stays there, which the next deletion relies on.
    r.type("dr");
    for (size_t c = 0; c < 6; ++c) EXPECT_EQ(r.model->get_cell(1, c), std::nullopt);
    EXPECT_TRUE(r.model->get_cell(2, 0));
    r.type("ds");
    // The step deletion takes four rows from the cursor down, in its column alone. Row 1 was
    // already cleared, so rows 2 to 4 carry the proof, and row 5 marks the end.
    for (size_t row = 1; row < 5; ++row) EXPECT_EQ(r.model->get_cell(row, 2), std::nullopt);
    EXPECT_TRUE(r.model->get_cell(5, 2));
    r.named(NamedKey::ArrowRight);
    r.type("dc");
    for (size_t row = 0; row < 20; ++row) EXPECT_EQ(r.model->get_cell(row, 3), std::nullopt);
}

TEST(PatternEditor, MouseSetsTheCursorAndKeysNeedHoverOrFocus) {
    EditorRig r;
    r.rig.move(157, 117);
    r.rig.press();
    r.rig.release();
    // y 117 is row 5 ((117 - 42) / 14 = 5.4). x 157 is the fifth box across, and the first holds
    // the row numbers, so column 3.
    EXPECT_EQ(r.editor->cursor(), (std::pair<size_t, size_t>{5, 3}));
    r.rig.ui.handle_input_event(input::MouseWheel{-1.0f});
    // The wheel moves by one row, not by the edit step.
    EXPECT_EQ(r.editor->cursor().first, 6u);
    r.rig.ui.handle_input_event(input::MouseWheel{1.0f});
    EXPECT_EQ(r.editor->cursor().first, 5u);
    // A click beyond the last row lands on it.
    r.rig.move(157, 299);
    r.rig.press();
    r.rig.release();
    // (299 - 42) / 14 = 18.4: the click meets the part row below the 18 full ones.
    EXPECT_EQ(r.editor->cursor().first, 18u);
}

TEST(PatternEditor, PlaybackFollowAndOddPhases) {
    EditorRig r;
    r.type("f");
    EXPECT_TRUE(r.editor->follow_phase());
    r.feedback->phase = 0.25f;
    r.frame();
    // Following puts the cursor on the playback row: 0.25 * 20 = 5.
    EXPECT_EQ(r.editor->cursor().first, 5u);
    EXPECT_EQ(r.editor->info_line(), "ES: 4 | Oct: 4 | Curs: -> | R: 20");
    struct Odd {
        float phase;
        size_t row;
    };
    // NaN and negative phases play the first row. 1.0 would be row 20 and, like infinity, is held
    // to the last row, 19.
    for (Odd o : {Odd{std::nanf(""), 0}, Odd{-3.0f, 0}, Odd{1.0f, 19},
                  Odd{std::numeric_limits<float>::infinity(), 19}}) {
        r.feedback->phase = o.phase;
        r.editor->get_generation();
        r.frame();
        EXPECT_EQ(r.editor->cursor().first, o.row) << o.phase;
    }
}

TEST(PatternEditor, OddSizesAndStylesDrawSafely) {
    EditorRig r;
    r.style->ext = ExtPatternEditor{std::nanf(""), -5.0f, std::numeric_limits<float>::infinity()};
    r.style->font_size = std::numeric_limits<float>::infinity();
    r.frame();
    Painter p = r.rig.canvas.painter();
    // Drawn directly with a NaN width and a negative height, past the layout, so the editor itself
    // has to cope; no row fits.
    r.editor->draw(r.widget, *r.style, 1.0f, Rect{0, 0, std::nanf(""), -10.0f}, Rect{0, 0, 0, 0},
                   p);
    EXPECT_EQ(r.editor->visible_rows(), 0);
    r.model->set_rows(0);
    // The odd column and row sizes go, but the infinite font size stays for the rest of the test.
    r.style->ext = ExtNone{};
    r.frame();
    // The cursor stood on row 1 and falls back to 0, although a pattern without rows has no row 0
    // either.
    EXPECT_EQ(r.editor->cursor().first, 0u);
    r.type("d");
    r.type("s");  // nothing to clear with no rows
    // The last row taken as the count minus one would wrap round in unsigned arithmetic; End must
    // leave the cursor at 0.
    r.named(NamedKey::End);
    r.frame();
    EXPECT_EQ(r.editor->cursor().first, 0u);
}

}  // namespace
}  // namespace zelvora::qoapi
