// The tree that block-function generation makes for the compiler: shared nodes with the labels
// of the edges between them, and its text form for the compile diagnostics.
#pragma once

#include "common/shared_cell.h"
#include "zelvdsp/velmor/dump_text.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelv {

struct JASTNode;
struct ASTNodeEdge;

// A shared node of the generated tree. A block whose outputs feed several inputs is the child of
// several parents, so the tree is a directed acyclic graph of these handles.
class ASTNodeRef {
public:
    using Edge = ASTNodeEdge;

    static ASTNodeRef from(uint64_t id, std::string_view typ, std::string_view lbl);
    void add_node(std::string in, std::string out, const ASTNodeRef& child);

    // Copies of an edge (the labels copied, the child shared).
    std::optional<Edge> first_child() const;
    std::optional<Edge> nth_child(size_t i) const;

    // One line per node, a shared node once under each of its parents:
    // "   <id>#<typ>[<lbl>] (out: o)(in: i)", three blanks more per level. Bounded as DumpText
    // says: cut after the line that reaches kMaxDumpBytes, each line at DumpText::kMaxLineBytes.
    std::string walk_dump(std::string_view in, std::string_view out, size_t indent) const;

    zv::SharedCell<JASTNode>::Ref borrow() const;
    zv::SharedCell<JASTNode>::Mut borrow_mut() const;
    long use_count() const { return cell_.use_count(); }
    bool same(const ASTNodeRef& o) const { return cell_.same(o.cell_); }

    // A node shared under many parents appears once per path, which grows exponentially with
    // chains of blocks that feed one another through several outputs, and the indentation
    // grows with the length of a chain.
    static constexpr size_t kMaxDumpBytes = DumpText::kMaxBytes;

private:
    explicit ASTNodeRef(zv::SharedCell<JASTNode> cell) : cell_(std::move(cell)) {}

    zv::SharedCell<JASTNode> cell_;
};

struct ASTNodeEdge {
    std::string in;   // the parent's input port, or empty
    std::string out;  // the child's output port, or empty
    ASTNodeRef node;
};

struct JASTNode {
    uint64_t id = 0;  // block id, 0 for structural and filler nodes
    std::string typ;  // "<r>", "<a>", "<res>", the filler's or the block's type name
    std::string lbl;
    std::vector<ASTNodeRef::Edge> nodes;

    JASTNode(uint64_t id, std::string typ, std::string lbl)
        : id(id), typ(std::move(typ)), lbl(std::move(lbl)) {}
    JASTNode(const JASTNode&) = delete;
    JASTNode& operator=(const JASTNode&) = delete;
    // Takes the subtree apart without recursion: a long chain of blocks from a loaded function
    // would otherwise free itself one stack frame per block.
    ~JASTNode();
};

}  // namespace zelv
