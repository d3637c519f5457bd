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

// Turns a block function into the expression tree for the JIT: compile has the function generate
// its node tree, trans2bjit rewrites that into BlkASTNode trees, and bjit2jit turns those into JIT
// nodes. The first error ends the work and travels up as an unexpected value. The calls of
// trans2bjit share members: counters that bound the work, a number for temporaries, and a map from
// block id and output to the variable holding the result. compile resets none of them. The map
// fills as nodes are translated, so the order of translation decides which use computes a block
// and which ones read it.
constexpr std::string_view kResultVar = "_res_";

void write_stdout(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushed at once, so a dump is already out when a later step fails.
    std::fflush(stdout);
}

// The generated tree marks a missing port name with an empty string, the intermediate tree with
// nullopt; edge labels pass through here on the way from one to the other.
std::optional<std::string> label_or_none(const std::string& label) {
    if (label.empty()) return std::nullopt;
    return label;
}

// The id is all digits, so the first slash ends it and two different pairs cannot share a key,
// even if the output name has a slash: 3 and "a/b" give "3/a/b".
std::string idout_key(uint64_t id, std::string_view out) { return fmt::format("{}/{}", id, out); }

// Counts one level of translation for as long as it lives.
class DepthGuard {
public:
    // Holds a reference to the compiler's counter, so each early return of a translation step,
    // errors included, takes its level off again.
    explicit DepthGuard(size_t& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

private:
    size_t& depth_;
};

// Out of line: the callers recurse, and these texts would take room in every level's frame.
[[gnu::noinline]] Error wrong_number_of_children(const BlkASTNode::Node& node, size_t count) {
    return Error::WrongNumberOfChildren{node.typ, node.id, count};
}

[[gnu::noinline]] Error unassigned_input(const BlkASTNode::Node& node,
                                         const std::optional<std::string>& input) {
    std::string name = input ? "Some(" + zv::debug_quoted(*input) + ")" : "None";
    return Error::UnassignedInput{node.typ, node.id, std::move(name)};
}

}  // namespace

Block2JITCompiler::JITTree Block2JITCompiler::compile(const BlockFun& fun) {
    // "zero" is the type name for filler nodes. node_without_arguments turns it into the literal
    // 0.0 before it looks at the id, which is 0 for fillers and would be refused.
    auto root = fun.generate_tree<ASTNodeRef>("zero");
    if (!root) return std::unexpected(Error::TreeGenerationFailed{std::move(root.error())});
    // Written before the translation starts, so the generated tree can be seen even when
    // trans2bjit rejects it.
    write_stdout(root->walk_dump("", "", 0) + "\n");
    BlkTree blk = trans2bjit(*root, std::nullopt);
    if (!blk) return std::unexpected(std::move(blk.error()));
    write_stdout("R: " + (*blk)->dump(0, std::nullopt) + "\n");
    return bjit2jit(*blk);
}

std::string Block2JITCompiler::next_tmpvar_name(std::string_view name) {
    // The number alone makes the name unique, so outputs of different blocks may share a name: the
    // first call with "sig" gives "_tmp1_sig_", the next with an empty name "_tmp2__".
    ++tmp_counter_;
    return fmt::format("_tmp{}_{}_", tmp_counter_, name);
}

void Block2JITCompiler::store_idout_var(uint64_t id, std::string_view out, std::string var) {
    // A second store under the same id and output replaces the variable, and later lookups get the
    // new one.
    id_out_vars_.insert_or_assign(idout_key(id, out), std::move(var));
}

std::optional<std::string> Block2JITCompiler::get_var_for_idout(uint64_t id,
                                                                std::string_view out) const {
    auto it = id_out_vars_.find(idout_key(id, out));
    if (it == id_out_vars_.end()) return std::nullopt;
    return it->second;
}

