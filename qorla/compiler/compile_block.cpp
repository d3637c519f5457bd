// Statement lists, blocks with their own scope (locals cleared when the block is left), and
// function literals given to control forms as inline blocks.
#include "qorla/compiler/compile_util.h"
#include "qorla/compiler/compiler.h"

namespace qorla {

using namespace compiler_detail;

// Skips the leading children that are not statements: 1 for a Block node, 3 for a function
// literal. Each statement is compiled before an op is written, so an error leaves no half-written
// code behind.
CompileResult compile_stmts(const VVal& node, size_t skip, const Rc<CompileEnv>& ce) {
    std::vector<ProgWriter> stmts;
    for (size_t i = skip; i < node_len(node); ++i) {
        CompileResult w = compile(elem(node, i), ce);
        if (!w) return w;
        stmts.push_back(std::move(*w));
    }
    return pw([stmts = std::move(stmts)](Prog& prog, ResultSink sink) mutable {
        if (stmts.empty()) return sink.provide_none(prog);
        // The statements before the last run for their effects alone; the last takes the caller's
        // sink and so gives the value of the list.
        for (size_t i = 0; i + 1 < stmts.size(); ++i) stmts[i].eval_nul(prog);
        return stmts.back().eval(prog, sink);
    });
}

CompileResult compile_block(const VVal& node, size_t skip, const Rc<CompileEnv>& ce) {
    const SynPos pos = elem(node, 0).get_syn_pos();
    // The scope is open only while the statements compile. The writer below runs after it has
    // closed, which is why it carries the slot range from pop_block_env.
    ce->push_block_env();
    CompileResult stmts = compile_stmts(node, skip, ce);
    // Closed on failure too: a context's top-level scope outlives a failed compilation.
    const auto [from, to] = ce->pop_block_env();
    if (!stmts) return stmts;
    return pw([stmts = std::move(*stmts), pos, from, to](Prog& prog, ResultSink sink) mutable {
        const bool wanted = sink.is_wanted();
        // A wanted value goes to the stack, since the statements could otherwise answer with the
        // position of a local that the unwind is about to clear.
        const ResultSink inner = wanted ? ResultSink::into(ResPos::stack()) : sink;
        ResPos r;
        if (from == to) {
            r = stmts.eval(prog, inner);
        } else {
            // This op and the unwind after the body are a pair: an early way out between the two
            // would leave the clean-up unbalanced.
            push_at(prog, pos, Op::clear_locals(from, to));
            r = stmts.eval(prog, inner);
            push_at(prog, pos, Op::unwind());
        }
        return wanted ? ResPos::stack() : r;
    });
}

// A function literal without label and arity is compiled as a block in the current scope, so its
// locals take slots of the enclosing function and nothing is captured. Other nodes go through
// compile().
CompileResult compile_direct_block(const VVal& node, const Rc<CompileEnv>& ce) {
    if (node_kind(node) != Syntax::Func || !elem(node, 0).is_syn()) return compile(node, ce);
    if (auto ok = need_len(node, 3); !ok) return std::unexpected(ok.error());
    if (!elem(node, 1).is_none()) {
        return std::unexpected(
            node.compile_err("direct blocks don't support labels: " + node_text(node)));
    }
    if (!elem(node, 2).is_none()) {
        return std::unexpected(
            node.compile_err("direct blocks don't support arity: " + node_text(node)));
    }
    return compile_block(node, 3, ce);
}

}  // namespace qorla
