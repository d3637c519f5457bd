// The "ui" script module: how the editor scripts build and drive the toolkit's widget tree, and
// how widget events reach their script callbacks.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "qorla/compiler/eval_context.h"
#include "qorla/core/symbol_table.h"
#include "zelvora/shell/ui_values.h"
#include "zelvtk/control.h"
#include "zelvtk/layout.h"
#include "zelvtk/test_driver.h"
#include "zelvtk/widget.h"

namespace zelvora::shell {

// The application context the toolkit hands to every callback: the editor's script context.
class ScriptAppContext final : public zelvtk::AppContext {
public:
    explicit ScriptAppContext(qorla::EvalContext c, ScriptRootsRef roots = {})
        : eval(std::move(c)), roots_(std::move(roots)) {}
    // Empties what the roots, the scripts' globals, the modules' exports and the context's stack
    // reach.
    ~ScriptAppContext() override;
    qorla::EvalContext eval;

private:
    ScriptRootsRef roots_;
};

// Tests the scripts install while the main script runs; the start-up hands them to the UI.
using PendingTests = zv::SharedCell<std::vector<zelvtk::TestScript>>;

qorla::SymbolTable setup_ui_module(PendingTests pending, ScriptRootsRef roots = {});

qorla::VVal widget2vv(zelvtk::Widget w, ScriptRootsRef roots = {});

// The control named by `name` made from its initial argument, or the error text.
std::expected<zelvtk::Control, std::string> vv2ctrl(std::string_view name, const qorla::VVal& arg);

// Sets one layout attribute; the error text for an unknown key or value.
std::expected<void, std::string> set_layout_key(zelvtk::Layout& l, std::string_view key,
                                                const qorla::VVal& v);
std::expected<zelvtk::OptUnit, std::string> vv2units(const qorla::VVal& v);

// Calls the script function with (widget, event value) for each event it is registered for.
zelvtk::EventCallback script_event_callback(qorla::VVal fun, ScriptRootsRef roots = {});

}  // namespace zelvora::shell
