#include "zelvora/plug/zelvora_editor.h"

#include <cstdint>
#include <limits>
#include <mutex>

#include "zelvora/shell/editor.h"

namespace zelvora::plug {

namespace {

// Dropping the handle closes the window and waits for the window thread's end: when the host's
// destroy returns, nothing of the editor runs or holds memory any more. The monitor thread runs
// only while the window shows: the host has not hidden the editor (CLAP hide) nor the window it
// lives in (how a VST3 host hides it).
class ZelvoraEditorHandle final : public EditorHandle {
public:
    ZelvoraEditorHandle(shell::ZelvoraGUIHandle gui, MatrixRef matrix)
        : gui_(std::move(gui)), matrix_(std::move(matrix)) {
        matrix_->matrix.set_monitor_active(true);
        gui_.on_viewable([this](bool v) { update([&] { viewable_ = v; }); });
    }
    ~ZelvoraEditorHandle() override {
        gui_.close();
        matrix_->matrix.set_monitor_active(false);
    }
    void set_shown(bool shown) override {
        update([&] { shown_ = shown; });
        gui_.set_shown(shown);
    }

private:
    // Host thread (shown) and window thread (viewable).
    template <typename F>
    void update(F change) {
        std::lock_guard lock(m_);
        change();
        matrix_->matrix.set_monitor_active(shown_ && viewable_);
    }

    shell::ZelvoraGUIHandle gui_;
    MatrixRef matrix_;
    std::mutex m_;
    bool shown_ = true;
    bool viewable_ = true;
};

}  // namespace

std::unique_ptr<EditorHandle> ZelvoraEditor::spawn(const ParentWindow& parent) {
    // X11 ids have 29 bits; anything wider is not a window.
    if (parent.x11_window == 0 || parent.x11_window > std::numeric_limits<uint32_t>::max())
        return nullptr;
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
