// The plug-in's editor in the test host under a real X server (Xvfb in scripts/test.sh), for both
// built modules: it opens inside the host's window at the reported size, closes, reopens over the
// same patch, leaves no thread, X connection or memory behind, leaves the host's X error handler
// alone, and survives its instance and its module going while its window still closes. Skips
// without a display.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "testkit/sanitized.h"
#include "testkit/temp_dir.h"
#include "testkit/threads.h"
#include "tools/zelvora-host/editor_session.h"
#include "tools/zelvora-host/host_window.h"
#include "tools/zelvora-host/testing/test_support.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

// Mesa keeps a few hundred bytes per GL context in its driver until the process ends (see the
// toolkit's window test); the editor's window opens one. Unused in builds without the sanitizer.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:swrast_dri.so\nleak:libGLX_mesa.so\nleak:libGL.so\n";
}

// Mesa's software rasteriser threads synchronise with the drawing thread in ways the race checker
// cannot see into (the driver is not built with it): it reports the destruction of a frame's
// fence against the rasteriser's last use of it. Unused in builds without the checker.
extern "C" const char* __tsan_default_suppressions() { return "race:swrast_dri.so\n"; }

namespace {
// The driver stays loaded (it would go with the last display) so that its frames can be named.
const bool driver_kept = [] {
    return dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE) !=
           nullptr;
}();
}  // namespace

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

    // An activated instance and a window of the host's for its editor.
    struct Instance {
        std::unique_ptr<HostedPlugin> plugin;
        std::unique_ptr<HostWindow> window;
    };
    std::expected<Instance, std::string> open_instance() {
        auto created = module->create();
        if (!created) return std::unexpected(created.error());
        if (auto a = (*created)->activate(48000.0, 128); !a) return std::unexpected(a.error());
        auto window = HostWindow::open("editor test", 1400, 800);
        if (!window) return std::unexpected(window.error());
        return Instance{std::move(*created), std::move(*window)};
    }

    DisplayProbe display_;
};

TEST_P(ZelvoraEditorInHost, OpensInTheParentReopensOnTheSamePatchAndLeavesNothingBehind) {
    ScriptDir scripts;
    auto instance = open_instance();
    ASSERT_TRUE(instance.has_value()) << instance.error();
    HostedPlugin& p = *instance->plugin;
    HostWindow& parent = *instance->window;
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

TEST_P(ZelvoraEditorInHost, TheMonitorThreadSleepsWhileNoEditorShows) {
    auto instance = open_instance();
    ASSERT_TRUE(instance.has_value()) << instance.error();
    HostedPlugin& p = *instance->plugin;
    AudioThread audio(p, 48000.0);
    // Whether the monitor thread was switched in and out over a while (after a poll under way
    // has ended).
    auto woke = [] {
        std::this_thread::sleep_for(50ms);
        const auto before = testkit::context_switches_of("zelv-monitor");
        std::this_thread::sleep_for(200ms);
        const auto after = testkit::context_switches_of("zelv-monitor");
        EXPECT_TRUE(before && after) << "no thread named zelv-monitor";
        return before != after;
    };
    EXPECT_FALSE(woke()) << "no editor yet";
    ASSERT_TRUE(p.create_editor().has_value());
    ::testing::internal::CaptureStdout();
    auto attached = p.attach_editor(instance->window->id());
    std::fflush(stdout);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(attached.has_value()) << attached.error();
    EXPECT_TRUE(woke()) << "the editor shows";
    p.destroy_editor();
    EXPECT_FALSE(woke()) << "the editor has gone";
    audio.stop();
}

// Which of the threads named `names` were switched in and out over a while (after a wake-up
// under way has ended).
std::vector<bool> which_ran(const std::vector<std::string>& names) {
    std::this_thread::sleep_for(100ms);
    std::vector<std::optional<uint64_t>> before;
    for (const std::string& n : names) before.push_back(testkit::context_switches_of(n));
    std::this_thread::sleep_for(300ms);
    std::vector<bool> ran;
    for (size_t i = 0; i < names.size(); ++i) {
        const auto after = testkit::context_switches_of(names[i]);
        EXPECT_TRUE(before[i] && after) << "no thread named " << names[i];
        ran.push_back(before[i] != after);
    }
    return ran;
}

TEST_P(ZelvoraEditorInHost, WhileHiddenOnlyTheAudioThreadRunsAndShowingWakesTheEditor) {
    auto instance = open_instance();
    ASSERT_TRUE(instance.has_value()) << instance.error();
    HostedPlugin& p = *instance->plugin;
    HostWindow& parent = *instance->window;
    AudioThread audio(p, 48000.0);
    ASSERT_TRUE(p.create_editor().has_value());
    ::testing::internal::CaptureStdout();
    auto attached = p.attach_editor(parent.id());
    std::fflush(stdout);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(attached.has_value()) << attached.error();
    ASSERT_TRUE(wait_for_editor(parent).has_value());
    const std::vector<std::string> names{"zelvtk-window", "zelv-monitor", "host-audio"};
    EXPECT_EQ(which_ran(names), (std::vector<bool>{true, true, true})) << "shown";

    // How a host hides an editor: CLAP's gui hide, or its own window unmapped (VST3 has no other
    // way; a CLAP host may do both).
    const bool clap = GetParam() == Format::Clap;
    struct Hiding {
        const char* name;
        bool by_call;
        bool by_window;
    };
    std::vector<Hiding> hidings{{"the host's window unmapped", false, true}};
    if (clap) hidings.push_back({"gui hide", true, false});
    for (const Hiding& h : hidings) {
        SCOPED_TRACE(h.name);
        if (h.by_call) EXPECT_TRUE(p.set_editor_shown(false));
        if (h.by_window) parent.set_shown(false);
        EXPECT_EQ(which_ran(names), (std::vector<bool>{false, false, true})) << "hidden";
        if (h.by_window) parent.set_shown(true);
        if (h.by_call) EXPECT_TRUE(p.set_editor_shown(true));
        EXPECT_EQ(which_ran(names), (std::vector<bool>{true, true, true})) << "shown again";
    }
    EXPECT_EQ(p.set_editor_shown(false), clap) << "VST3 has no call to hide an editor";
    p.destroy_editor();
    audio.stop();
    EXPECT_EQ(audio.failures(), 0u);
}

// The mappings of the process that come from `path`.
size_t mappings_of(const std::string& path) {
    const std::string real = std::filesystem::canonical(path).string();
    std::ifstream maps("/proc/self/maps");
    size_t n = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.ends_with(" " + real)) ++n;
    return n;
}

