// Test support: terse tree construction and a runner that compiles trees into one context and
// installs each new function the way the Code node's backend does.
#pragma once

#include <array>
#include <expected>
#include <memory>
#include <utility>
#include <vector>

#include "sorvix_dsp_jit/ast.h"
#include "sorvix_dsp_jit/jit.h"
#include "sorvix_dsp_jit/standard_library.h"

namespace sorvix::jit::testing {

inline ASTNodePtr lit(double v) { return build::literal(v); }
inline ASTNodePtr var(std::string_view n) { return build::var(n); }
inline ASTNodePtr set(std::string_view n, ASTNodePtr v) { return build::assign(n, std::move(v)); }
inline ASTNodePtr bin(ASTBinOp op, ASTNodePtr l, ASTNodePtr r) {
    return make_node(ASTNode::BinOp{op, std::move(l), std::move(r)});
}
// Without a third argument the else branch stays null, which stands for an if without else.
inline ASTNodePtr if_(ASTNodePtr c, ASTNodePtr t, ASTNodePtr e = nullptr) {
    return make_node(ASTNode::If{std::move(c), std::move(t), std::move(e)});
}
// The comma fold appends from left to right, so statements and arguments keep their written order,
// and the nodes are moved, not copied.
template <typename... N>
std::vector<ASTNodePtr> list(N... nodes) {
    std::vector<ASTNodePtr> v;
    (v.push_back(std::move(nodes)), ...);
    return v;
}
template <typename... N>
ASTNodePtr seq(N... nodes) {
    return make_node(ASTNode::Stmts{list(std::move(nodes)...)});
}
// The caller chooses the uid. TreeInterpreter keys its accumulator sums by it, so two accumulators
// in one tree need different ones to stay separate.
template <typename... N>
ASTNodePtr call(std::string_view name, uint64_t uid, N... args) {
    return make_node(ASTNode::Call{std::string(name), uid, list(std::move(args)...)});
}
// The value is needed for a write only; reads leave it null.
inline ASTNodePtr buf(ASTBufOp::Kind k, size_t n, ASTNodePtr index, ASTNodePtr value = nullptr) {
    return make_node(ASTNode::BufOp{{k, n}, std::move(index), std::move(value)});
}
inline ASTNodePtr buf_decl(size_t n, size_t len) { return make_node(ASTNode::BufDecl{n, len}); }
inline ASTNodePtr len(ASTLenOp::Kind k, size_t n) { return make_node(ASTNode::Len{{k, n}}); }

class JitRunner {
public:
    explicit JitRunner(DSPNodeTypeLibraryRef lib = get_standard_library(),
                       DSPContextConfig config = DSPContextConfig::make_default())
        : lib_(std::move(lib)), ctx_(DSPNodeContextRef::make(std::move(config))) {}
    ~JitRunner() {
        // The function has to go before the context is freed. Member destruction would come too
        // late, as it starts after this body.
        fun_.reset();
        ctx_.borrow_mut()->free();
    }

    // If compilation fails, the previously installed function stays in place and can still be run.
    std::expected<void, JITCompileError> compile(ASTNodePtr tree, double srate = 44100.0) {
        JIT jit(lib_, ctx_);
        auto f = jit.compile(ASTFun(std::move(tree)));
        if (!f) return std::unexpected(f.error());
        (*f)->init(fun_.get(), srate);
        // The old function was passed to init, null on the first compile, so it may be destroyed
        // only now.
        fun_ = std::move(*f);
        return {};
    }

    // A compile must have succeeded first. Inputs left out are 0, and both signals are cleared so
    // that no value from an earlier run shows through.
    double run(std::array<double, 6> in = {}) {
        sig1 = 0.0;
        sig2 = 0.0;
        return fun_->exec(in[0], in[1], in[2], in[3], in[4], in[5], sig1, sig2);
    }

    DSPFunction& fun() { return *fun_; }
    const DSPNodeContextRef& ctx() const { return ctx_; }
    const DSPNodeTypeLibraryRef& lib() const { return lib_; }
    DSPState& state() { return *ctx_.borrow()->state; }

    double sig1 = 0.0;
    double sig2 = 0.0;

private:
    DSPNodeTypeLibraryRef lib_;
    DSPNodeContextRef ctx_;
    std::unique_ptr<DSPFunction> fun_;
};

}  // namespace sorvix::jit::testing
