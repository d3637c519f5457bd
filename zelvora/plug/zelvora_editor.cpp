#include "zelvora/plug/zelvora_editor.h"

#include <dlfcn.h>

#include <cstdint>
#include <limits>

#include "zelvora/shell/editor.h"

namespace zelvora::plug {

namespace {

// Dropping the handle closes the window: it has gone from the host's window when the host's
// destroy returns, the rest of the clean-up goes on on the window thread.
// The monitor thread runs only while the window shows.
class ZelvoraEditorHandle final : public EditorHandle {
public:
    ZelvoraEditorHandle(shell::ZelvoraGUIHandle gui, MatrixRef matrix)
        : gui_(std::move(gui)), matrix_(std::move(matrix)) {
        matrix_->matrix.set_monitor_active(true);
    }
    ~ZelvoraEditorHandle() override {
        matrix_->matrix.set_monitor_active(false);
        gui_.close();
    }
    void set_shown(bool shown) override {
        matrix_->matrix.set_monitor_active(shown);
        gui_.set_shown(shown);
    }

private:
    shell::ZelvoraGUIHandle gui_;
    MatrixRef matrix_;
};

// The window thread is detached and runs code of this module until after its last report, so a
// host that unloads the module once the instance is gone would pull the code from under it. The
// first opening therefore keeps the module loaded for the rest of the process.
void keep_module_loaded() {
    static const bool pinned = [] {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void*>(&keep_module_loaded), &info) || !info.dli_fname)
            return false;
        // The handle is kept on purpose: it is the reference that holds the module.
        return dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
    }();
    (void)pinned;
}

// The drawing library under the editor's canvas comes with the module. It allocates when it is
// loaded and does not free when it is unloaded, so a host that unloads and reloads the module
// would lose that memory each time: once loaded, it stays for the process.
[[maybe_unused]] const bool pixman_kept =
    dlopen("libpixman-1.so.0", RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;

}  // namespace

std::unique_ptr<EditorHandle> ZelvoraEditor::spawn(const ParentWindow& parent) {
    // X11 ids have 29 bits; anything wider is not a window.
    if (parent.x11_window == 0 || parent.x11_window > std::numeric_limits<uint32_t>::max())
        return nullptr;
    keep_module_loaded();
    shell::ZelvoraGUIHandle gui =
        shell::open_zelvora(static_cast<uint32_t>(parent.x11_window), matrix_);
    if (!gui.window()) return nullptr;
    return std::make_unique<ZelvoraEditorHandle>(std::move(gui), matrix_);
}

EditorSize ZelvoraEditor::size() const {
    return {static_cast<uint32_t>(shell::kEditorWidth),
            static_cast<uint32_t>(shell::kEditorHeight)};
}

}  // namespace zelvora::plug
