// The window under a real X server (Xvfb in scripts/test.sh): blocking and parented opening, real
// input through XTest (xdotool), the frame loop, a screenshot, and closing from another thread.
#include "zelvtk/window.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zelvtk/platform/cairo_canvas.h"
#include "zelvtk/platform/fonts.h"
#include "zelvtk/ui.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Mesa keeps a few hundred bytes per GL context in its driver until the process ends. The
// sanitizer's leak check of this test program looks past them; the driver stays loaded (it would
// be unloaded at the last display's close) so that its frames can be named. Unused in builds
// without the sanitizer.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:swrast_dri.so\nleak:libGLX_mesa.so\nleak:libGL.so\n";
}

// Mesa's software rasteriser threads synchronise with the drawing thread in ways the race checker
// cannot see into (the driver is not built with it): it reports the destruction of a frame's
// fence against the rasteriser's last use of it. Unused in builds without the checker.
extern "C" const char* __tsan_default_suppressions() { return "race:swrast_dri.so\n"; }

namespace {
const bool driver_kept = [] {
    return dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_LAZY | RTLD_NODELETE) !=
           nullptr;
}();
}  // namespace

namespace zelvtk {
namespace {

using namespace std::chrono_literals;

bool display_reachable() {
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) return false;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    XCloseDisplay(dpy);
    return true;
}

bool have_xdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

template <typename F>
bool wait_for(F cond, std::chrono::milliseconds limit = 5000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// What the window thread reports to the test thread.
struct Observed {
    std::atomic<int> frames{0};
    std::atomic<int> clicks{0};
    std::atomic<bool> ui_dropped{false};
    std::atomic<bool> window_close{false};
    std::atomic<bool> scripts_done{false};
    std::mutex m;
    std::vector<std::string> keys;
};

struct Ctx : AppContext {
    explicit Ctx(std::shared_ptr<Observed> o) : obs(std::move(o)) {}
    ~Ctx() override { obs->ui_dropped = true; }
    std::shared_ptr<Observed> obs;
};

// Records the keys and the close request the UI offers to every control.
class KeyRecorder : public ControlWidget {
public:
    explicit KeyRecorder(std::shared_ptr<Observed> o) : obs_(std::move(o)) {}
    void draw(const Widget&, const Style&, float, Rect, Rect, Painter&) override {}
    uint64_t get_generation() override { return 0; }
    void handle(const Widget&, const InputEvent& ev, std::vector<QueuedEvent>&) override {
        if (auto* k = std::get_if<input::KeyPressed>(&ev)) {
            std::lock_guard lock(obs_->m);
            if (auto* n = std::get_if<NamedKey>(&k->key.key))
                obs_->keys.emplace_back(named_key_name(*n));
            else
                obs_->keys.push_back(std::get<std::string>(k->key.key));
        }
        if (std::holds_alternative<input::WindowClose>(ev)) obs_->window_close = true;
    }

private:
    std::shared_ptr<Observed> obs_;
};

constexpr Color kButtonBg{1.0f, 0.0f, 0.0f};

// Two GUI test scripts: the first clicks the button through the driver and passes, the second
// fails at once.
void install_scripts(UI& ui) {
    TestScript first("first");
    first.push_cb("click", [](AppContext&, TestDriver& d) {
        for (const LabelInfo& l : d.get_all_labels()) {
            if (l.label != "Press") continue;
            d.inject_mouse_press_at(MButton::Left, l.pos.x, l.pos.y);
            d.inject_mouse_release_at(MButton::Left, l.pos.x, l.pos.y);
            return true;
        }
        return false;
    });
    first.push_cb("clicked",
                  [](AppContext& c, TestDriver&) { return static_cast<Ctx&>(c).obs->clicks == 1; });
    TestScript second("second");
    second.push_cb("broken", [](AppContext& c, TestDriver&) {
        static_cast<Ctx&>(c).obs->scripts_done = true;
        return false;
    });
    ui.install_test_script(std::move(first));
    ui.install_test_script(std::move(second));
}

UIFactory factory(std::shared_ptr<Observed> obs, bool with_scripts = false) {
    return [obs, with_scripts]() -> std::unique_ptr<WindowUI> {
        auto ui = std::make_unique<UI>(ContextRef::make(std::make_unique<Ctx>(obs)));
        Widget root = Widget::make(new_style());
        Widget button = Widget::make([] {
            auto s = std::make_shared<Style>();
            s->bg_color = kButtonBg;
            s->border = 0;
            return s;
        }());
        button.set_ctrl(Control::button(make_text("Press")));
        button.change_layout([](Layout& l) {
            l.position_type = PositionType::SelfDirected;
            l.left = LayoutUnit::px(10);
            l.top = LayoutUnit::px(10);
            l.width = LayoutUnit::px(80);
            l.height = LayoutUnit::px(30);
        });
        button.reg("click",
                   [](AppContext& c, Widget, const Event&) { ++static_cast<Ctx&>(c).obs->clicks; });
        Widget keys = Widget::make(new_style());
        keys.set_ctrl(Control::widget(CtrlKind::Entry, std::make_unique<KeyRecorder>(obs)));
        keys.hide();
        root.add(button);
        root.add(keys);
        ui->add_layer_root(root);
        ui->set_frame_callback([](AppContext& c) { ++static_cast<Ctx&>(c).obs->frames; });
        if (with_scripts) install_scripts(*ui);
        return ui;
    };
}

// The colour of a window's pixel as 0xRRGGBB.
unsigned long screenshot_pixel(Window win, int x, int y) {
    Display* dpy = XOpenDisplay(nullptr);
    XImage* img = XGetImage(dpy, win, 0, 0, 200, 100, AllPlanes, ZPixmap);
    unsigned long p = img ? XGetPixel(img, x, y) : 0;
    if (img) XDestroyImage(img);
    XCloseDisplay(dpy);
    return p & 0xffffff;
}

struct ParentWindow {
    ParentWindow() {
        dpy = XOpenDisplay(nullptr);
        // Away from the corner where the blocking test's window opens, so that a click here
        // never lands on it when both run at once.
        win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 600, 400, 300, 200, 0, 0, 0);
        XMapWindow(dpy, win);
        XSync(dpy, False);
    }
    ~ParentWindow() {
        XDestroyWindow(dpy, win);
        XCloseDisplay(dpy);
    }
    Display* dpy;
    Window win;
};

TEST(WindowShell, ChildWindowRunsTakesRealInputAndClosesFromAnotherThread) {
    if (!display_reachable()) GTEST_SKIP() << "no X display reachable (DISPLAY unset or dead)";
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    ParentWindow parent;
    auto obs = std::make_shared<Observed>();
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    auto handle =
        open_window("Child test", 200, 100, static_cast<uint32_t>(parent.win), factory(obs, true));
    if (!handle) {
        ::testing::internal::GetCapturedStderr();
        ::testing::internal::GetCapturedStdout();
        FAIL() << "no window";
    }
    uint32_t id = handle->native_window();
    EXPECT_NE(id, 0u);
    EXPECT_TRUE(wait_for([&] { return obs->frames > 5 && obs->scripts_done; }));
    EXPECT_EQ(obs->clicks, 1);  // the first script's click, through the frame loop

    EXPECT_EQ(screenshot_pixel(id, 40, 25), 0xff0000u);
    EXPECT_EQ(screenshot_pixel(id, 150, 80), 0x4c194cu);  // the clear colour (0.3, 0.1, 0.3)

    std::string w = std::to_string(id);
    EXPECT_EQ(std::system(("xdotool mousemove --window " + w + " 40 25 sleep 0.1 click 1").c_str()),
              0);
    EXPECT_TRUE(wait_for([&] { return obs->clicks == 2; }));
    EXPECT_EQ(std::system(("xdotool key --window " + w + " Escape a").c_str()), 0);
    EXPECT_TRUE(wait_for([&] {
        std::lock_guard lock(obs->m);
        return obs->keys.size() >= 2;
    }));
    {
        std::lock_guard lock(obs->m);
        EXPECT_EQ(obs->keys, (std::vector<std::string>{"Escape", "a"}));
    }

    std::thread closer([&] {
        handle->close();
        handle->close();
    });
    closer.join();
    EXPECT_EQ(handle->native_window(), 0u);
    EXPECT_TRUE(wait_for([&] { return obs->ui_dropped.load() && !handle->is_running(); }));
    std::string err = ::testing::internal::GetCapturedStderr();
    std::string out = ::testing::internal::GetCapturedStdout();
    if (HasFailure()) std::printf("%s", out.c_str());  // the failures were printed into it
    EXPECT_NE(out.find("*** PASS - first\n"), std::string::npos);
    EXPECT_NE(out.find("### TESTS FAIL: 2 run, 1 pass, 1 fail\n"), std::string::npos);
    EXPECT_NE(err.find("### FAIL - second - step broken\n"), std::string::npos);
    EXPECT_NE(out.find("DPI FACTOR = 1.0, Phys=(200, 100), Logic=(200, 100)"), std::string::npos)
        << out.substr(0, 400);
}

// A host's own X error handler: records which display each error came from.
struct HostErrors {
    std::mutex m;
    std::vector<Display*> displays;
    size_t count(Display* dpy) {
        std::lock_guard lock(m);
        return static_cast<size_t>(std::ranges::count(displays, dpy));
    }
    size_t total() {
        std::lock_guard lock(m);
        return displays.size();
    }
};
HostErrors host_errors;

int host_error_handler(Display* dpy, XErrorEvent*) {
    std::lock_guard lock(host_errors.m);
    host_errors.displays.push_back(dpy);
    return 0;
}

// The host's window with its own display and error handler, put back when the test ends.
struct HostWithHandler {
    HostWithHandler() {
        {
            std::lock_guard lock(host_errors.m);
            host_errors.displays.clear();
        }
        before = XSetErrorHandler(host_error_handler);
        dpy = XOpenDisplay(nullptr);
        win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 600, 400, 300, 200, 0, 0, 0);
        XMapWindow(dpy, win);
        XSync(dpy, False);
    }
    ~HostWithHandler() {
        if (win) XDestroyWindow(dpy, win);
        XCloseDisplay(dpy);
        XSetErrorHandler(before);
    }
    void destroy_window() {
        XDestroyWindow(dpy, win);
        XSync(dpy, False);
        win = 0;
    }
    // A request of the host's that fails: mapping no window.
    void fail_a_request() {
        XMapWindow(dpy, 0);
        XSync(dpy, False);
    }
    unsigned children() {
        Window root = 0, up = 0, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy, win, &root, &up, &kids, &n)) return 0;
        if (kids) XFree(kids);
        return n;
    }
    XErrorHandler before;
    Display* dpy;
    Window win;
};

