// Builders of syntax-tree nodes: list values headed by a syntax value (kind and position).
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "qorla/core/vval.h"
#include "qorla/parser/op_table.h"
#include "qorla/parser/state.h"

namespace qorla::parser {

// The kind of a node (a list whose first element is a syntax value).
std::optional<Syntax> node_kind(const VVal& v);
inline bool is_node(const VVal& v, Syntax kind) { return node_kind(v) == kind; }
// The elements of a list value.
inline std::vector<VVal>& node_elems(const VVal& node) { return node.lst_box().v; }

// [Var, name] at the cursor.
VVal make_var(const State& ps, std::string_view name);
// [Key, name] at the cursor.
VVal make_sym(const State& ps, std::string_view name);
// v itself when it is a Call node, else [Call, v] at the cursor.
VVal make_to_call(const State& ps, VVal v);
// The head of an operator node at the cursor; [Call, [Var, text]] for an operator that calls the
// function named by its text.
VVal make_binop(const State& ps, const BinOp& op);
// The node of the operator whose head is given, applied to the two operands.
VVal construct_op(VVal head, VVal left, VVal right);
// A collection-add operator at the top of an expression becomes a call with the operator's kind
// as its second element.
VVal reform_binop(VVal v);
// The field read of key in obj, folded into chains of two and three names or integers.
VVal optimize_get_key(const State& ps, VVal obj, VVal key);

}  // namespace qorla::parser
