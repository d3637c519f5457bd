// The editor: opening it for a host, the window factory that builds the script environment, the
// native modules and the toolkit UI on the window thread, and the per-frame callback.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zelvdsp/shared_matrix.h"
#include "zelvtk/ui.h"
#include "zelvtk/window.h"

namespace zelvora::shell {

inline constexpr const char* kEditorTitle = "Zelvora";
inline constexpr int32_t kEditorWidth = 1400;
inline constexpr int32_t kEditorHeight = 800;

// The five scripts under their module paths, main.qo first.
using ScriptSources = std::vector<std::pair<std::string, std::string>>;

// From the directory "ZELVORA_QORLA_PATH" names when it is set and not empty, else the scripts
// compiled into the system. The error text when a file of that directory cannot be read.
std::expected<ScriptSources, std::string> script_sources();
ScriptSources builtin_script_sources();

// The variable through which our own test host hands the editor its scripts' arguments, one per
// line. A host's own command line never reaches the scripts: a host opened on a session named
// "test" would otherwise start the self-tests, which clear the user's patch.
inline constexpr const char* kEditorArgsVariable = "ZELVORA_EDITOR_ARGS";

// The scripts' arguments ("ARGV"): the program path, then the lines of `args` (the variable's
// value; none when it is null or empty).
std::vector<std::string> editor_args(std::string program, const char* args);
// editor_args over the process's program path and its kEditorArgsVariable.
std::vector<std::string> process_args();

// Builds everything an open editor consists of over the shared matrix; runs on the window
// thread. Errors of the scripts are printed and leave what could be built.
std::unique_ptr<zelvtk::UI> build_editor_ui(zelv::MatrixRef matrix, const ScriptSources& sources,
                                            const std::vector<std::string>& argv);

// An open editor; empty when the window ran blocking and has closed already.
class ZelvoraGUIHandle {
public:
    ZelvoraGUIHandle() = default;
    explicit ZelvoraGUIHandle(std::optional<zelvtk::ZelvTKWindowHandle> h)
        : handle_(std::move(h)) {}
    // Asks the window thread to close the window; returns once the thread has ended (see
    // ZelvTKWindowHandle::close).
    void close() {
        if (handle_) handle_->close();
    }
    // Shows or hides the window; hidden, the editor runs no frames.
    void set_shown(bool shown) {
        if (handle_) handle_->set_shown(shown);
    }
    // See ZelvTKWindowHandle::on_viewable.
    void on_viewable(std::function<void(bool)> listener) {
        if (handle_) handle_->on_viewable(std::move(listener));
    }
    bool is_running() const { return handle_ && handle_->is_running(); }
    const std::optional<zelvtk::ZelvTKWindowHandle>& window() const { return handle_; }

private:
    std::optional<zelvtk::ZelvTKWindowHandle> handle_;
};

// Opens the editor titled "Zelvora", 1400 x 800, inside the parent window, or blocking without
// one.
ZelvoraGUIHandle open_zelvora(std::optional<uint32_t> parent, zelv::MatrixRef matrix);

}  // namespace zelvora::shell