// A window in the host's that has drawn a few frames, its output captured until it ended.
struct ChildEditor {
    ChildEditor(Window parent, const char* title) : handle(open_captured(parent, title, obs)) {
        framed = handle && wait_for([&] { return obs->frames > 5; });
    }
    static std::optional<ZelvTKWindowHandle> open_captured(Window parent, const char* title,
                                                           std::shared_ptr<Observed> obs) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        return open_window(title, 200, 100, static_cast<uint32_t>(parent), factory(obs));
    }
    // Waits for the window thread's end; what it wrote to stderr.
    std::string end() {
        ended = handle && wait_for([&] { return obs->ui_dropped.load() && !handle->is_running(); });
        std::string err = ::testing::internal::GetCapturedStderr();
        ::testing::internal::GetCapturedStdout();
        return err;
    }
    std::shared_ptr<Observed> obs = std::make_shared<Observed>();
    std::optional<ZelvTKWindowHandle> handle;
    bool framed = false, ended = false;
};

TEST(WindowShell, HostKeepsItsErrorHandlerAndGetsNoneOfTheEditorsErrors) {
    if (!display_reachable()) GTEST_SKIP() << "no X display reachable (DISPLAY unset or dead)";
    HostWithHandler host;
    host.fail_a_request();
    ASSERT_EQ(host_errors.count(host.dpy), 1u);
    ChildEditor ed(host.win, "Errors test");
    // A second window beside it, as a host with two instances has them.
    auto second_obs = std::make_shared<Observed>();
    auto second = open_window("Errors test 2", 200, 100, static_cast<uint32_t>(host.win),
                              factory(second_obs));
    bool second_framed = second && wait_for([&] { return second_obs->frames > 5; });
    host.fail_a_request();
    // The parent goes under the running windows: every request of their clean-up about their
    // windows fails on their own connections.
    host.destroy_window();
    host.fail_a_request();
    if (second) second->close();
    if (ed.handle) ed.handle->close();
    bool second_ended = second && wait_for([&] { return !second->is_running(); });
    std::string err = ed.end();
    ASSERT_TRUE(ed.handle.has_value());
    EXPECT_TRUE(ed.framed);
    EXPECT_TRUE(ed.ended);
    EXPECT_TRUE(second_framed);
    EXPECT_TRUE(second_ended);
    EXPECT_NE(err.find("X error: BadWindow"), std::string::npos) << err;
    EXPECT_EQ(host_errors.count(host.dpy), 3u);
    EXPECT_EQ(host_errors.total(), 3u);  // none of the editor's display

    host.fail_a_request();
    EXPECT_EQ(host_errors.count(host.dpy), 4u);
    XErrorHandler current = XSetErrorHandler(host_error_handler);
    EXPECT_EQ(current, &host_error_handler);
}

