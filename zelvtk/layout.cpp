// The layout engine. A pass measures content extents bottom-up (memoised per node; a child
// sized by stretch or left at the default counts with its own content) and then places children
// top-down: along a row's or column's main axis the spaces and sizes of all stacked children
// share the free room by their stretch factors, within their min/max bounds, a stretch size
// keeping at least its content; across it, and for self-directed children and grid cells, each
// child shares its room with its own two spaces only.
#include "zelvtk/layout.h"

#include <algorithm>
#include <cmath>

namespace zelvtk {
namespace {

using Kind = LayoutUnit::Kind;

// An unset side leaves that direction open. When the two contradict each other the minimum wins,
// because clamp_bounds applies the maximum first.
struct Bounds {
    OptUnit min, max;
};

// One length along an axis that takes part in the distribution of free room.
struct Item {
    // item() has already replaced a non-finite number here by 0, so distribute works with finite
    // units.
    LayoutUnit unit;
    Bounds bounds;
    float auto_size = 0.0f;  // the content size, for auto units
    float value = 0.0f;
    // A frozen item has its final value: its length is already taken from the free room and its
    // weight no longer counts.
    bool frozen = false;
};

// One axis as a set of member pointers, so that measuring and placing are written once and run for
// both directions. Code also compares the address of an Axis with kX to tell the direction, so
// pass kX and kY by reference and never a copy.
struct Axis {
    // Per node attributes seen along this axis.
    OptUnit Layout::* before;
    OptUnit Layout::* size;
    OptUnit Layout::* after;
    OptUnit Layout::* min_before;
    OptUnit Layout::* max_before;
    OptUnit Layout::* min_size;
    OptUnit Layout::* max_size;
    OptUnit Layout::* min_after;
    OptUnit Layout::* max_after;
    // These three are read from the parent; the spaces and sizes above are read from the child
    // being placed.
    OptUnit Layout::* child_before;
    OptUnit Layout::* child_after;
    OptUnit Layout::* between;
    float NodeAttrs::* border_before;
    float NodeAttrs::* border_after;
    // The track list belongs to the grid, while the cell index and span belong to its child.
    std::optional<std::vector<LayoutUnit>> Layout::* tracks;
    std::optional<uint32_t> Layout::* cell;
    std::optional<uint32_t> Layout::* span;
};

// The initialisers are positional and nearly all of one type, so a swapped pair would still
// compile. Keep them in the order of the fields of Axis.
constexpr Axis kX{&Layout::left,           &Layout::width,           &Layout::right,
                  &Layout::min_left,       &Layout::max_left,        &Layout::min_width,
                  &Layout::max_width,      &Layout::min_right,       &Layout::max_right,
                  &Layout::child_left,     &Layout::child_right,     &Layout::col_between,
                  &NodeAttrs::border_left, &NodeAttrs::border_right, &Layout::grid_col_sizes,
                  &Layout::grid_col,       &Layout::grid_col_span};
// Vertical gaps come from row_between and vertical tracks from grid_row_sizes, as rows follow each
// other along y.
constexpr Axis kY{&Layout::top,           &Layout::height,           &Layout::bottom,
                  &Layout::min_top,       &Layout::max_top,          &Layout::min_height,
                  &Layout::max_height,    &Layout::min_bottom,       &Layout::max_bottom,
                  &Layout::child_top,     &Layout::child_bottom,     &Layout::row_between,
                  &NodeAttrs::border_top, &NodeAttrs::border_bottom, &Layout::grid_row_sizes,
                  &Layout::grid_row,      &Layout::grid_row_span};

bool finite(float v) { return std::isfinite(v); }

// A bound as pixels; none for stretch (no meaning as a bound) and unset.
std::optional<float> bound_px(const OptUnit& u, float parent, float auto_size) {
    if (!u) return std::nullopt;
    switch (u->kind) {
        case Kind::Pixels: return u->v;
        case Kind::Percent: return u->v / 100.0f * parent;
        // An auto bound stands for the content size, so a minimum of auto keeps the content whole.
        // For spaces the content size is 0.
        case Kind::Auto: return auto_size;
        case Kind::Stretch: return std::nullopt;
    }
    return std::nullopt;
}

float clamp_bounds(float v, const Bounds& b, float parent, float auto_size) {
    // The maximum goes first so that a larger minimum overrides it. With a maximum of 50 and a
    // minimum of 60, a value of 100 becomes 50 and then 60. A result that is negative or not
    // finite ends as 0.
    if (auto mx = bound_px(b.max, parent, auto_size)) v = std::min(v, *mx);
    if (auto mn = bound_px(b.min, parent, auto_size)) v = std::max(v, *mn);
    return finite(v) ? std::max(v, 0.0f) : 0.0f;
}

// A stretch size without a minimum of its own shrinks no further than its content (or its
// maximum, if that is smaller), so a squeezed stack pushes its content out rather than cutting
// it.
float clamp_stretch(float v, const Bounds& b, float parent, float auto_size) {
    // An explicit minimum takes over from the content floor, even when it is smaller than the
    // content.
    if (b.min) return clamp_bounds(v, b, parent, auto_size);
    float floor = auto_size;
    if (auto mx = bound_px(b.max, parent, auto_size)) floor = std::min(floor, *mx);
    return clamp_bounds(std::max(v, floor), b, parent, auto_size);
}

// Shares `room` among the items: fixed ones first, then the stretch ones by weight; a stretch
// item pushed past a bound keeps the bound and leaves the rest to the others.
void distribute(std::vector<Item>& items, float room) {
    float free = room;
    float weight = 0.0f;
    // First pass: everything that does not stretch gets its length at once, percentages being
    // taken of the whole room and not of what is left. The remaining items only add up their
    // weights.
    for (auto& it : items) {
        // A stretch factor that is zero, negative or not finite cannot take a share. Such an item
        // is settled here at 0, raised to its minimum if it has one, which also keeps the division
        // by weight below meaningful.
        it.frozen = it.unit.kind != Kind::Stretch || !(it.unit.v > 0.0f) || !finite(it.unit.v);
        if (it.frozen) {
            float v = 0.0f;
            if (it.unit.kind == Kind::Pixels) v = it.unit.v;
            if (it.unit.kind == Kind::Percent) v = it.unit.v / 100.0f * room;
            if (it.unit.kind == Kind::Auto) v = it.auto_size;
            it.value = clamp_bounds(v, it.bounds, room, it.auto_size);
            free -= it.value;
        } else {
            weight += it.unit.v;
        }
    }
    while (weight > 0.0f) {
        // Fixed items may already exceed the room. The share is then 0 rather than negative, and
        // stretch sizes fall back to their content or minimum, so the stack overflows.
        float share = std::max(free, 0.0f) / weight;
        bool clamped = false;
        for (auto& it : items) {
            if (it.frozen) continue;
            float want = share * it.unit.v;
            float got = clamp_stretch(want, it.bounds, room, it.auto_size);
            // The item hit a bound or its content floor, so it keeps that length and leaves the
            // competition. Two columns of content 160 with four stretch spaces in 400 start at
            // 66.7 each; both columns freeze at 160, and the next pass gives each space 80 / 4 =
            // 20.
            if (got != want) {
                it.value = got;
                it.frozen = true;
                free -= got;
                weight -= it.unit.v;
                clamped = true;
            }
        }
        // The share was computed before these items froze, so it has to be worked out again. Each
        // repeat freezes at least one more item, which bounds the number of passes.
        if (clamped) continue;
        for (auto& it : items)
            if (!it.frozen) it.value = share * it.unit.v;
        break;
    }
}

class Engine {
public:
    Engine(LayoutHost& host, LayoutResults& results) : host_(host), results_(results) {}

