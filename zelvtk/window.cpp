// The window shell on xcb, Xlib and GLX, and the frame loop that drives a WindowUI.
#include "zelvtk/window.h"

#include <algorithm>
#include <cstdio>

#include "common/float_text.h"

namespace zelvtk {

std::string FrameTimeMeasurement::report() const {
    uint64_t mn = 99'999'999, mx = 0, sum = 0;
    for (uint64_t s : samples_) {
        mn = std::min(mn, s);
        mx = std::max(mx, s);
        sum += s;
    }
    uint64_t avg = sum / kSlots;
    auto ms = [](uint64_t us) { return zv::fixed(static_cast<float>(us) / 1000.0f, 5, 3); };
    std::string label = label_;
    if (label.size() < 10) label.resize(10, ' ');
    return "Frame time [" + label + "]: min=" + ms(mn) + ", max=" + ms(mx) + ", avg=" + ms(avg);
}

void FrameTimeMeasurement::end_measure() {
    if (!start_) return;
    auto elapsed = std::chrono::steady_clock::now() - *start_;
    start_.reset();
    uint64_t us = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
    ++index_;
    if (index_ >= kSlots) {
        std::printf("%s\n", report().c_str());
        index_ = 0;
    }
    samples_[index_] = us;
}

}  // namespace zelvtk

// ---------------------------------------------------------------------------------------------
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/sat_cast.h"
#include "zelvtk/platform/cairo_canvas.h"
#include "zelvtk/platform/fonts.h"
#include "zelvtk/platform/x11_shell.h"

namespace zelvtk {

// What the opening thread and the window thread share.
struct ZelvTKWindowHandle::Shell {
    shell::CloseRequest close;
    std::mutex m;
    std::condition_variable cv;
    bool settled = false;  // set-up finished or failed
    bool ok = false;
    std::thread::id thread;  // set by the window thread before it settles
    std::atomic<bool> running{false};
    std::atomic<uint32_t> window{0};
    // The window thread itself; joined by the first close from another thread.
    std::mutex join_m;
    std::thread worker;
    std::mutex view_m;
    bool viewable = true;  // the window is mapped as it opens
    std::function<void(bool)> viewable_listener;

    void report_viewable(bool v) {
        std::lock_guard lock(view_m);
        if (v == viewable) return;
        viewable = v;
        if (viewable_listener) viewable_listener(v);
    }

    ~Shell() {
        // Only when the last reference went on the window thread itself, which cannot join.
        if (worker.joinable()) worker.detach();
    }
};

void ZelvTKWindowHandle::close() {
    if (!shell_) return;
    {
        std::lock_guard lock(shell_->view_m);
        shell_->viewable_listener = nullptr;
    }
    if (!std::exchange(closed_, true)) shell_->close.request();
    // The window thread cannot wait for itself; a later close from another thread still waits.
    if (std::this_thread::get_id() == shell_->thread) return;
    std::lock_guard lock(shell_->join_m);
    if (shell_->worker.joinable()) shell_->worker.join();
}

void ZelvTKWindowHandle::set_shown(bool shown) {
    if (shell_ && !closed_) shell_->close.request_shown(shown);
}

void ZelvTKWindowHandle::on_viewable(std::function<void(bool)> listener) {
    if (!shell_ || closed_) return;
    std::lock_guard lock(shell_->view_m);
    shell_->viewable_listener = std::move(listener);
    if (shell_->viewable_listener) shell_->viewable_listener(shell_->viewable);
}

bool ZelvTKWindowHandle::is_running() const { return shell_ && shell_->running.load(); }
uint32_t ZelvTKWindowHandle::native_window() const {
    return shell_ && !closed_ ? shell_->window.load() : 0;
}

namespace {

constexpr Color kClearColor{0.3f, 0.1f, 0.3f};
constexpr int kFrameMs = 15;

std::string debug_size(uint32_t w, uint32_t h) {
    return "(" + std::to_string(w) + ", " + std::to_string(h) + ")";
}
std::string debug_size(double w, double h) {
    return "(" + zv::float_positional(w) + ", " + zv::float_positional(h) + ")";
}

// Owns the canvas, fonts and the UI on the window thread.
class GUIWindowHandler final : public shell::Handler {
public:
    GUIWindowHandler(shell::Window& win, std::unique_ptr<CairoCanvas> canvas, FontId font,
                     FontId mono, std::unique_ptr<WindowUI> ui, std::optional<double> fixed_scale,
                     PersistPainterData data, float dpi)
        : win_(win),
          canvas_(std::move(canvas)),
          font_(font),
          mono_(mono),
          ui_(std::move(ui)),
          fixed_scale_(fixed_scale),
          data_(std::move(data)),
          dpi_(dpi) {}

