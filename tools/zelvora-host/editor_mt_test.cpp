// The plug-in's editor in the test host under a real X server (Xvfb in scripts/test.sh), for both
// built modules: it opens inside the host's window at the reported size, closes, reopens over the
// same patch, leaves no thread or X connection behind, and survives its instance and its module
// going while its window still closes. Skips without a display.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "testkit/temp_dir.h"
#include "tools/zelvora-host/editor_session.h"
#include "tools/zelvora-host/host_window.h"
#include "tools/zelvora-host/testing/test_support.h"

// Mesa keeps a few hundred bytes per GL context until the process ends (see the toolkit's window
// test); the editor's window opens one. Unused in builds without the sanitizer.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:swrast_dri.so\nleak:libGLX_mesa.so\nleak:libGL.so\n";
}

namespace zelvora::host {
namespace {

using namespace std::chrono_literals;
using testing::InTempDirWithModule;
using testing::module_path;

// A connection of the test's own, held for the whole test. A server whose last client has gone
// resets and refuses connections for a moment (after the previous test program, or a probe that
// closed at once), so a refusal is retried for a while before the display counts as dead.
struct DisplayProbe {
    DisplayProbe() {
        const char* d = std::getenv("DISPLAY");
        if (!d || !*d) return;
        const auto until = std::chrono::steady_clock::now() + 3s;
        for (;;) {
            c = xcb_connect(nullptr, nullptr);
            if (!xcb_connection_has_error(c) || std::chrono::steady_clock::now() >= until) break;
            xcb_disconnect(c);
            c = nullptr;
            std::this_thread::sleep_for(20ms);
        }
    }
    ~DisplayProbe() {
        if (c) xcb_disconnect(c);
    }
    bool reachable() const { return c && !xcb_connection_has_error(c); }
    xcb_connection_t* c = nullptr;
};

size_t count_entries(const char* dir, const std::function<bool(const std::filesystem::path&)>& f) {
    size_t n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (f(e.path())) ++n;
    return n;
}

size_t thread_count() {
    return count_entries("/proc/self/task", [](const auto&) { return true; });
}

// An X connection is a socket; nothing else in these tests opens one.
size_t socket_count() {
    return count_entries("/proc/self/fd", [](const std::filesystem::path& p) {
        std::error_code ec;
        return std::filesystem::read_symlink(p, ec).string().starts_with("socket:");
    });
}

// `f()` once it equals `want`, or what it still is after a few seconds (a closing window thread
// ends on its own time).
size_t settled(size_t want, size_t (*f)()) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    size_t n = f();
    while (n != want && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(1ms);
        n = f();
    }
    return n;
}

std::optional<ChildWindow> wait_for_editor(HostWindow& w) {
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < until) {
        if (auto c = w.find_child("Zelvora")) return c;
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}

// Scripts of the editor that report the patch they find and then clear it: the second opening
// sees what the first one did to the matrix.
class ScriptDir {
public:
    ScriptDir() {
        std::filesystem::create_directories(dir_.dir() / "qolib");
        write("main.qo", R"(!@qorla;
!@import std;
!@import zv;
!@export init = {||
    std:displayln "ARGV:" _;
    !m = zv:get_main_matrix_handle[];
    std:displayln "FILLED:" m.get_filled_positions[];
    m.clear[];
    m.sync[];
};
!@export on_frame = $n;
!@export root = $[];
)");
        for (const char* f :
             {"qolib/styling.qo", "qolib/editor.qo", "qolib/tests.qo", "qolib/texts.qo"})
            write(f, "!@qorla;\n");
        setenv("ZELVORA_QORLA_PATH", dir_.dir().c_str(), 1);
    }
    ~ScriptDir() { unsetenv("ZELVORA_QORLA_PATH"); }

private:
    void write(const char* name, const char* text) { std::ofstream(dir_.dir() / name) << text; }
    testkit::TempDir dir_{"zelvora-editor-scripts"};
};

class ZelvoraEditorInHost : public InTempDirWithModule {
protected:
    void SetUp() override {
        if (!display_.reachable()) GTEST_SKIP() << "no X display reachable (DISPLAY unset or dead)";
        InTempDirWithModule::SetUp();
    }

private:
    DisplayProbe display_;
};

TEST_P(ZelvoraEditorInHost, OpensInTheParentReopensOnTheSamePatchAndLeavesNothingBehind) {
    ScriptDir scripts;
    auto created = module->create();
    ASSERT_TRUE(created.has_value()) << created.error();
    HostedPlugin& p = **created;
    ASSERT_TRUE(p.activate(48000.0, 128).has_value());
    auto window = HostWindow::open("editor test", 1400, 800);
    ASSERT_TRUE(window.has_value()) << window.error();
    HostWindow& parent = **window;
    // Everything the instance, its audio thread and the host's own window hold.
    AudioThread audio(p, 48000.0);
    const size_t threads = thread_count();
    const size_t sockets = socket_count();

    std::string outputs[2];
    for (std::string& out : outputs) {
        auto size = p.create_editor();
        ASSERT_TRUE(size.has_value()) << size.error();
        EXPECT_EQ(size->width, 1400u);
        EXPECT_EQ(size->height, 800u);
        ::testing::internal::CaptureStdout();
        auto attached = p.attach_editor(parent.id());
        std::fflush(stdout);
        out = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(attached.has_value()) << attached.error();

        auto child = wait_for_editor(parent);
        ASSERT_TRUE(child.has_value()) << "no window titled Zelvora below the host's";
        EXPECT_EQ(child->width, 1400u);
        EXPECT_EQ(child->height, 800u);
        EXPECT_GT(thread_count(), threads) << "the editor runs on a window thread of its own";
        std::this_thread::sleep_for(100ms);  // a few frames

        p.destroy_editor();
        EXPECT_TRUE(parent.wait_until_childless(5s));
        EXPECT_EQ(settled(threads, thread_count), threads) << "the window thread stayed";
        EXPECT_EQ(settled(sockets, socket_count), sockets) << "the editor's X connection stayed";
    }
    EXPECT_NE(outputs[0].find("ARGV: $[\""), std::string::npos) << outputs[0];
    EXPECT_NE(outputs[0].find("FILLED: $[$i(0,1),$i(1,0),$i(2,0)]"), std::string::npos)
        << outputs[0];
    EXPECT_NE(outputs[1].find("FILLED: $[]"), std::string::npos) << outputs[1];
    audio.stop();
    EXPECT_EQ(audio.failures(), 0u);
    EXPECT_GT(audio.blocks(), 0u);
}

TEST_P(ZelvoraEditorInHost, InstanceAndModuleMayGoWhileTheEditorStillCloses) {
    const size_t threads = thread_count();
    const std::string library = module->library_path();
    {
        auto window = HostWindow::open("editor test", 1400, 800);
        ASSERT_TRUE(window.has_value()) << window.error();
        auto created = module->create();
        ASSERT_TRUE(created.has_value()) << created.error();
        HostedPlugin& p = **created;
        ASSERT_TRUE(p.activate(48000.0, 128).has_value());
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(p.create_editor().has_value());
        ASSERT_TRUE(p.attach_editor((*window)->id()).has_value());
        std::fflush(stdout);
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(wait_for_editor(**window).has_value());
        // Straight on, as a host closing a project does: the editor, the instance, the module.
        created->reset();
        module.reset();
        EXPECT_TRUE((*window)->wait_until_childless(5s));
    }
    // The window thread ran the module's code past the instance, so the module stays loaded.
    void* still = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(still, nullptr);
    if (still) dlclose(still);
    EXPECT_EQ(settled(threads, thread_count), threads);
}

TEST_P(ZelvoraEditorInHost, CommandLinePlaysAndHandsItsArgumentsToTheScripts) {
    const std::string host = std::string(ZELVORA_BINARY_DIR) + "/bin/zelvora-host";
    const std::string cmd =
        host + " --editor " + module_path(GetParam()) + " --seconds 0.5 -- test -x 2>/dev/null";
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
    const int status = pclose(pipe);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("ARGV: $[\"" + host + "\",\"test\",\"-x\"]"), std::string::npos) << out;
    EXPECT_NE(out.find("editor:      1400 x 800, time is up"), std::string::npos) << out;
    EXPECT_NE(out.find(" 0 failed"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Formats, ZelvoraEditorInHost,
                         ::testing::Values(Format::Clap, Format::Vst3), testing::format_name);

}  // namespace
}  // namespace zelvora::host