// The translation recurses once per block of a chain, so each step below keeps its own locals in
// its own small frame rather than all of them in one.
Block2JITCompiler::BlkTree Block2JITCompiler::trans2bjit(const ASTNodeRef& node,
                                                         std::optional<std::string> out) {
    // Tested before the guard counts this level, so exactly kMaxTreeDepth levels can be open at
    // once and the next one is refused.
    if (depth_ >= kMaxTreeDepth) return std::unexpected(Error::TreeTooDeep{kMaxTreeDepth});
    // Unlike the depth, this count never goes down. It bounds the total work for a tree that is
    // shallow but reaches shared nodes over many paths; uses that end up reading a temporary count
    // as well.
    if (translations_ >= kMaxTranslations) {
        return std::unexpected(Error::TreeTooLarge{kMaxTranslations});
    }
    ++translations_;
    DepthGuard level(depth_);

    // Only read while the translation runs, so the node stays borrowed throughout.
    auto n = node.borrow();
    // A block already computed into a temporary is read from it.
    if (auto var = get_var_for_idout(n->id, out ? *out : "")) {
        // A use that names no output looks under the empty name, where translate_forward stores
        // its temporary. The new node gets id 0 because it stems from no "get" block.
        return BlkASTNode::new_get(0, *var);
    }
    // A block's label is copied into the tree at every use; blocks shared through sub-areas are
    // used once per path, so without this bound a long label multiplies.
    label_bytes_ += n->lbl.size();
    // Uses answered from a temporary have returned by now, so only labels of nodes that are really
    // translated are added up.
    if (label_bytes_ > kMaxLabelBytes) {
        return std::unexpected(Error::TreeLabelsTooLarge{kMaxLabelBytes});
    }
    return translate(node, *n, std::move(out));
}

// Picks the step by type name. Only translate_block learns which output was asked for; the other
// kinds yield a single value and drop out. A type not listed here is taken for a block operation,
// and whether the language knows it is checked later, in node_without_arguments.
Block2JITCompiler::BlkTree Block2JITCompiler::translate(const ASTNodeRef& node, const JASTNode& n,
                                                        std::optional<std::string> out) {
    const std::string& typ = n.typ;
    // A plain "->" leaves no node of its own behind: its child's translation takes its place.
    if (typ == "->") return translate_first_child(node, n);
    if (typ == "value") return translate_literal(n);
    if (typ == kTreeResultLabel) return translate_set(node, n, kResultVar);
    if (typ == "set") return translate_set(node, n, n.lbl);
    if (typ == "get") return BlkASTNode::new_get(n.id, n.lbl);
    if (typ == kTreeAreaLabel) return translate_area(n);
    if (typ == kTreeRootLabel) return translate_root(node, n);
    if (typ == "->2" || typ == "->3") return translate_forward(node, n);
    return translate_block(n, std::move(out));
}

Block2JITCompiler::BlkTree Block2JITCompiler::translate_literal(const JASTNode& n) {
    std::optional<double> v = zv::parse_float(n.lbl);
    if (!v) return std::unexpected(Error::BadLiteralNumber{n.lbl});
    return BlkASTNode::new_literal(*v);
}

// Only the first edge counts, further ones are not looked at. The handle is passed along with the
// borrowed node because BadTree keeps a handle to the childless node.
Block2JITCompiler::BlkTree Block2JITCompiler::translate_first_child(const ASTNodeRef& node,
                                                                    const JASTNode& n) {
    if (n.nodes.empty()) return std::unexpected(Error::BadTree{node});
    const ASTNodeRef::Edge& e = n.nodes.front();
    // The edge's out label says which output of the child is wanted, so it becomes the out of the
    // next step.
    return trans2bjit(e.node, label_or_none(e.out));
}

Block2JITCompiler::BlkTree Block2JITCompiler::translate_set(const ASTNodeRef& node,
                                                            const JASTNode& n,
                                                            std::string_view var) {
    BlkTree e = translate_first_child(node, n);
    if (!e) return e;
    return BlkASTNode::new_set(var, std::move(*e));
}

// Children are translated in statement order. A statement may read temporaries that an earlier one
// assigns, so reordering would put the read before the assignment. An area without children gives
// an empty Area.
Block2JITCompiler::BlkTree Block2JITCompiler::translate_area(const JASTNode& n) {
    std::vector<BlkASTNodeRef> children;
    children.reserve(n.nodes.size());
    for (const ASTNodeRef::Edge& e : n.nodes) {
        BlkTree c = trans2bjit(e.node, label_or_none(e.out));
        if (!c) return c;
        children.push_back(std::move(*c));
    }
    return BlkASTNode::new_area(std::move(children));
}

Block2JITCompiler::BlkTree Block2JITCompiler::translate_root(const ASTNodeRef& node,
                                                             const JASTNode& n) {
    BlkTree e = translate_first_child(node, n);
    if (!e) return e;
    // An Area has the value of its last statement, so reading the result variable after the body
    // makes it the value of the whole function. translate_set assigns the same variable for a
    // result node.
    return BlkASTNode::new_area({std::move(*e), BlkASTNode::new_get(0, kResultVar)});
}