TEST_P(ZelvoraEditorInHost, DestroyEndsEveryThreadAndTheModuleIsUnmappedAfterItsUnloading) {
    // A sanitizer's runtime starts a helper thread with the first thread of the process; it is
    // there for good before the count is taken.
    std::thread([] {}).join();
    const std::string library = module->library_path();
    module.reset();
    ASSERT_EQ(mappings_of(library), 0u);
    auto window = HostWindow::open("editor test", 1400, 800);
    ASSERT_TRUE(window.has_value()) << window.error();
    const size_t threads = thread_count();
    std::vector<size_t> unloaded;  // the live heap after each unloading
    // Straight on each time, as a host closing a project does: the instance with its open
    // editor, the module's entry, the library.
    for (int cycle = 0; cycle < 5; ++cycle) {
        auto opened = Module::open(module_path(GetParam()));
        ASSERT_TRUE(opened.has_value()) << opened.error();
        const size_t heap = mallinfo2().uordblks;
        auto created = (*opened)->create();
        ASSERT_TRUE(created.has_value()) << created.error();
        HostedPlugin& p = **created;
        ASSERT_TRUE(p.activate(48000.0, 128).has_value());
        // Blocks on a thread of the host's that outlives the module: a thread-local destructor
        // of ours left on it would keep the module mapped.
        for (int b = 0; b < 4; ++b) {
            p.prepare(128, {});
            ASSERT_TRUE(p.process_prepared());
        }
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(p.create_editor().has_value());
        ASSERT_TRUE(p.attach_editor((*window)->id()).has_value());
        std::fflush(stdout);
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(wait_for_editor(**window).has_value());
        std::this_thread::sleep_for(50ms);  // a few frames
        created->reset();
        EXPECT_EQ(thread_count(), threads) << "cycle " << cycle << ": a thread outlived destroy";
        // The instance and its editor held tens of megabytes; what stays is what the libraries
        // the editor loaded keep for the process (fonts, driver).
        EXPECT_LE(mallinfo2().uordblks, heap + 1024 * 1024) << "cycle " << cycle;
        EXPECT_FALSE((*window)->find_child("Zelvora").has_value()) << "cycle " << cycle;
        opened->reset();
        EXPECT_EQ(mappings_of(library), 0u) << "cycle " << cycle << ": the module stayed mapped";
        unloaded.push_back(mallinfo2().uordblks);
    }
    // The first load leaves what stays loaded with the GL driver this program keeps (about
    // 190 kB). Each further one leaves what the drawing library's pixel library sets up when it is
    // loaded and never frees (14-23 kB measured): cairo's caches, which held our fonts and about
    // 500 kB, go with our fonts when the module is unloaded.
    if (!testkit::kSanitized && unloaded.size() == 5)
        EXPECT_LE((unloaded[4] - std::min(unloaded[4], unloaded[0])) / 4, 64u * 1024)
            << "bytes left per load after the first";
}