    void run(uint64_t root) {
        // This reference stays valid while measuring adds further nodes to the cache, since an
        // unordered_map does not move its elements when it grows. The same holds for the reference
        // into the results below.
        const NodeAttrs& a = node(root);
        // With a hidden root nothing is written, so the results of an earlier pass stay as they
        // were.
        if (!a.visible) return;
        // The root has no parent to share room with, so only pixel offsets count. Unlike a child's
        // space, a negative one is kept.
        auto side = [&](const OptUnit& u) {
            return u && u->kind == Kind::Pixels && finite(u->v) ? u->v : 0.0f;
        };
        // Unset and auto both mean the content here, whereas an unset child size stretches.
        // Percent and stretch have nothing to refer to and start from 0 before the bounds apply.
        auto size = [&](const OptUnit& u, const Axis& ax, const Bounds& b) {
            float v = 0.0f;
            if (u && u->kind == Kind::Pixels) v = u->v;
            float content = measure(root, ax);
            if (!u || u->kind == Kind::Auto) v = content;
            return clamp_bounds(v, b, 0.0f, content);
        };
        NodeLayout& r = results_.at(root);
        r.x = side(a.layout.left);
        r.y = side(a.layout.top);
        r.w = size(a.layout.width, kX, Bounds{a.layout.min_width, a.layout.max_width});
        r.h = size(a.layout.height, kY, Bounds{a.layout.min_height, a.layout.max_height});
        place_children(root);
    }

private:
    // Asks the host once per node and pass, so measuring and placing see the same attributes even
    // though both come here many times.
    const NodeAttrs& node(uint64_t id) {
        auto it = attrs_.find(id);
        if (it == attrs_.end()) it = attrs_.emplace(id, host_.attrs(id)).first;
        return it->second;
    }