Block2JITCompiler::BlkTree Block2JITCompiler::translate_forward(const ASTNodeRef& node,
                                                                const JASTNode& n) {
    // Evaluated once; every output reads the temporary.
    std::string tmp = next_tmpvar_name("");
    BlkTree e = translate_first_child(node, n);
    if (!e) return e;
    // Stored only after the child has been translated. With id 5 and "_tmp1__" the first use
    // becomes an area that assigns and reads "_tmp1__", and a later use that names no output finds
    // the key "5/" and becomes a plain read.
    store_idout_var(n.id, "", tmp);
    return BlkASTNode::new_area(
        {BlkASTNode::new_set(tmp, std::move(*e)), BlkASTNode::new_get(0, tmp)});
}

// The inputs are translated before the block itself, so temporaries they create are registered by
// the time collect_outputs adds this block's own.
Block2JITCompiler::BlkTree Block2JITCompiler::translate_block(const JASTNode& n,
                                                              std::optional<std::string> out) {
    std::vector<std::pair<std::optional<std::string>, BlkASTNodeRef>> children;
    children.reserve(n.nodes.size());
    for (const ASTNodeRef::Edge& e : n.nodes) {
        BlkTree c = trans2bjit(e.node, label_or_none(e.out));
        if (!c) return c;
        children.emplace_back(label_or_none(e.in), std::move(*c));
    }
    return collect_outputs(n, std::move(out), std::move(children));
}

Block2JITCompiler::BlkTree Block2JITCompiler::collect_outputs(
    const JASTNode& n, std::optional<std::string> out,
    std::vector<std::pair<std::optional<std::string>, BlkASTNodeRef>> children) {
    const std::string& typ = n.typ;
    const uint64_t outputs = language_->type_output_count(typ);
    // With fewer than two outputs no temporary is made and nothing is stored, so each further use
    // of the block translates it again.
    if (outputs < 2) {
        return BlkASTNode::new_node(n.id, std::move(out), typ, n.lbl, std::move(children));
    }

    // Several outputs: one call, its first result and the further ones ("%1", "%2", ...) each
    // kept in a temporary of its own, which later uses of the other outputs read.
    std::vector<BlkASTNodeRef> stmts;
    // One assignment per output and the final read.
    stmts.reserve(outputs + 1);
    for (uint64_t j = 0; j < outputs; ++j) {
        std::optional<std::string> name = language_->get_output_name_at_index(typ, j);
        if (!name) return std::unexpected(Error::NoOutputAtIdx{typ, j});
        std::string tmp = next_tmpvar_name(*name);
        // The call comes first because the "%" variables read its further results. Outputs "sig"
        // and "env" give: _tmp1_sig_ = call, _tmp2_env_ = %1, then a read of the one asked for.
        // The children can be moved since this branch runs once; out is copied because it is
        // needed again after the loop.
        if (j == 0) {
            stmts.push_back(BlkASTNode::new_set(
                tmp, BlkASTNode::new_node(n.id, out, typ, n.lbl, std::move(children))));
        } else {
            stmts.push_back(
                BlkASTNode::new_set(tmp, BlkASTNode::new_get(0, fmt::format("%{}", j))));
        }
        // The move comes last, after new_set has copied the name out of its view.
        store_idout_var(n.id, *name, std::move(tmp));
    }
    if (!out) return std::unexpected(Error::ASTMissingOutputLabel{n.id});
    // The names were stored in the loop just above, so a miss means the edge asks for an output
    // the type does not list.
    std::optional<std::string> var = get_var_for_idout(n.id, *out);
    if (!var) return std::unexpected(Error::NoTmpVarForOutput{n.id, *out});
    stmts.push_back(BlkASTNode::new_get(0, *var));
    return BlkASTNode::new_area(std::move(stmts));
}

// Like the translation, one frame per step: this too recurses once per block of a chain.
Block2JITCompiler::JITTree Block2JITCompiler::bjit2jit(const BlkASTNodeRef& node) {
    const BlkASTNode& b = *node;
    if (const auto* area = b.as<BlkASTNode::Area>()) return bjit2jit_area(*area);
    if (const auto* set = b.as<BlkASTNode::Set>()) return bjit2jit_set(*set);
    // Only the variable name goes on to the JIT; the id of a "get" block has served the dump and
    // ends here.
    if (const auto* get = b.as<BlkASTNode::Get>()) return build::var(get->var);
    if (const auto* n = b.as<BlkASTNode::Node>()) return bjit2jit_node(*n);
    // Literal is the only alternative left. A new kind without a test above would reach this
    // std::get and throw std::bad_variant_access.
    return build::literal(std::get<BlkASTNode::Literal>(b.kind).value);
}

