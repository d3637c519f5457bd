/*
 * Checks how the editor's UI comes up from its scripts: what loading prints, what running frames
 * prints, and where the script sources and arguments come from. Built loads the scripts in its
 * constructor and keeps the text printed meanwhile in out; frame() then runs one whole UI frame on
 * an image canvas and returns that frame's text alone. Script errors show up as printed text, so
 * the tests search these captures. The tests that build a UI replace just the main script and keep
 * the built-in library scripts.
 */
#include "zelvora/shell/editor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "testkit/temp_dir.h"
#include "zelvdsp/starter_patch.h"
#include "zelvdsp/testing/test_engine.h"
#include "zelvtk/testing/canvas_rig.h"

namespace zelvora::shell {
namespace {

zelv::MatrixRef starter_matrix() {
    auto m = std::make_shared<zelv::SharedMatrix>(zelv::test::new_matrix());
    zelv::place_starter_patch(m->matrix);
    EXPECT_TRUE(m->matrix.sync());
    return m;
}

// Replaces the text by position: entry 0 has to be the main script, and its path in first stays as
// it was.
ScriptSources with_main(std::string main) {
    ScriptSources s = builtin_script_sources();
    s[0].second = std::move(main);
    return s;
}

struct Built {
    explicit Built(const ScriptSources& s, zelv::MatrixRef m = starter_matrix())
        : matrix(std::move(m)) {
        ::testing::internal::CaptureStdout();
        ui = build_editor_ui(matrix, s, {"prog", "test", "-pat"});
        out = ::testing::internal::GetCapturedStdout();
        ui->set_window_size(400, 300, 1.0f);
    }
    // The capture covers the whole cycle, callbacks included. GoogleTest allows one stdout capture
    // at a time, so each must end before the next begins.
    std::string frame() {
        ::testing::internal::CaptureStdout();
        ui->pre_frame();
        zelvtk::Painter p = canvas.painter();
        ui->draw(p, zelvtk::Color{}, 0.0f);
        canvas.data.cleanup(canvas.canvas);
        ui->post_frame();
        return ::testing::internal::GetCapturedStdout();
    }
    // Declared before ui, so it is destroyed after it; tests also look at the patch through it.
    zelv::MatrixRef matrix;
    std::unique_ptr<zelvtk::UI> ui;
    std::string out;
    // Same size as the window set in the constructor.
    zelvtk::rigs::CanvasRig canvas{400, 300};
};

TEST(EditorStartUp, RootsAreTheWidgetsTheMainScriptReturns) {
    // The 3 in root is no widget, which brings out the error about the list, yet the frames below
    // must still run.
    Built b(with_main(R"(
        !@qorla;
        !@import std;
        !@import ui;
        !@export init = { std:displayln "ARGV:" _; };
        !@export on_frame = {|| std:displayln "FRAME" _ };
        !a = ui:widget ui:style[];
        !c = ui:widget ui:style[];
        !t = ui:test_script "t1";
        t.add_step :one { std:displayln "STEP" };
        ui:install_test t;
        !@export root = $[a, 3, c];
    )"));
    EXPECT_NE(b.out.find("ARGV: $[\"prog\",\"test\",\"-pat\"]"), std::string::npos) << b.out;
    EXPECT_NE(b.out.find("ERROR: Expected main.qo to return a list of UI root widgets!\n"),
              std::string::npos)
        << b.out;
    std::string frames;
    // Output is gathered over several frames, so the step and the summary need not appear in the
    // same one.
    for (int i = 0; i < 4; ++i) frames += b.frame();
    EXPECT_NE(frames.find("FRAME"), std::string::npos) << frames;
    EXPECT_NE(frames.find("STEP"), std::string::npos) << frames;
    EXPECT_NE(frames.find("*** TESTS OK: 1 run, 1 pass, 0 fail"), std::string::npos) << frames;
}

// A null variable leaves the program alone. Otherwise each newline splits, blanks do not, and
// empty pieces are kept: "a\n\nb c\n" adds "a", "", "b c" and "".
TEST(EditorStartUp, TheScriptsArgumentsAreTheProgramAndTheLinesOfTheTestHostsVariable) {
    struct Case {
        const char* variable;
        std::vector<std::string> argv;
    };
    const Case cases[] = {
        {nullptr, {"host"}},
        {"", {"host"}},
        {"test", {"host", "test"}},
        {"test\n-pat", {"host", "test", "-pat"}},
        {"a\n\nb c\n", {"host", "a", "", "b c", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(editor_args("host", c.variable), c.argv) << (c.variable ? c.variable : "null");
}

TEST(EditorStartUp, ScriptErrorsArePrintedAndTheEditorStillOpens) {
    Built broken(
        with_main("!@qorla; !@export init = {|| panic \"at start\" }; !@export on_frame = $n; "
                  "!@export root = $[];"));
    EXPECT_NE(broken.out.find("ERROR: "), std::string::npos) << broken.out;
    EXPECT_NE(broken.out.find("at start"), std::string::npos) << broken.out;
    // Passes by returning: the UI must still draw after init panicked.
    broken.frame();

    Built failing_frame(with_main(R"(
        !@qorla;
        !@export init = {||};
        !@export on_frame = {|| panic "in frame" };
        !@export root = $[];
    )"));
    // The callback panics while the frame runs, so its message is in this capture and not in the
    // one from loading.
    const std::string out = failing_frame.frame();
    EXPECT_NE(out.find("ERROR in frame callback: Panic: \"in frame\""), std::string::npos)
        << failing_frame.out << out;
}

TEST(EditorStartUp, WithoutOnFrameTheRecordsAreNotDrained) {
    Built b(
        with_main("!@qorla; !@export init = {||}; !@export on_frame = $n; !@export root = $[];"));
    b.frame();
    EXPECT_TRUE(b.matrix->matrix.observer());
}

TEST(EditorStartUp, ScriptsComeFromTheDirectoryTheVariableNames) {
    testkit::TempDir dir;
    // Null stands for a variable that was not set, which is removed again instead of being set to
    // an empty text.
    const auto restore = [](const char* old) {
        if (old)
            setenv("ZELVORA_QORLA_PATH", old, 1);
        else
            unsetenv("ZELVORA_QORLA_PATH");
    };
    const char* old = std::getenv("ZELVORA_QORLA_PATH");
    // Copied because setenv may invalidate the pointer getenv returned; afterwards old is only
    // tested for null.
    const std::string saved = old ? old : "";
    setenv("ZELVORA_QORLA_PATH", "", 1);
    EXPECT_EQ(*script_sources(), builtin_script_sources());
    setenv("ZELVORA_QORLA_PATH", dir.dir().c_str(), 1);
    EXPECT_FALSE(script_sources());  // nothing there to read
    // An ofstream creates no directories, so qolib must exist before the files are written.
    std::filesystem::create_directories(dir.dir() / "qolib");
    for (const char* f :
         {"main.qo", "qolib/styling.qo", "qolib/editor.qo", "qolib/tests.qo", "qolib/texts.qo"})
        std::ofstream(dir.path(f)) << "# " << f;
    auto s = script_sources();
    ASSERT_TRUE(s);
    // Each file holds its own path, so index 2 proves both the order of the sources and that the
    // text was read from the matching file.
    EXPECT_EQ((*s)[2],
              (std::pair<std::string, std::string>{"qolib/editor.qo", "# qolib/editor.qo"}));
    restore(old ? saved.c_str() : nullptr);
}

}  // namespace
}  // namespace zelvora::shell
