// The host's own top-level X11 window (xcb) that a plug-in's editor is embedded in: opened at the
// size the editor reports, closed by the window manager's close request or by the host.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace zelvora::host {

// The atom named `name` on the connection's server (created when new); 0 when the server did not
// answer.
uint32_t x_atom(xcb_connection_t* c, const char* name);

// A window below another one, with what the host can see of it.
struct ChildWindow {
    uint32_t id;
    std::string title;  // WM_NAME
    uint32_t width;
    uint32_t height;
};

class HostWindow {
public:
    // On the display DISPLAY names.
    static std::expected<std::unique_ptr<HostWindow>, std::string> open(const std::string& title,
                                                                        uint32_t width,
                                                                        uint32_t height);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    uint32_t id() const { return window_; }
    // Handles the pending events; true once the window manager asked the window to close (or
    // the connection broke).
    bool poll_close_requested();
    // Unmaps or maps the window, as a host hides and shows an editor's window; returns once the
    // server has carried it out.
    void set_shown(bool shown);
    // The windows directly below this one.
    std::vector<ChildWindow> children();
    // The first child, at any depth, titled `title`.
    std::optional<ChildWindow> find_child(const std::string& title);
    // Waits until no window is left below this one; false when one still is after `timeout`.
    bool wait_until_childless(std::chrono::milliseconds timeout);

private:
    struct Conn;
    explicit HostWindow(std::unique_ptr<Conn> conn);
    std::vector<ChildWindow> children_of(uint32_t window);

    std::unique_ptr<Conn> conn_;
    uint32_t window_ = 0;
    uint32_t delete_atom_ = 0;
    bool close_requested_ = false;
};

}  // namespace zelvora::host
