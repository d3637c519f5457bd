// The toolkit's layout engine: rows, columns and grids with sizes and spacing in pixels,
// percent, stretch factors or auto, min/max bounds, and parent- or self-directed positions. It
// asks a host for each node's attributes and children and keeps its results per node.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zelvtk {

struct LayoutUnit {
    enum class Kind : uint8_t { Pixels, Percent, Stretch, Auto };
    Kind kind = Kind::Auto;
    float v = 0.0f;

    static LayoutUnit px(float v) { return {Kind::Pixels, v}; }
    static LayoutUnit pct(float v) { return {Kind::Percent, v}; }
    static LayoutUnit stretch(float v) { return {Kind::Stretch, v}; }
    static LayoutUnit automatic() { return {Kind::Auto, 0.0f}; }
    bool operator==(const LayoutUnit&) const = default;
};

enum class LayoutType : uint8_t { Row, Column, Grid };
// Parent-directed nodes are stacked by their parent; self-directed ones are placed on their own
// inside the parent's content box.
enum class PositionType : uint8_t { ParentDirected, SelfDirected };

using OptUnit = std::optional<LayoutUnit>;

// The attributes a widget carries; unset means the engine's default: a size stretches by 1, a
// space is 0 and a layout is a column. An auto size is the extent of the content; a stretch size
// keeps at least that much unless the widget sets a minimum of its own.
struct Layout {
    bool visible = true;
    std::optional<LayoutType> layout_type;
    std::optional<PositionType> position_type;
    OptUnit width, height;
    OptUnit min_width, min_height, max_width, max_height;
    OptUnit left, right, top, bottom;
    OptUnit min_left, max_left, min_right, max_right, min_top, max_top, min_bottom, max_bottom;
    OptUnit child_left, child_right, child_top, child_bottom;
    OptUnit row_between, col_between;
    std::optional<std::vector<LayoutUnit>> grid_row_sizes, grid_col_sizes;
    std::optional<uint32_t> grid_row, grid_col, grid_row_span, grid_col_span;
};

// What the engine reads of one node: its layout (pixel units already in physical pixels), the
// inset of its content box on each side, and whether it takes part.
struct NodeAttrs {
    Layout layout;
    float border_left = 0.0f, border_right = 0.0f, border_top = 0.0f, border_bottom = 0.0f;
    bool visible = false;
};

class LayoutHost {
public:
    virtual ~LayoutHost() = default;
    virtual NodeAttrs attrs(uint64_t id) = 0;
    // The node's children in order (hidden ones included; the engine skips them).
    virtual void children(uint64_t id, std::vector<uint64_t>& out) = 0;
};

struct NodeLayout {
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
};

// Per-node results, kept across passes; a node missing here was never laid out.
class LayoutResults {
public:
    void clear() { nodes_.clear(); }
    void reset(uint64_t id) { nodes_[id] = NodeLayout{}; }
    std::optional<NodeLayout> get(uint64_t id) const {
        auto it = nodes_.find(id);
        if (it == nodes_.end()) return std::nullopt;
        return it->second;
    }
    NodeLayout& at(uint64_t id) { return nodes_[id]; }

private:
    std::unordered_map<uint64_t, NodeLayout> nodes_;
};

// Lays out the tree below root. The root's own size comes from its width and height (in pixels,
// percent of nothing counts 0), its position from its left and top.
void compute_layout(LayoutHost& host, uint64_t root, LayoutResults& results);

}  // namespace zelvtk
