/*
 * Builds the editor out of scripts: it gathers their sources, sets up a script environment with
 * the UI and engine modules, runs a bootstrap that yields the root widgets, and installs a
 * callback for each frame. The window gets a factory, so sources and arguments are read when that
 * runs. Script errors are printed and building goes on, which can leave a UI without roots. The
 * matrix is shared, so direct access to it here goes through lock_for_editor and has to cope with
 * a refusal.
 */
#include "zelvora/shell/editor.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "common/utf8.h"
#include "qorla/compiler/eval_context.h"
#include "qorla/compiler/module_resolver.h"
#include "qorla/core/iter.h"
#include "zelvora/qoapi/bindings/zv_module.h"
#include "zelvora/qoapi/bindings/zvdsp/matrix_recorder.h"
#include "zelvora/shell/embedded_scripts.h"
#include "zelvora/shell/ui_module.h"
#include "zelvora/shell/ui_values.h"

namespace zelvora::shell {

using qorla::VVal;

namespace {

// builtin_script_sources pairs these paths with the embedded texts by index, so a change of order
// here must be made there too.
constexpr const char* kScriptPaths[] = {"main.qo", "qolib/styling.qo", "qolib/editor.qo",
                                        "qolib/tests.qo", "qolib/texts.qo"};

// init runs before root is built. on_frame becomes a global so that build_editor_ui can fetch it
// by name afterwards, and the last expression, main:root, is the result whose items become root
// widgets.
constexpr const char* kBootstrap =
    "!@import main; main:init ARGV; !:global on_frame = main:on_frame; main:root";

std::string text_of(std::span<const uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

ScriptSources builtin_script_sources() {
    return {{kScriptPaths[0], text_of(embedded::main_qo())},
            {kScriptPaths[1], text_of(embedded::styling_qo())},
            {kScriptPaths[2], text_of(embedded::editor_qo())},
            {kScriptPaths[3], text_of(embedded::tests_qo())},
            {kScriptPaths[4], text_of(embedded::texts_qo())}};
}

std::expected<ScriptSources, std::string> script_sources() {
    const char* dir = std::getenv("ZELVORA_QORLA_PATH");
    // A path that is not valid UTF-8 counts as unset.
    if (!dir || !*dir || !zv::utf8::is_valid(dir)) return builtin_script_sources();
    // All five are read before any runs; there is no mixing with the compiled-in ones.
    ScriptSources out;
    for (const char* path : kScriptPaths) {
        const std::string file = std::string(dir) + "/" + path;
        std::ifstream in(file, std::ios::binary);
        if (!in) return std::unexpected("Couldn't read script file " + file);
        std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.bad()) return std::unexpected("Couldn't read script file " + file);
        out.emplace_back(path, std::move(text));
    }
    return out;
}

std::vector<std::string> editor_args(std::string program, const char* args) {
    std::vector<std::string> out{std::move(program)};
    if (!args || !*args) return out;
    std::string_view rest(args);
    // Empty lines are kept as arguments: "a\nb" adds "a" and "b", while "a\n" adds "a" and an
    // empty string.
    while (true) {
        const size_t end = rest.find('\n');
        out.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return out;
}

std::vector<std::string> process_args() {
    // Only the program path is taken from the command line; the scripts never look at it.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string program;
    // Entries in this file end in a NUL byte, so reading up to the first one yields the program
    // path even if it contains spaces. If the file cannot be opened, the path is empty but still
    // takes the first place in ARGV.
    std::getline(in, program, '\0');
    return editor_args(std::move(program), std::getenv(kEditorArgsVariable));
}

std::unique_ptr<zelvtk::UI> build_editor_ui(zelv::MatrixRef matrix, const ScriptSources& sources,
                                            const std::vector<std::string>& argv) {
    qorla::Rc<qorla::GlobalEnv> global = qorla::GlobalEnv::new_default();
    auto resolver = qorla::LocalFileModuleResolver::create();
    // All sources are registered before anything is evaluated, so that the bootstrap and the
    // scripts can import one another by path.
    for (const auto& [path, text] : sources) resolver->preload(path, text);
    global->set_resolver(std::move(resolver));
    VVal args = VVal::vec();
    for (const std::string& a : argv) args.push(VVal::new_str(a));
    global->set_var("ARGV", args);

    qorla::EvalContext eval = qorla::EvalContext::create(global);
    // These two are shared with the ui module: what the scripts register in pending while they run
    // is installed at the end of this function.
    PendingTests pending = PendingTests::make();
    auto script_roots = std::make_shared<ScriptRoots>();
    global->set_module("ui", setup_ui_module(pending, script_roots));
    qoapi::register_engine_modules(*global, matrix);

    auto recorder = std::make_shared<qoapi::MatrixRecorder>();
    // The observer is set before the bootstrap, so changes made by the scripts' start-up are
    // recorded as well. The lock ends with this if statement and is not held while scripts run, as
    // they reach the matrix through their own modules.
    if (auto lock = zelv::lock_for_editor(*matrix)) {
        matrix->matrix.set_observer(recorder);
    } else {
        std::printf("ERROR: Can't lock matrix! The editor records no matrix changes.\n");
    }

    std::vector<zelvtk::Widget> roots;
    if (auto r = eval.eval_string(kBootstrap, "top_main"); !r) {
        std::printf("ERROR: %s\n", r.error().to_string().c_str());
    } else {
        qorla::ValueIter it = r->iter();
        while (auto item = it.next()) {
            if (auto w = vv2widget(item->value)) {
                roots.push_back(std::move(*w));
            } else {
                // A wrong item is reported and skipped; the other widgets are still used.
                std::printf("ERROR: Expected main.qo to return a list of UI root widgets!\n");
            }
        }
    }
    // Must be fetched before eval is moved into the context below. If the bootstrap failed before
    // setting it, the value is none and the frame callback returns at once.
    const VVal on_frame = eval.get_global_var("on_frame").value_or(VVal());

    auto ui = std::make_unique<zelvtk::UI>(zelvtk::ContextRef::make(
        std::make_unique<ScriptAppContext>(std::move(eval), script_roots)));
    // The captures are copies, which keep the matrix and the recorder alive as long as the
    // callback exists.
    ui->set_frame_callback([on_frame, matrix, recorder](zelvtk::AppContext& app) {
        if (on_frame.is_none()) return;
        // A matrix held beyond the wait skips this frame's update; the next frame catches up.
        if (auto lock = zelv::lock_for_editor(*matrix)) {
            matrix->matrix.update_filters();
            // MIDI the engine sent back reaches this frame's records, not the next frame's: the
            // scripts drain the engine's events inside on_frame, after the records were taken.
            matrix->matrix.handle_graph_events();
        }
        auto* ctx = dynamic_cast<ScriptAppContext*>(&app);
        if (!ctx) return;
        // Reached even when the lock was refused, so on_frame still runs in such a frame, with
        // whatever the recorder holds.
        const VVal records[] = {recorder->get_records()};
        if (auto r = ctx->eval.call(on_frame, records); !r)
            std::printf("ERROR in frame callback: %s\n", r.error().to_string().c_str());
    });
    for (zelvtk::TestScript& t : *pending.borrow_mut()) ui->install_test_script(t);
    for (zelvtk::Widget& w : roots) ui->add_layer_root(std::move(w));
    // Stdout may be buffered, for instance when it is a pipe; flushing brings the messages printed
    // above out now.
    std::fflush(stdout);
    return ui;
}

ZelvoraGUIHandle open_zelvora(std::optional<uint32_t> parent, zelv::MatrixRef matrix) {
    // The matrix is captured by value because the factory is handed on and may run after this
    // function's own parameter is gone.
    auto factory = [matrix]() -> std::unique_ptr<zelvtk::WindowUI> {
        auto sources = script_sources();
        if (!sources) {
            std::printf("ERROR: %s\n", sources.error().c_str());
            // The window still opens, but with no scripts: the compiled-in ones do not step in for
            // a directory that could not be read.
            sources = ScriptSources{};
        }
        return build_editor_ui(matrix, *sources, process_args());
    };
    return ZelvoraGUIHandle(
        zelvtk::open_window(kEditorTitle, kEditorWidth, kEditorHeight, parent, std::move(factory)));
}

}  // namespace zelvora::shell