    // Both measuring and placing go through this filter, so a hidden child takes no space and no
    // gap, and its subtree is not visited; its stored results are left alone.
    std::vector<uint64_t> visible_children(uint64_t id) {
        std::vector<uint64_t> all, out;
        host_.children(id, all);
        for (uint64_t c : all)
            if (node(c).visible) out.push_back(c);
        return out;
    }

    static bool self_directed(const NodeAttrs& a) {
        // An unset position type compares unequal, so such a node is stacked by its parent.
        return a.layout.position_type == PositionType::SelfDirected;
    }
    static LayoutType type_of(const NodeAttrs& a) {
        return a.layout.layout_type.value_or(LayoutType::Column);
    }
    // True when children are stacked along this axis. A grid has no such axis, so it yields false
    // for both.
    static bool main_axis(const NodeAttrs& a, const Axis& ax) {
        LayoutType t = type_of(a);
        return (t == LayoutType::Row && &ax == &kX) || (t == LayoutType::Column && &ax == &kY);
    }

    // A space as a pixel count when measuring content: percent and stretch count 0, and a
    // negative one 0 as placing takes it.
    static float space_px(const OptUnit& u) {
        return u && u->kind == Kind::Pixels && finite(u->v) ? std::max(u->v, 0.0f) : 0.0f;
    }

    // A child's size when measuring its parent's content: pixels as given, percent 0 (it depends
    // on the size being measured), auto and stretch its own content; within its pixel bounds.
    float content_size(uint64_t child, const Axis& ax) {
        const Layout& l = node(child).layout;
        const OptUnit& u = l.*ax.size;
        float content = measure(child, ax);
        float v = content;
        if (u && u->kind == Kind::Pixels) v = finite(u->v) ? std::max(u->v, 0.0f) : 0.0f;
        if (u && u->kind == Kind::Percent) v = 0.0f;
        // Percent bounds are ignored while measuring, because they refer to the parent size that
        // is still being worked out. They take effect later, when the child is placed.
        auto fixed_bound = [&](const OptUnit& b) -> std::optional<float> {
            if (!b || b->kind == Kind::Percent) return std::nullopt;
            return bound_px(b, 0.0f, content);
        };
        if (auto mx = fixed_bound(l.*ax.max_size)) v = std::min(v, *mx);
        if (auto mn = fixed_bound(l.*ax.min_size)) v = std::max(v, *mn);
        return finite(v) ? std::max(v, 0.0f) : 0.0f;
    }

