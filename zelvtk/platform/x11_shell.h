// The window shell: an X11 window (xcb, with Xlib for GLX) holding an OpenGL context, its event
// loop with a frame timer, and keys through xkbcommon. Nothing of X leaks out of this header.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "zelvtk/event.h"
#include "zelvtk/rect.h"

namespace zelvtk::shell {

namespace sev {
struct CursorMoved {
    double x = 0, y = 0;  // physical pixels of the window
};
// X button numbers: 1 left, 2 middle, 3 right, 8 back, 9 forward, others.
struct ButtonPressed {
    int button = 1;
};
struct ButtonReleased {
    int button = 1;
};
struct WheelLines {
    float x = 0, y = 0;
};
struct WheelPixels {
    float x = 0, y = 0;
};
struct KeyDown {
    KeyEvent key;
};
struct KeyUp {
    KeyEvent key;
};
struct Resized {
    uint32_t w = 0, h = 0;  // physical pixels
    double scale = 1.0;
};
struct CursorEntered {};
struct CursorLeft {};
struct Focused {};
struct Unfocused {};
struct WillClose {};
}  // namespace sev

using ShellEvent =
    std::variant<sev::CursorMoved, sev::ButtonPressed, sev::ButtonReleased, sev::WheelLines,
                 sev::WheelPixels, sev::KeyDown, sev::KeyUp, sev::Resized, sev::CursorEntered,
                 sev::CursorLeft, sev::Focused, sev::Unfocused, sev::WillClose>;

// A debug rendering of an event, for the lines of events nobody handles.
std::string describe(const ShellEvent& e);

class Handler {
public:
    virtual ~Handler() = default;
    virtual void on_frame() = 0;
    virtual void on_event(const ShellEvent& e) = 0;
    // The window came into sight or went out of it (itself or a window above it mapped or
    // unmapped); out of sight it gets no frames.
    virtual void on_viewable(bool) {}
};

// Wakes a running event loop from any thread and asks it to end, or to map or unmap its window.
class CloseRequest {
public:
    CloseRequest();
    ~CloseRequest();
    CloseRequest(const CloseRequest&) = delete;
    CloseRequest& operator=(const CloseRequest&) = delete;
    void request();
    bool requested() const { return flag_.load(std::memory_order_acquire); }
    void request_shown(bool shown);
    // The latest shown state asked for since the last call.
    std::optional<bool> take_shown() const;
    int fd() const { return fd_; }

private:
    void wake();
    std::atomic<bool> flag_{false};
    enum : uint8_t { kNoChange, kShow, kHide };
    mutable std::atomic<uint8_t> shown_{kNoChange};
    int fd_ = -1;
};

// Each window has its own X connection. The errors of its requests are reported on stderr; the
// process's Xlib error handler stays its owner's (a host's), ours stands in only during our own
// Xlib and GLX calls and passes on what other connections report meanwhile.
class Window {
public:
    struct Impl;
    // Opens the display, creates the window (a child of parent when given) with a GL context
    // made current on this thread. physical size = logical size times scale.
    static std::expected<std::unique_ptr<Window>, std::string> create(
        std::string_view title, uint32_t w, uint32_t h, std::optional<uint32_t> parent);
    // Destroys the GL drawable and the window and returns once the server has carried it out.
    ~Window();

    uint32_t id() const;
    std::pair<uint32_t, uint32_t> size() const;
    // Shows the BGRA pixels (premultiplied, opaque) as one textured quad and swaps the buffers.
    // Only the damaged rectangles are uploaded; a frame without damage is neither uploaded nor
    // swapped, unless the server asked for a repaint (exposure) or the size changed since the
    // last upload, which uploads everything. With software GL, the damage of a frame that needs
    // no whole repaint is put into the window as images instead, without GL.
    void present(const uint8_t* bgra, int w, int h, int stride, std::span<const Rect> damage);
    // Maps the window and runs the loop until the window closes or close is requested: one
    // on_frame per tick of the frame timer while the window is viewable (the first at once after
    // it was mapped), on_event for each translated X event.
    void run(Handler& h, const CloseRequest& close, int frame_ms);

private:
    explicit Window(std::unique_ptr<Impl> impl);
    void put_damage(const uint8_t* bgra, int w, int h, int stride, std::span<const Rect> damage);
    std::unique_ptr<Impl> impl_;
};

// A key as W3C values: the key for a keysym and the text it produces, and the code for an evdev
// scan code.
Key key_from_keysym(uint32_t keysym, std::string_view text);
std::string code_from_evdev(uint32_t evdev_code);

}  // namespace zelvtk::shell