TEST(WindowShell, CloseReturnsWithTheWindowGoneSoTheParentCanGoAtOnce) {
    if (!display_reachable()) GTEST_SKIP() << "no X display reachable (DISPLAY unset or dead)";
    HostWithHandler host;
    ChildEditor ed(host.win, "Close test");
    unsigned open_children = host.children();
    if (ed.handle) ed.handle->close();
    unsigned closed_children = host.children();
    // Nothing of the window runs or holds memory once close has returned: the UI is gone and the
    // thread has ended.
    const bool ui_gone_at_return = ed.obs->ui_dropped.load();
    const bool running_at_return = ed.handle && ed.handle->is_running();
    host.destroy_window();
    std::string err = ed.end();
    ASSERT_TRUE(ed.handle.has_value());
    EXPECT_TRUE(ed.framed);
    EXPECT_TRUE(ed.ended);
    EXPECT_EQ(open_children, 1u);
    EXPECT_EQ(closed_children, 0u);
    EXPECT_TRUE(ui_gone_at_return);
    EXPECT_FALSE(running_at_return);
    EXPECT_EQ(err.find("X error"), std::string::npos) << err;
    EXPECT_EQ(host_errors.total(), 0u);
}

TEST(WindowShell, ReopeningLeavesTheLiveHeapFlat) {
    if (!display_reachable()) GTEST_SKIP() << "no X display reachable (DISPLAY unset or dead)";
    ParentWindow parent;
    std::vector<size_t> heap;
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < 10; ++i) {
        auto obs = std::make_shared<Observed>();
        auto handle =
            open_window("Reopen test", 200, 100, static_cast<uint32_t>(parent.win), factory(obs));
        if (!handle) break;
        wait_for([&] { return obs->frames > 3; });
        handle->close();
        wait_for([&] { return !handle->is_running(); });
        heap.push_back(mallinfo2().uordblks);
    }
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(heap.size(), 10u);
    for (size_t i = 1; i < heap.size(); ++i)
        EXPECT_LE(heap[i], heap[0] + 256 * 1024) << "after opening " << i + 1;
}

