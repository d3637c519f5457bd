// Widget handle operations, the notifier, event dispatch and the tree helpers.
#include "zelvtk/widget.h"

#include <cmath>
#include <cstdio>

namespace zelvtk {
namespace {

// Ids start at 1, so 0 belongs to no widget, and the notifier's `hovered`, which starts at 0,
// matches nothing until it is set. The counter is per thread: widgets made on two threads can
// carry the same id, so ids are only comparable among widgets made on one thread.
thread_local uint64_t WIDGET_ID_COUNTER = 1;

}  // namespace

// Swaps the active id and queues both sides for redraw. With 3 active, activate(5) queues 3 and 5;
// a second activate(5) queues only 5.
void UINotifierRef::activate(uint64_t id) const {
    auto n = cell_.borrow_mut();
    auto old = std::exchange(n->active, std::nullopt);
    if (old && *old != id) n->redraw.insert(*old);
    n->active = id;
    n->redraw.insert(id);
}

void EventCore::reg(std::string_view name, EventCallback cb) {
    auto it = callbacks_.find(std::string(name));
    if (it == callbacks_.end())
        it = callbacks_.emplace(std::string(name), std::vector<EventCallback>{}).first;
    it->second.push_back(std::move(cb));
}

// Null means nothing was ever registered under the name. The pointer leads into the map's own
// vector, so a later reg for the same name may reallocate the callbacks it points to.
std::vector<EventCallback>* EventCore::find(std::string_view name) {
    auto it = callbacks_.find(std::string(name));
    return it == callbacks_.end() ? nullptr : &it->second;
}

WidgetImpl::WidgetImpl(StyleRef s) : id(WIDGET_ID_COUNTER++), style(std::move(s)) {}

WidgetImpl::~WidgetImpl() {
    std::fprintf(stderr, "ZelvTK drop widget ID=%llu\n", static_cast<unsigned long long>(id));
}

Widget Widget::make(StyleRef style) {
    return Widget(zv::SharedCell<WidgetImpl>::make(std::move(style)));
}

// The header's with_layout and change_layout are written where WidgetImpl is only forward
// declared, so they reach the layout field through these two functions.
const Layout& Widget::layout_of(const WidgetImpl& w) { return w.layout; }
Layout& Widget::layout_of_mut(WidgetImpl& w) { return w.layout; }

WeakWidget Widget::weak() const { return WeakWidget(cell_.weak()); }

std::optional<Widget> WeakWidget::lock() const {
    auto c = cell_.lock();
    if (!c) return std::nullopt;
    return Widget(std::move(*c));
}

uint64_t Widget::unique_id() const { return cell_.borrow()->id; }
void Widget::set_tag(std::string tag) const { cell_.borrow_mut()->tag = std::move(tag); }
std::string Widget::tag() const { return cell_.borrow()->tag.value_or(""); }

// Installs a new control and derives the hover flag from its kind. The kind has to be read before
// the control is moved from.
void Widget::set_ctrl(Control ctrl) const {
    auto w = cell_.borrow_mut();
    w->hover_highlight = ctrl_hover_highlight(ctrl.kind());
    w->ctrl = std::move(ctrl);
}

// Counterpart of take_ctrl: puts the control back and leaves hover_highlight alone, since that
// flag was not cleared when the control was taken.
void Widget::give_ctrl_back(Control ctrl) const { cell_.borrow_mut()->ctrl = std::move(ctrl); }

// Leaves the widget without a control, so the caller can run the control while the widget's cell
// is not borrowed. Until it is given back, a second take yields nullopt.
std::optional<Control> Widget::take_ctrl() const {
    return std::exchange(cell_.borrow_mut()->ctrl, std::nullopt);
}

void Widget::set_pos(Rect r) const {
    emit_redraw_required();
    cell_.borrow_mut()->pos = r;
}

Rect Widget::pos() const { return cell_.borrow()->pos; }
StyleRef Widget::style() const { return cell_.borrow()->style; }

void Widget::set_style(StyleRef style) const {
    bool relayout;
    {
        auto w = cell_.borrow_mut();
        // Both border widths are read before the move below replaces the old style.
        float a = w->style->border, b = style->border;
        relayout = a != b || std::isnan(a) || std::isnan(b);
        w->style = std::move(style);
    }
    // The emit calls borrow this widget's cell again, so they come after the block that held the
    // mutable borrow.
    if (relayout) emit_layout_change();
    emit_redraw_required();
}

void Widget::show() const {
    cell_.borrow_mut()->layout.visible = true;
    emit_layout_change();
}

void Widget::hide() const {
    cell_.borrow_mut()->layout.visible = false;
    emit_layout_change();
}

bool Widget::own_visible() const { return cell_.borrow()->layout.visible; }

// Climbs the parent links and stops at the first hidden widget. The borrow ends before the
// recursion, so only one cell is borrowed at a time. A parent that no longer exists counts as no
// parent, which leaves the answer to the widget's own flag.
bool Widget::is_visible() const {
    std::optional<Widget> parent;
    {
        auto w = cell_.borrow();
        if (!w->layout.visible) return false;
        if (w->has_parent) parent = w->parent.lock();
    }
    return !parent || parent->is_visible();
}

void Widget::auto_hide() const {
    std::optional<UINotifierRef> n;
    {
        auto w = cell_.borrow_mut();
        w->auto_hide = true;
        // The notifier handle is copied out so that it is used after the widget's borrow has
        // ended.
        n = w->notifier;
    }
    if (n) n->borrow_mut()->tree_changed = true;
}

bool Widget::is_auto_hide() const { return cell_.borrow()->auto_hide; }
void Widget::enable_cache() const { cell_.borrow_mut()->cache_enabled = true; }
bool Widget::cache_enabled() const { return cell_.borrow()->cache_enabled; }

void Widget::give_cache_img(std::optional<ImgRef> img) const {
    auto w = cell_.borrow_mut();
    w->cache_img.reset();
    if (img) w->cache_img.emplace(std::move(*img));
}

std::optional<ImgRef> Widget::take_cache_img() const {
    auto w = cell_.borrow_mut();
    std::optional<ImgRef> out;
    if (w->cache_img) out.emplace(std::move(*w->cache_img));
    // Moving the image out leaves the optional engaged with a moved-from value; the reset makes
    // the widget really hold no image.
    w->cache_img.reset();
    return out;
}

// Queues the id only if the widget and its ancestors are visible. Without a notifier the request
// is dropped.
void Widget::emit_redraw_required() const {
    if (!is_visible()) return;
    auto n = notifier();
    if (n) n->redraw(unique_id());
}

// Unlike a redraw request, this does not look at visibility, because hide() calls it after the
// widget has already become invisible.
void Widget::emit_layout_change() const {
    auto n = notifier();
    if (n) n->borrow_mut()->layout_changed = true;
}

void Widget::activate() const {
    auto n = notifier();
    if (n) n->activate(unique_id());
}

void Widget::deactivate() const {
    auto n = notifier();
    if (!n) return;
    uint64_t id = unique_id();
    auto m = n->borrow_mut();
    // Clears the active id only if it is still this widget's. If 3 was active and 5 has taken
    // over, deactivating 3 changes nothing and queues no redraw.
    if (m->active == id) {
        m->active.reset();
        m->redraw.insert(id);
    }
}

bool Widget::is_active() const {
    auto n = notifier();
    return n && n->borrow()->active == unique_id();
}

bool Widget::is_hovered() const {
    auto n = notifier();
    return n && n->borrow()->hovered == unique_id();
}

bool Widget::hover_highlight() const { return cell_.borrow()->hover_highlight; }
void Widget::set_notifier(UINotifierRef n) const { cell_.borrow_mut()->notifier = std::move(n); }
std::optional<UINotifierRef> Widget::notifier() const { return cell_.borrow()->notifier; }
void Widget::set_drag_widget(Widget w) const { cell_.borrow_mut()->drag_widget = std::move(w); }
std::optional<Widget> Widget::drag_widget() const { return cell_.borrow()->drag_widget; }

namespace {

// Whether w is target or lies below it.
bool reaches(const Widget& from, const Widget& target) {
    // Compares the shared cell, not the id. The search goes depth-first through children(), which
    // is empty for a widget whose children are taken out.
    if (from.same(target)) return true;
    for (const Widget& c : from.children())
        if (reaches(c, target)) return true;
    return false;
}

}  // namespace

// Changes the child list only; the child's parent link stays as it was, whereas the remove methods
// clear it. Example of a refusal: with B below A, B.add(A) finds B under A and returns without
// raising tree_changed.
void Widget::add(Widget child) const {
    // A widget inside its own subtree would make every tree walk endless (and the widgets
    // immortal), so such an add is refused.
    if (reaches(child, *this)) return;
    {
        auto w = cell_.borrow_mut();
        if (w->children) w->children->push_back(std::move(child));
    }
    auto n = notifier();
    if (n) n->borrow_mut()->tree_changed = true;
}

void Widget::remove_children() const {
    std::vector<Widget> old;
    {
        auto w = cell_.borrow_mut();
        if (!w->children || w->children->empty()) return;
        // The swap leaves an empty list in place, so later adds still work. It also moves the
        // handles out of the borrow: the parent links are cleared, and widgets held by nobody else
        // are destroyed, after the cell is released.
        std::swap(old, *w->children);
    }
    for (auto& c : old) c.set_parent(std::nullopt);
    auto n = notifier();
    if (n) n->borrow_mut()->tree_changed = true;
}

// Looks at direct children only and removes the first match, so a child added twice stays in the
// list once. An unknown child changes nothing and raises no flag.
void Widget::remove_child(const Widget& child) const {
    std::optional<Widget> removed;
    {
        auto w = cell_.borrow_mut();
        if (!w->children) return;
        for (auto it = w->children->begin(); it != w->children->end(); ++it) {
            if (it->same(child)) {
                removed = std::move(*it);
                w->children->erase(it);
                // The erase invalidates the iterator, so the loop must end here.
                break;
            }
        }
    }
    if (!removed) return;
    removed->set_parent(std::nullopt);
    auto n = notifier();
    if (n) n->borrow_mut()->tree_changed = true;
}

// Returns a copy of the handles, so callers can iterate while the real list changes. A taken-out
// list reads as empty.
std::vector<Widget> Widget::children() const {
    auto w = cell_.borrow();
    return w->children ? *w->children : std::vector<Widget>{};
}

// Leaves nullopt, which is different from an empty list: add and the remove methods do not touch
// the list until give_children_back restores it.
std::optional<std::vector<Widget>> Widget::take_children() const {
    return std::exchange(cell_.borrow_mut()->children, std::nullopt);
}

void Widget::give_children_back(std::vector<Widget> children) const {
    cell_.borrow_mut()->children = std::move(children);
}

std::optional<Widget> Widget::parent() const {
    auto w = cell_.borrow();
    if (!w->has_parent) return std::nullopt;
    return w->parent.lock();
}

// The link upwards is weak because the parent already owns its children; a strong one would keep
// both alive forever.
void Widget::set_parent(const std::optional<Widget>& parent) const {
    auto w = cell_.borrow_mut();
    w->has_parent = parent.has_value();
    w->parent = parent ? parent->weak() : WeakWidget{};
}

void Widget::popup_at(PopupPos pos) const {
    auto n = notifier();
    if (n) n->borrow_mut()->popups.emplace_back(unique_id(), pos);
}

QueuedEvent Widget::event(std::string_view name, EvPayload payload) const {
    return {unique_id(), Event{std::string(name), std::move(payload)}};
}

std::optional<EventCore> Widget::take_event_core() const {
    return std::exchange(cell_.borrow_mut()->event_core, std::nullopt);
}

void Widget::give_back_event_core(EventCore core) const {
    cell_.borrow_mut()->event_core = std::move(core);
}

// Takes effect only while the widget holds its event core. During widget_handle_event the core is
// out, so a callback cannot grow the vector being iterated.
void Widget::reg(std::string_view name, EventCallback cb) const {
    auto w = cell_.borrow_mut();
    if (w->event_core) w->event_core->reg(name, std::move(cb));
}

uint64_t Widget::layer_idx() const { return cell_.borrow()->layer_idx; }
uint64_t Widget::depth() const { return cell_.borrow()->depth; }

void Widget::set_layer_depth(uint64_t layer, uint64_t depth) const {
    auto w = cell_.borrow_mut();
    w->layer_idx = layer;
    w->depth = depth;
}

uint64_t Widget::ctrl_generation() const { return cell_.borrow()->ctrl_generation; }
void Widget::set_ctrl_generation(uint64_t g) const { cell_.borrow_mut()->ctrl_generation = g; }

std::optional<CtrlKind> Widget::ctrl_kind() const {
    auto w = cell_.borrow();
    if (!w->ctrl) return std::nullopt;
    return w->ctrl->kind();
}

namespace {

void walk(const Widget& w, const std::optional<Widget>& parent, bool first, bool last,
          uint64_t depth, const WalkVisitor& visitor) {
    visitor(w, parent, first, last, depth);
    // The children are fetched after the visitor has run, so changes it makes to this widget's
    // children are followed. The copy keeps them alive during the loop. An only child is both
    // first and last.
    std::vector<Widget> kids = w.children();
    std::optional<Widget> self = w;
    for (size_t i = 0; i < kids.size(); ++i)
        walk(kids[i], self, i == 0, i + 1 == kids.size(), depth + 1, visitor);
}

}  // namespace

void widget_walk(const Widget& root, const WalkVisitor& visitor) {
    walk(root, std::nullopt, true, true, 0, visitor);
}

// Appends to tags without clearing it, and writes topmost only when there is a parent; for a root
// widget the caller's value stays.
void widget_walk_parents(const Widget& widget, std::vector<std::string>& tags, Widget& topmost) {
    std::optional<Widget> cur = widget.parent();
    while (cur) {
        tags.push_back(cur->tag());
        topmost = *cur;
        cur = cur->parent();
    }
}

void widget_draw(const Widget& widget, const RedrawSet* redraw, Rect origin, Painter& p) {
    // The own flag is enough here, since a hidden ancestor has already ended the drawing above
    // this widget.
    if (!widget.own_visible()) return;
    auto ctrl = widget.take_ctrl();
    // Control and children are both out of the widget while it draws, so the control gets the
    // children through the pointer; widget.children() would be empty at that point.
    auto kids = widget.take_children();
    if (ctrl) ctrl->draw(origin, widget, redraw, kids ? &*kids : nullptr, p);
    if (kids) widget.give_children_back(std::move(*kids));
    if (ctrl) widget.give_ctrl_back(std::move(*ctrl));
}

void widget_draw_shallow(const Widget& widget, Rect origin, Painter& p) {
    if (!widget.own_visible()) return;
    auto ctrl = widget.take_ctrl();
    if (!ctrl) return;
    // Passes neither a redraw set nor children; the children stay in the widget.
    ctrl->draw(origin, widget, nullptr, nullptr, p);
    widget.give_ctrl_back(std::move(*ctrl));
}

void widget_for_each_frame(const Widget& widget,
                           const std::function<void(const Widget&, Control&)>& fn) {
    auto ctrl = widget.take_ctrl();
    auto kids = widget.take_children();
    // fn runs before the descent, so a parent comes before its children. The children are already
    // taken out at this point.
    if (ctrl && ctrl->draws_frame(widget)) fn(widget, *ctrl);
    if (kids)
        for (const Widget& c : *kids) widget_for_each_frame(c, fn);
    if (kids) widget.give_children_back(std::move(*kids));
    if (ctrl) widget.give_ctrl_back(std::move(*ctrl));
}

Event widget_annotate_drop_event(const Widget& widget, Event event, float x, float y) {
    auto ctrl = widget.take_ctrl();
    if (!ctrl) return event;
    if (ctrl->kind() == CtrlKind::HexGrid && ctrl->widget_kind()) {
        if (auto* ud = std::get_if<ev::UserData>(&event.data)) {
            auto tile = ctrl->widget_kind()->mouse_tile_pos(x, y);
            // The new payload is built completely, including its copy of the user data, before the
            // assignment destroys the payload that ud points into.
            if (tile) event.data = ev::HexGridDropData{tile->first, tile->second, ud->data};
        }
    }
    widget.give_ctrl_back(std::move(*ctrl));
    return event;
}

void widget_handle_event(const Widget& widget, AppContext& ctx, const Event& event) {
    auto core = widget.take_event_core();
    // An event sent to the same widget from inside one of its callbacks ends here, because the
    // core is already out.
    if (!core) return;
    if (auto* cbs = core->find(event.name))
        for (auto& cb : *cbs) cb(ctx, widget, event);
    widget.give_back_event_core(std::move(*core));
}

}  // namespace zelvtk
