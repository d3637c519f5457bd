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

namespace zelv {

// Made for one compile. Both intermediate trees are written to standard output as diagnostics.
class Block2JITCompiler {
public:
    // Nesting of the translation (blocks in a chain, plus the few structural levels above).
    // The trees made from it are walked recursively by the JIT, so this keeps them shallow.
    static constexpr size_t kMaxTreeDepth = 1000;
    // Translation steps of one compile; a block is translated once per use.
    static constexpr size_t kMaxTranslations = 200'000;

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
    BlkTree translate_block(const ASTNodeRef& node, uint64_t id, std::optional<std::string> out,
                            const std::string& typ, const std::string& lbl);
    JITTree bjit2jit_node(const BlkASTNode::Node& node);

    // Key: block id in decimal, "/", output name (empty for a single unnamed result).
    std::map<std::string, std::string, std::less<>> id_out_vars_;
    BlockLanguageRef language_;
    uint64_t tmp_counter_ = 0;
    size_t depth_ = 0;
    size_t translations_ = 0;
};

}  // namespace zelv
