// Helpers for tests of the parser and of what builds on its trees: trees as literal text, with
// or without the positions of their heads.
#pragma once

#include <string>
#include <string_view>

#include "qorla/core/vval.h"
#include "qorla/parser/parser.h"

namespace qorla::parser::testing {

// The literal text of the tree of src, or "ERR line:col message".
inline std::string tree(std::string_view src) {
    auto t = parse_tree(src, "t.qo");
    if (!t) {
        const ParseError& e = t.error();
        return "ERR " + std::to_string(e.line()) + ":" + std::to_string(e.col()) + " " +
               e.kind().text();
    }
    return t->s();
}

// The text of the one statement of src, or the error as tree() gives it.
inline std::string stmt(std::string_view src) {
    auto t = parse_tree(src, "t.qo");
    if (!t) return tree(src);
    if (t->len() != 2) return "NOT ONE STATEMENT " + t->s();
    return t->v_(1).s();
}

// The tree with every syntax value written as Kind@line:col.
inline std::string pos_tree(const VVal& v) {
    if (v.is_syn()) {
        const SynPos p = v.get_syn_pos();
        return std::string(syntax_name(p.syn())) + "@" + std::to_string(p.line()) + ":" +
               std::to_string(p.col());
    }
    if (v.is_pair()) return "$p(" + pos_tree(v.v_(0)) + "," + pos_tree(v.v_(1)) + ")";
    if (!v.is_vec()) return v.s();
    std::string out = "[";
    for (size_t i = 0; i < v.len(); ++i) {
        if (i) out += ",";
        out += pos_tree(v.v_(i));
    }
    return out + "]";
}

inline std::string pos_tree(std::string_view src) {
    auto t = parse_tree(src, "t.qo");
    if (!t) return tree(src);
    return pos_tree(*t);
}

}  // namespace qorla::parser::testing
