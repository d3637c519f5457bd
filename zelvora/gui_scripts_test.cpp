// The editor's real scripts, built without a window: the widget tree, the grid over the starter
// patch and the self-test suite run frame by frame on an image surface.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "zelvdsp/starter_patch.h"
#include "zelvdsp/testing/test_engine.h"
#include "zelvora/editor.h"
#include "zelvtk/testing/canvas_rig.h"

namespace zelvora::shell {
namespace {

zelv::MatrixRef starter_matrix() {
    auto m = std::make_shared<zelv::SharedMatrix>(zelv::test::new_matrix());
    zelv::place_starter_patch(m->matrix);
    EXPECT_TRUE(m->matrix.sync());
    return m;
}

// The scripts under test: the ones compiled in, or those of ZELVORA_QORLA_PATH when it is set
// (editing the scripts then needs no rebuild).
ScriptSources sources() {
    auto s = script_sources();
    EXPECT_TRUE(s) << s.error();
    return s ? *s : builtin_script_sources();
}

struct Editor {
    explicit Editor(std::vector<std::string> argv) : matrix(starter_matrix()) {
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
        }
        std::string s = ::testing::internal::GetCapturedStdout();
        if (std::getenv("ZELVORA_GUI_DUMP")) std::cerr << s;
        return s;
    }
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

}  // namespace
}  // namespace zelvora::shell