// The top-level window of process `pid`, waiting for it a few seconds; 0 when none appeared.
uint32_t wait_for_window_of(xcb_connection_t* c, pid_t pid) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t pid_atom = x_atom(c, "_NET_WM_PID");
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
        uint32_t found = 0;
        for (int i = 0; tree && i < xcb_query_tree_children_length(tree) && !found; ++i) {
            const xcb_window_t w = xcb_query_tree_children(tree)[i];
            xcb_get_property_reply_t* r = xcb_get_property_reply(
                c, xcb_get_property(c, 0, w, pid_atom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
            if (r && r->format == 32 && xcb_get_property_value_length(r) == 4 &&
                *static_cast<const uint32_t*>(xcb_get_property_value(r)) ==
                    static_cast<uint32_t>(pid))
                found = w;
            std::free(r);
        }
        std::free(tree);
        if (found) return found;
        std::this_thread::sleep_for(10ms);
    }
    return 0;
}

// The test host run with `args`, its standard output read through a pipe.
struct HostProcess {
    // `program` is what the host's command line names it (its path when empty).
    explicit HostProcess(std::vector<std::string> args, std::string program = {}) {
        const std::string host = std::string(ZELVORA_BINARY_DIR) + "/bin/zelvora-host";
        args.insert(args.begin(), program.empty() ? host : program);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        if (posix_spawn(&pid, host.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        out = fdopen(fds[0], "r");
    }
    // Everything it printed, and its exit status.
    std::pair<std::string, int> finish() {
        std::string text;
        char buf[4096];
        for (size_t n; out && (n = std::fread(buf, 1, sizeof buf, out)) > 0;) text.append(buf, n);
        if (out) std::fclose(out);
        out = nullptr;
        int status = -1;
        if (pid > 0) waitpid(pid, &status, 0);
        pid = 0;
        return {text, status};
    }
    ~HostProcess() { finish(); }

    pid_t pid = 0;
    FILE* out = nullptr;
};

// What a window manager sends when the user closes the window.
void ask_to_close(xcb_connection_t* c, uint32_t window) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = x_atom(c, "WM_PROTOCOLS");
    ev.data.data32[0] = x_atom(c, "WM_DELETE_WINDOW");
    xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
}

TEST_P(ZelvoraEditorInHost, CommandLineEndsWhenItsWindowIsClosed) {
    const auto start = std::chrono::steady_clock::now();
    HostProcess host({"--editor", module_path(GetParam()), "--seconds", "60"});
    ASSERT_GT(host.pid, 0);
    const uint32_t window = wait_for_window_of(display_.c, host.pid);
    EXPECT_NE(window, 0u) << "the host's window did not appear";
    if (window) ask_to_close(display_.c, window);
    auto [out, status] = host.finish();
    EXPECT_EQ(status, 0) << out;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_NE(out.find("editor:      1400 x 800, closed by the window"), std::string::npos) << out;
}

TEST_P(ZelvoraEditorInHost, CommandLinePlaysAndHandsItsArgumentsToTheScripts) {
    HostProcess host({"--editor", module_path(GetParam()), "--seconds", "0.5", "--", "test", "-x"});
    ASSERT_GT(host.pid, 0);
    auto [out, status] = host.finish();
    EXPECT_EQ(status, 0) << out;
    const std::string path = std::string(ZELVORA_BINARY_DIR) + "/bin/zelvora-host";
    EXPECT_NE(out.find("ARGV: $[\"" + path + "\",\"test\",\"-x\"]"), std::string::npos) << out;
    EXPECT_NE(out.find("editor:      1400 x 800, time is up"), std::string::npos) << out;
    EXPECT_NE(out.find(" 0 failed"), std::string::npos) << out;
}

TEST_P(ZelvoraEditorInHost, AHostsOwnCommandLineNeverReachesTheScripts) {
    // As a host opened on a session named "test" is started: no "--", the name a plain argument.
    // Here it is the only place such a word can stand on our host's command line.
    HostProcess host({"--editor", module_path(GetParam()), "--seconds", "0.5"}, "test");
    ASSERT_GT(host.pid, 0);
    auto [out, status] = host.finish();
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("ARGV: $[\"test\"]\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("*** PASS"), std::string::npos) << out;
    EXPECT_EQ(out.find("TESTS "), std::string::npos) << out;
}

TEST_P(ZelvoraEditorInHost, CommandLineRefusesRatesAndTimesItCannotPace) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* output;
    };
    const Case cases[] = {
        {{"--rate", "0.5"}, 1, ""},
        {{"--rate", "1e300"}, 1, ""},
        {{"--seconds", "-1"}, 2, ""},
        {{"--seconds", "nan"}, 2, ""},
        {{"--reopen", "0"}, 2, ""},
        {{"--reopen", "-3"}, 2, ""},
        // Beyond any clock: no limit, so the host runs until it is stopped.
        {{"--seconds", "1e300"}, -1, "editor:"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--editor", module_path(GetParam())};
        args.insert(args.end(), c.args.begin(), c.args.end());
        HostProcess host(args);
        ASSERT_GT(host.pid, 0);
        if (c.status < 0) {
            const uint32_t window = wait_for_window_of(display_.c, host.pid);
            std::this_thread::sleep_for(200ms);
            EXPECT_EQ(waitpid(host.pid, nullptr, WNOHANG), 0) << c.args[1] << ": ended by itself";
            if (window) ask_to_close(display_.c, window);
        }
        auto [out, status] = host.finish();
        if (c.status >= 0) {
            EXPECT_TRUE(WIFEXITED(status)) << c.args[1];
            EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args[1] << ": " << out;
        }
        EXPECT_NE(out.find(c.output), std::string::npos) << c.args[1] << ": " << out;
    }
}

// The errors a host's own Xlib error handler was called with, by display.
std::mutex host_errors_mutex;
std::vector<Display*> host_errors;

int record_host_error(Display* dpy, XErrorEvent*) {
    std::lock_guard lock(host_errors_mutex);
    host_errors.push_back(dpy);
    return 0;
}

TEST_P(ZelvoraEditorInHost, HostKeepsItsXErrorHandlerAndDestroysItsWindowRightAfterTheEditors) {
    ScriptDir scripts;
    Display* own = XOpenDisplay(nullptr);
    ASSERT_NE(own, nullptr);
    {
        std::lock_guard lock(host_errors_mutex);
        host_errors.clear();
    }
    const XErrorHandler before = XSetErrorHandler(record_host_error);
    // A request of the host's own that fails: mapping no window.
    auto fail_a_request = [own] {
        XMapWindow(own, 0);
        XSync(own, False);
    };
    fail_a_request();
    auto instance = open_instance();
    ASSERT_TRUE(instance.has_value()) << instance.error();
    HostedPlugin& p = *instance->plugin;
    std::unique_ptr<HostWindow>& window = instance->window;
    const size_t threads = thread_count();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(p.create_editor().has_value());
    const bool attached = p.attach_editor(window->id()).has_value();
    const bool shown = attached && wait_for_editor(*window).has_value();
    std::this_thread::sleep_for(100ms);  // a few frames
    fail_a_request();
    p.destroy_editor();
    const bool childless = window->children().empty();
    window.reset();
    EXPECT_EQ(settled(threads, thread_count), threads) << "the window thread stayed";
    fail_a_request();
    std::fflush(stdout);
    const std::string err = ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(attached);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(childless) << "the editor's window outlived its destroy";
    EXPECT_EQ(err.find("X error"), std::string::npos) << err;
    {
        std::lock_guard lock(host_errors_mutex);
        EXPECT_EQ(host_errors, std::vector<Display*>(3, own));
    }
    EXPECT_EQ(XSetErrorHandler(before), &record_host_error);
    XCloseDisplay(own);
}

TEST_P(ZelvoraEditorInHost, ReopeningTwentyTimesKeepsTheLiveHeapFlatAndAddsLittleResidentMemory) {
    EditorOptions options;
    options.seconds = 0.2;
    options.openings = 20;
    ::testing::internal::CaptureStdout();
    auto report = run_editor(*module, options);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(report.has_value()) << report.error();
    ASSERT_EQ(report->after_close.size(), 20u);
    const MemorySample first = report->after_close[0];
    for (size_t i = 1; i < report->after_close.size(); ++i) {
        EXPECT_LE(report->after_close[i].live_heap, first.live_heap + 256 * 1024)
            << "closing " << i + 1;
    }
    // Each opening's thread and GL context must not leave memory of their own resident. One
    // closing can still show what a busy machine's rasteriser threads hold for a moment, so the
    // bound is on what stays: the lowest of the last five closings. Under a sanitizer, freed
    // memory stays resident in its quarantine.
    if (testkit::kSanitized) return;
    size_t settled = SIZE_MAX;
    for (size_t i = report->after_close.size() - 5; i < report->after_close.size(); ++i) {
        settled = std::min(settled, report->after_close[i].rss);
    }
    EXPECT_LE(settled, first.rss + 20 * 1024 * 1024);
}

TEST_P(ZelvoraEditorInHost, CommandLineReportsTheMemoryAfterEachClosing) {
    HostProcess host({"--editor", module_path(GetParam()), "--seconds", "0.2", "--reopen", "2"});
    ASSERT_GT(host.pid, 0);
    auto [out, status] = host.finish();
    EXPECT_EQ(status, 0) << out;
    for (const char* line : {"closed   1:  live heap ", "closed   2:  live heap "})
        EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(out.find("closed   3:"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Formats, ZelvoraEditorInHost,
                         ::testing::Values(Format::Clap, Format::Vst3), testing::format_name);

}  // namespace
}  // namespace zelvora::host
