// The widget tree: the shared widget handle with its flags, children, control, style, layout and
// event callbacks; the UI notifier through which widgets report changes to the UI root; the tree
// walk and the recursive drawing helpers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "common/shared_cell.h"
#include "zelvtk/control.h"
#include "zelvtk/event.h"
#include "zelvtk/layout.h"
#include "zelvtk/painter.h"
#include "zelvtk/rect.h"
#include "zelvtk/style.h"

namespace zelvtk {

class Widget;

// Where a requested popup goes: at the mouse, or at the mouse plus an offset in logical pixels.
struct PopupMousePos {};
struct PopupMouseOffs {
    float x = 0.0f;
    float y = 0.0f;
};
using PopupPos = std::variant<PopupMousePos, PopupMouseOffs>;

using RedrawSet = std::unordered_set<uint64_t>;

struct UINotifier {
    uint64_t hovered = 0;
    RedrawSet redraw;
    std::optional<uint64_t> active;
    std::vector<std::pair<uint64_t, PopupPos>> popups;
    float mouse_x = 0.0f;
    float mouse_y = 0.0f;
    bool tree_changed = false;
    bool layout_changed = false;
};

class UINotifierRef {
public:
    UINotifierRef() : cell_(zv::SharedCell<UINotifier>::make()) {}
    void redraw(uint64_t id) const { cell_.borrow_mut()->redraw.insert(id); }
    void activate(uint64_t id) const;
    auto borrow() const { return cell_.borrow(); }
    auto borrow_mut() const { return cell_.borrow_mut(); }
    bool same(const UINotifierRef& o) const { return cell_.same(o.cell_); }

private:
    zv::SharedCell<UINotifier> cell_;
};

// The application's object, handed mutably to every callback; the application derives from it.
class AppContext {
public:
    virtual ~AppContext() = default;
};
using ContextRef = zv::SharedCell<std::unique_ptr<AppContext>>;

using EventCallback = std::function<void(AppContext&, Widget, const Event&)>;

class EventCore {
public:
    void reg(std::string_view name, EventCallback cb);
    std::vector<EventCallback>* find(std::string_view name);

private:
    std::unordered_map<std::string, std::vector<EventCallback>> callbacks_;
};

struct WidgetImpl;
class WeakWidget;

class Widget {
public:
    // A new widget with the next id of this thread, no parent and no notifier.
    static Widget make(StyleRef style);

    uint64_t unique_id() const;
    void set_tag(std::string tag) const;
    std::string tag() const;
    void set_ctrl(Control ctrl) const;
    void give_ctrl_back(Control ctrl) const;
    std::optional<Control> take_ctrl() const;
    void set_pos(Rect r) const;
    Rect pos() const;
    StyleRef style() const;
    void set_style(StyleRef style) const;
    template <typename F>
    auto with_layout(F&& reader) const {
        auto w = cell_.borrow();
        return reader(layout_of(*w));
    }
    template <typename F>
    void change_layout(F&& changer) const {
        {
            auto w = cell_.borrow_mut();
            changer(layout_of_mut(*w));
        }
        emit_layout_change();
    }
    void show() const;
    void hide() const;
    bool is_visible() const;
    bool own_visible() const;
    void auto_hide() const;
    bool is_auto_hide() const;
    void enable_cache() const;
    bool cache_enabled() const;
    void give_cache_img(std::optional<ImgRef> img) const;
    std::optional<ImgRef> take_cache_img() const;
    void emit_redraw_required() const;
    void emit_layout_change() const;
    void activate() const;
    void deactivate() const;
    bool is_active() const;
    bool is_hovered() const;
    bool hover_highlight() const;
    void set_notifier(UINotifierRef n) const;
    std::optional<UINotifierRef> notifier() const;
    void set_drag_widget(Widget w) const;
    std::optional<Widget> drag_widget() const;
    void add(Widget child) const;
    void remove_children() const;
    void remove_child(const Widget& child) const;
    std::vector<Widget> children() const;
    std::optional<std::vector<Widget>> take_children() const;
    void give_children_back(std::vector<Widget> children) const;
    std::optional<Widget> parent() const;
    void set_parent(const std::optional<Widget>& parent) const;
    void popup_at(PopupPos pos) const;
    QueuedEvent event(std::string_view name, EvPayload payload) const;
    std::optional<EventCore> take_event_core() const;
    void give_back_event_core(EventCore core) const;
    void reg(std::string_view name, EventCallback cb) const;
    uint64_t layer_idx() const;
    uint64_t depth() const;
    void set_layer_depth(uint64_t layer, uint64_t depth) const;
    uint64_t ctrl_generation() const;
    void set_ctrl_generation(uint64_t g) const;
    // The control's kind; none while the control is taken out.
    std::optional<CtrlKind> ctrl_kind() const;