    ~GUIWindowHandler() override {
        ui_.reset();  // widgets drop their cache images into the painter data first
        data_.cleanup(*canvas_);
    }

    void on_event(const shell::ShellEvent& e) override {
        using namespace shell::sev;
        auto button = [](int b) {
            return b == 3 ? MButton::Right : (b == 2 ? MButton::Middle : MButton::Left);
        };
        // The shell reports the cursor in the window's physical pixels, which is what the UI
        // works in: logical position times the dpi factor.
        if (auto* m = std::get_if<CursorMoved>(&e)) {
            ui_->handle_input_event(input::MousePosition{clamp_coord(static_cast<float>(m->x)),
                                                         clamp_coord(static_cast<float>(m->y))});
        } else if (auto* p = std::get_if<ButtonPressed>(&e)) {
            ui_->handle_input_event(input::MouseButtonPressed{button(p->button)});
        } else if (auto* r = std::get_if<ButtonReleased>(&e)) {
            ui_->handle_input_event(input::MouseButtonReleased{button(r->button)});
        } else if (auto* wl = std::get_if<WheelLines>(&e)) {
            ui_->handle_input_event(input::MouseWheel{wl->y});
        } else if (auto* wp = std::get_if<WheelPixels>(&e)) {
            ui_->handle_input_event(input::MouseWheel{wp->y / 50.0f});
        } else if (auto* kd = std::get_if<KeyDown>(&e)) {
            ui_->handle_input_event(input::KeyPressed{kd->key});
        } else if (auto* ku = std::get_if<KeyUp>(&e)) {
            ui_->handle_input_event(input::KeyReleased{ku->key});
        } else if (auto* rs = std::get_if<Resized>(&e)) {
            resize(rs->w, rs->h, rs->scale);
        } else if (std::holds_alternative<WillClose>(e)) {
            ui_->handle_input_event(input::WindowClose{});
        } else if (std::holds_alternative<Focused>(e) || std::holds_alternative<Unfocused>(e)) {
        } else {
            std::printf("UNHANDLED EVENT: %s\n", shell::describe(e).c_str());
        }
    }

    void on_viewable(bool v) override {
        if (viewable) viewable(v);
    }
    std::function<void(bool)> viewable;

    void resize(uint32_t pw, uint32_t ph, double system_scale) {
        dpi_ = clamp_dpi(static_cast<float>(fixed_scale_.value_or(system_scale)));
        std::printf(
            "DPI FACTOR = %s, Phys=%s, Logic=%s\n", zv::float32_shortest(dpi_).c_str(),
            debug_size(pw, ph).c_str(),
            debug_size(pw / static_cast<double>(dpi_), ph / static_cast<double>(dpi_)).c_str());
        canvas_->set_size(zv::sat_cast<int>(clamp_size(static_cast<float>(pw))),
                          zv::sat_cast<int>(clamp_size(static_cast<float>(ph))));
        float w = static_cast<float>(canvas_->width()), h = static_cast<float>(canvas_->height());
        ui_->set_window_size(w, h, dpi_);
    }

