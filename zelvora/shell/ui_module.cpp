#include "zelvora/shell/ui_module.h"

#include <cstdio>

#include "qorla/compiler/module_resolver.h"
#include "qorla/core/iter.h"
#include "qorla/runtime/cycle_breaker.h"
#include "zelvdsp/dsp/pattern_data.h"
#include "zelvora/qoapi/bindings/connector.h"
#include "zelvora/qoapi/bindings/glimtext.h"
#include "zelvora/qoapi/bindings/graph.h"
#include "zelvora/qoapi/bindings/hex_grid.h"
#include "zelvora/qoapi/bindings/hex_knob.h"
#include "zelvora/qoapi/bindings/pattern_editor.h"
#include "zelvora/qoapi/bindings/usr_method.h"
#include "zelvora/qoapi/bindings/zvdsp/blockcode.h"
#include "zelvora/qoapi/models/block_code_view.h"
#include "zelvora/shell/ui_test_bindings.h"
#include "zelvora/shell/ui_values.h"
#include "zelvtk/widgets/block_code.h"
#include "zelvtk/widgets/connector.h"
#include "zelvtk/widgets/glim_text.h"
#include "zelvtk/widgets/graph.h"
#include "zelvtk/widgets/hex_grid.h"
#include "zelvtk/widgets/hex_knob.h"
#include "zelvtk/widgets/octave_keys.h"
#include "zelvtk/widgets/pattern_editor.h"