// A live swatch: every frame paints its box in a colour another thread sets.
class Swatch : public ControlWidget {
public:
    explicit Swatch(std::shared_ptr<std::atomic<uint32_t>> rgb) : rgb_(std::move(rgb)) {}
    void draw(const Widget&, const Style&, float, Rect, Rect screen, Painter&) override {
        screen_ = screen;
    }
    void draw_frame(const Widget&, const Style&, float, Painter& p) override {
        uint32_t c = rgb_->load();
        p.rect_fill(Color{static_cast<float>(c >> 16), static_cast<float>((c >> 8) & 0xff),
                          static_cast<float>(c & 0xff)},
                    screen_.x, screen_.y, screen_.w, screen_.h);
    }
    uint64_t get_generation() override { return 0; }

private:
    std::shared_ptr<std::atomic<uint32_t>> rgb_;
    Rect screen_;
};

// A window showing a 50 x 50 swatch at its origin in the colour rgb holds (channels 0 or 1).
UIFactory swatch_window(std::shared_ptr<Observed> obs, std::shared_ptr<std::atomic<uint32_t>> rgb) {
    return [obs, rgb]() -> std::unique_ptr<WindowUI> {
        auto ui = std::make_unique<UI>(ContextRef::make(std::make_unique<Ctx>(obs)));
        Widget root = Widget::make(new_style());
        Widget swatch = Widget::make(new_style());
        swatch.set_ctrl(Control::widget(CtrlKind::Graph, std::make_unique<Swatch>(rgb)));
        swatch.change_layout([](Layout& l) {
            l.position_type = PositionType::SelfDirected;
            l.width = LayoutUnit::px(50);
            l.height = LayoutUnit::px(50);
        });
        root.add(swatch);
        ui->add_layer_root(root);
        ui->set_frame_callback([](AppContext& c) { ++static_cast<Ctx&>(c).obs->frames; });
        return ui;
    };
}

