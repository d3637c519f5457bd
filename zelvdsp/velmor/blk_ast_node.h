// The compiler's intermediate block tree: routing, variables and literals resolved, blocks with
// several outputs computed once into temporaries; each block still carries its input edges.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zelv {

struct BlkASTNode;
using BlkASTNodeRef = std::shared_ptr<const BlkASTNode>;

struct BlkASTNode {
    // Statements in order; the value is the last one's.
    struct Area {
        std::vector<BlkASTNodeRef> children;
    };
    struct Set {
        std::string var;
        BlkASTNodeRef expr;
    };
    struct Get {
        uint64_t id;  // the "get" block's id, else 0
        std::string var;
    };
    // A block operation with its input edges, each labelled with the input port it feeds.
    struct Node {
        uint64_t id;
        std::optional<std::string> out;
        std::string typ;
        std::string lbl;
        std::vector<std::pair<std::optional<std::string>, BlkASTNodeRef>> children;
    };
    struct Literal {
        double value;
    };

    // Alternatives in tag order.
    using Kind = std::variant<Area, Set, Get, Node, Literal>;
    Kind kind;

    static BlkASTNodeRef new_area(std::vector<BlkASTNodeRef> children);
    static BlkASTNodeRef new_set(std::string_view var, BlkASTNodeRef expr);
    static BlkASTNodeRef new_get(uint64_t id, std::string_view var);
    static BlkASTNodeRef new_node(
        uint64_t id, std::optional<std::string> out, std::string_view typ, std::string_view lbl,
        std::vector<std::pair<std::optional<std::string>, BlkASTNodeRef>> children);
    static BlkASTNodeRef new_literal(double value);

    template <class K>
    const K* as() const {
        return std::get_if<K>(&kind);
    }

    // One line per node, each starting with three blanks per level and "<field><= ":
    // "   <= Area", "      <= set 'x'=", "      a<= value[1] (id=3)", ...
    // Bounded as DumpText says.
    std::string dump(size_t indent, std::optional<std::string_view> field) const;
};

}  // namespace zelv
