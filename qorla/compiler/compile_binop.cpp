// The arithmetic and comparison operators, one op each. (The collection-add operators run
// collection_add of the builtin library, qorla/builtins/prelude.h.)
#include "qorla/compiler/compile_util.h"
#include "qorla/compiler/compiler.h"

namespace qorla {

using namespace compiler_detail;

CompileResult compile_binop(const VVal& node, int op, const Rc<CompileEnv>& ce) {
    if (auto ok = need_len(node, 3); !ok) return std::unexpected(ok.error());
    CompileResult left = compile(elem(node, 1), ce);
    if (!left) return left;
    CompileResult right = compile(elem(node, 2), ce);
    if (!right) return right;
    const auto tag = static_cast<OpTag>(static_cast<int>(OpTag::Add) + op);
    return pw([left = std::move(*left), right = std::move(*right), pos = node_pos(node), tag](
                  Prog& prog, ResultSink sink) mutable {
        const ResPos a = left.eval_wanted(prog);
        const ResPos b = right.eval_wanted(prog);
        const ResPos d = sink.is_into() ? sink.pos() : ResPos::stack();
        push_at(prog, pos, Op::binop(tag, b, a, d));
        if (sink.is_null()) {
            empty_pos(prog);
            prog.push_op(Op::mov(ResPos::stack(), ResPos::value(ResValue::None)));
            return ResPos::value(ResValue::None);
        }
        return d;
    });
}

}  // namespace qorla
