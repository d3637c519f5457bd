// The editor a plug-in may offer: the framework opens it inside a window of the host's.
#pragma once

#include <cstdint>
#include <memory>

namespace zelvora::plug {

// The host's window the editor is embedded in.
struct ParentWindow {
    unsigned long x11_window;  // the X11 window id
};

// A running editor window; destroying the handle closes the window (without waiting for it).
class EditorHandle {
public:
    virtual ~EditorHandle() = default;
    // Shows or hides the window; hidden, the editor does no work.
    virtual void set_shown(bool) {}
};

struct EditorSize {
    uint32_t width;
    uint32_t height;
    bool operator==(const EditorSize&) const = default;
};

// All calls come on the host's main thread.
class Editor {
public:
    virtual ~Editor() = default;

    // Opens the editor as a child of `parent`; returns once it is running. Null when it could
    // not be opened.
    virtual std::unique_ptr<EditorHandle> spawn(const ParentWindow& parent) = 0;
    // Size in pixels.
    virtual EditorSize size() const = 0;
    // True when the factor is accepted.
    virtual bool set_scale(float factor) = 0;
    // Told after a state restore.
    virtual void params_changed() = 0;
};

}  // namespace zelvora::plug
