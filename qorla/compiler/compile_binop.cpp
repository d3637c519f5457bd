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

std::optional<CompileResult> compile_ne(const VVal& node, const Rc<CompileEnv>& ce) {
    if (node.len() != 4 || ce->get("!=").kind != VarPos::Kind::Const) return std::nullopt;
    CompileResult left = compile(elem(node, 2), ce);
    if (!left) return left;
    CompileResult right = compile(elem(node, 3), ce);
    if (!right) return right;
    // The Eq op's answer turned by a jump over the one of the two constants it does not give:
    // the ops that are there already, as a new op would change the dispatch of every other.
    return pw([left = std::move(*left), right = std::move(*right), pos = node_pos(node)](
                  Prog& prog, ResultSink sink) mutable {
        const ResPos a = left.eval_wanted(prog);
        const ResPos b = right.eval_wanted(prog);
        push_at(prog, pos, Op::binop(OpTag::Eq, b, a, ResPos::stack()));
        return stack_rule(prog, sink, [&](ResPos d) {
            const ResPos no = ResPos::data(prog.data_push(VVal::new_bol(false)));
            const ResPos yes = ResPos::data(prog.data_push(VVal::new_bol(true)));
            push_at(prog, pos, Op::jmp_if_n(ResPos::stack(), 2));
            push_at(prog, pos, Op::mov(no, d));
            push_at(prog, pos, Op::jmp(1));
            push_at(prog, pos, Op::mov(yes, d));
        });
    });
}

}  // namespace qorla