    // The extent a node's content needs along an axis, borders included.
    float measure(uint64_t id, const Axis& ax) {
        // The flag tells the two directions apart. Without this cache each ancestor would measure
        // the whole subtree again, since every placed level asks for its children's content too.
        auto key = std::pair{id, &ax == &kX};
        if (auto it = measured_.find(key); it != measured_.end()) return it->second;
        const NodeAttrs& a = node(id);
        float total = a.*ax.border_before + a.*ax.border_after;
        std::vector<uint64_t> kids = visible_children(id);
        float sum = 0.0f, widest = 0.0f;
        if (type_of(a) == LayoutType::Grid) {
            // A grid's content is its pixel tracks, gaps and outer spaces. Its children do not
            // count, and stretch, percent and auto tracks add nothing.
            const auto& tracks = a.layout.*ax.tracks;
            size_t n = tracks ? tracks->size() : 1;
            sum += space_px(a.layout.*ax.child_before) + space_px(a.layout.*ax.child_after);
            if (n > 1) sum += static_cast<float>(n - 1) * space_px(a.layout.*ax.between);
            if (tracks)
                for (const LayoutUnit& t : *tracks)
                    if (t.kind == Kind::Pixels && finite(t.v)) sum += std::max(t.v, 0.0f);
        } else {
            bool main = main_axis(a, ax);
            size_t flow_count = 0;
            // Only stacked children decide which one is first or last, so self-directed siblings
            // must not shift the gaps.
            for (uint64_t c : kids) flow_count += !self_directed(node(c));
            size_t i = 0;
            for (uint64_t c : kids) {
                const NodeAttrs& ca = node(c);
                bool flow = !self_directed(ca);
                // A child's own space replaces the parent's gap instead of adding to it. The
                // choice has to match the one in place_children, or an auto size would not fit
                // what is placed in it.
                const OptUnit& lead = ca.layout.*ax.before
                                          ? ca.layout.*ax.before
                                          : (main && flow && i > 0 ? a.layout.*ax.between
                                                                   : a.layout.*ax.child_before);
                // The gap between two stacked children is counted once, as the lead of the later
                // one; child_after applies only behind the last.
                const OptUnit& trail = ca.layout.*ax.after ? ca.layout.*ax.after
                                                           : (main && flow && i + 1 < flow_count
                                                                  ? OptUnit{}
                                                                  : a.layout.*ax.child_after);
                float extent = space_px(lead) + content_size(c, ax) + space_px(trail);
                // Stacked extents add up. Across the stack, and for self-directed children on
                // either axis, only the largest counts, as they all start from the same edge.
                if (main && flow)
                    sum += extent;
                else
                    widest = std::max(widest, extent);
                i += flow;
            }
        }
        total += std::max(sum, widest);
        measured_[key] = total;
        return total;
    }

    Item item(const OptUnit& u, LayoutUnit fallback, Bounds b, float auto_size = 0.0f) {
        // A number that is not finite becomes 0 with its kind kept, so an infinite stretch turns
        // into one of weight 0.
        LayoutUnit unit = u ? *u : fallback;
        if (!finite(unit.v)) unit.v = 0.0f;
        return Item{unit, b, auto_size};
    }

    // One child's lead space, size and trail space across `room`; returns (offset, size).
    std::pair<float, float> place_alone(uint64_t parent, uint64_t child, const Axis& ax, float room,
                                        bool use_parent_defaults) {
        const NodeAttrs& pa = node(parent);
        const NodeAttrs& ca = node(child);
        const LayoutUnit zero = LayoutUnit::px(0.0f);
        const OptUnit& lead = ca.layout.*ax.before || !use_parent_defaults
                                  ? ca.layout.*ax.before
                                  : pa.layout.*ax.child_before;
        const OptUnit& trail = ca.layout.*ax.after || !use_parent_defaults
                                   ? ca.layout.*ax.after
                                   : pa.layout.*ax.child_after;
        // Lead, size and trail compete only with each other. In a room of 400, a size of 100
        // between two stretch spaces of 1 gets an offset of 150.
        std::vector<Item> items{
            item(lead, zero, {ca.layout.*ax.min_before, ca.layout.*ax.max_before}),
            item(ca.layout.*ax.size, LayoutUnit::stretch(1.0f),
                 {ca.layout.*ax.min_size, ca.layout.*ax.max_size}, measure(child, ax)),
            item(trail, zero, {ca.layout.*ax.min_after, ca.layout.*ax.max_after})};
        distribute(items, room);
        return {items[0].value, items[1].value};
    }

