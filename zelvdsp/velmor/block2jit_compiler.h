// The compiler from a block function to the body of a JIT function: tree generation, the
// intermediate block tree, then the JIT's expression tree.
#pragma once

#include "sorvix_dsp_jit/ast.h"
#include "zelvdsp/velmor/ast_node_ref.h"
#include "zelvdsp/velmor/blk_ast_node.h"
#include "zelvdsp/velmor/blk_jit_compile_error.h"
#include "zelvdsp/velmor/block_fun.h"
#include "zelvdsp/velmor/block_language.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelv {

// Made for one compile. Both intermediate trees are written to standard output as diagnostics.
class Block2JITCompiler {
public:
    // Nesting of the translation (blocks in a chain, plus the few structural levels above).
    // The trees made from it are walked recursively by the JIT, so this keeps them shallow.
    static constexpr size_t kMaxTreeDepth = 1000;
    // Translation steps of one compile (a block is translated once per use, and a sink, a
    // literal or an unfed input is a step of its own). The JIT's register allocation grows with
    // the square of the function, and a compile runs on the host's thread under the patch lock:
    // at this bound a function of the costliest blocks (two outputs, each kept in a temporary)
    // still compiles in a small fraction of a second.
    static constexpr size_t kMaxTranslations = 4'000;
    // Bytes of block labels the translation copies in one compile: twice the largest patch file,
    // so any label a patch can hold fits, and a bound on the tree's memory whatever the number of
    // paths to a block.
    static constexpr size_t kMaxLabelBytes = size_t{32} << 20;

    using JITTree = std::expected<sorvix::jit::ASTNodePtr, BlkJITCompileError>;
    using BlkTree = std::expected<BlkASTNodeRef, BlkJITCompileError>;

    explicit Block2JITCompiler(BlockLanguageRef language) : language_(std::move(language)) {}

    // The caller holds the function's lock.
    JITTree compile(const BlockFun& fun);

    // Resolves routing, variables, literals and the result variable "_res_"; a block with
    // several outputs is computed once into temporaries, which later uses read.
    BlkTree trans2bjit(const ASTNodeRef& node, std::optional<std::string> out);
    // Matches each block's edges to its type's inputs and builds the JIT tree.
    JITTree bjit2jit(const BlkASTNodeRef& node);

    // "_tmp<n>_<name>_" with the next number, from 1.
    std::string next_tmpvar_name(std::string_view name);
    void store_idout_var(uint64_t id, std::string_view out, std::string var);
    std::optional<std::string> get_var_for_idout(uint64_t id, std::string_view out) const;

private:
    // The steps of trans2bjit, each in a frame of its own (they are on the stack once per level).
    [[gnu::noinline]] BlkTree translate(const ASTNodeRef& node, const JASTNode& n,
                                        std::optional<std::string> out);
    [[gnu::noinline]] BlkTree translate_literal(const JASTNode& n);
    [[gnu::noinline]] BlkTree translate_first_child(const ASTNodeRef& node, const JASTNode& n);
    [[gnu::noinline]] BlkTree translate_set(const ASTNodeRef& node, const JASTNode& n,
                                            std::string_view var);
    [[gnu::noinline]] BlkTree translate_area(const JASTNode& n);
    [[gnu::noinline]] BlkTree translate_root(const ASTNodeRef& node, const JASTNode& n);
    [[gnu::noinline]] BlkTree translate_forward(const ASTNodeRef& node, const JASTNode& n);
    [[gnu::noinline]] BlkTree translate_block(const JASTNode& n, std::optional<std::string> out);
    [[gnu::noinline]] BlkTree collect_outputs(
        const JASTNode& n, std::optional<std::string> out,
        std::vector<std::pair<std::optional<std::string>, BlkASTNodeRef>> children);
    // The steps of bjit2jit.
    [[gnu::noinline]] JITTree bjit2jit_area(const BlkASTNode::Area& area);
    [[gnu::noinline]] JITTree bjit2jit_set(const BlkASTNode::Set& set);
    [[gnu::noinline]] JITTree bjit2jit_node(const BlkASTNode::Node& node);
    // Constants and the errors found before any argument is built; sets inputs otherwise.
    [[gnu::noinline]] std::optional<JITTree> node_without_arguments(const BlkASTNode::Node& node,
                                                                    const PortList*& inputs) const;
    [[gnu::noinline]] std::expected<std::vector<sorvix::jit::ASTNodePtr>, BlkJITCompileError>
    node_arguments(const BlkASTNode::Node& node, const PortList& inputs);
    [[gnu::noinline]] JITTree node_operation(const BlkASTNode::Node& node,
                                             std::vector<sorvix::jit::ASTNodePtr> args) const;

    // Key: block id in decimal, "/", output name (empty for a single unnamed result).
    std::map<std::string, std::string, std::less<>> id_out_vars_;
    BlockLanguageRef language_;
    uint64_t tmp_counter_ = 0;
    size_t depth_ = 0;
    size_t translations_ = 0;
    size_t label_bytes_ = 0;
};

}  // namespace zelv