    // The screen keeps the last frame's pixels: the UI draws only what changed, and only that
    // is uploaded.
    void on_frame() override {
        if (!ui_->is_active()) return;
        ui_->pre_frame();
        canvas_->save();
        canvas_->set_render_target(std::nullopt);
        data_.targets.clear();
        std::vector<Rect> damage;
        {
            Painter p(*canvas_, data_, font_, mono_, dpi_);
            damage = ui_->draw(p, kClearColor, 1.0f);
        }
        data_.cleanup(*canvas_);
        canvas_->flush();
        canvas_->restore();
        win_.present(canvas_->screen_data(), canvas_->width(), canvas_->height(),
                     canvas_->screen_stride(), damage);
        ui_->post_frame();
    }

private:
    shell::Window& win_;
    std::unique_ptr<CairoCanvas> canvas_;
    FontId font_, mono_;
    std::unique_ptr<WindowUI> ui_;
    std::optional<double> fixed_scale_;
    PersistPainterData data_;
    float dpi_;
};

void settle(ZelvTKWindowHandle::Shell& s, bool ok) {
    std::lock_guard lock(s.m);
    s.settled = true;
    s.ok = ok;
    s.cv.notify_all();
}

// The window thread's whole life: set-up, the loop, the clean-up.
void run_window(std::shared_ptr<ZelvTKWindowHandle::Shell> sh, std::string title, int32_t width,
                int32_t height, std::optional<uint32_t> parent, UIFactory factory,
                std::optional<double> scale) {
    sh->running = true;
    sh->thread = std::this_thread::get_id();
    // Named so that a host's or a profiler's thread list tells where the editor's time goes; a
    // blocking window runs on its caller's thread, which keeps its name.
    if (parent) pthread_setname_np(pthread_self(), "zelvtk-window");
    // Declared first, so it ends last: after the handler (with the UI), the window and the
    // display have gone, the thread is done.
    struct Done {
        ZelvTKWindowHandle::Shell& s;
        ~Done() { s.running = false; }
    } done{*sh};
    float s = scale ? clamp_dpi(static_cast<float>(*scale)) : 1.0f;
    auto fail = [&](std::string_view what, std::string_view why) {
        std::fprintf(stderr, "%.*s: %.*s\n", int(what.size()), what.data(), int(why.size()),
                     why.data());
        sh->running = false;
        settle(*sh, false);
    };
    float lw = clamp_size(static_cast<float>(width)), lh = clamp_size(static_cast<float>(height));
    uint32_t pw = zv::sat_cast<uint32_t>(clamp_size(lw * s)),
             ph = zv::sat_cast<uint32_t>(clamp_size(lh * s));
    auto win = shell::Window::create(title, pw, ph, parent);
    if (!win) return fail("Cannot create renderer", win.error());
    auto canvas = std::make_unique<CairoCanvas>(zv::sat_cast<int>(lw), zv::sat_cast<int>(lh));
    auto font = canvas->add_font(embedded::font_serif());
    auto mono = canvas->add_font(embedded::font_mono());
    if (!font || !mono) return fail("can load font", "FreeType refused the embedded font");
    std::unique_ptr<WindowUI> ui = factory();
    factory = nullptr;
    PersistPainterData data;
    for (const auto& [name, bytes] : ui->get_image_data()) data.preload_image(name, bytes);
    ui->set_window_size(lw, lh, s);
    GUIWindowHandler handler(**win, std::move(canvas), *font, *mono, std::move(ui), scale,
                             std::move(data), s);
    auto [cw, ch] = (*win)->size();
    handler.resize(cw, ch, 1.0);
    handler.viewable = [&s = *sh](bool v) { s.report_viewable(v); };
    sh->window = (*win)->id();
    settle(*sh, true);
    (*win)->run(handler, sh->close, kFrameMs);
    sh->window = 0;
    // The window goes before the UI: the handler draws no more frames.
    win->reset();
}

}  // namespace

std::optional<ZelvTKWindowHandle> open_window(std::string_view title, int32_t width, int32_t height,
                                              std::optional<uint32_t> parent, UIFactory factory) {
    return open_window_ext(title, width, height, parent, std::move(factory), std::nullopt);
}

std::optional<ZelvTKWindowHandle> open_window_ext(std::string_view title, int32_t width,
                                                  int32_t height, std::optional<uint32_t> parent,
                                                  UIFactory factory, std::optional<double> scale) {
    auto sh = std::make_shared<ZelvTKWindowHandle::Shell>();
    if (!parent) {
        run_window(sh, std::string(title), width, height, std::nullopt, std::move(factory), scale);
        return std::nullopt;
    }
    std::thread worker(run_window, sh, std::string(title), width, height, parent,
                       std::move(factory), scale);
    {
        std::unique_lock lock(sh->m);
        sh->cv.wait(lock, [&] { return sh->settled; });
    }
    if (!sh->ok) {
        worker.join();
        return std::nullopt;
    }
    std::lock_guard lock(sh->join_m);
    sh->worker = std::move(worker);
    return ZelvTKWindowHandle(sh);
}

}  // namespace zelvtk
