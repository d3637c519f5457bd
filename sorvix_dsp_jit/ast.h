// The DSP expression tree that the JIT compiles: f64 computations, variables, node calls and
// buffer accesses, with its construction helpers, traversal and text forms.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sorvix::jit {

enum class ASTBinOp : uint8_t { Add, Sub, Mul, Div, Eq, Ne, Lt, Le, Gt, Ge };

// "Add", "Sub", ... "Ge".
std::string_view debug_name(ASTBinOp op);
// Eq .. Ge compare and yield 1.0 or 0.0.
bool is_comparison(ASTBinOp op);

struct ASTBufOp {
    enum class Kind : uint8_t { Write, Read, ReadLin, TableRead, TableReadLin };
    Kind kind;
    size_t index;  // buffer or table number

    bool on_table() const { return kind == Kind::TableRead || kind == Kind::TableReadLin; }
    bool operator==(const ASTBufOp&) const = default;
    // "Read(2)", "TableReadLin(0)", ...
    std::string debug_text() const;
};

struct ASTLenOp {
    enum class Kind : uint8_t { Buffer, Table };
    Kind kind;
    size_t index;

    bool operator==(const ASTLenOp&) const = default;
    // "Buffer(1)", "Table(0)".
    std::string debug_text() const;
};

struct ASTNode;
using ASTNodePtr = std::unique_ptr<ASTNode>;

enum class ASTNodeKind : uint8_t { Lit, Var, Assign, BinOp, If, Call, BufDecl, BufOp, Len, Stmts };

// One node of the tree. Children are owned exclusively; `clone` copies the whole subtree.
struct ASTNode {
    struct Lit {
        double value;
    };
    struct Var {
        std::string name;
    };
    struct Assign {
        std::string name;
        ASTNodePtr value;
    };
    struct BinOp {
        ASTBinOp op;
        ASTNodePtr left;
        ASTNodePtr right;
    };
    struct If {
        ASTNodePtr cond;
        ASTNodePtr then_branch;
        ASTNodePtr else_branch;  // may be null
    };
    struct Call {
        std::string name;
        uint64_t uid;
        std::vector<ASTNodePtr> args;
    };
    struct BufDecl {
        size_t buffer;
        size_t length;
    };
    struct BufOp {
        ASTBufOp op;
        ASTNodePtr index;
        ASTNodePtr value;  // may be null; only Write uses it
    };
    struct Len {
        ASTLenOp op;
    };
    struct Stmts {
        std::vector<ASTNodePtr> stmts;
    };

    // Alternatives in kind order.
    using Payload = std::variant<Lit, Var, Assign, BinOp, If, Call, BufDecl, BufOp, Len, Stmts>;
    Payload payload;

    ASTNodeKind kind() const { return static_cast<ASTNodeKind>(payload.index()); }
    template <typename P>
    const P* as() const {
        return std::get_if<P>(&payload);
    }

    ASTNodePtr clone() const;

    // One-line text of this node alone ("lit:1.0000", "call3:sin", "stmts:2", ...).
    std::string to_string() const;
    // The whole subtree, one line per node, starting at depth `indent`.
    std::string dump(size_t indent) const;

    // Calls f on each direct child in walk order.
    template <typename F>
    void for_each_child(F&& f) const;
};

template <typename P>
ASTNodePtr make_node(P payload) {
    return std::make_unique<ASTNode>(ASTNode{ASTNode::Payload(std::move(payload))});
}

template <typename F>
void ASTNode::for_each_child(F&& f) const {
    std::visit(
        [&](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, Assign>) {
                f(*p.value);
            } else if constexpr (std::is_same_v<P, BinOp>) {
                f(*p.left);
                f(*p.right);
            } else if constexpr (std::is_same_v<P, If>) {
                f(*p.cond);
                f(*p.then_branch);
                if (p.else_branch) f(*p.else_branch);
            } else if constexpr (std::is_same_v<P, Call>) {
                for (const auto& a : p.args) f(*a);
            } else if constexpr (std::is_same_v<P, BufOp>) {
                f(*p.index);
                if (p.value) f(*p.value);
            } else if constexpr (std::is_same_v<P, Stmts>) {
                for (const auto& s : p.stmts) f(*s);
            }
        },
        payload);
}

// Visits the node, then walks its children in order.
template <typename F>
void walk_ast(const ASTNode& node, F&& visit) {
    visit(node);
    node.for_each_child([&](const ASTNode& child) { walk_ast(child, visit); });
}

namespace build {

ASTNodePtr literal(double v);
ASTNodePtr var(std::string_view name);
ASTNodePtr assign(std::string_view name, ASTNodePtr value);
ASTNodePtr op_add(ASTNodePtr left, ASTNodePtr right);
ASTNodePtr op_sub(ASTNodePtr left, ASTNodePtr right);
ASTNodePtr op_mul(ASTNodePtr left, ASTNodePtr right);
ASTNodePtr op_div(ASTNodePtr left, ASTNodePtr right);
// These two copy the listed nodes; the caller keeps its own.
ASTNodePtr stmts(std::span<const ASTNodePtr> nodes);
ASTNodePtr call(std::string_view name, uint64_t uid, std::span<const ASTNodePtr> args);

}  // namespace build

// The compiled function: its 17 fixed parameters, the body's local variables and the body.
struct ASTFun {
    static constexpr size_t kParamCount = 17;
    static constexpr size_t kValueParamCount = 6;  // in1 .. gamma; the rest are pointers
    static const std::array<std::string_view, kParamCount> kParams;

    std::vector<std::string> params;
    std::vector<std::string> local_variables;
    ASTNodePtr ast;

    explicit ASTFun(ASTNodePtr ast);

    // False for a parameter name or a persistent ("*") name, true for everything else.
    bool name_is_local_var(std::string_view name) const;
    // Every local name once, in order of first appearance in walk order.
    void retrieve_local_variable_names();
};

}  // namespace sorvix::jit
