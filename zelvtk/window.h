// The editor window: an X11 window with an OpenGL context, its frame loop (one frame per 15 ms
// tick) and the WindowUI interface it drives. Opened blocking, or as the child of a host's window
// with a handle that closes it from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zelvtk/event.h"
#include "zelvtk/painter.h"

namespace zelvtk {

class WindowUI {
public:
    virtual ~WindowUI() = default;
    virtual void pre_frame() = 0;
    virtual void post_frame() = 0;
    virtual bool is_active() = 0;
    virtual void handle_input_event(const InputEvent& ev) = 0;
    // Draws what changed since the last call (everything the first time) onto the painter's
    // target, which keeps the pixels of the last call, over the background, and returns the
    // rectangles it drew in the target's pixels; none when nothing changed.
    virtual std::vector<Rect> draw(Painter& p, Color background, float alpha) = 0;
    virtual void set_window_size(float w, float h, float dpi) = 0;
    virtual const std::map<std::string, std::vector<uint8_t>>& get_image_data() = 0;
};

// Timing of one labelled section of the frame, reported every 240 samples.
class FrameTimeMeasurement {
public:
    static constexpr size_t kSlots = 240;
    explicit FrameTimeMeasurement(std::string label) : label_(std::move(label)) {}
    void start() { start_ = std::chrono::steady_clock::now(); }
    void end_measure();
    // The report line end_measure prints when the ring is full (for tests).
    std::string report() const;

private:
    std::vector<uint64_t> samples_ = std::vector<uint64_t>(kSlots, 0);
    size_t index_ = 0;
    std::optional<std::chrono::steady_clock::time_point> start_;
    std::string label_;
};

// Builds the UI on the window thread.
using UIFactory = std::function<std::unique_ptr<WindowUI>()>;

class ZelvTKWindowHandle {
public:
    struct Shell;
    explicit ZelvTKWindowHandle(std::shared_ptr<Shell> shell) : shell_(std::move(shell)) {}
    ZelvTKWindowHandle(ZelvTKWindowHandle&& o) noexcept
        : shell_(std::move(o.shell_)), closed_(std::exchange(o.closed_, true)) {}
    ZelvTKWindowHandle& operator=(ZelvTKWindowHandle&&) = delete;
    ~ZelvTKWindowHandle() { close(); }
    // Asks the window thread to end and waits until it has: the window, the UI and everything
    // the thread held are gone when it returns. Any thread, any number of times (the window
    // thread itself does not wait; its thread then ends on its own).
    void close();
    // Maps or unmaps the window; unmapped, it runs no frames. Any thread.
    void set_shown(bool shown);
    // Called at once with whether the window is in sight, then on the window thread whenever that
    // changes (it or a window above it mapped or unmapped), until close. Any thread.
    void on_viewable(std::function<void(bool)> listener);
    // Whether the window thread still runs, also after close until it has cleaned up.
    bool is_running() const;
    // The native X window id, 0 once closed.
    uint32_t native_window() const;

private:
    std::shared_ptr<Shell> shell_;
    bool closed_ = false;
};

// Opens the window: with a parent (an X window id) it returns once the window thread has built
// the UI; without one it runs the window on this thread until it closes and returns no handle.
// A failed set-up returns no handle after printing why.
std::optional<ZelvTKWindowHandle> open_window(std::string_view title, int32_t width, int32_t height,
                                              std::optional<uint32_t> parent, UIFactory factory);
std::optional<ZelvTKWindowHandle> open_window_ext(std::string_view title, int32_t width,
                                                  int32_t height, std::optional<uint32_t> parent,
                                                  UIFactory factory, std::optional<double> scale);

}  // namespace zelvtk