TEST(WindowShell, FramesOfDamageOnlyReachTheWindowAndAWholeRepaintKeepsThem) {
    if (!display_reachable()) GTEST_SKIP() << "no X display reachable (DISPLAY unset or dead)";
    ParentWindow parent;
    auto obs = std::make_shared<Observed>();
    auto rgb = std::make_shared<std::atomic<uint32_t>>(0x010000u);
    ::testing::internal::CaptureStdout();
    auto handle = open_window("Damage test", 200, 100, static_cast<uint32_t>(parent.win),
                              swatch_window(obs, rgb));
    ASSERT_TRUE(handle);
    uint32_t id = handle->native_window();
    EXPECT_TRUE(wait_for([&] { return obs->frames > 3; }));
    EXPECT_EQ(screenshot_pixel(id, 25, 25), 0xff0000u);
    // Only the swatch changes: frames that show nothing but the damage.
    for (uint32_t c : {0x000100u, 0x000001u}) {
        rgb->store(c);
        int at = obs->frames;
        EXPECT_TRUE(wait_for([&] { return obs->frames > at + 2; }));
        EXPECT_EQ(screenshot_pixel(id, 25, 25), (c & 0x010101u) * 0xff);
    }
    EXPECT_EQ(screenshot_pixel(id, 150, 80), 0x4c194cu);
    // Shown again, the window is repainted as a whole from what the frames drew last.
    handle->set_shown(false);
    std::this_thread::sleep_for(100ms);
    handle->set_shown(true);
    int at = obs->frames;
    EXPECT_TRUE(wait_for([&] { return obs->frames > at + 2; }, 1000ms));
    EXPECT_EQ(screenshot_pixel(id, 25, 25), 0x0000ffu);
    EXPECT_EQ(screenshot_pixel(id, 150, 80), 0x4c194cu);
    handle->close();
    EXPECT_TRUE(wait_for([&] { return !handle->is_running(); }));
    ::testing::internal::GetCapturedStdout();
}