namespace zelvora::shell {

using qorla::Env;
using qorla::VResult;
using qorla::VVal;
using zelvora::qoapi::arity_panic;
using zelvora::qoapi::unknown_method;
using zelvtk::Control;
using zelvtk::CtrlKind;
using zelvtk::Widget;

namespace {

VResult panic(std::string_view msg) { return std::unexpected(qorla::StackAction::panic_msg(msg)); }

uint16_t sample_count(const VVal& v) {
    const int64_t n = v.i();
    return static_cast<uint16_t>(n < 0 ? 0 : (n > 0xffff ? 0xffff : n));
}

template <class W, class... A>
Control widget_ctrl(CtrlKind kind, A&&... args) {
    return Control::widget(kind, std::make_unique<W>(std::forward<A>(args)...));
}

// --- Widget methods --------------------------------------------------------------------------

struct WidgetMethod {
    std::string_view name;
    std::string_view sig;
    size_t argc;
    VResult (*body)(const Widget& w, Env& env);
};

VResult with_widget_arg(Env& env, std::string_view method, void (Widget::*op)(Widget) const,
                        const Widget& w) {
    auto other = vv2widget(env.arg(0));
    if (!other)
        return panic("$<UI::Widget>." + std::string(method) + " got no widget as argument!");
    (w.*op)(std::move(*other));
    return VVal::new_bol(true);
}

VResult change_layout(const Widget& w, const VVal& map) {
    std::optional<std::string> failed;
    w.change_layout([&](zelvtk::Layout& l) {
        qorla::ValueIter it = map.iter();
        while (auto item = it.next()) {
            auto r = set_layout_key(l, (item->key.value_or(VVal())).s_raw(), item->value);
            if (!r) {
                failed = r.error();
                return;
            }
        }
    });
    if (failed) return VVal::err_msg(*failed);
    return VVal::new_bol(true);
}

constexpr WidgetMethod kWidgetMethods[] = {
    {"add", "$<UI::Widget>.add[widget]", 1,
     [](const Widget& w, Env& env) { return with_widget_arg(env, "add", &Widget::add, w); }},
    {"show", "$<UI::Widget>.show[]", 0,
     [](const Widget& w, Env&) -> VResult {
         w.show();
         return VVal::new_bol(true);
     }},
    {"hide", "$<UI::Widget>.hide[]", 0,
     [](const Widget& w, Env&) -> VResult {
         w.hide();
         return VVal::new_bol(true);
     }},
    {"activate", "$<UI::Widget>.activate[]", 0,
     [](const Widget& w, Env&) -> VResult {
         w.activate();
         return VVal::new_bol(true);
     }},
    {"auto_hide", "$<UI::Widget>.auto_hide[]", 0,
     [](const Widget& w, Env&) -> VResult {
         w.auto_hide();
         return VVal::new_bol(true);
     }},
    {"is_visible", "$<UI::Widget>.is_visible[]", 0,
     [](const Widget& w, Env&) -> VResult { return VVal::new_bol(w.is_visible()); }},
    {"enable_cache", "$<UI::Widget>.enable_cache[]", 0,
     [](const Widget& w, Env&) -> VResult {
         w.enable_cache();
         return VVal::new_bol(true);
     }},
    {"popup_at_mouse", "$<UI::Widget>.popup_at_mouse[]", 0,
     [](const Widget& w, Env&) -> VResult {
         w.popup_at(zelvtk::PopupMousePos{});
         return VVal::new_bol(true);
     }},
    {"popup_at_mouse_offs", "$<UI::Widget>.popup_at_mouse_offs[$f(x, y)]", 1,
     [](const Widget& w, Env& env) -> VResult {
         const VVal o = env.arg(0);
         w.popup_at(
             zelvtk::PopupMouseOffs{static_cast<float>(o.v_f(0)), static_cast<float>(o.v_f(1))});
         return VVal::new_bol(true);
     }},
    {"remove_child", "$<UI::Widget>.remove_child[widget]", 1,
     [](const Widget& w, Env& env) -> VResult {
         auto other = vv2widget(env.arg(0));
         if (!other) return panic("$<UI::Widget>.remove_child got no widget as argument!");
         w.remove_child(*other);
         return VVal::new_bol(true);
     }},
    {"remove_childs", "$<UI::Widget>.remove_childs[]", 0,
     [](const Widget& w, Env&) -> VResult {
         w.remove_childs();
         return VVal::new_bol(true);
     }},
    {"set_pos", "$<UI::Widget>.set_pos[rect]", 1,
     [](const Widget& w, Env& env) -> VResult {
         w.set_pos(vv2rect(env.arg(0)));
         return VVal::new_bol(true);
     }},
    {"set_tag", "$<UI::Widget>.set_tag[tag_string]", 1,
     [](const Widget& w, Env& env) -> VResult {
         w.set_tag(env.arg(0).s_raw());
         return VVal::new_bol(true);
     }},
    {"style", "$<UI::Widget>.style[]", 0,
     [](const Widget& w, Env&) -> VResult { return VVal::new_usr(VUIStyle(w.style())); }},
    {"set_style", "$<UI::Widget>.set_style[style]", 1,
     [](const Widget& w, Env& env) -> VResult {
         auto s = vv2style_rc(env.arg(0));
         if (!s) return panic("$<UI::Widget>.set_style got no style as argument!");
         w.set_style(std::move(*s));
         return VVal::new_bol(true);
     }},
    {"change_layout", "$<UI::Widget>.change_layout[layout_set_map]", 1,
     [](const Widget& w, Env& env) { return change_layout(w, env.arg(0)); }},
    {"set_drag_widget", "$<UI::Widget>.set_drag_widget[widget]", 1,
     [](const Widget& w, Env& env) {
         return with_widget_arg(env, "set_drag_widget", &Widget::set_drag_widget, w);
     }},
    {"set_ctrl", "$<UI::Widget>.set_ctrl[ctrl_type_str, init_ctrl_arg]", 2,
     [](const Widget& w, Env& env) -> VResult {
         auto ctrl = vv2ctrl(env.arg(0).s_raw(), env.arg(1));
         if (!ctrl) return VVal::err_msg(ctrl.error());
         w.set_ctrl(std::move(*ctrl));
         return VVal::new_bol(true);
     }},
};

// --- Event values ----------------------------------------------------------------------------

VVal int_v(uint64_t v) { return VVal::new_int(static_cast<int64_t>(v)); }

VVal map_of(std::initializer_list<std::pair<std::string_view, VVal>> entries) {
    VVal m = VVal::map();
    for (const auto& [k, v] : entries) (void)m.set_key_str(k, v);
    return m;
}

// The dragged data when it is a script value.
std::optional<VVal> drag_value(const zelvtk::DragData& d) {
    auto r = d.borrow();
    if (const VVal* v = std::any_cast<VVal>(&*r)) return *v;
    return std::nullopt;
}

VVal payload2vv(const zelvtk::EvPayload& p) {
    namespace ev = zelvtk::ev;
    return std::visit(
        [](const auto& e) -> VVal {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, ev::LineFragCmd>) {
                return map_of({{"line", int_v(e.line)},
                               {"frag", int_v(e.frag)},
                               {"cmd", VVal::new_str(e.cmd)}});
            } else if constexpr (std::is_same_v<T, ev::HexGridPos>) {
                return map_of({{"x", int_v(e.x)}, {"y", int_v(e.y)}});
            } else if constexpr (std::is_same_v<T, ev::HexGridClick>) {
                return map_of(
                    {{"x", int_v(e.x)}, {"y", int_v(e.y)}, {"button", mbutton2vv(e.button)}});
            } else if constexpr (std::is_same_v<T, ev::HexGridDrag>) {
                return map_of({{"x_src", int_v(e.x_src)},
                               {"y_src", int_v(e.y_src)},
                               {"x_dst", int_v(e.x_dst)},
                               {"y_dst", int_v(e.y_dst)},
                               {"button", mbutton2vv(e.button)}});
            } else if constexpr (std::is_same_v<T, ev::HexGridDropData>) {
                VVal m = map_of({{"x", VVal::new_int(e.x)}, {"y", VVal::new_int(e.y)}});
                if (auto d = drag_value(e.data)) (void)m.set_key_str("data", *d);
                return m;
            } else if constexpr (std::is_same_v<T, ev::DropAccept>) {
                return drag_value(e.cell.borrow()->data).value_or(VVal());
            } else if constexpr (std::is_same_v<T, ev::Button>) {
                return mbutton2vv(e.button);
            } else if constexpr (std::is_same_v<T, ev::Text>) {
                return VVal::new_str(e.text);
            } else if constexpr (std::is_same_v<T, ev::BlockPos>) {
                VVal m = map_of({{"btn", mbutton2vv(e.button)}, {"at", blockpos2vv(e.at_press)}});
                if (e.second) (void)m.set_key_str("to", blockpos2vv(*e.second));
                return m;
            } else {
                return VVal();
            }
        },
        p);
}

}  // namespace

