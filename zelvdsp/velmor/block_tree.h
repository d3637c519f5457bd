// The tree that generation makes of a block function, built through whatever node handle the
// caller uses (the compiler's, or a test's).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelv {

// A cheap-to-copy shared node handle: `from` makes a node without children; `add_node`, called
// on the parent, appends a child edge labelled with the parent's input name and the child's
// output name.
template <class N>
concept BlockASTNode =
    std::copy_constructible<N> &&
    requires(N parent, const N& child, uint64_t id, std::string_view text, std::string label) {
        { N::from(id, text, text) } -> std::same_as<N>;
        parent.add_node(label, label, child);
    };

// Labels of the structural tree nodes.
inline constexpr std::string_view kTreeRootLabel = "<r>";
inline constexpr std::string_view kTreeAreaLabel = "<a>";
inline constexpr std::string_view kTreeResultLabel = "<res>";

// What the generator calls; nodes are numbered in creation order.
class BlockTreeBuilder {
public:
    virtual ~BlockTreeBuilder() = default;
    virtual size_t from(uint64_t id, std::string_view typ, std::string_view lbl) = 0;
    virtual void add_node(size_t parent, std::string in_label, std::string out_label,
                          size_t child) = 0;
};

template <BlockASTNode N>
class BlockTreeBuilderOf final : public BlockTreeBuilder {
public:
    size_t from(uint64_t id, std::string_view typ, std::string_view lbl) override {
        nodes_.push_back(N::from(id, typ, lbl));
        return nodes_.size() - 1;
    }
    void add_node(size_t parent, std::string in_label, std::string out_label,
                  size_t child) override {
        nodes_[parent].add_node(std::move(in_label), std::move(out_label), nodes_[child]);
    }
    const N& node(size_t idx) const { return nodes_[idx]; }

private:
    std::vector<N> nodes_;
};

}  // namespace zelv