TEST(WindowShell, HiddenWindowRunsNoFramesAndShowsTheCurrentStateAtOnce) {
    if (!display_reachable()) GTEST_SKIP() << "no X display reachable (DISPLAY unset or dead)";
    ParentWindow parent;
    auto obs = std::make_shared<Observed>();
    auto rgb = std::make_shared<std::atomic<uint32_t>>(0x010000u);  // channels are 0 or 1
    UIFactory make = swatch_window(obs, rgb);
    ::testing::internal::CaptureStdout();
    auto handle = open_window("Hidden test", 200, 100, static_cast<uint32_t>(parent.win), make);
    ASSERT_TRUE(handle);
    uint32_t id = handle->native_window();
    EXPECT_TRUE(wait_for([&] { return obs->frames > 3; }));
    EXPECT_EQ(screenshot_pixel(id, 25, 25), 0xff0000u);

    handle->set_shown(false);
    std::this_thread::sleep_for(100ms);
    int hidden_at = obs->frames;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(obs->frames, hidden_at) << "frames ran while hidden";
    rgb->store(0x000001u);
    handle->set_shown(true);
    EXPECT_TRUE(wait_for([&] { return obs->frames > hidden_at + 1; }, 1000ms));
    EXPECT_EQ(screenshot_pixel(id, 25, 25), 0x0000ffu);
    handle->close();
    EXPECT_TRUE(wait_for([&] { return !handle->is_running(); }));
    ::testing::internal::GetCapturedStdout();
}

// How a host hides a plug-in's window without telling it: it unmaps a window of its own above
// it, here the top level two steps up.
TEST(WindowShell, WindowBelowAnUnmappedWindowRunsNoFramesAndReportsItOutOfSight) {
    if (!display_reachable()) GTEST_SKIP() << "no X display reachable (DISPLAY unset or dead)";
    ParentWindow top;
    Window parent = XCreateSimpleWindow(top.dpy, top.win, 0, 0, 300, 200, 0, 0, 0);
    XMapWindow(top.dpy, parent);
    XSync(top.dpy, False);
    auto obs = std::make_shared<Observed>();
    ::testing::internal::CaptureStdout();
    auto handle =
        open_window("Unmapped test", 200, 100, static_cast<uint32_t>(parent), factory(obs));
    std::fflush(stdout);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(handle);
    std::mutex m;
    std::vector<bool> reported;
    handle->on_viewable([&](bool v) {
        std::lock_guard lock(m);
        reported.push_back(v);
    });
    auto last_reported = [&] {
        std::lock_guard lock(m);
        return reported.empty() ? std::optional<bool>() : std::optional<bool>(reported.back());
    };
    EXPECT_TRUE(wait_for([&] { return obs->frames > 3; }));
    EXPECT_EQ(last_reported(), true);

    XUnmapWindow(top.dpy, top.win);
    XSync(top.dpy, False);
    EXPECT_TRUE(wait_for([&] { return last_reported() == false; }, 1000ms));
    std::this_thread::sleep_for(100ms);
    int hidden_at = obs->frames;
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(obs->frames, hidden_at) << "frames ran out of sight";

    XMapWindow(top.dpy, top.win);
    XSync(top.dpy, False);
    EXPECT_TRUE(wait_for([&] { return obs->frames > hidden_at + 1; }, 1000ms));
    EXPECT_EQ(last_reported(), true);
    handle->close();
    {
        std::lock_guard lock(m);
        EXPECT_EQ(reported, (std::vector<bool>{true, false, true}));
    }
}