ScriptAppContext::~ScriptAppContext() {
    std::vector<VVal> roots;
    if (roots_) roots = std::move(roots_->funs);
    for (const auto& [name, v] : eval.global()->globals) roots.push_back(v);
    for (const VVal& slot : eval.env().stack) roots.push_back(slot);
    // The modules' environments refer back to the resolver that caches their exports.
    auto* resolver = dynamic_cast<qorla::LocalFileModuleResolver*>(eval.global()->resolver().get());
    if (resolver) {
        for (VVal& v : resolver->cached_exports()) roots.push_back(std::move(v));
    }
    qorla::break_reference_cycles(roots);
    if (resolver) resolver->clear_cache();
}

VResult VUIWidget::call_method(std::string_view name, Env& env) {
    if (name == "reg") {
        if (env.arg_count != 2) return arity_panic("$<UI::Widget>.reg[event_name, callback_fn]");
        if (roots_) roots_->funs.push_back(env.arg(1));
        w_.reg(env.arg(0).s_raw(), script_event_callback(env.arg(1), roots_));
        return VVal::new_bol(true);
    }
    for (const WidgetMethod& m : kWidgetMethods) {
        if (m.name != name) continue;
        if (env.arg_count != m.argc) return arity_panic(m.sig);
        return m.body(w_, env);
    }
    return unknown_method(name);
}

VVal widget2vv(Widget w, ScriptRootsRef roots) {
    return VVal::new_usr(VUIWidget(std::move(w), std::move(roots)));
}

