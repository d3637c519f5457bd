// What the compiler's rules share: reading syntax nodes (checked, since scripts can build
// trees), the result rules of the writers and the nesting guard.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <utility>

#include "qorla/compiler/compiler.h"
#include "qorla/compiler/prog_writer.h"
#include "qorla/core/prog.h"
#include "qorla/core/vval.h"

namespace qorla::compiler_detail {

// --- Nodes ------------------------------------------------------------------------------------

// The kind of a node: its head's syntax kind, Block for a vector without a syntax head.
inline Syntax node_kind(const VVal& node) {
    if (node.is_vec() && node.len() > 0) {
        const VVal& head = node.lst_box().v[0];
        if (head.is_syn()) return head.syn_kind();
    }
    return Syntax::Block;
}

// The node's position: its head's, or the empty position.
inline SynPos node_pos(const VVal& node) {
    if (node.is_vec() && node.len() > 0) return node.lst_box().v[0].get_syn_pos();
    return SynPos::empty();
}

// Element i of a node vector; none when it has no such element.
inline VVal elem(const VVal& node, size_t i) {
    if (!node.is_vec()) return VVal();
    const auto& v = node.lst_box().v;
    return i < v.size() ? v[i] : VVal();
}

inline size_t node_len(const VVal& node) { return node.is_vec() ? node.lst_box().v.size() : 0; }

// The node's literal text, or a short stand-in for a tree too deep to print safely.
std::string node_text(const VVal& node);

// "bad input: " and the node's literal text: a node the compiler cannot read.
CompileError bad_input(const VVal& node);

// A node shorter than n elements is malformed (trees built by scripts are checked before they
// are read).
inline std::expected<void, CompileError> need_len(const VVal& node, size_t n) {
    if (node_len(node) < n) return std::unexpected(bad_input(node));
    return {};
}

// A variable name: a symbol or a string, read as its raw text.
inline bool is_name(const VVal& v) { return v.is_sym() || v.is_str(); }

// --- Result rules -----------------------------------------------------------------------------

// The empty position becomes the pending one (moves inserted by the result rules).
inline void empty_pos(Prog& prog) { prog.set_pos(SynPos::empty()); }

// The final op goes to p for Into(p), the stack for Wanted, Value(None) for Null.
template <class F>
ResPos dest_rule(ResultSink sink, F&& emit) {
    ResPos d = sink.is_into()     ? sink.pos()
               : sink.is_wanted() ? ResPos::stack()
                                  : ResPos::value(ResValue::None);
    std::forward<F>(emit)(d);
    return d;
}

// The final op goes to p for Into(p), else to the stack, which Null pops again.
template <class F>
ResPos stack_rule(Prog& prog, ResultSink sink, F&& emit) {
    ResPos d = sink.is_into() ? sink.pos() : ResPos::stack();
    std::forward<F>(emit)(d);
    if (sink.is_null()) {
        empty_pos(prog);
        prog.push_op(Op::mov(ResPos::stack(), ResPos::value(ResValue::None)));
        return ResPos::value(ResValue::None);
    }
    return d;
}

// Pushes op at pos.
inline void push_at(Prog& prog, const SynPos& pos, Op op) {
    prog.set_pos(pos);
    prog.push_op(std::move(op));
}

// A constant: appended to the data on every run, then the position rule.
ProgWriter constant_writer(VVal v);

}  // namespace qorla::compiler_detail