// A window's pixels as 0xRRGGBB, row by row.
std::vector<uint32_t> screenshot(Window win, int w, int h) {
    Display* dpy = XOpenDisplay(nullptr);
    XImage* img = XGetImage(dpy, win, 0, 0, w, h, AllPlanes, ZPixmap);
    std::vector<uint32_t> out;
    for (int y = 0; img && y < h; ++y)
        for (int x = 0; x < w; ++x) out.push_back(XGetPixel(img, x, y) & 0xffffff);
    if (img) XDestroyImage(img);
    XCloseDisplay(dpy);
    return out;
}

// The same UI drawn whole at that size without a window.
std::vector<uint32_t> full_redraw(const UIFactory& make, int w, int h) {
    std::unique_ptr<WindowUI> ui = make();
    CairoCanvas canvas(w, h);
    PersistPainterData data;
    FontId font = *canvas.add_font(embedded::font_serif());
    FontId mono = *canvas.add_font(embedded::font_mono());
    ui->set_window_size(static_cast<float>(w), static_cast<float>(h), 1.0f);
    ui->pre_frame();
    {
        Painter p(canvas, data, font, mono, 1.0f);
        ui->draw(p, Color{0.3f, 0.1f, 0.3f}, 1.0f);
    }
    canvas.flush();
    std::vector<uint32_t> out;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Pixel px = canvas.pixel(std::nullopt, x, y);
            out.push_back(uint32_t{px.r} << 16 | uint32_t{px.g} << 8 | px.b);
        }
    }
    ui.reset();
    data.cleanup(canvas);
    return out;
}

TEST(WindowShell, AResizeRedrawsEverythingThatMoved) {
    if (!display_reachable()) GTEST_SKIP() << "no X display reachable (DISPLAY unset or dead)";
    ParentWindow parent;
    auto obs = std::make_shared<Observed>();
    // A box that keeps to the window's right half, so that a resize moves it, and a live swatch
    // whose frames present small damage before and after each resize.
    auto rgb = std::make_shared<std::atomic<uint32_t>>(0x000100u);
    UIFactory make = [obs, rgb]() -> std::unique_ptr<WindowUI> {
        auto ui = std::make_unique<UI>(ContextRef::make(std::make_unique<Ctx>(obs)));
        Widget root = Widget::make(new_style());
        Widget box = Widget::make([] {
            auto s = std::make_shared<Style>();
            s->bg_color = kButtonBg;
            s->border = 0;
            return s;
        }());
        box.set_ctrl(Control::rect());
        box.change_layout([](Layout& l) {
            l.position_type = PositionType::SelfDirected;
            l.left = LayoutUnit::pct(50);
            l.top = LayoutUnit::pct(25);
            l.width = LayoutUnit::pct(25);
            l.height = LayoutUnit::pct(50);
        });
        Widget swatch = Widget::make(new_style());
        swatch.set_ctrl(Control::widget(CtrlKind::Graph, std::make_unique<Swatch>(rgb)));
        swatch.change_layout([](Layout& l) {
            l.position_type = PositionType::SelfDirected;
            l.width = LayoutUnit::px(10);
            l.height = LayoutUnit::px(10);
        });
        root.add(box);
        root.add(swatch);
        ui->add_layer_root(root);
        ui->set_frame_callback([rgb](AppContext& c) {
            ++static_cast<Ctx&>(c).obs->frames;
            rgb->store(rgb->load() ^ 0x000101u);
        });
        return ui;
    };
    struct Size {
        int w, h;
    };
    const Size sizes[] = {{280, 180}, {120, 60}, {260, 150}, {250, 140}};
    // The full redraws come first: drawn while the window's thread draws, the two would share
    // the process's fonts and their glyph caches.
    std::vector<std::vector<uint32_t>> wants;
    for (Size s : sizes) wants.push_back(full_redraw(make, s.w, s.h));
    const int drawn = obs->frames;
    ::testing::internal::CaptureStdout();
    auto handle = open_window("Resize test", 200, 100, static_cast<uint32_t>(parent.win), make);
    ASSERT_TRUE(handle);
    uint32_t id = handle->native_window();
    EXPECT_TRUE(wait_for([&] { return obs->frames > drawn + 3; }));
    // Growing exposes the new area, shrinking exposes nothing. Each size comes alone, after
    // frames that presented only the swatch's damage.
    // The counts of pixels unlike a full redraw, by size; checked once the output is released.
    std::vector<std::pair<std::string, size_t>> differing;
    for (size_t k = 0; k < std::size(sizes); ++k) {
        const Size s = sizes[k];
        {
            Display* dpy = XOpenDisplay(nullptr);
            XResizeWindow(dpy, id, s.w, s.h);
            XSync(dpy, False);
            XCloseDisplay(dpy);
        }
        int at = obs->frames;
        wait_for([&] { return obs->frames > at + 5; });
        const std::vector<uint32_t>& want = wants[k];
        const std::vector<uint32_t> got = screenshot(id, s.w, s.h);
        size_t differ = got.size() == want.size() ? 0 : want.size();
        for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
            const bool in_swatch = i % s.w < 10 && i / s.w < 10;  // it changes every frame
            differ += !in_swatch && got[i] != want[i];
        }
        differing.emplace_back(std::to_string(s.w) + " x " + std::to_string(s.h), differ);
    }
    handle->close();
    EXPECT_TRUE(wait_for([&] { return !handle->is_running(); }));
    ::testing::internal::GetCapturedStdout();
    for (const auto& [size, differ] : differing) EXPECT_EQ(differ, 0u) << size;
}

