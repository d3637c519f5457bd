// Widget store, layout host over the widgets, and the transfer of results into positions.
#include "zelvtk/widget_store.h"

#include <cmath>

namespace zelvtk {

// An id that was never registered and one whose widget has died both give nullopt; a dead entry
// stays in the map.
std::optional<Widget> WidgetStore::get(uint64_t id) const {
    auto it = widgets_.find(id);
    if (it == widgets_.end()) return std::nullopt;
    return it->second.lock();
}

std::vector<Widget> WidgetStore::live() const {
    std::vector<Widget> out;
    out.reserve(widgets_.size());
    for (auto& [id, w] : widgets_)
        if (auto s = w.lock()) out.push_back(std::move(*s));
    return out;
}

void for_each_widget(const WidgetStoreRef& store, const std::function<void(const Widget&)>& f) {
    // The vector holds strong handles, so a widget that f detaches stays alive and is still
    // visited if its turn has not come.
    std::vector<Widget> all = store.borrow()->live();
    for (const Widget& w : all) f(w);
}

void LayoutCache::clear() {
    results_.clear();
    auto s = store_.borrow_mut();
    for (const Widget& w : s->live()) results_.reset(w.unique_id());
}

// Ancestors are not consulted: a visible child of a hidden parent gives true.
bool LayoutCache::visible(uint64_t id) const {
    auto w = store_.borrow()->get(id);
    return w && w->own_visible();
}

WidgetTree WidgetTree::from_root(WidgetStoreRef store, const Widget& root) {
    WidgetTree t(std::move(store));
    widget_walk(root, [&](const Widget& w, const std::optional<Widget>&, bool first, bool last,
                          uint64_t) {
        uint64_t id = w.unique_id();
        // The walk visits parents first, so order_ begins with the root, which layout() relies on
        // when it takes order_.front().
        t.order_.push_back(id);
        // The parent comes from the widget's own link, not from the walk. Links must therefore be
        // set before the tree is built, and a root that has a parent link keeps that parent here.
        auto p = w.parent();
        t.hierarchy_[id] = TreeLink{p ? std::optional(p->unique_id()) : std::nullopt, first, last};
    });
    return t;
}

std::optional<uint64_t> WidgetTree::parent(uint64_t id) const {
    auto it = hierarchy_.find(id);
    if (it == hierarchy_.end()) return std::nullopt;
    return it->second.parent;
}

namespace {

void scale(OptUnit& u, float dpi) {
    if (u && u->kind == LayoutUnit::Kind::Pixels) u->v *= dpi;
}

}  // namespace

NodeAttrs widget_node_attrs(const Widget& w, float dpi) {
    NodeAttrs a;
    // Works on a copy, so scaling never reaches the widget's own layout and repeated passes do not
    // multiply up. A width of 100 pixels at a factor of 1.5 becomes 150 each time; units of other
    // kinds pass through unchanged.
    a.layout = w.with_layout([](const Layout& l) { return l; });
    a.visible = a.layout.visible;
    Layout& l = a.layout;
    for (OptUnit* u :
         {&l.width,      &l.height,       &l.min_width,   &l.min_height, &l.max_width,
          &l.max_height, &l.left,         &l.right,       &l.top,        &l.bottom,
          &l.min_left,   &l.max_left,     &l.min_right,   &l.max_right,  &l.min_top,
          &l.max_top,    &l.min_bottom,   &l.max_bottom,  &l.child_left, &l.child_right,
          &l.child_top,  &l.child_bottom, &l.row_between, &l.col_between})
        scale(*u, dpi);
    for (auto* tracks : {&l.grid_row_sizes, &l.grid_col_sizes})
        if (*tracks)
            for (LayoutUnit& t : **tracks)
                if (t.kind == LayoutUnit::Kind::Pixels) t.v *= dpi;
    StyleRef st = w.style();
    auto kind = w.ctrl_kind();
    // A widget whose control is taken out has no kind and gets no border either. With padding 4,
    // border 2 and a factor of 1.5, the inset is 9, or 6 without a control.
    float b = kind && *kind != CtrlKind::None ? st->border : 0.0f;
    a.border_left = (st->pad_left + b) * dpi;
    a.border_right = (st->pad_right + b) * dpi;
    a.border_top = (st->pad_top + b) * dpi;
    a.border_bottom = (st->pad_bottom + b) * dpi;
    return a;
}

NodeAttrs WidgetTree::attrs(uint64_t id) {
    auto w = store_.borrow()->get(id);
    // A widget that has died since the tree was built gets default attributes, and children() adds
    // nothing for it.
    if (!w) return NodeAttrs{};
    return widget_node_attrs(*w, dpi_);
}

void WidgetTree::children(uint64_t id, std::vector<uint64_t>& out) {
    auto w = store_.borrow()->get(id);
    if (!w) return;
    for (const Widget& c : w->children()) out.push_back(c.unique_id());
}

void WidgetTree::layout(LayoutCache& cache, float dpi) {
    // Must be set before the engine runs, because attrs() scales with it when called back.
    dpi_ = dpi;
    if (!order_.empty()) compute_layout(*this, order_.front(), cache.results());
}

void WidgetTree::apply_layout_to_widgets(LayoutCache& cache) {
    auto round = [](float v) { return std::round(v); };  // halves away from zero
    for (uint64_t id : order_) {
        // An id without a result gets a zero rectangle.
        NodeLayout r = cache.results().get(id).value_or(NodeLayout{});
        auto w = store_.borrow()->get(id);
        if (!w) continue;
        w->emit_redraw_required();
        // The four values are rounded separately: x 10.4 and w 20.6 become 10 and 21.
        w->set_pos(Rect{round(r.x), round(r.y), round(r.w), round(r.h)});
    }
}

}  // namespace zelvtk