    void place_children(uint64_t id) {
        const NodeAttrs& a = node(id);
        // The node's own rectangle must be stored before this call, because the children are
        // placed inside it.
        NodeLayout box = results_.at(id);
        float cx = box.x + a.border_left, cy = box.y + a.border_top;
        float cw = std::max(box.w - a.border_left - a.border_right, 0.0f);
        float ch = std::max(box.h - a.border_top - a.border_bottom, 0.0f);
        std::vector<uint64_t> kids = visible_children(id);
        if (kids.empty()) return;

        std::vector<uint64_t> flow;
        for (uint64_t c : kids) {
            // Self-directed children get the whole content box, whatever the stack uses. In a grid
            // the position type has no effect, and they go into cells like the others.
            if (self_directed(node(c)) && type_of(a) != LayoutType::Grid) {
                auto [ox, w] = place_alone(id, c, kX, cw, true);
                auto [oy, h] = place_alone(id, c, kY, ch, true);
                results_.at(c) = NodeLayout{cx + ox, cy + oy, w, h};
            } else {
                flow.push_back(c);
            }
        }
        if (type_of(a) == LayoutType::Grid) {
            place_grid(id, flow, cx, cy, cw, ch);
        } else {
            const Axis& main = type_of(a) == LayoutType::Row ? kX : kY;
            const Axis& cross = type_of(a) == LayoutType::Row ? kY : kX;
            float main_start = &main == &kX ? cx : cy, main_room = &main == &kX ? cw : ch;
            float cross_start = &main == &kX ? cy : cx, cross_room = &main == &kX ? ch : cw;
            // Three entries per child, in the order lead, size, trail; the loop after distribute
            // relies on this with its 3 * i indices. One list for the whole stack lets spaces and
            // sizes of different children compete for the same room.
            std::vector<Item> items;
            const LayoutUnit zero = LayoutUnit::px(0.0f);
            for (size_t i = 0; i < flow.size(); ++i) {
                const NodeAttrs& ca = node(flow[i]);
                const OptUnit& lead = ca.layout.*main.before ? ca.layout.*main.before
                                                             : (i == 0 ? a.layout.*main.child_before
                                                                       : a.layout.*main.between);
                // A child before the last has only its own trailing space, as the gap comes from
                // the next child's lead.
                const OptUnit& trail = ca.layout.*main.after || i + 1 < flow.size()
                                           ? ca.layout.*main.after
                                           : a.layout.*main.child_after;
                items.push_back(
                    item(lead, zero, {ca.layout.*main.min_before, ca.layout.*main.max_before}));
                items.push_back(item(ca.layout.*main.size, LayoutUnit::stretch(1.0f),
                                     {ca.layout.*main.min_size, ca.layout.*main.max_size},
                                     measure(flow[i], main)));
                items.push_back(
                    item(trail, zero, {ca.layout.*main.min_after, ca.layout.*main.max_after}));
            }
            distribute(items, main_room);
            float cursor = main_start;
            for (size_t i = 0; i < flow.size(); ++i) {
                float lead = items[3 * i].value, size = items[3 * i + 1].value;
                float pos = cursor + lead;
                // The cursor includes the trail, so a trailing space and the next child's own lead
                // add up instead of merging.
                cursor = pos + size + items[3 * i + 2].value;
                auto [off, cross_size] = place_alone(id, flow[i], cross, cross_room, true);
                NodeLayout& r = results_.at(flow[i]);
                if (&main == &kX)
                    r = NodeLayout{pos, cross_start + off, size, cross_size};
                else
                    r = NodeLayout{cross_start + off, pos, cross_size, size};
            }
        }
        // Recursion waits until all children have their rectangles, since each call reads its
        // node's rectangle first.
        for (uint64_t c : kids) place_children(c);
    }