TEST(WindowShell, BlockingWindowReturnsWhenTheWindowSystemClosesIt) {
    if (!display_reachable()) GTEST_SKIP() << "no X display reachable (DISPLAY unset or dead)";
    if (!have_xdotool()) GTEST_SKIP() << "xdotool is not installed";
    auto obs = std::make_shared<Observed>();
    std::atomic<bool> returned{false};
    bool got_handle = true;
    ::testing::internal::CaptureStdout();
    std::thread runner([&] {
        got_handle =
            open_window("Blocking test 36", 200, 100, std::nullopt, factory(obs)).has_value();
        returned = true;
    });
    ASSERT_TRUE(wait_for([&] { return obs->frames > 5; }));
    EXPECT_FALSE(returned.load());
    // The window manager's close: WM_DELETE_WINDOW.
    Display* dpy = XOpenDisplay(nullptr);
    FILE* f = popen("xdotool search --name 'Blocking test 36' | head -1", "r");
    char buf[64] = {};
    ASSERT_NE(fgets(buf, sizeof buf, f), nullptr);
    pclose(f);
    Window win = std::strtoul(buf, nullptr, 10);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = win;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    XSendEvent(dpy, win, False, NoEventMask, &e);
    XFlush(dpy);
    XCloseDisplay(dpy);
    EXPECT_TRUE(wait_for([&] { return returned.load(); }));
    runner.join();
    std::string out = ::testing::internal::GetCapturedStdout();
    if (HasFailure()) std::printf("%s", out.c_str());
    EXPECT_FALSE(got_handle);
    EXPECT_TRUE(obs->window_close.load());
    EXPECT_TRUE(obs->ui_dropped.load());
}

TEST(WindowShell, SetUpFailureReturnsNoHandle) {
    std::string old = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", ":9999", 1);
    auto obs = std::make_shared<Observed>();
    ::testing::internal::CaptureStderr();
    auto handle = open_window("never", 100, 100, 1u, factory(obs));
    std::string err = ::testing::internal::GetCapturedStderr();
    if (old.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", old.c_str(), 1);
    EXPECT_FALSE(handle.has_value());
    EXPECT_EQ(err.find("Cannot create renderer: "), 0u) << err;
    EXPECT_EQ(obs->frames, 0);
}

}  // namespace
}  // namespace zelvtk
