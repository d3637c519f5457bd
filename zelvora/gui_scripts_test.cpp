// The editor's real scripts, built without a window: the widget tree, the grid over the starter
// patch and the self-test suite run frame by frame on an image surface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "zelvdsp/starter_patch.h"
#include "zelvdsp/testing/test_engine.h"
#include "zelvora/editor.h"
#include "zelvtk/testing/canvas_rig.h"

namespace zelvora::shell {
namespace {

// The scripts under test: the ones compiled in, or those of ZELVORA_QORLA_PATH when it is set
// (editing the scripts then needs no rebuild).
ScriptSources sources() {
    auto s = script_sources();
    EXPECT_TRUE(s) << s.error();
    return s ? *s : builtin_script_sources();
}

// The editor over the starter patch with an engine that plays one audio block after every
// frame, as the host's audio thread would (the MIDI tests need the engine to see their events).
struct Editor {
    explicit Editor(std::vector<std::string> argv)
        : matrix(std::make_shared<zelv::SharedMatrix>(std::move(engine.matrix))) {
        zelv::place_starter_patch(matrix->matrix);
        EXPECT_TRUE(matrix->matrix.sync());
        ::testing::internal::CaptureStdout();
        ui = build_editor_ui(matrix, sources(), argv);
        out = ::testing::internal::GetCapturedStdout();
        ui->set_window_size(1400, 800, 1.0f);
    }
    std::string frames(int n) {
        ::testing::internal::CaptureStdout();
        for (int i = 0; i < n; ++i) {
            ui->pre_frame();
            zelvtk::Painter p = canvas.painter();
            ui->draw(p);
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

TEST(GuiScripts, TheSelfTestSuitePasses) {
    Editor e({"prog", "test"});
    EXPECT_FALSE(has(e.out, "ERROR")) << e.out;
    const std::string out = run_tests(e);
    EXPECT_TRUE(has(out, "*** TESTS OK: 28 run, 28 pass, 0 fail")) << out;
}

}  // namespace
}  // namespace zelvora::shell
