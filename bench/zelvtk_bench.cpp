// CPU time of one editor frame on the window thread under a real X server (Xvfb with Mesa's
// software GL), at 1400 x 800: an idle frame, and a full redraw of 300 labelled buttons laid out
// in a grid. The time runs from the frame's first UI call to its last, on the thread's CPU clock.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "bench/window_bench.h"
#include "zelvtk/ui.h"
#include "zelvtk/window.h"

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>

namespace {

using zelvora::bench::Silence;
using zelvora::bench::thread_cpu_seconds;

using namespace zelvtk;

// Between the bench thread and the window thread.
struct FrameClock {
    std::mutex m;
    std::condition_variable cv;
    uint64_t frames = 0;
    double last_seconds = 0.0;
    std::atomic<bool> full_redraw{false};
};

// The UI with a stopwatch around each frame.
class TimedUI final : public WindowUI {
public:
    TimedUI(std::unique_ptr<UI> ui, std::vector<Widget> buttons, std::shared_ptr<FrameClock> clock)
        : ui_(std::move(ui)), buttons_(std::move(buttons)), clock_(std::move(clock)) {}
    void pre_frame() override {
        start_ = thread_cpu_seconds();
        if (clock_->full_redraw)
            for (const Widget& b : buttons_) b.emit_redraw_required();
        ui_->pre_frame();
    }
    void post_frame() override {
        ui_->post_frame();
        double t = thread_cpu_seconds() - start_;
        std::lock_guard lock(clock_->m);
        clock_->last_seconds = t;
        ++clock_->frames;
        clock_->cv.notify_all();
    }
    bool is_active() override { return ui_->is_active(); }
    void handle_input_event(const InputEvent& ev) override { ui_->handle_input_event(ev); }
    std::vector<Rect> draw(Painter& p, Color background, float alpha) override {
        return ui_->draw(p, background, alpha);
    }
    void set_window_size(float w, float h, float dpi) override { ui_->set_window_size(w, h, dpi); }
    const std::map<std::string, std::vector<uint8_t>>& get_image_data() override {
        return ui_->get_image_data();
    }

private:
    std::unique_ptr<UI> ui_;
    std::vector<Widget> buttons_;
    std::shared_ptr<FrameClock> clock_;
    double start_ = 0.0;
};

std::unique_ptr<WindowUI> button_grid(std::shared_ptr<FrameClock> clock) {
    auto ui = std::make_unique<UI>(ContextRef::make(std::make_unique<AppContext>()));
    Widget root = Widget::make(new_style());
    constexpr int kCols = 20, kRows = 15;
    root.change_layout([](Layout& l) {
        l.layout_type = LayoutType::Grid;
        l.grid_col_sizes = std::vector<LayoutUnit>(kCols, LayoutUnit::stretch(1));
        l.grid_row_sizes = std::vector<LayoutUnit>(kRows, LayoutUnit::stretch(1));
        l.col_between = l.row_between = LayoutUnit::px(2);
    });
    std::vector<Widget> buttons;
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            Widget b = Widget::make(new_style());
            b.set_ctrl(Control::button(make_text("Button " + std::to_string(r * kCols + c))));
            b.change_layout([&](Layout& l) {
                l.grid_row = static_cast<uint32_t>(r);
                l.grid_col = static_cast<uint32_t>(c);
            });
            root.add(b);
            buttons.push_back(b);
        }
    }
    ui->add_layer_root(root);
    return std::make_unique<TimedUI>(std::move(ui), std::move(buttons), std::move(clock));
}

void run_frames(benchmark::State& state, bool full) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no X display (run under Xvfb)");
        return;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        state.SkipWithError("X display not reachable");
        return;
    }
    uint32_t root = static_cast<uint32_t>(DefaultRootWindow(dpy));
    auto clock = std::make_shared<FrameClock>();
    // The toolkit's diagnostics (a line per redraw, one per dropped widget) would drown the report.
    Silence quiet;
    auto handle = open_window("bench", 1400, 800, root, [clock] { return button_grid(clock); });
    if (!handle) {
        state.SkipWithError("window set-up failed");
        XCloseDisplay(dpy);
        return;
    }
    clock->full_redraw = full;
    auto next_frame = [&] {
        std::unique_lock lock(clock->m);
        uint64_t seen = clock->frames;
        clock->cv.wait(lock, [&] { return clock->frames > seen; });
        return clock->last_seconds;
    };
    for (int i = 0; i < 5; ++i) next_frame();  // the first frames lay out and fill the caches
    for (auto _ : state) state.SetIterationTime(next_frame());
    handle->close();
    XCloseDisplay(dpy);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the window thread winds down
}

void BM_IdleFrame(benchmark::State& state) { run_frames(state, false); }
void BM_FullRedraw300Buttons(benchmark::State& state) { run_frames(state, true); }

BENCHMARK(BM_IdleFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);
BENCHMARK(BM_FullRedraw300Buttons)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

}  // namespace

BENCHMARK_MAIN();
