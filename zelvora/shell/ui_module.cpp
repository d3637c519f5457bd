/*
 * Supplies the functions and colour constants scripts import as "ui", and takes the script world
 * apart when the application context ends. The functions wrap toolkit objects in script values,
 * and later calls unwrap them again, answering with a script panic when the type is wrong. Two
 * shared cells link the module to its surroundings: pending collects tests that scripts install,
 * and roots is handed on to the widget and test script values. The context's destructor gathers
 * the roots together with the globals, the stack and the module exports, so that cycles between
 * them can be broken.
 */
#include "zelvora/shell/ui_module.h"

#include "qorla/compiler/module_resolver.h"
#include "qorla/runtime/cycle_breaker.h"
#include "zelvdsp/dsp/pattern_data.h"
#include "zelvora/qoapi/bindings/connector.h"
#include "zelvora/qoapi/bindings/glimtext.h"
#include "zelvora/qoapi/bindings/pattern_editor.h"
#include "zelvora/qoapi/bindings/usr_method.h"
#include "zelvora/shell/ui_test_bindings.h"
#include "zelvora/shell/ui_values.h"
#include "zelvtk/widgets/pattern_editor.h"

namespace zelvora::shell {

using qorla::Env;
using qorla::VResult;
using qorla::VVal;
using zelvora::qoapi::script_panic;
using zelvtk::Widget;

// The body runs before the members are destroyed, so eval is still usable here. Everything
// reachable has to be gathered first, because values that refer to each other would keep their
// counts above zero and never be freed.
ScriptAppContext::~ScriptAppContext() {
    std::vector<VVal> roots;
    // The roots cell may be absent, as it is by default; then only the interpreter's own values
    // are gathered.
    if (roots_) roots = std::move(roots_->funs);
    for (const auto& [name, v] : eval.global()->globals) roots.push_back(v);
    for (const VVal& slot : eval.env().stack) roots.push_back(slot);
    // The modules' environments refer back to the resolver that caches their exports.
    auto* resolver = dynamic_cast<qorla::LocalFileModuleResolver*>(eval.global()->resolver().get());
    // The cast gives null for a resolver of another type or for none, and the cached exports are
    // then skipped.
    if (resolver) {
        for (VVal& v : resolver->cached_exports()) roots.push_back(std::move(v));
    }
    qorla::break_reference_cycles(roots);
    // The cache is cleared last, after its exports have served as starting points for breaking the
    // cycles.
    if (resolver) resolver->clear_cache();
}

// The closures keep their own handles to pending and roots, so the table can outlive this call.
// The caller keeps a handle to pending to read what the scripts installed.
qorla::SymbolTable setup_ui_module(PendingTests pending, ScriptRootsRef roots) {
    qorla::SymbolTable st;
    st.fun(
        "style",
        [](Env&, size_t) -> VResult { return VVal::new_usr(VUIStyle(zelvtk::new_style())); }, 0, 0,
        false);
    st.fun(
        "txt",
        [](Env& env, size_t) -> VResult {
            return VVal::new_usr(VUITextMut(zelvtk::make_text(env.arg(0).s_raw())));
        },
        1, 1, false);
    st.fun(
        "txt_field", [](Env&, size_t) -> VResult { return VVal::new_usr(VUITextField()); }, 0, 0,
        false);
    st.fun(
        "connector_data",
        [](Env&, size_t) -> VResult {
            return VVal::new_usr(qoapi::VValConnectorData(zelvtk::ConnectorData()));
        },
        0, 0, false);
    st.fun(
        "glimtext_simple_data_store",
        [](Env&, size_t) -> VResult {
            return VVal::new_usr(
                qoapi::VValGlimTextSimpleDataStore(zelvtk::GlimTextSimpleDataStore()));
        },
        0, 0, false);
    st.fun(
        "create_pattern_feedback_dummy",
        [](Env&, size_t) -> VResult {
            return qoapi::VVPatEditFb::new_vv(zelvtk::PatternFeedbackRef::make(
                std::make_unique<zelvtk::PatternEditorFeedbackDummy>()));
        },
        0, 0, false);
    st.fun(
        "create_pattern_data_unconnected",
        [](Env& env, size_t) -> VResult {
            // Negative row counts become 0 before the cast, since -1 as size_t would ask for an
            // enormous pattern.
            const int64_t rows = env.arg(0).i();
            return qoapi::VVPatModel::new_vv(zelvtk::PatternModelRef::make(
                std::make_unique<zelv::PatternData>(static_cast<size_t>(rows < 0 ? 0 : rows))));
        },
        1, 1, false);
    st.fun(
        "widget",
        [roots](Env& env, size_t) -> VResult {
            // Only a style value is accepted; ui:widget (ui:txt 1) panics before a widget is made.
            auto s = vv2style_rc(env.arg(0));
            if (!s) return script_panic("ui:widget expected $<UI::Style> as first arg!");
            return widget2vv(Widget::make(std::move(*s)), roots);
        },
        1, 1, false);
    st.fun(
        "test_script",
        [roots](Env& env, size_t) -> VResult { return new_test_script(env.arg(0).s_raw(), roots); },
        1, 1, false);
    st.fun(
        "install_test",
        [pending](Env& env, size_t) -> VResult {
            auto t = vv2test_script(env.arg(0));
            if (!t) return script_panic("ui:install_test expected $<UI::TestScript> as first arg!");
            // The test only waits in the list here; no step runs until the list's owner hands it
            // to the UI. Steps added to the script value after this call are not part of the
            // installed test.
            pending.borrow_mut()->push_back(std::move(*t));
            return VVal();
        },
        1, 1, false);
    // Each toolkit colour becomes a constant under its own name, for example ui:UI_BG_CLR.
    for (const auto& [name, clr] : zelvtk::get_ui_colors()) st.set(name, clr2vv(clr));
    // The vector keeps the toolkit's order, so an index means the same colour in scripts and in
    // C++.
    VVal std_colors = VVal::vec();
    for (const zelvtk::Color& c : zelvtk::get_standard_colors()) std_colors.push(clr2vv(c));
    st.set("STD_COLORS", std_colors);
    return st;
}

}  // namespace zelvora::shell