    bool same(const Widget& o) const { return cell_.same(o.cell_); }
    WeakWidget weak() const;

private:
    friend class WeakWidget;
    explicit Widget(zv::SharedCell<WidgetImpl> c) : cell_(std::move(c)) {}
    static const Layout& layout_of(const WidgetImpl& w);
    static Layout& layout_of_mut(WidgetImpl& w);
    zv::SharedCell<WidgetImpl> cell_;
};

class WeakWidget {
public:
    WeakWidget() = default;
    std::optional<Widget> lock() const;

private:
    friend class Widget;
    explicit WeakWidget(zv::WeakCell<WidgetImpl> w) : cell_(std::move(w)) {}
    zv::WeakCell<WidgetImpl> cell_;
};

struct WidgetImpl {
    explicit WidgetImpl(StyleRef style);
    ~WidgetImpl();
    WidgetImpl(const WidgetImpl&) = delete;
    WidgetImpl& operator=(const WidgetImpl&) = delete;

    uint64_t id;
    uint64_t layer_idx = 0;
    uint64_t depth = 0;
    std::optional<EventCore> event_core{EventCore{}};
    WeakWidget parent;
    bool has_parent = false;
    std::optional<std::vector<Widget>> children{std::vector<Widget>{}};
    std::optional<Control> ctrl{Control::none()};
    Layout layout;
    StyleRef style;
    std::optional<UINotifierRef> notifier;
    uint64_t ctrl_generation = 0;
    std::optional<Widget> drag_widget;
    std::optional<std::string> tag;
    std::optional<ImgRef> cache_img;
    Rect pos;
    bool auto_hide = false;
    bool hover_highlight = false;
    bool cache_enabled = false;
};

// Visits the tree depth-first, parent before children: (widget, parent, is first child, is last
// child, depth). No widget is borrowed while the visitor runs.
using WalkVisitor =
    std::function<void(const Widget&, const std::optional<Widget>&, bool, bool, uint64_t)>;
void widget_walk(const Widget& root, const WalkVisitor& visitor);

// The ancestors' tags, nearest first; `topmost` ends as the root of the widget's tree.
void widget_walk_parents(const Widget& widget, std::vector<std::string>& tags, Widget& topmost);

// Draws a visible widget and, through its control, its subtree. origin is the window rectangle of
// the surface drawn on.
void widget_draw(const Widget& widget, const RedrawSet* redraw, Rect origin, Painter& p);
void widget_draw_shallow(const Widget& widget, Rect origin, Painter& p);
// Calls fn for the widget and every widget below it whose control draws each frame, in drawing
// order, with the control taken out of the widget.
void widget_for_each_frame(const Widget& widget,
                           const std::function<void(const Widget&, Control&)>& fn);

// A "drop" over a hex grid learns the tile under the mouse.
Event widget_annotate_drop_event(const Widget& widget, Event event, float x, float y);

// Calls the callbacks the widget registered for the event's name, in registration order.
void widget_handle_event(const Widget& widget, AppContext& ctx, const Event& event);

}  // namespace zelvtk
