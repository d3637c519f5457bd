// The block-to-JIT compiler: the generated tree of a block function becomes the intermediate
// block tree, and that becomes the expression tree the code engine compiles.
#include "zelvdsp/velmor/block2jit_compiler.h"

#include "common/debug_text.h"
#include "common/float_text.h"

#include <fmt/format.h>

#include <cstdio>
#include <numbers>
#include <utility>
#include <vector>

namespace zelv {

namespace {

namespace build = sorvix::jit::build;
using sorvix::jit::ASTNode;
using sorvix::jit::ASTNodePtr;
using Error = BlkJITCompileError;

constexpr std::string_view kResultVar = "_res_";

void write_stdout(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

std::optional<std::string> label_or_none(const std::string& label) {
    if (label.empty()) return std::nullopt;
    return label;
}

std::string idout_key(uint64_t id, std::string_view out) { return fmt::format("{}/{}", id, out); }

// Counts one level of translation for as long as it lives.
class DepthGuard {
public:
    explicit DepthGuard(size_t& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    size_t& depth_;
};

struct NodeHeader {
    uint64_t id;
    std::string typ;
    std::string lbl;
    std::vector<ASTNodeRef::Edge> edges;
};

NodeHeader read_node(const ASTNodeRef& node) {
    auto n = node.borrow();
    return NodeHeader{n->id, n->typ, n->lbl, n->nodes};
}

}  // namespace

Block2JITCompiler::JITTree Block2JITCompiler::compile(const BlockFun& fun) {
    auto root = fun.generate_tree<ASTNodeRef>("zero");
    if (!root) return std::unexpected(Error::TreeGenerationFailed{std::move(root.error())});
    write_stdout(root->walk_dump("", "", 0) + "\n");
    BlkTree blk = trans2bjit(*root, std::nullopt);
    if (!blk) return std::unexpected(std::move(blk.error()));
    write_stdout("R: " + (*blk)->dump(0, std::nullopt) + "\n");
    return bjit2jit(*blk);
}

std::string Block2JITCompiler::next_tmpvar_name(std::string_view name) {
    ++tmp_counter_;
    return fmt::format("_tmp{}_{}_", tmp_counter_, name);
}

void Block2JITCompiler::store_idout_var(uint64_t id, std::string_view out, std::string var) {
    id_out_vars_.insert_or_assign(idout_key(id, out), std::move(var));
}

std::optional<std::string> Block2JITCompiler::get_var_for_idout(uint64_t id,
                                                                std::string_view out) const {
    auto it = id_out_vars_.find(idout_key(id, out));
    if (it == id_out_vars_.end()) return std::nullopt;
    return it->second;
}

Block2JITCompiler::BlkTree Block2JITCompiler::trans2bjit(const ASTNodeRef& node,
                                                         std::optional<std::string> out) {
    if (depth_ >= kMaxTreeDepth) return std::unexpected(Error::TreeTooDeep{kMaxTreeDepth});
    if (translations_ >= kMaxTranslations) {
        return std::unexpected(Error::TreeTooLarge{kMaxTranslations});
    }
    ++translations_;
    DepthGuard level(depth_);

    NodeHeader n = read_node(node);
    // A block already computed into a temporary is read from it.
    if (auto var = get_var_for_idout(n.id, out ? *out : "")) {
        return BlkASTNode::new_get(0, *var);
    }

    auto first_child = [&]() -> BlkTree {
        if (n.edges.empty()) return std::unexpected(Error::BadTree{node});
        const ASTNodeRef::Edge& e = n.edges.front();
        return trans2bjit(e.node, label_or_none(e.out));
    };

    const std::string& typ = n.typ;
    if (typ == "->") return first_child();
    if (typ == "value") {
        std::optional<double> v = zv::parse_float(n.lbl);
        if (!v) return std::unexpected(Error::BadLiteralNumber{n.lbl});
        return BlkASTNode::new_literal(*v);
    }
    if (typ == kTreeResultLabel || typ == "set") {
        BlkTree e = first_child();
        if (!e) return e;
        return BlkASTNode::new_set(typ == "set" ? std::string_view(n.lbl) : kResultVar,
                                   std::move(*e));
    }
    if (typ == "get") return BlkASTNode::new_get(n.id, n.lbl);
    if (typ == kTreeAreaLabel) {
        std::vector<BlkASTNodeRef> childs;
        childs.reserve(n.edges.size());
        for (const ASTNodeRef::Edge& e : n.edges) {
            BlkTree c = trans2bjit(e.node, label_or_none(e.out));
            if (!c) return c;
            childs.push_back(std::move(*c));
        }
        return BlkASTNode::new_area(std::move(childs));
    }
    if (typ == kTreeRootLabel) {
        BlkTree e = first_child();
        if (!e) return e;
        return BlkASTNode::new_area({std::move(*e), BlkASTNode::new_get(0, kResultVar)});
    }
    if (typ == "->2" || typ == "->3") {
        // Evaluated once; every output reads the temporary.
        std::string tmp = next_tmpvar_name("");
        BlkTree e = first_child();
        if (!e) return e;
        store_idout_var(n.id, "", tmp);
        return BlkASTNode::new_area(
            {BlkASTNode::new_set(tmp, std::move(*e)), BlkASTNode::new_get(0, tmp)});
    }
    return translate_block(node, n.id, std::move(out), typ, n.lbl);
}

Block2JITCompiler::BlkTree Block2JITCompiler::translate_block(const ASTNodeRef& node, uint64_t id,
                                                              std::optional<std::string> out,
                                                              const std::string& typ,
                                                              const std::string& lbl) {
    std::vector<std::pair<std::optional<std::string>, BlkASTNodeRef>> childs;
    {
        const std::vector<ASTNodeRef::Edge> edges = node.borrow()->nodes;
        childs.reserve(edges.size());
        for (const ASTNodeRef::Edge& e : edges) {
            BlkTree c = trans2bjit(e.node, label_or_none(e.out));
            if (!c) return c;
            childs.emplace_back(label_or_none(e.in), std::move(*c));
        }
    }

    const uint64_t outputs = language_->type_output_count(typ);
    if (outputs < 2) return BlkASTNode::new_node(id, std::move(out), typ, lbl, std::move(childs));

    // Several outputs: one call, its first result and the further ones ("%1", "%2", ...) each
    // kept in a temporary of its own, which later uses of the other outputs read.
    std::vector<BlkASTNodeRef> stmts;
    stmts.reserve(outputs + 1);
    for (uint64_t j = 0; j < outputs; ++j) {
        std::optional<std::string> name = language_->get_output_name_at_index(typ, j);
        if (!name) return std::unexpected(Error::NoOutputAtIdx{typ, j});
        std::string tmp = next_tmpvar_name(*name);
        if (j == 0) {
            stmts.push_back(
                BlkASTNode::new_set(tmp, BlkASTNode::new_node(id, out, typ, lbl, std::move(childs))));
        } else {
            stmts.push_back(BlkASTNode::new_set(tmp, BlkASTNode::new_get(0, fmt::format("%{}", j))));
        }
        store_idout_var(id, *name, std::move(tmp));
    }
    if (!out) return std::unexpected(Error::ASTMissingOutputLabel{id});
    std::optional<std::string> var = get_var_for_idout(id, *out);
    if (!var) return std::unexpected(Error::NoTmpVarForOutput{id, *out});
    stmts.push_back(BlkASTNode::new_get(0, *var));
    return BlkASTNode::new_area(std::move(stmts));
}

Block2JITCompiler::JITTree Block2JITCompiler::bjit2jit(const BlkASTNodeRef& node) {
    return std::visit(
        [this](const auto& k) -> JITTree {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, BlkASTNode::Area>) {
                std::vector<ASTNodePtr> stmts;
                stmts.reserve(k.childs.size());
                for (const auto& c : k.childs) {
                    JITTree t = bjit2jit(c);
                    if (!t) return t;
                    stmts.push_back(std::move(*t));
                }
                // The statements move in; build::stmts would copy every subtree once per level.
                return sorvix::jit::make_node(ASTNode::Stmts{std::move(stmts)});
            } else if constexpr (std::is_same_v<K, BlkASTNode::Set>) {
                JITTree e = bjit2jit(k.expr);
                if (!e) return e;
                return build::assign(k.var, std::move(*e));
            } else if constexpr (std::is_same_v<K, BlkASTNode::Get>) {
                return build::var(k.var);
            } else if constexpr (std::is_same_v<K, BlkASTNode::Node>) {
                return bjit2jit_node(k);
            } else {
                return build::literal(k.value);
            }
        },
        node->kind);
}

Block2JITCompiler::JITTree Block2JITCompiler::bjit2jit_node(const BlkASTNode::Node& node) {
    const std::string& t = node.typ;
    if (t == "zero") return build::literal(0.0);
    if (t == "π") return build::literal(std::numbers::pi);
    if (t == "2π") return build::literal(2.0 * std::numbers::pi);
    if (t == "if") return std::unexpected(Error::UnknownError{});
    if (node.id == 0) return std::unexpected(Error::NodeWithoutID{t});
    const PortList* inputs = language_->get_type_inputs(t);
    if (inputs == nullptr) return std::unexpected(Error::UnknownType{t});
    if (node.childs.size() > inputs->size()) {
        return std::unexpected(Error::TooManyInputs{t, node.id});
    }

    std::vector<ASTNodePtr> args;
    args.reserve(inputs->size());
    const bool positional = !inputs->empty() && inputs->front() == std::string();
    if (positional) {
        if (node.childs.size() != inputs->size()) {
            return std::unexpected(Error::WrongNumberOfChilds{t, node.id, node.childs.size()});
        }
        for (const auto& [in, c] : node.childs) {
            JITTree a = bjit2jit(c);
            if (!a) return a;
            args.push_back(std::move(*a));
        }
    } else {
        // By name, whatever the order of the edges; edges that match no input are left out.
        for (const std::optional<std::string>& input : *inputs) {
            const BlkASTNodeRef* fed = nullptr;
            for (const auto& [in, c] : node.childs) {
                if (in == input) {
                    fed = &c;
                    break;
                }
            }
            if (fed == nullptr) {
                std::string name = input ? "Some(" + zv::debug_quoted(*input) + ")" : "None";
                return std::unexpected(Error::UnassignedInput{t, node.id, std::move(name)});
            }
            JITTree a = bjit2jit(*fed);
            if (!a) return a;
            args.push_back(std::move(*a));
        }
    }

    if (t == "+" || t == "*" || t == "-" || t == "/") {
        if (args.size() != 2) {
            return std::unexpected(Error::WrongNumberOfChilds{t, node.id, args.size()});
        }
        ASTNodePtr l = std::move(args[0]);
        ASTNodePtr r = std::move(args[1]);
        if (t == "+") return build::op_add(std::move(l), std::move(r));
        if (t == "*") return build::op_mul(std::move(l), std::move(r));
        if (t == "-") return build::op_sub(std::move(l), std::move(r));
        return build::op_div(std::move(l), std::move(r));
    }
    // The JIT checks that a node type of that name exists; the block id is the instance id.
    return sorvix::jit::make_node(ASTNode::Call{t, node.id, std::move(args)});
}

}  // namespace zelv