std::expected<Control, std::string> vv2ctrl(std::string_view name, const VVal& arg) {
    namespace qo = zelvora::qoapi;
    const auto fail = [&](std::string_view text) {
        return std::unexpected(std::string(name) + std::string(text) + arg.s());
    };
    const auto label_text = [&] {
        auto t = qorla::with_usr_ref<VUITextMut>(arg, [](VUITextMut& m) { return m.text(); });
        return t ? *t : zelvtk::make_text("?");
    };
    if (name == "none") return Control::none();
    if (name == "rect") return Control::rect();
    if (name == "button") return Control::button(label_text());
    if (name == "label") return Control::label(label_text());
    if (name == "glimtext") {
        auto d = qo::vv2glimtext_data(arg);
        if (!d) return fail(" has non glimtext data as argument: ");
        return widget_ctrl<zelvtk::GlimText>(CtrlKind::GlimText, std::move(d));
    }
    if (name == "entry") {
        auto f = qorla::with_usr_ref<VUITextField>(arg, [](VUITextField& t) { return t.field(); });
        if (!f) return fail(" has no text field as argument: ");
        return widget_ctrl<zelvtk::Entry>(CtrlKind::Entry, zelvtk::EditableTextRef(*f));
    }
    if (name == "knob") {
        auto m = qo::vv2hex_knob_model(arg);
        if (!m) return fail(" has non parameter as argument: ");
        return widget_ctrl<zelvtk::HexKnob>(CtrlKind::HexKnob, std::move(*m));
    }
    if (name == "grid") {
        auto m = qo::vv2hex_grid_model(arg);
        if (!m) return fail(" has no hex grid model as argument: ");
        return widget_ctrl<zelvtk::HexGrid>(CtrlKind::HexGrid, std::move(*m));
    }
    if (name == "connector") {
        auto d = qo::vv2connector_data(arg);
        if (!d) return fail(" has non connector data as argument: ");
        return widget_ctrl<zelvtk::Connector>(CtrlKind::Connector, std::move(*d));
    }
    if (name == "blockcode") {
        auto fun = qo::vv2block_fun(arg);
        if (!fun) return fail(" has non $<RarurIDO::Code> as second argument: ");
        return widget_ctrl<zelvtk::BlockCode>(CtrlKind::BlockCode, qo::shared_block_code(*fun));
    }
    if (name == "octave_keys") {
        auto m = qo::vv2octave_keys_model(arg);
        if (!m) return fail(" has non octave_keys_model data as argument: ");
        return widget_ctrl<zelvtk::OctaveKeys>(CtrlKind::OctaveKeys, std::move(*m));
    }
    if (name == "graph") {
        auto m = qo::vv2graph_model(arg.v_(2));
        if (!m) return fail(" has non graph_model data as argument: ");
        return widget_ctrl<zelvtk::Graph>(CtrlKind::Graph, std::move(*m), sample_count(arg.v_(0)),
                                          arg.v_(1).b());
    }
    if (name == "scope") {
        auto m = qo::vv2scope_model(arg.v_(0));
        if (!m) return fail(" has non scope_model data as argument: ");
        return widget_ctrl<zelvtk::scope::Scope>(CtrlKind::Scope, std::move(*m));
    }
    if (name == "graph_minmax") {
        auto m = qo::vv2graph_minmax_model(arg.v_(1));
        if (!m) return fail(" has non graph_minmax_model data as argument: ");
        return widget_ctrl<zelvtk::GraphMinMax>(CtrlKind::GraphMinMax, std::move(*m),
                                                sample_count(arg.v_(0)));
    }
    if (name == "pattern_editor") {
        auto model = qo::vv2pat_model(arg.v_(1));
        if (!model) return fail(" has non $<UI::PatModel> as second argument: ");
        auto fb = qo::vv2pat_edit_feedback(arg.v_(2));
        if (!fb) return fail(" has non $<UI::PatEditFb> as third argument: ");
        const int64_t cols = arg.v_(0).i();
        return Control::widget(
            CtrlKind::PatternEditor,
            std::make_unique<zelvtk::PatternEditor>(static_cast<size_t>(cols < 0 ? 0 : cols),
                                                    std::move(*model), std::move(*fb)));
    }
    return std::unexpected("Unknown control assigned: " + std::string(name));
}

std::expected<zelvtk::OptUnit, std::string> vv2units(const VVal& v) {
    using zelvtk::LayoutUnit;
    if (v.is_none()) return zelvtk::OptUnit();
    if (v.is_str() || v.is_sym()) {
        const std::string t = v.s_raw();
        if (t == "auto") return LayoutUnit::automatic();
        return std::unexpected("Unknown unit: " + t);
    }
    const std::string kind = v.v_(0).s_raw();
    const auto n = static_cast<float>(v.v_f(1));
    if (kind == "pixels") return LayoutUnit::px(n);
    if (kind == "percent") return LayoutUnit::pct(n);
    if (kind == "stretch") return LayoutUnit::stretch(n);
    return std::unexpected("Unknown unit: " + kind);
}

