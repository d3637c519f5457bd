// Construction, copying, text forms and local-variable collection of the DSP expression tree.
#include "sorvix_dsp_jit/ast.h"

#include <fmt/format.h>

#include <algorithm>

#include "common/float_text.h"

namespace sorvix::jit {

std::string_view debug_name(ASTBinOp op) {
    static constexpr std::string_view kNames[] = {"Add", "Sub", "Mul", "Div", "Eq",
                                                  "Ne",  "Lt",  "Le",  "Gt",  "Ge"};
    // The enum value is the index, so the names must stay in the order of the enumerators.
    return kNames[static_cast<size_t>(op)];
}

// Relies on the enum order: the arithmetic operators come before Eq and the comparisons from Eq
// on. An arithmetic operator added at the end would count as a comparison.
bool is_comparison(ASTBinOp op) { return op >= ASTBinOp::Eq; }

std::string ASTBufOp::debug_text() const {
    static constexpr std::string_view kNames[] = {"Write", "Read", "ReadLin", "TableRead",
                                                  "TableReadLin"};
    // Indexed by the value of kind, so a new kind needs its name at the matching place in the
    // table.
    return fmt::format("{}({})", kNames[static_cast<size_t>(kind)], index);
}

std::string ASTLenOp::debug_text() const {
    return fmt::format("{}({})", kind == Kind::Buffer ? "Buffer" : "Table", index);
}

namespace {

// For children that may be absent, such as an else branch or the value of a buffer operation: null
// stays null.
ASTNodePtr clone_opt(const ASTNodePtr& p) { return p ? p->clone() : nullptr; }

// Copies each subtree in order. The entries must not be null, as they are dereferenced without a
// check.
std::vector<ASTNodePtr> clone_list(std::span<const ASTNodePtr> nodes) {
    std::vector<ASTNodePtr> out;
    out.reserve(nodes.size());
    for (const auto& n : nodes) out.push_back(n->clone());
    return out;
}

void dump_into(const ASTNode& node, size_t indent, std::string& out) {
    // Writes one step more than indent, so even the root at indent 0 starts with three spaces.
    for (size_t i = 0; i <= indent; ++i) out += "   ";
    out += node.to_string();
    out += '\n';
    // Call arguments get their index in front of the indentation, so the first argument of a root
    // call starts with "[0] " and then six spaces. The return keeps them from being printed again
    // as plain children.
    if (const auto* call = node.as<ASTNode::Call>()) {
        for (size_t i = 0; i < call->args.size(); ++i) {
            fmt::format_to(std::back_inserter(out), "[{}] ", i);
            dump_into(*call->args[i], indent + 1, out);
        }
        return;
    }
    node.for_each_child([&](const ASTNode& child) { dump_into(child, indent + 1, out); });
}

}  // namespace

// Makes a deep copy by rebuilding the payload with cloned children, so the recursion runs down to
// the leaves.
ASTNodePtr ASTNode::clone() const {
    return std::visit(
        [](const auto& p) -> ASTNodePtr {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, Assign>) {
                return make_node(Assign{p.name, p.value->clone()});
            } else if constexpr (std::is_same_v<P, BinOp>) {
                return make_node(BinOp{p.op, p.left->clone(), p.right->clone()});
            } else if constexpr (std::is_same_v<P, If>) {
                return make_node(
                    If{p.cond->clone(), p.then_branch->clone(), clone_opt(p.else_branch)});
            } else if constexpr (std::is_same_v<P, Call>) {
                // The uid is kept, so the copy of a call carries the same uid as its source.
                return make_node(Call{p.name, p.uid, clone_list(p.args)});
            } else if constexpr (std::is_same_v<P, BufOp>) {
                return make_node(BufOp{p.op, p.index->clone(), clone_opt(p.value)});
            } else if constexpr (std::is_same_v<P, Stmts>) {
                return make_node(Stmts{clone_list(p.stmts)});
            } else {
                // Reached by Lit, Var, BufDecl and Len, which have no child nodes to clone. A new
                // payload with children needs a branch of its own above.
                return make_node(p);
            }
        },
        payload);
}