    // Track starts and ends along one axis of a grid.
    std::vector<std::pair<float, float>> tracks(const NodeAttrs& a, const Axis& ax, float start,
                                                float room) {
        // Without a track list the grid has one stretch track that fills the axis.
        std::vector<LayoutUnit> sizes =
            (a.layout.*ax.tracks).value_or(std::vector<LayoutUnit>{LayoutUnit::stretch(1.0f)});
        const LayoutUnit zero = LayoutUnit::px(0.0f);
        // The list runs outer space, track, gap, track and so on to the closing outer space, so
        // track i sits at 2 * i + 1 and the gap before it at 2 * i.
        std::vector<Item> items{item(a.layout.*ax.child_before, zero, {})};
        for (size_t i = 0; i < sizes.size(); ++i) {
            if (i > 0) items.push_back(item(a.layout.*ax.between, zero, {}));
            // Auto tracks share free room like stretch(1), because tracks are not measured from
            // their children.
            LayoutUnit t = sizes[i].kind == Kind::Auto ? LayoutUnit::stretch(1.0f) : sizes[i];
            items.push_back(item(t, t, {}));
        }
        items.push_back(item(a.layout.*ax.child_after, zero, {}));
        distribute(items, room);
        std::vector<std::pair<float, float>> out;
        float cursor = start + items[0].value;
        for (size_t i = 0; i < sizes.size(); ++i) {
            // Columns of 100 px and stretch(1) with a gap of 10 in 400 give 0 to 100 and 110 to
            // 400.
            if (i > 0) cursor += items[2 * i].value;
            float size = items[2 * i + 1].value;
            out.emplace_back(cursor, cursor + size);
            cursor += size;
        }
        return out;
    }

    void place_grid(uint64_t id, const std::vector<uint64_t>& kids, float cx, float cy, float cw,
                    float ch) {
        const NodeAttrs& a = node(id);
        auto cols = tracks(a, kX, cx, cw);
        auto rows = tracks(a, kY, cy, ch);
        auto cell = [](const std::vector<std::pair<float, float>>& t, const NodeAttrs& ca,
                       const Axis& ax) {
            // An index past the end falls back to the last track and an unset one means the first,
            // so children without a cell overlap there.
            size_t first = std::min<size_t>((ca.layout.*ax.cell).value_or(0), t.size() - 1);
            size_t span = std::max<size_t>((ca.layout.*ax.span).value_or(1), 1);
            size_t last = std::min(first + span - 1, t.size() - 1);
            // A span runs from the start of its first track to the end of its last, so the gaps
            // between them belong to the cell.
            return std::pair{t[first].first, t[last].second - t[first].first};
        };
        for (uint64_t c : kids) {
            const NodeAttrs& ca = node(c);
            auto [x0, w0] = cell(cols, ca, kX);
            auto [y0, h0] = cell(rows, ca, kY);
            // The grid's child spaces already went into the tracks, so they must not be applied
            // again inside each cell.
            auto [ox, w] = place_alone(id, c, kX, w0, false);
            auto [oy, h] = place_alone(id, c, kY, h0, false);
            results_.at(c) = NodeLayout{x0 + ox, y0 + oy, w, h};
        }
    }

    struct PairHash {
        // The standard library has no hash for pairs. Doubling the id gives the two axes of a node
        // different inputs.
        size_t operator()(const std::pair<uint64_t, bool>& p) const {
            return std::hash<uint64_t>()(p.first * 2 + p.second);
        }
    };

    LayoutHost& host_;
    LayoutResults& results_;
    std::unordered_map<uint64_t, NodeAttrs> attrs_;
    std::unordered_map<std::pair<uint64_t, bool>, float, PairHash> measured_;
};

}  // namespace

// A fresh engine per call drops the cached attributes and extents, so changes in the host show up
// in the next pass, while results outlive it.
void compute_layout(LayoutHost& host, uint64_t root, LayoutResults& results) {
    Engine(host, results).run(root);
}

}  // namespace zelvtk
