// The registry of every widget reachable from a layer root, the per-layer tree the layout engine
// walks, the layout cache, and how computed rectangles reach the widgets.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/shared_cell.h"
#include "zelvtk/layout.h"
#include "zelvtk/widget.h"

namespace zelvtk {

class WidgetStore {
public:
    void clear() { widgets_.clear(); }
    void insert(uint64_t id, WeakWidget w) { widgets_.insert_or_assign(id, std::move(w)); }
    std::optional<Widget> get(uint64_t id) const;
    // The registered widgets that are alive, in the map's (unspecified) order.
    std::vector<Widget> live() const;
    // Calls f for each of them in that order, without collecting them first: for the walks of
    // every frame. The store stays borrowed, so f must not change it.
    template <typename F>
    void visit_live(F&& f) const {
        for (const auto& [id, w] : widgets_)
            if (auto s = w.lock()) f(*s);
    }
    size_t size() const { return widgets_.size(); }

private:
    std::unordered_map<uint64_t, WeakWidget> widgets_;
};

using WidgetStoreRef = zv::SharedCell<WidgetStore>;

// Calls the visitor for each registered live widget; the store is not borrowed meanwhile, so
// visitors may change widgets freely.
void for_each_widget(const WidgetStoreRef& store, const std::function<void(const Widget&)>& f);

// The layout engine's results, shared by every layer of a UI; cleared on tree changes only.
class LayoutCache {
public:
    explicit LayoutCache(WidgetStoreRef store) : store_(std::move(store)) {}
    // Empties the results and starts a zero entry for every registered live widget.
    void clear();
    // A widget's own visible flag; false for ids not registered or gone.
    bool visible(uint64_t id) const;
    LayoutResults& results() { return results_; }

private:
    WidgetStoreRef store_;
    LayoutResults results_;
};

struct TreeLink {
    std::optional<uint64_t> parent;
    bool first = false;
    bool last = false;
};

// One layer's hierarchy, recorded from the parent links of the last registration.
class WidgetTree : public LayoutHost {
public:
    static WidgetTree from_root(WidgetStoreRef store, const Widget& root);
    const std::vector<uint64_t>& order() const { return order_; }
    std::optional<uint64_t> parent(uint64_t id) const;
    // Runs the engine with the store's attributes at this DPI factor.
    void layout(LayoutCache& cache, float dpi);
    // Rounds every computed rectangle and stores it as the widget's position.
    void apply_layout_to_widgets(LayoutCache& cache);

    NodeAttrs attrs(uint64_t id) override;
    void children(uint64_t id, std::vector<uint64_t>& out) override;

private:
    explicit WidgetTree(WidgetStoreRef store) : store_(std::move(store)) {}
    WidgetStoreRef store_;
    std::unordered_map<uint64_t, TreeLink> hierarchy_;
    std::vector<uint64_t> order_;
    float dpi_ = 1.0f;
};

// What the engine is handed for a widget: pixel units scaled by the DPI factor, and the content
// inset (padding plus border, for every control but none).
NodeAttrs widget_node_attrs(const Widget& w, float dpi);

}  // namespace zelvtk
