/*
 * Converts between script values and toolkit values, and carries out the script methods of styles,
 * label texts and text fields. A style's set does not edit the shared Style: styled_copy copies it
 * and runs the map entries through set_style_from_key, and only a fully applied copy is put into
 * the handle's cell or a new handle. An unknown style key is an error, whereas unrecognised names
 * for alignments, border styles and mouse buttons select a default.
 */
#include "zelvora/shell/ui_values.h"

#include "qorla/core/iter.h"
#include "zelvora/qoapi/bindings/usr_method.h"
#include "zelvtk/widgets/block_code.h"

namespace zelvora::shell {

using qorla::Env;
using qorla::VResult;
using qorla::VVal;

namespace {

float num(const VVal& v) { return static_cast<float>(v.f()); }

// Accepts a bare name, or a list of the name and its parameter. "hex" alone gives BorderHex with
// 5, while a list of "hex" and 8 gives 8; "bevel" in a list takes four numbers from the second
// element. Any other name gives BorderRect.
zelvtk::BorderStyle border_style_of(const VVal& v) {
    const bool list = v.is_vec();
    const std::string name = (list ? v.v_(0) : v).s_raw();
    if (name == "hex") return zelvtk::BorderHex{list ? num(v.v_(1)) : 5.0f};
    if (name == "bevel") {
        if (!list) return zelvtk::BorderBevel{};
        const VVal c = v.v_(1);
        return zelvtk::BorderBevel{{num(c.v_(0)), num(c.v_(1)), num(c.v_(2)), num(c.v_(3))}};
    }
    return zelvtk::BorderRect{};
}

// Applies every entry of the map to a copy of the style; the first unknown key gives its name.
std::expected<zelvtk::Style, std::string> styled_copy(const zelvtk::Style& from, const VVal& map) {
    zelvtk::Style s = from;
    qorla::ValueIter it = map.iter();
    while (auto item = it.next()) {
        const std::string key = (item->key.value_or(VVal())).s_raw();
        // Returning here discards s, so keys applied before the unknown one do not reach the
        // caller.
        if (!set_style_from_key(s, key, item->value)) return std::unexpected(key);
    }
    return s;
}

}  // namespace

// Looks the key up in the colour table, then the number table, then the chain of special keys. A
// new plain Color or float field needs only a table row, since the member pointer says where to
// write. False means an unknown key, not a bad value.
bool set_style_from_key(zelvtk::Style& s, std::string_view key, const VVal& v) {
    using zelvtk::Color;
    struct ColorKey {
        std::string_view name;
        Color zelvtk::Style::* field;
    };
    static constexpr ColorKey kColors[] = {
        {"color", &zelvtk::Style::color},
        {"bg_color", &zelvtk::Style::bg_color},
        {"border_color", &zelvtk::Style::border_color},
        {"shadow_color", &zelvtk::Style::shadow_color},
        {"hover_color", &zelvtk::Style::hover_color},
        {"hover_border_color", &zelvtk::Style::hover_border_color},
        {"hover_shadow_color", &zelvtk::Style::hover_shadow_color},
        {"active_color", &zelvtk::Style::active_color},
        {"active_border_color", &zelvtk::Style::active_border_color},
        {"active_shadow_color", &zelvtk::Style::active_shadow_color},
    };
    struct NumKey {
        std::string_view name;
        float zelvtk::Style::* field;
    };
    static constexpr NumKey kNums[] = {
        {"border", &zelvtk::Style::border},         {"pad_left", &zelvtk::Style::pad_left},
        {"pad_right", &zelvtk::Style::pad_right},   {"pad_top", &zelvtk::Style::pad_top},
        {"pad_bottom", &zelvtk::Style::pad_bottom}, {"font_size", &zelvtk::Style::font_size},
    };
    for (const ColorKey& c : kColors) {
        if (c.name != key) continue;
        s.*c.field = vv2clr(v);
        return true;
    }
    for (const NumKey& n : kNums) {
        if (n.name != key) continue;
        s.*n.field = num(v);
        return true;
    }
    if (key == "shadow_offs") {
        s.shadow_offs = {num(v.v_(0)), num(v.v_(1))};
    } else if (key == "text_align") {
        const std::string a = v.s_raw();
        // An unrecognised name selects Left here and Middle for text_valign, and the key still
        // counts as known.
        s.text_align = a == "center"  ? zelvtk::Align::Center
                       : a == "right" ? zelvtk::Align::Right
                                      : zelvtk::Align::Left;
    } else if (key == "text_valign") {
        const std::string a = v.s_raw();
        s.text_valign = a == "top"      ? zelvtk::VAlign::Top
                        : a == "bottom" ? zelvtk::VAlign::Bottom
                                        : zelvtk::VAlign::Middle;
    } else if (key == "border_style") {
        s.border_style = border_style_of(v);
    } else if (key == "graph") {
        // Starts from a new ExtGraph, so earlier graph settings are replaced, not merged. graph
        // and blockcode both write s.ext; when one map has both, the entry iterated later wins.
        zelvtk::ExtGraph g;
        g.graph_line = num(v.v_k("graph_line"));
        g.vline1 = num(v.v_k("vline1"));
        g.vline2 = num(v.v_k("vline2"));
        g.hline = num(v.v_k("hline"));
        g.vline1_color = vv2clr(v.v_k("vline1_color"));
        g.vline2_color = vv2clr(v.v_k("vline2_color"));
        g.hline_color = vv2clr(v.v_k("hline_color"));
        s.ext = g;
    } else if (key == "blockcode") {
        zelvtk::ExtBlockCode b;
        b.with_markers = v.v_k("with_markers").b();
        b.grid_marker_color = vv2clr(v.v_k("grid_marker_color"));
        b.block_bg_hover_color = vv2clr(v.v_k("block_bg_hover_color"));
        b.block_bg_color = vv2clr(v.v_k("block_bg_color"));
        b.port_select_color = vv2clr(v.v_k("port_select_color"));
        s.ext = b;
    } else {
        return false;
    }
    return true;
}

namespace {

// "set" and "clone_set": the style with the map's keys set, in place or as a new style.
VResult set_style_keys(VUIStyle& self, Env& env, std::string_view method, bool clone) {
    auto copy = styled_copy(*self.style(), env.arg(0));
    if (!copy) {
        return VVal::err_msg("$<UI::Style>." + std::string(method) +
                             " called with unknown key: " + copy.error());
    }
    auto shared = std::make_shared<const zelvtk::Style>(std::move(*copy));
    if (clone) return VVal::new_usr(VUIStyle(std::move(shared)));
    self.replace(std::move(shared));
    return VVal::new_bol(true);
}

// clone makes a new cell around the same StyleRef. That is enough to make the two handles
// independent, because a later set swaps the pointer in one cell and leaves the shared Style as it
// is.
constexpr qoapi::UsrMethod<VUIStyle> kStyleMethods[] = {
    {"clone", "$<UI::Style>.clone[]", 0,
     [](VUIStyle& self, Env&) -> VResult { return VVal::new_usr(VUIStyle(self.style())); }},
    {"clone_set", "$<UI::Style>.clone_set[map]", 1,
     [](VUIStyle& self, Env& env) { return set_style_keys(self, env, "clone_set", true); }},
    {"set", "$<UI::Style>.set[map]", 1,
     [](VUIStyle& self, Env& env) { return set_style_keys(self, env, "set", false); }},
};

constexpr qoapi::UsrMethod<VUITextMut> kTextMutMethods[] = {
    {"set", "$<UI::TextMut>.set[string]", 1,
     [](VUITextMut& self, Env& env) -> VResult {
         // Writes into the shared text, so other holders of the same text see the change. The
         // call's result is the argument itself, not true.
         self.text().borrow_mut()->value = env.arg(0).s_raw();
         return env.arg(0);
     }},
};

constexpr qoapi::UsrMethod<zelvtk::TextField> kTextFieldMethods[] = {
    {"get", "$<UI::TextField>.get[]", 0,
     [](zelvtk::TextField& f, Env&) -> VResult { return VVal::new_str(f.get()); }},
    {"set", "$<UI::TextField>.set[string]", 1,
     [](zelvtk::TextField& f, Env& env) -> VResult {
         f.set(env.arg(0).s_raw());
         return env.arg(0);
     }},
};

}  // namespace

VResult VUIStyle::call_method(std::string_view name, Env& env) {
    return qoapi::dispatch_method(kStyleMethods, *this, name, env);
}

VResult VUITextMut::call_method(std::string_view name, Env& env) {
    return qoapi::dispatch_method(kTextMutMethods, *this, name, env);
}

// The table is typed on zelvtk::TextField, so its bodies get the toolkit object, not this handle.
VResult VUITextField::call_method(std::string_view name, Env& env) {
    return qoapi::dispatch_method(kTextFieldMethods, *field_, name, env);
}

zelvtk::Color vv2clr(const VVal& v) { return {num(v.v_(0)), num(v.v_(1)), num(v.v_(2))}; }

VVal clr2vv(zelvtk::Color c) { return VVal::new_fvec(qorla::FVecData::vec3(c.r, c.g, c.b)); }

zelvtk::Rect vv2rect(const VVal& v) {
    return {num(v.v_(0)), num(v.v_(1)), num(v.v_(2)), num(v.v_(3))};
}

// Takes words, digits as text and letters: "2" and "R" give Right, "3" and "m" give Middle. Any
// other text, "left" and "1" included, gives Left, so an unknown button is not reported.
zelvtk::MButton vv2mbutton(const VVal& v) {
    const std::string b = v.s_raw();
    if (b == "right" || b == "2" || b == "R" || b == "r") return zelvtk::MButton::Right;
    if (b == "middle" || b == "3" || b == "m" || b == "M") return zelvtk::MButton::Middle;
    return zelvtk::MButton::Left;
}

VVal mbutton2vv(zelvtk::MButton b) {
    switch (b) {
        case zelvtk::MButton::Left: return VVal::new_sym("left");
        case zelvtk::MButton::Right: return VVal::new_sym("right");
        case zelvtk::MButton::Middle: return VVal::new_sym("middle");
    }
    return VVal::new_sym("left");
}

VVal blockpos2vv(const std::any& pos) {
    // Widens the fields to int64_t whatever their own type, which gives the pairs in the lists
    // below one common type.
    const auto i = [](auto n) { return VVal::new_int(static_cast<int64_t>(n)); };
    // The pointer form of any_cast yields null for an empty any or another type instead of
    // throwing; the caller then gets a default VVal.
    const auto* p = std::any_cast<zelvtk::BlockPos>(&pos);
    if (!p) return VVal();
    VVal m = VVal::map();
    if (const auto* b = std::get_if<zelvtk::BlockPosBlock>(p)) {
        for (const auto& [k, v] : {std::pair{"id", i(b->id)}, std::pair{"x", i(b->x)},
                                   std::pair{"y", i(b->y)}, std::pair{"row", i(b->row)},
                                   std::pair{"col", i(b->col)}, std::pair{"rows", i(b->rows)}})
            (void)m.set_key_str(k, v);
    } else {
        // Whatever is not a block must be a cell: std::get throws if the variant holds something
        // else, so a new alternative needs its own branch.
        const auto& c = std::get<zelvtk::BlockPosCell>(*p);
        for (const auto& [k, v] :
             {std::pair{"id", i(c.id)}, std::pair{"x", i(c.x)}, std::pair{"y", i(c.y)}})
            (void)m.set_key_str(k, v);
    }
    return m;
}

std::optional<zelvtk::Widget> vv2widget(const VVal& v) {
    return qorla::with_usr_ref<VUIWidget>(v, [](VUIWidget& w) { return w.widget(); });
}

// Gives the StyleRef the handle holds now; a later set on the handle does not change the returned
// one.
std::optional<zelvtk::StyleRef> vv2style_rc(const VVal& v) {
    return qorla::with_usr_ref<VUIStyle>(v, [](VUIStyle& s) { return s.style(); });
}

}  // namespace zelvora::shell
