// The arithmetic and comparison operators (one op each), and the collection-add operators.
#include "qorla/compiler/compile_util.h"
#include "qorla/compiler/compiler.h"
#include "qorla/env.h"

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

#if !__has_include("qorla/prelude.h")
// (The builtin library, when present, provides this runtime; it is shared with "+>" and "<+".)
namespace qorla {

VResult collection_add(Env& env, size_t argc, bool front) {
    const VVal c = env.arg(0);
    if (!c.is_fun()) {
        std::vector<VVal> vals;
        for (size_t i = 1; i < argc; ++i) vals.push_back(env.arg(i));
        return c.add(vals, front ? CollectionAddSide::Front : CollectionAddSide::Back);
    }
    VVal result;
    for (size_t i = 1; i < argc; ++i) {
        VResult outcome = VVal();
        env.arg(i).with_value_or_iter_values([&](const VVal& item, const std::optional<VVal>&) {
            env.push(item);
            outcome = c.call_internal(env, 1);
            env.popn(1);
            if (outcome) return true;
            const auto k = outcome.error().kind();
            return k == StackAction::Kind::Next;
        });
        if (outcome) {
            result = std::move(*outcome);
            continue;
        }
        switch (outcome.error().kind()) {
            case StackAction::Kind::Break: result = outcome.error().value(); break;
            case StackAction::Kind::Next: break;
            default: return outcome;
        }
    }
    return result;
}

}  // namespace qorla
#endif
