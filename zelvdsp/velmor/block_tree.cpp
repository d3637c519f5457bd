// Tree generation: follows a block function's data backwards from the places where values leave
// an area, through every block's inputs to the blocks that feed them.
#include "zelvdsp/velmor/block_fun.h"

#include <map>
#include <tuple>
#include <variant>

namespace zelv {

namespace {

using Error = RarurIDOError;

// Work items, taken last in, first out.
struct AreaItem {
    size_t area;
    size_t parent;
};
struct LinkItem {
    size_t node;
    size_t parent;
};
struct BlockItem {
    size_t area;
    BlockPos cell;
    size_t parent;
};
struct OutputItem {
    size_t area;
    BlockPos cell;
    std::string in_label;
    size_t parent;
};
using WorkItem = std::variant<AreaItem, LinkItem, BlockItem, OutputItem>;

class TreeGenerator {
public:
    TreeGenerator(const std::vector<BlockArea>& areas, BlockTreeBuilder& builder,
                  std::string_view filler)
        : areas_(areas), builder_(builder), filler_(filler) {}

    std::expected<size_t, Error> run() {
        const size_t root = builder_.from(0, kTreeRootLabel, "");
        work_.push_back(AreaItem{0, root});
        while (!work_.empty()) {
            WorkItem item = std::move(work_.back());
            work_.pop_back();
            if (auto err = std::visit([this](auto& it) { return take(it); }, item)) {
                return std::unexpected(std::move(*err));
            }
        }
        return root;
    }

private:
    using Step = std::optional<Error>;

    Step take(const AreaItem& it) {
        if (it.area >= areas_.size()) return Error::UnknownArea{it.area};
        const size_t a = builder_.from(0, kTreeAreaLabel, "");
        builder_.add_node(it.parent, "", "", a);
        // Pushed in sink order (top row first, left to right), so taken bottom row first, right
        // to left.
        for (const BlockSink& s : areas_[it.area].collect_sinks()) {
            if (s.output) {
                const size_t r = builder_.from(0, kTreeResultLabel, "");
                work_.push_back(OutputItem{it.area, {s.x, s.y}, "", r});
                work_.push_back(LinkItem{r, a});
            } else {
                work_.push_back(BlockItem{it.area, {s.x, s.y}, a});
            }
        }
        return std::nullopt;
    }

    Step take(const LinkItem& it) {
        builder_.add_node(it.parent, "", "", it.node);
        return std::nullopt;
    }

    Step take(const BlockItem& it) {
        if (it.area >= areas_.size()) return Error::UnknownArea{it.area};
        auto at = areas_[it.area].ref_at_origin(it.cell.x, it.cell.y);
        if (!at) return std::nullopt;
        builder_.add_node(it.parent, "", "", node_of(it.area, *at));
        return std::nullopt;
    }

    Step take(OutputItem& it) {
        if (it.area >= areas_.size()) return Error::UnknownArea{it.area};
        auto at = areas_[it.area].ref_at_origin(it.cell.x, it.cell.y);
        if (!at) {
            builder_.add_node(it.parent, std::move(it.in_label), "", filler_node());
            return std::nullopt;
        }
        const size_t node = node_of(it.area, *at);
        const auto k = static_cast<uint64_t>(wrap_sub(it.cell.y, at->y));
        if (has_port(at->block->outputs, k)) {
            builder_.add_node(it.parent, std::move(it.in_label), *at->block->outputs[k], node);
        } else {
            builder_.add_node(it.parent, std::move(it.in_label), "", filler_node());
        }
        return std::nullopt;
    }

    size_t filler_node() { return builder_.from(0, filler_, ""); }

    // Every block gets one node, shared by all the inputs it feeds. A new node schedules its
    // children: the feeds of its inputs from row 0 down, then its first and second sub-area.
    size_t node_of(size_t area, const BlockAt<const Block>& at) {
        auto key = std::tuple{area, at.x, at.y};
        if (auto known = nodes_.find(key); known != nodes_.end()) return known->second;
        const Block& b = *at.block;
        const size_t node = builder_.from(b.id, b.typ, b.lbl);
        nodes_.emplace(key, node);
        if (b.contains[1]) work_.push_back(AreaItem{*b.contains[1], node});
        if (b.contains[0]) work_.push_back(AreaItem{*b.contains[0], node});
        for (uint64_t i = b.rows; i-- > 0;) {
            if (has_port(b.inputs, i)) {
                work_.push_back(
                    OutputItem{area, {wrap_sub(at.x, 1), row_at(at.y, i)}, *b.inputs[i], node});
            }
        }
        return node;
    }

    const std::vector<BlockArea>& areas_;
    BlockTreeBuilder& builder_;
    std::string filler_;
    std::vector<WorkItem> work_;
    std::map<std::tuple<size_t, int64_t, int64_t>, size_t> nodes_;
};

}  // namespace

std::optional<RarurIDOError> BlockFun::find_area_cycle() const {
    // Depth-first over the sub-area references below area 0: an area reached again while it is
    // still open would make its own tree a part of itself.
    enum class Mark : uint8_t { New, Open, Done };
    std::vector<Mark> mark(areas_.size(), Mark::New);
    struct Frame {
        size_t area;
        std::vector<size_t> subs;
        size_t next = 0;
    };
    std::vector<Frame> stack;
    auto open = [&](size_t a) {
        mark[a] = Mark::Open;
        Frame f{a, {}};
        areas_[a].get_direct_sub_areas(f.subs);
        stack.push_back(std::move(f));
    };
    if (areas_.empty()) return std::nullopt;
    open(0);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.subs.size()) {
            mark[top.area] = Mark::Done;
            stack.pop_back();
            continue;
        }
        const size_t owner = top.area;
        const size_t sub = top.subs[top.next++];
        if (sub >= areas_.size()) continue;  // reported as UnknownArea by the generation
        if (mark[sub] == Mark::Open) return Error::CircularAction{owner, sub};
        if (mark[sub] == Mark::New) open(sub);
    }
    return std::nullopt;
}

std::expected<size_t, RarurIDOError> BlockFun::generate_tree_into(BlockTreeBuilder& builder,
                                                                  std::string_view filler) const {
    const BlockType* filler_type = language_->get_type(filler);
    if (filler_type == nullptr)
        return std::unexpected(Error::UnknownLanguageType{std::string(filler)});
    if (auto cycle = find_area_cycle()) return std::unexpected(std::move(*cycle));
    return TreeGenerator(areas_, builder, filler_type->name).run();
}

}  // namespace zelv