// Describes this node alone, without its children; dump_into puts these lines together into the
// tree.
std::string ASTNode::to_string() const {
    return std::visit(
        [](const auto& p) -> std::string {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, Lit>) {
                return "lit:" + zv::fixed(p.value, 6, 4);
            } else if constexpr (std::is_same_v<P, Var>) {
                return "var:" + p.name;
            } else if constexpr (std::is_same_v<P, Assign>) {
                return "assign:" + p.name;
            } else if constexpr (std::is_same_v<P, BinOp>) {
                return fmt::format("binop:{}", debug_name(p.op));
            } else if constexpr (std::is_same_v<P, If>) {
                return "if";
            } else if constexpr (std::is_same_v<P, Call>) {
                return fmt::format("call{}:{}", p.uid, p.name);
            } else if constexpr (std::is_same_v<P, BufDecl>) {
                return fmt::format("bufdecl{}:{}", p.buffer, p.length);
            } else if constexpr (std::is_same_v<P, BufOp>) {
                return "buf:" + p.op.debug_text();
            } else if constexpr (std::is_same_v<P, Len>) {
                return "len:" + p.op.debug_text();
            } else {
                // Only Stmts is left here. A new payload type without a stmts member fails to
                // compile until it gets its own branch.
                return fmt::format("stmts:{}", p.stmts.size());
            }
        },
        payload);
}

std::string ASTNode::dump(size_t indent) const {
    std::string out;
    dump_into(*this, indent, out);
    return out;
}

namespace build {

ASTNodePtr literal(double v) { return make_node(ASTNode::Lit{v}); }
ASTNodePtr var(std::string_view name) { return make_node(ASTNode::Var{std::string(name)}); }
ASTNodePtr assign(std::string_view name, ASTNodePtr value) {
    return make_node(ASTNode::Assign{std::string(name), std::move(value)});
}
// The four operator builders take over both operands and keep them as left and right, an order
// that matters for op_sub and op_div.
ASTNodePtr op_add(ASTNodePtr l, ASTNodePtr r) {
    return make_node(ASTNode::BinOp{ASTBinOp::Add, std::move(l), std::move(r)});
}
ASTNodePtr op_sub(ASTNodePtr l, ASTNodePtr r) {
    return make_node(ASTNode::BinOp{ASTBinOp::Sub, std::move(l), std::move(r)});
}
ASTNodePtr op_mul(ASTNodePtr l, ASTNodePtr r) {
    return make_node(ASTNode::BinOp{ASTBinOp::Mul, std::move(l), std::move(r)});
}
ASTNodePtr op_div(ASTNodePtr l, ASTNodePtr r) {
    return make_node(ASTNode::BinOp{ASTBinOp::Div, std::move(l), std::move(r)});
}
// The list is cloned, not taken over: the caller keeps its nodes, and later changes to them do not
// reach the new tree. The same holds for the arguments of call.
ASTNodePtr stmts(std::span<const ASTNodePtr> nodes) {
    return make_node(ASTNode::Stmts{clone_list(nodes)});
}
ASTNodePtr call(std::string_view name, uint64_t uid, std::span<const ASTNodePtr> args) {
    return make_node(ASTNode::Call{std::string(name), uid, clone_list(args)});
}

}  // namespace build

// The & is part of the name, and lookups compare the whole string. With fewer names than
// kParamCount the array would still compile and end in empty names.
const std::array<std::string_view, ASTFun::kParamCount> ASTFun::kParams = {
    "in1",    "in2",     "alpha", "beta", "delta", "gamma",     "&sig1",   "&sig2",      "&aux",
    "&state", "&fstate", "&pv",   "&rv",  "&bufs", "&buf_lens", "&tables", "&table_lens"};

// The names are collected once the body has been moved into ast, since the walk reads ast and
// params.
ASTFun::ASTFun(ASTNodePtr body) : params(kParams.begin(), kParams.end()), ast(std::move(body)) {
    retrieve_local_variable_names();
}

// Whatever is neither a parameter nor starts with * counts as local: "in1" is not, but "sig1"
// without its & is.
bool ASTFun::name_is_local_var(std::string_view name) const {
    if (name.starts_with('*')) return false;
    return std::find(params.begin(), params.end(), name) == params.end();
}

void ASTFun::retrieve_local_variable_names() {
    // Clearing first lets the collection be run again without leaving old names; a null tree then
    // gives an empty list.
    local_variables.clear();
    if (!ast) return;
    walk_ast(*ast, [this](const ASTNode& node) {
        const std::string* name = nullptr;
        if (const auto* v = node.as<ASTNode::Var>()) name = &v->name;
        // Assignments count as well as reads, so a variable that is only written is still listed.
        // A node holds one payload, so at most one of the two checks sets the name.
        if (const auto* a = node.as<ASTNode::Assign>()) name = &a->name;
        if (!name || !name_is_local_var(*name)) return;
        // Each name is added once, at its first appearance in the walk.
        if (std::find(local_variables.begin(), local_variables.end(), *name) ==
            local_variables.end()) {
            local_variables.push_back(*name);
        }
    });
}

}  // namespace sorvix::jit
