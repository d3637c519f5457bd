// The "ui" script module: how the editor scripts build and drive the toolkit's widget tree, and
// how widget events reach their script callbacks.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "qorla/compiler/eval_context.h"
#include "qorla/core/symbol_table.h"
#include "zelvtk/control.h"
#include "zelvtk/layout.h"
#include "zelvtk/test_driver.h"
#include "zelvtk/widget.h"

namespace zelvora::shell {

// The script functions the editor hands to the toolkit (event callbacks, test steps): the
// scripts' values they reach are emptied when the editor goes, so that the cycles among them
// (closures capturing the variables that hold them) do not outlive it. The evaluation context
// carries it as its user data.
struct ScriptRoots {
    std::vector<qorla::VVal> funs;
};
using ScriptRootsRef = std::shared_ptr<ScriptRoots>;

// Notes a function handed to the toolkit in the roots of the running context, if it has them.
void keep_script_root(qorla::Env& env, const qorla::VVal& fun);

// A context whose user data are the roots.
qorla::EvalContext new_editor_context(qorla::Rc<qorla::GlobalEnv> global);

// The application context the toolkit hands to every callback: the editor's script context.
class ScriptAppContext final : public zelvtk::AppContext {
public:
    explicit ScriptAppContext(qorla::EvalContext c) : eval(std::move(c)) {}
    // Empties what the scripts' globals, the context's stack and the roots reach.
    ~ScriptAppContext() override;
    qorla::EvalContext eval;
};

// Tests the scripts install while the main script runs; the start-up hands them to the UI.
using PendingTests = zv::SharedCell<std::vector<zelvtk::TestScript>>;

qorla::SymbolTable setup_ui_module(PendingTests pending);

qorla::VVal widget2vv(zelvtk::Widget w);

// The control named by `name` made from its initial argument, or the error text.
std::expected<zelvtk::Control, std::string> vv2ctrl(std::string_view name, const qorla::VVal& arg);

// Sets one layout attribute; the error text for an unknown key or value.
std::expected<void, std::string> set_layout_key(zelvtk::Layout& l, std::string_view key,
                                                const qorla::VVal& v);
std::expected<zelvtk::OptUnit, std::string> vv2units(const qorla::VVal& v);

// Calls the script function with (widget, event value) for each event it is registered for.
zelvtk::EventCallback script_event_callback(qorla::VVal fun);

}  // namespace zelvora::shell
