// The editor window under a real X server (Xvfb with Mesa's software GL): the wall time from
// opening the editor (window, fonts, script environment, main script, UI) until its first frame
// has been drawn and shown, and the window thread's CPU time per idle frame, the whole frame
// cycle (events, frame callback, drawing, presenting) on the thread's CPU clock. The scripts are
// the ones compiled into the system.
#include <benchmark/benchmark.h>
#include <time.h>
#include <xcb/xcb.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "bench/window_bench.h"
#include "zelvdsp/engine.h"
#include "zelvora/shell/editor.h"

namespace {

using zelvora::bench::Silence;
using zelvora::bench::thread_cpu_seconds;

using Clock = std::chrono::steady_clock;

struct Frames {
    std::mutex m;
    std::condition_variable cv;
    uint64_t count = 0;
    Clock::time_point first_shown;
    double cycle_cpu = 0.0;  // from the previous frame's start to this one's
};

// The editor's UI, reporting each frame once it has been presented.
class ReportingUI final : public zelvtk::WindowUI {
public:
    ReportingUI(std::unique_ptr<zelvtk::WindowUI> ui, std::shared_ptr<Frames> frames)
        : ui_(std::move(ui)), frames_(std::move(frames)) {}
    void pre_frame() override {
        const double now = thread_cpu_seconds();
        cycle_ = last_start_ ? now - *last_start_ : 0.0;
        last_start_ = now;
        ui_->pre_frame();
    }
    void post_frame() override {
        ui_->post_frame();
        std::lock_guard lock(frames_->m);
        if (frames_->count == 0) frames_->first_shown = Clock::now();
        ++frames_->count;
        frames_->cycle_cpu = cycle_;
        frames_->cv.notify_all();
    }
    bool is_active() override { return ui_->is_active(); }
    void handle_input_event(const zelvtk::InputEvent& ev) override { ui_->handle_input_event(ev); }
    std::vector<zelvtk::Rect> draw(zelvtk::Painter& p, zelvtk::Color background,
                                   float alpha) override {
        return ui_->draw(p, background, alpha);
    }
    void set_window_size(float w, float h, float dpi) override { ui_->set_window_size(w, h, dpi); }
    const std::map<std::string, std::vector<uint8_t>>& get_image_data() override {
        return ui_->get_image_data();
    }

private:
    std::unique_ptr<zelvtk::WindowUI> ui_;
    std::shared_ptr<Frames> frames_;
    std::optional<double> last_start_;
    double cycle_ = 0.0;
};

// The host's side: one display connection for the whole run (a server whose last client goes
// resets and refuses connections for a moment) and its root window as the parent.
struct Host {
    Host() {
        if (!std::getenv("DISPLAY")) return;
        const auto until = Clock::now() + std::chrono::seconds(3);
        for (;;) {
            c = xcb_connect(nullptr, nullptr);
            if (!xcb_connection_has_error(c)) break;
            xcb_disconnect(c);
            c = nullptr;
            if (Clock::now() >= until) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    ~Host() {
        if (c) xcb_disconnect(c);
    }
    xcb_connection_t* c = nullptr;
    uint32_t root = 0;
};

const Host& host() {
    static const Host h;
    return h;
}

std::optional<zelvtk::ZelvTKWindowHandle> open_editor(uint32_t parent, zelv::MatrixRef matrix,
                                                      std::shared_ptr<Frames> frames) {
    return zelvtk::open_window(
        zelvora::shell::kEditorTitle, zelvora::shell::kEditorWidth, zelvora::shell::kEditorHeight,
        parent, [matrix, frames] {
            return std::make_unique<ReportingUI>(
                zelvora::shell::build_editor_ui(matrix, zelvora::shell::builtin_script_sources(),
                                                {"zelvora_editor_bench"}),
                frames);
        });
}

struct OpenEditor {
    std::shared_ptr<Frames> frames = std::make_shared<Frames>();
    Clock::time_point opened = Clock::now();
    std::optional<zelvtk::ZelvTKWindowHandle> handle;

    OpenEditor(uint32_t parent, zelv::MatrixRef matrix)
        : handle(open_editor(parent, std::move(matrix), frames)) {}
    ~OpenEditor() {
        if (!handle) return;
        handle->close();
        while (handle->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Waits for the frame after the one last seen.
    void next_frame(uint64_t& seen) {
        std::unique_lock lock(frames->m);
        frames->cv.wait(lock, [&] { return frames->count > seen; });
        seen = frames->count;
    }
};

zelv::MatrixRef new_matrix() {
    return std::make_shared<zelv::SharedMatrix>(zelv::init_zelvora().matrix);
}

void BM_OpenUntilFirstFrame(benchmark::State& state) {
    const Host& host = ::host();
    if (!host.root) return state.SkipWithError("no X display (run under Xvfb)");
    Silence quiet;
    zelv::MatrixRef matrix = new_matrix();
    for (auto _ : state) {
        OpenEditor e(host.root, matrix);
        if (!e.handle) return state.SkipWithError("the editor did not open");
        uint64_t seen = 0;
        e.next_frame(seen);
        state.SetIterationTime(
            std::chrono::duration<double>(e.frames->first_shown - e.opened).count());
    }
}

void BM_IdleEditorFrameCpu(benchmark::State& state) {
    const Host& host = ::host();
    if (!host.root) return state.SkipWithError("no X display (run under Xvfb)");
    Silence quiet;
    zelv::MatrixRef matrix = new_matrix();
    OpenEditor e(host.root, matrix);
    if (!e.handle) return state.SkipWithError("the editor did not open");
    uint64_t seen = 0;
    for (int i = 0; i < 5; ++i) e.next_frame(seen);  // lay-out and caches
    for (auto _ : state) {
        e.next_frame(seen);
        std::lock_guard lock(e.frames->m);
        state.SetIterationTime(e.frames->cycle_cpu);
    }
}

BENCHMARK(BM_OpenUntilFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_IdleEditorFrameCpu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
BENCHMARK_MAIN();
