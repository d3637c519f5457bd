// The generated tree of a block function: node handles, edges and the diagnostic dump.
#include "zelvdsp/velmor/ast_node_ref.h"

#include <fmt/format.h>

#include <utility>

namespace zelv {

// Copies both views into strings owned by the new node, so the caller's text need not outlive the
// call.
ASTNodeRef ASTNodeRef::from(uint64_t id, std::string_view typ, std::string_view lbl) {
    return ASTNodeRef(zv::SharedCell<JASTNode>::make(id, std::string(typ), std::string(lbl)));
}

// Edges are appended, so the order of calls is the child order that nth_child and the dump follow.
// The edge holds a handle to the same child, not a copy of its subtree.
void ASTNodeRef::add_node(std::string in, std::string out, const ASTNodeRef& child) {
    cell_.borrow_mut()->nodes.push_back(Edge{std::move(in), std::move(out), child});
}

std::optional<ASTNodeRef::Edge> ASTNodeRef::first_child() const { return nth_child(0); }

// Returns a copy of the edge, whose handle keeps the child alive after the borrow of this node has
// ended.
std::optional<ASTNodeRef::Edge> ASTNodeRef::nth_child(size_t i) const {
    auto n = cell_.borrow();
    if (i >= n->nodes.size()) return std::nullopt;
    return n->nodes[i];
}

zv::SharedCell<JASTNode>::Ref ASTNodeRef::borrow() const { return cell_.borrow(); }
zv::SharedCell<JASTNode>::Mut ASTNodeRef::borrow_mut() const { return cell_.borrow_mut(); }

std::string ASTNodeRef::walk_dump(std::string_view in, std::string_view out, size_t indent) const {
    DumpText dump;
    std::string& text = dump.text();
    auto line = [&](const ASTNodeRef& node, std::string_view in_label, std::string_view out_label,
                    size_t level) {
        if (!dump.begin_line()) return false;
        // The bound is inclusive, so level 0 is indented by three spaces and level 2 by nine.
        for (size_t i = 0; i <= level; ++i) text += "   ";
        auto n = node.borrow();
        fmt::format_to(std::back_inserter(text), "{}#{}[{}] ", n->id, n->typ, n->lbl);
        if (!out_label.empty()) fmt::format_to(std::back_inserter(text), "(out: {})", out_label);
        if (!in_label.empty()) fmt::format_to(std::back_inserter(text), "(in: {})", in_label);
        dump.end_line();
        return true;
    };

    // Depth first with an explicit stack: the generated tree can be as deep as a chain is long.
    struct Frame {
        ASTNodeRef node;
        // Index of the child to visit when this frame is next on top.
        size_t next;
        size_t indent;
    };
    std::vector<Frame> stack;
    if (!line(*this, in, out, indent)) return std::move(text);
    stack.push_back(Frame{*this, 0, indent});
    while (!stack.empty()) {
        Frame& top = stack.back();
        // The index advances before the child's frame is pushed, so the walk resumes at the next
        // sibling once that subtree is done; running past the last child pops the frame.
        std::optional<Edge> edge = top.node.nth_child(top.next++);
        if (!edge) {
            stack.pop_back();
            continue;
        }
        const size_t child_indent = top.indent + 1;
        if (!line(edge->node, edge->in, edge->out, child_indent)) return std::move(text);
        // The push may reallocate the stack and leave top dangling, so top is fetched anew on each
        // pass.
        stack.push_back(Frame{std::move(edge->node), 0, child_indent});
    }
    // text is a reference into dump, so returning it without the move would copy the string.
    return std::move(text);
}

// Frees the subtree with a worklist instead of nested destructor calls, which on a long chain
// could exhaust the call stack.
JASTNode::~JASTNode() {
    std::vector<ASTNodeRef::Edge> pending = std::move(nodes);
    while (!pending.empty()) {
        ASTNodeRef::Edge edge = std::move(pending.back());
        pending.pop_back();
        // The last handle to a child: empty it here, so dropping it frees one node only.
        if (edge.node.use_count() == 1) {
            // The borrow ends with this block, before edge releases the child. In a chain a, b, c,
            // destroying a moves b's edge to c into pending, so b dies without children and c
            // follows on the next pass.
            auto child = edge.node.borrow_mut();
            for (auto& e : child->nodes) pending.push_back(std::move(e));
            child->nodes.clear();
        }
    }
}

}  // namespace zelv
