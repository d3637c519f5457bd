// What the editor scripts hold of the toolkit: styles, label and entry texts, widgets, and the
// conversions between script values and toolkit values the "ui" module shares.
#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qorla/core/user_data.h"
#include "zelvtk/control.h"
#include "zelvtk/event.h"
#include "zelvtk/rect.h"
#include "zelvtk/style.h"
#include "zelvtk/widget.h"
#include "zelvtk/widgets/entry.h"

namespace zelvora::shell {

// A replaceable cell holding a shared Style that is never changed in place: a widget given the
// style keeps the Style of that moment.
class VUIStyle final : public qorla::UserDataOf<VUIStyle> {
public:
    explicit VUIStyle(zelvtk::StyleRef style)
        : cell_(zv::SharedCell<zelvtk::StyleRef>::make(std::move(style))) {}
    std::string s() const override { return "$<UI::Style>"; }
    qorla::VResult call_method(std::string_view name, qorla::Env& env) override;
    zelvtk::StyleRef style() const { return *cell_.borrow(); }
    // Every copy of this value sees the new style; widgets keep the one they were given.
    void replace(zelvtk::StyleRef style) const { *cell_.borrow_mut() = std::move(style); }

private:
    zv::SharedCell<zelvtk::StyleRef> cell_;
};

class VUITextMut final : public qorla::UserDataOf<VUITextMut> {
public:
    explicit VUITextMut(zelvtk::SharedText text) : text_(std::move(text)) {}
    std::string s() const override { return "$<UI::TextMut(" + text_.borrow()->value + ")>"; }
    qorla::VResult call_method(std::string_view name, qorla::Env& env) override;
    const zelvtk::SharedText& text() const { return text_; }

private:
    zelvtk::SharedText text_;
};

class VUITextField final : public qorla::UserDataOf<VUITextField> {
public:
    VUITextField() : field_(std::make_shared<zelvtk::TextField>()) {}
    std::string s() const override { return "$<UI::TextField(" + field_->get() + ")>"; }
    qorla::VResult call_method(std::string_view name, qorla::Env& env) override;
    const std::shared_ptr<zelvtk::TextField>& field() const { return field_; }

private:
    std::shared_ptr<zelvtk::TextField> field_;
};

// The script functions the editor hands to the toolkit (event callbacks, test steps): what they
// reach of the scripts' values is emptied when the editor goes, so that the cycles among them
// (closures capturing the variables that hold them, widgets whose callbacks capture the widget)
// do not outlive it. The values that hand functions over carry it.
struct ScriptRoots {
    std::vector<qorla::VVal> funs;
};
using ScriptRootsRef = std::shared_ptr<ScriptRoots>;

// A script's handle of a widget; copies share the widget.
class VUIWidget final : public qorla::UserDataOf<VUIWidget> {
public:
    explicit VUIWidget(zelvtk::Widget w, ScriptRootsRef roots = {})
        : w_(std::move(w)), roots_(std::move(roots)) {}
    std::string s() const override {
        return "$<UI::Widget(" + std::to_string(w_.unique_id()) + ")>";
    }
    qorla::VResult call_method(std::string_view name, qorla::Env& env) override;
    const zelvtk::Widget& widget() const { return w_; }
    const ScriptRootsRef& roots() const { return roots_; }

private:
    zelvtk::Widget w_;
    ScriptRootsRef roots_;
};

// Sets one Style field from a script value; false for a key that names no field.
bool set_style_from_key(zelvtk::Style& style, std::string_view key, const qorla::VVal& v);

zelvtk::Color vv2clr(const qorla::VVal& v);
qorla::VVal clr2vv(zelvtk::Color c);
zelvtk::Rect vv2rect(const qorla::VVal& v);
zelvtk::MButton vv2mbutton(const qorla::VVal& v);
qorla::VVal mbutton2vv(zelvtk::MButton b);
// A block-code position map: ${id, x, y, row, col, rows} on a block, ${id, x, y} on an empty cell.
qorla::VVal blockpos2vv(const std::any& pos);
std::optional<zelvtk::Widget> vv2widget(const qorla::VVal& v);
std::optional<zelvtk::StyleRef> vv2style_rc(const qorla::VVal& v);

}  // namespace zelvora::shell
