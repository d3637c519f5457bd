// The methods of a script's widget handle and the layout keys its change_layout sets.
#include <optional>

#include "qorla/core/iter.h"
#include "zelvora/qoapi/bindings/usr_method.h"
#include "zelvora/shell/ui_module.h"
#include "zelvora/shell/ui_values.h"

namespace zelvora::shell {

using qorla::Env;
using qorla::VResult;
using qorla::VVal;
using zelvora::qoapi::script_panic;
using zelvtk::Widget;

namespace {

// Shared by add and set_drag_widget, with op as the Widget member to call on w. If the argument is
// no widget handle, the script gets a panic naming the method and op is not called. op must be
// const and take one Widget by value.
VResult with_widget_arg(Env& env, std::string_view method, void (Widget::*op)(Widget) const,
                        const Widget& w) {
    auto other = vv2widget(env.arg(0));
    if (!other)
        return script_panic("$<UI::Widget>." + std::string(method) + " got no widget as argument!");
    (w.*op)(std::move(*other));
    return VVal::new_bol(true);
}

// Applies a map of layout keys inside the widget's change_layout callback. The callback returns
// nothing, so the first error travels out through failed. Entries before the failing one have
// already been written to l; unlike a style's set, no copy is discarded here.
VResult change_layout(const Widget& w, const VVal& map) {
    std::optional<std::string> failed;
    w.change_layout([&](zelvtk::Layout& l) {
        qorla::ValueIter it = map.iter();
        while (auto item = it.next()) {
            // An entry without a key gets a default VVal in its place, whose text is then looked
            // up like any other key.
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

// A method with no result of its own returns true. Passing something other than the needed widget
// or style handle is a panic, whereas a bad layout entry or a failed control conversion is an
// error value.
constexpr qoapi::UsrMethod<VUIWidget> kWidgetMethods[] = {
    {"reg", "$<UI::Widget>.reg[event_name, callback_fn]", 2,
     [](VUIWidget& self, Env& env) -> VResult {
         // Recording the function in the roots lets cycles through it be broken later, such as a
         // callback that captures this very widget. Handles made without roots skip this.
         if (self.roots()) self.roots()->funs.push_back(env.arg(1));
         self.widget().reg(env.arg(0).s_raw(), script_event_callback(env.arg(1), self.roots()));
         return VVal::new_bol(true);
     }},
    {"add", "$<UI::Widget>.add[widget]", 1,
     [](VUIWidget& self, Env& env) {
         return with_widget_arg(env, "add", &Widget::add, self.widget());
     }},
    {"show", "$<UI::Widget>.show[]", 0,
     [](VUIWidget& self, Env&) -> VResult {
         self.widget().show();
         return VVal::new_bol(true);
     }},
    {"hide", "$<UI::Widget>.hide[]", 0,
     [](VUIWidget& self, Env&) -> VResult {
         self.widget().hide();
         return VVal::new_bol(true);
     }},
    {"activate", "$<UI::Widget>.activate[]", 0,
     [](VUIWidget& self, Env&) -> VResult {
         self.widget().activate();
         return VVal::new_bol(true);
     }},
    {"auto_hide", "$<UI::Widget>.auto_hide[]", 0,
     [](VUIWidget& self, Env&) -> VResult {
         self.widget().auto_hide();
         return VVal::new_bol(true);
     }},
    {"is_visible", "$<UI::Widget>.is_visible[]", 0,
     [](VUIWidget& self, Env&) -> VResult { return VVal::new_bol(self.widget().is_visible()); }},
    {"enable_cache", "$<UI::Widget>.enable_cache[]", 0,
     [](VUIWidget& self, Env&) -> VResult {
         self.widget().enable_cache();
         return VVal::new_bol(true);
     }},
    {"popup_at_mouse", "$<UI::Widget>.popup_at_mouse[]", 0,
     [](VUIWidget& self, Env&) -> VResult {
         self.widget().popup_at(zelvtk::PopupMousePos{});
         return VVal::new_bol(true);
     }},
    {"popup_at_mouse_offs", "$<UI::Widget>.popup_at_mouse_offs[$f(x, y)]", 1,
     [](VUIWidget& self, Env& env) -> VResult {
         const VVal o = env.arg(0);
         self.widget().popup_at(
             zelvtk::PopupMouseOffs{static_cast<float>(o.v_f(0)), static_cast<float>(o.v_f(1))});
         return VVal::new_bol(true);
     }},
    {"remove_child", "$<UI::Widget>.remove_child[widget]", 1,
     [](VUIWidget& self, Env& env) -> VResult {
         auto other = vv2widget(env.arg(0));
         if (!other) return script_panic("$<UI::Widget>.remove_child got no widget as argument!");
         self.widget().remove_child(*other);
         return VVal::new_bol(true);
     }},
    {"remove_childs", "$<UI::Widget>.remove_childs[]", 0,
     [](VUIWidget& self, Env&) -> VResult {
         self.widget().remove_children();
         return VVal::new_bol(true);
     }},
    {"set_pos", "$<UI::Widget>.set_pos[rect]", 1,
     [](VUIWidget& self, Env& env) -> VResult {
         self.widget().set_pos(vv2rect(env.arg(0)));
         return VVal::new_bol(true);
     }},
    {"set_tag", "$<UI::Widget>.set_tag[tag_string]", 1,
     [](VUIWidget& self, Env& env) -> VResult {
         self.widget().set_tag(env.arg(0).s_raw());
         return VVal::new_bol(true);
     }},
    {"style", "$<UI::Widget>.style[]", 0,
     [](VUIWidget& self, Env&) -> VResult {
         // The new handle holds the widget's current style in a cell of its own. Calling set on it
         // changes only that cell, so the script must pass the handle to set_style to change the
         // widget.
         return VVal::new_usr(VUIStyle(self.widget().style()));
     }},
    {"set_style", "$<UI::Widget>.set_style[style]", 1,
     [](VUIWidget& self, Env& env) -> VResult {
         auto s = vv2style_rc(env.arg(0));
         if (!s) return script_panic("$<UI::Widget>.set_style got no style as argument!");
         self.widget().set_style(std::move(*s));
         return VVal::new_bol(true);
     }},
    {"change_layout", "$<UI::Widget>.change_layout[layout_set_map]", 1,
     [](VUIWidget& self, Env& env) { return change_layout(self.widget(), env.arg(0)); }},
    {"set_drag_widget", "$<UI::Widget>.set_drag_widget[widget]", 1,
     [](VUIWidget& self, Env& env) {
         return with_widget_arg(env, "set_drag_widget", &Widget::set_drag_widget, self.widget());
     }},
    {"set_ctrl", "$<UI::Widget>.set_ctrl[ctrl_type_str, init_ctrl_arg]", 2,
     [](VUIWidget& self, Env& env) -> VResult {
         // The control is built before the widget is touched, so on an error the widget keeps the
         // one it has.
         auto ctrl = vv2ctrl(env.arg(0).s_raw(), env.arg(1));
         if (!ctrl) return VVal::err_msg(ctrl.error());
         self.widget().set_ctrl(std::move(*ctrl));
         return VVal::new_bol(true);
     }},
};

}  // namespace

VResult VUIWidget::call_method(std::string_view name, Env& env) {
    return qoapi::dispatch_method(kWidgetMethods, *this, name, env);
}

// Pass the roots along when wrapping a widget for a script: without them reg still registers
// callbacks but does not record them.
VVal widget2vv(Widget w, ScriptRootsRef roots) {
    return VVal::new_usr(VUIWidget(std::move(w), std::move(roots)));
}

// Reads a unit in one of three shapes. None gives a default OptUnit; a string or symbol must be
// "auto"; anything else is read as a pair of kind and number. The pair "percent" and 50 becomes
// LayoutUnit::pct(50), and an unknown kind is named in the error.
std::expected<zelvtk::OptUnit, std::string> vv2units(const VVal& v) {
    using zelvtk::LayoutUnit;
    if (v.is_none()) return zelvtk::OptUnit();
    if (v.is_str() || v.is_sym()) {
        const std::string t = v.s_raw();
        if (t == "auto") return LayoutUnit::automatic();
        return std::unexpected("Unknown unit: " + t);
    }
    const std::string kind = v.v_(0).s_raw();
    // No range is applied here: a negative number or a percentage above 100 goes to LayoutUnit as
    // it is.
    const auto n = static_cast<float>(v.v_f(1));
    if (kind == "pixels") return LayoutUnit::px(n);
    if (kind == "percent") return LayoutUnit::pct(n);
    if (kind == "stretch") return LayoutUnit::stretch(n);
    return std::unexpected("Unknown unit: " + kind);
}

// Sets one Layout field by name and leaves l unchanged when it returns an error. Unit fields come
// from a table of member pointers, so a new OptUnit field needs only a row there. For example, key
// "width" with the pair "pixels" and 120 sets l.width to LayoutUnit::px(120).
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
        // Converting before assigning keeps the old unit in place when the value is not
        // understood.
        if (!unit) return std::unexpected(unit.error());
        l.*u.field = *unit;
        return {};
    }
    if (key == "visible") {
        l.visible = v.b();
    } else if (key == "layout_type") {
        // None clears the optional instead of choosing a type, and returns before the value is
        // compared as a name.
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
        // None clears this field too; otherwise only "self" and "parent" are accepted.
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
        // Reached only for a key in neither the table nor the chain; change_layout gives this text
        // to the script as its error.
        return std::unexpected("Unknown layout field assigned: " + std::string(key));
    }
    return {};
}

}  // namespace zelvora::shell
