// The controls a script sets on a widget by name: each made from its model's script value.
#include "zelvora/qoapi/bindings/connector.h"
#include "zelvora/qoapi/bindings/glimtext.h"
#include "zelvora/qoapi/bindings/graph.h"
#include "zelvora/qoapi/bindings/hex_grid.h"
#include "zelvora/qoapi/bindings/hex_knob.h"
#include "zelvora/qoapi/bindings/pattern_editor.h"
#include "zelvora/qoapi/bindings/zvdsp/blockcode.h"
#include "zelvora/qoapi/models/block_code_view.h"
#include "zelvora/shell/ui_module.h"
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

using qorla::VVal;
using zelvtk::Control;
using zelvtk::CtrlKind;

namespace {

uint16_t sample_count(const VVal& v) {
    const int64_t n = v.i();
    return static_cast<uint16_t>(n < 0 ? 0 : (n > 0xffff ? 0xffff : n));
}

template <class W, class... A>
Control widget_ctrl(CtrlKind kind, A&&... args) {
    return Control::widget(kind, std::make_unique<W>(std::forward<A>(args)...));
}

}  // namespace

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

}  // namespace zelvora::shell