// Keeps the statement order, which the assignments to temporaries and the reads after them depend
// on.
Block2JITCompiler::JITTree Block2JITCompiler::bjit2jit_area(const BlkASTNode::Area& area) {
    std::vector<ASTNodePtr> stmts;
    stmts.reserve(area.children.size());
    for (const auto& c : area.children) {
        JITTree t = bjit2jit(c);
        if (!t) return t;
        stmts.push_back(std::move(*t));
    }
    // The statements move in; build::stmts would copy every subtree once per level.
    return sorvix::jit::make_node(ASTNode::Stmts{std::move(stmts)});
}

Block2JITCompiler::JITTree Block2JITCompiler::bjit2jit_set(const BlkASTNode::Set& set) {
    JITTree e = bjit2jit(set.expr);
    if (!e) return e;
    return build::assign(set.var, std::move(*e));
}

Block2JITCompiler::JITTree Block2JITCompiler::bjit2jit_node(const BlkASTNode::Node& node) {
    const PortList* inputs = nullptr;
    // A filled optional is the final answer, be it a node or an error. An empty one means
    // arguments are needed, and then inputs has been set to a non-null list, so it can be
    // dereferenced below.
    if (std::optional<JITTree> done = node_without_arguments(node, inputs)) {
        return std::move(*done);
    }
    std::expected<std::vector<ASTNodePtr>, BlkJITCompileError> args = node_arguments(node, *inputs);
    if (!args) return std::unexpected(std::move(args.error()));
    return node_operation(node, std::move(*args));
}

std::optional<Block2JITCompiler::JITTree> Block2JITCompiler::node_without_arguments(
    const BlkASTNode::Node& node, const PortList*& inputs) const {
    const std::string& t = node.typ;
    // The constants come before the test of the id, since they need no instance and may carry id
    // 0.
    if (t == "zero") return build::literal(0.0);
    if (t == "π") return build::literal(std::numbers::pi);
    if (t == "2π") return build::literal(2.0 * std::numbers::pi);
    if (t == "if") return std::unexpected(Error::UnknownError{});
    // The id becomes the instance id of the call in node_operation, so 0, which marks nodes that
    // are no blocks, is refused.
    if (node.id == 0) return std::unexpected(Error::NodeWithoutID{t});
    inputs = language_->get_type_inputs(t);
    if (inputs == nullptr) return std::unexpected(Error::UnknownType{t});
    // Only too many edges are caught here; too few show up in node_arguments, as a wrong count or
    // as an unassigned input.
    if (node.children.size() > inputs->size()) {
        return std::unexpected(Error::TooManyInputs{t, node.id});
    }
    return std::nullopt;
}

std::expected<std::vector<ASTNodePtr>, BlkJITCompileError> Block2JITCompiler::node_arguments(
    const BlkASTNode::Node& node, const PortList& inputs) {
    std::vector<ASTNodePtr> args;
    args.reserve(inputs.size());
    // A first input that exists but has an empty name makes the whole type positional. An absent
    // first entry is nullopt, which does not equal an empty string, so such a type is matched by
    // name.
    const bool positional = !inputs.empty() && inputs.front() == std::string();
    if (positional) {
        if (node.children.size() != inputs.size()) {
            return std::unexpected(wrong_number_of_children(node, node.children.size()));
        }
        // The edge order is the argument order here, and the labels on the edges are not read.
        for (const auto& [in, c] : node.children) {
            JITTree a = bjit2jit(c);
            if (!a) return std::unexpected(std::move(a.error()));
            args.push_back(std::move(*a));
        }
        return args;
    }
    // By name, whatever the order of the edges; edges that match no input are left out.
    for (const std::optional<std::string>& input : inputs) {
        const BlkASTNodeRef* fed = nullptr;
        for (const auto& [in, c] : node.children) {
            // Compares optionals, so an edge without a label matches an input entry without a
            // port. If two edges carry the same label, the first one wins.
            if (in == input) {
                fed = &c;
                break;
            }
        }
        if (fed == nullptr) return std::unexpected(unassigned_input(node, input));
        JITTree a = bjit2jit(*fed);
        if (!a) return std::unexpected(std::move(a.error()));
        // Arguments follow the type's input order: inputs a and b fed by edges labelled b, a still
        // give a first.
        args.push_back(std::move(*a));
    }
    return args;
}

Block2JITCompiler::JITTree Block2JITCompiler::node_operation(const BlkASTNode::Node& node,
                                                             std::vector<ASTNodePtr> args) const {
    const std::string& t = node.typ;
    if (t == "+" || t == "*" || t == "-" || t == "/") {
        // Counts the arguments collected, which for named inputs is the number of inputs of the
        // type, not of edges.
        if (args.size() != 2) return std::unexpected(wrong_number_of_children(node, args.size()));
        // The first argument is the left operand, which matters for "-" and "/": arguments 6 and 2
        // give 6 - 2 and 6 / 2.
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