std::expected<void, std::string> set_layout_key(zelvtk::Layout& l, std::string_view key,
                                                const VVal& v) {
    using zelvtk::Layout;
    struct UnitKey {
        std::string_view name;
        zelvtk::OptUnit Layout::* field;
    };
    static constexpr UnitKey kUnits[] = {
        {"left", &Layout::left},
        {"right", &Layout::right},
        {"top", &Layout::top},
        {"bottom", &Layout::bottom},
        {"width", &Layout::width},
        {"height", &Layout::height},
        {"min_left", &Layout::min_left},
        {"max_left", &Layout::max_left},
        {"min_right", &Layout::min_right},
        {"max_right", &Layout::max_right},
        {"min_top", &Layout::min_top},
        {"max_top", &Layout::max_top},
        {"min_bottom", &Layout::min_bottom},
        {"max_bottom", &Layout::max_bottom},
        {"min_width", &Layout::min_width},
        {"max_width", &Layout::max_width},
        {"min_height", &Layout::min_height},
        {"max_height", &Layout::max_height},
        {"child_left", &Layout::child_left},
        {"child_right", &Layout::child_right},
        {"child_top", &Layout::child_top},
        {"child_bottom", &Layout::child_bottom},
        {"col_between", &Layout::col_between},
        {"row_between", &Layout::row_between},
    };
    for (const UnitKey& u : kUnits) {
        if (u.name != key) continue;
        auto unit = vv2units(v);
        if (!unit) return std::unexpected(unit.error());
        l.*u.field = *unit;
        return {};
    }
    if (key == "visible") {
        l.visible = v.b();
    } else if (key == "layout_type") {
        if (v.is_none()) {
            l.layout_type.reset();
            return {};
        }
        const std::string t = v.s_raw();
        if (t == "row")
            l.layout_type = zelvtk::LayoutType::Row;
        else if (t == "column")
            l.layout_type = zelvtk::LayoutType::Column;
        else if (t == "grid")
            l.layout_type = zelvtk::LayoutType::Grid;
        else
            return std::unexpected("Unknown layout_type assigned: " + t);
    } else if (key == "position_type") {
        if (v.is_none()) {
            l.position_type.reset();
            return {};
        }
        const std::string t = v.s_raw();
        if (t == "self")
            l.position_type = zelvtk::PositionType::SelfDirected;
        else if (t == "parent")
            l.position_type = zelvtk::PositionType::ParentDirected;
        else
            return std::unexpected("Unknown position_type assigned: " + t);
    } else {
        return std::unexpected("Unknown layout field assigned: " + std::string(key));
    }
    return {};
}

zelvtk::EventCallback script_event_callback(VVal fun, ScriptRootsRef roots) {
    fun = fun.disable_function_arity();
    return [fun, roots](zelvtk::AppContext& app, Widget w, const zelvtk::Event& ev) {
        auto* ctx = dynamic_cast<ScriptAppContext*>(&app);
        if (!ctx) return;
        const VVal args[] = {widget2vv(std::move(w), roots), payload2vv(ev.data)};
        VResult r = ctx->eval.call(fun, args);
        if (!r) {
            std::printf("ERROR in widget callback: %s\n", r.error().to_string().c_str());
            return;
        }
        if (const auto* drop = std::get_if<zelvtk::ev::DropAccept>(&ev.data)) {
            drop->cell.borrow_mut()->accept = r->b();
        } else if (const auto* drag = std::get_if<zelvtk::ev::UserData>(&ev.data)) {
            *drag->data.borrow_mut() = std::any(*r);
        }
    };
}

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
            const int64_t rows = env.arg(0).i();
            return qoapi::VVPatModel::new_vv(zelvtk::PatternModelRef::make(
                std::make_unique<zelv::PatternData>(static_cast<size_t>(rows < 0 ? 0 : rows))));
        },
        1, 1, false);
    st.fun(
        "widget",
        [roots](Env& env, size_t) -> VResult {
            auto s = vv2style_rc(env.arg(0));
            if (!s) return panic("ui:widget expected $<UI::Style> as first arg!");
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
            if (!t) return panic("ui:install_test expected $<UI::TestScript> as first arg!");
            pending.borrow_mut()->push_back(std::move(*t));
            return VVal();
        },
        1, 1, false);
    for (const auto& [name, clr] : zelvtk::get_ui_colors()) st.set(name, clr2vv(clr));
    VVal std_colors = VVal::vec();
    for (const zelvtk::Color& c : zelvtk::get_standard_colors()) std_colors.push(clr2vv(c));
    st.set("STD_COLORS", std_colors);
    return st;
}

}  // namespace zelvora::shell
