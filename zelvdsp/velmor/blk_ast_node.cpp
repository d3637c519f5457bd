// Construction and the diagnostic dump of the intermediate block tree.
#include "zelvdsp/velmor/blk_ast_node.h"

#include "common/float_text.h"
#include "zelvdsp/velmor/dump_text.h"

#include <fmt/format.h>

namespace zelv {

namespace {

// Wraps each kind of node in a shared, const BlkASTNode, so a subtree can hang under several
// parents and cannot change once it is built. The new_ functions copy the text they get as views,
// take child lists by move and end in make. For diagnostics, dump creates one DumpText and
// dump_into walks the tree depth first with it, writing a parent's line before its children's.
// That shared DumpText decides when the output stops.
BlkASTNodeRef make(BlkASTNode::Kind kind) {
    return std::make_shared<const BlkASTNode>(BlkASTNode{std::move(kind)});
}

// field belongs to the edge, not to the node, so it comes from the caller; only the Node case
// below hands one to its children.
void dump_into(const BlkASTNode& node, size_t indent, std::optional<std::string_view> field,
               DumpText& dump) {
    if (!dump.begin_line()) return;
    std::string& out = dump.text();
    // Runs up to and including indent, so level 0 already gets three blanks and level 2 gets nine.
    for (size_t i = 0; i <= indent; ++i) out += "   ";
    if (field) out += *field;
    out += "<= ";
    std::visit(
        [&](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, BlkASTNode::Area>) {
                out += "Area";
                dump.end_line();
                for (const auto& c : k.children) {
                    // Leaves the loop once the text is cut instead of calling into every remaining
                    // sibling.
                    if (dump.cut()) return;
                    dump_into(*c, indent + 1, std::nullopt, dump);
                }
            } else if constexpr (std::is_same_v<K, BlkASTNode::Set>) {
                fmt::format_to(std::back_inserter(out), "set '{}'=", k.var);
                dump.end_line();
                dump_into(*k.expr, indent + 1, std::nullopt, dump);
            } else if constexpr (std::is_same_v<K, BlkASTNode::Get>) {
                fmt::format_to(std::back_inserter(out), "get '{}' (id={})", k.var, k.id);
                dump.end_line();
            } else if constexpr (std::is_same_v<K, BlkASTNode::Node>) {
                out += k.typ;
                // A label equal to the type is left out: id 7, type sum, label s and output sig
                // give "sum[s] (id=7/sig)", label sum gives "sum (id=7/sig)".
                if (k.lbl != k.typ) fmt::format_to(std::back_inserter(out), "[{}]", k.lbl);
                fmt::format_to(std::back_inserter(out), " (id={}", k.id);
                if (k.out) fmt::format_to(std::back_inserter(out), "/{}", *k.out);
                out += ")";
                dump.end_line();
                for (const auto& [in, c] : k.children) {
                    if (dump.cut()) return;
                    dump_into(*c, indent + 1,
                              in ? std::optional<std::string_view>(*in) : std::nullopt, dump);
                }
            } else {
                zv::append_float_positional(out, k.value);
                dump.end_line();
            }
        },
        node.kind);
}

}  // namespace

BlkASTNodeRef BlkASTNode::new_area(std::vector<BlkASTNodeRef> children) {
    return make(Area{std::move(children)});
}

BlkASTNodeRef BlkASTNode::new_set(std::string_view var, BlkASTNodeRef expr) {
    return make(Set{std::string(var), std::move(expr)});
}

BlkASTNodeRef BlkASTNode::new_get(uint64_t id, std::string_view var) {
    return make(Get{id, std::string(var)});
}

BlkASTNodeRef BlkASTNode::new_node(
    uint64_t id, std::optional<std::string> out, std::string_view typ, std::string_view lbl,
    std::vector<std::pair<std::optional<std::string>, BlkASTNodeRef>> children) {
    return make(Node{id, std::move(out), std::string(typ), std::string(lbl), std::move(children)});
}

BlkASTNodeRef BlkASTNode::new_literal(double value) { return make(Literal{value}); }

std::string BlkASTNode::dump(size_t indent, std::optional<std::string_view> field) const {
    DumpText dump;
    dump_into(*this, indent, field, dump);
    // text() refers to the string inside the local, so without the move the whole dump would be
    // copied.
    return std::move(dump.text());
}

}  // namespace zelv
