// The conditional and the loops, written as calls of `if`/`?`, `while`, `iter`, `break` and
// `next`: branches and bodies go into programs of their own so that the jumps around them
// know their lengths.
#include <array>
#include <optional>

#include "qorla/compiler/compile_util.h"
#include "qorla/compiler/compiler.h"

namespace qorla {

using namespace compiler_detail;

namespace {

// A branch run without a result; a value it left on the stack is popped.
void run_null(ProgWriter& w, Prog& prog) {
    if (w.eval(prog, ResultSink::null()).is_stack()) {
        empty_pos(prog);
        prog.push_op(Op::mov(ResPos::stack(), ResPos::value(ResValue::None)));
    }
}

int32_t count_of(const Prog& p) { return static_cast<int32_t>(p.op_count()); }

// The conditional jump on cond. An ordering that has just pushed cond becomes its
// ordering_jmp_if_n form, which runs the test and the jump as one step: the loop test `i < n`
// and the test that ends a recursion. The JmpIfN stays, for the jumps that land on it (the
// end of `a && b < c`).
void push_jmp_if_n(Prog& prog, const SynPos& pos, ResPos cond, int32_t off) {
    if (cond.is_stack() && !prog.ops.empty()) {
        const Op& last = prog.ops.back();
        const bool ordering = last.tag == OpTag::Le || last.tag == OpTag::Lt ||
                              last.tag == OpTag::Ge || last.tag == OpTag::Gt;
        if (ordering && last.r[2].is_stack()) {
            prog.set_op(prog.ops.size() - 1, Op::ordering_jmp_if_n(last));
        }
    }
    push_at(prog, pos, Op::jmp_if_n(cond, off));
}

}  // namespace

CompileResult compile_if(const VVal& node, const Rc<CompileEnv>& ce) {
    const size_t n = node_len(node);
    if (n != 4 && n != 5) {
        return std::unexpected(
            node.compile_err("?/if takes 1 or 2 arguments (condition and expression)"));
    }
    CompileResult cond = compile_direct_block(elem(node, 2), ce);
    if (!cond) return cond;
    CompileResult then = compile_direct_block(elem(node, 3), ce);
    if (!then) return then;
    std::optional<ProgWriter> other;
    if (n == 5) {
        CompileResult e = compile_direct_block(elem(node, 4), ce);
        if (!e) return e;
        other = std::move(*e);
    }
    return pw([cond = std::move(*cond), then = std::move(*then), other = std::move(other),
               pos = node_pos(node)](Prog& prog, ResultSink sink) mutable {
        Prog p1;
        if (other) {
            Prog p2;
            const bool store = sink.if_null([&] {
                run_null(then, p1);
                run_null(*other, p2);
            });
            const ResPos t = sink.is_into() ? sink.pos() : ResPos::stack();
            if (store) {
                then.eval_into(p1, t);
                other->eval_into(p2, t);
            }
            push_at(p1, pos, Op::jmp(count_of(p2)));
            const ResPos c = cond.eval_wanted(prog);
            push_jmp_if_n(prog, pos, c, count_of(p1));
            prog.append(std::move(p1));
            prog.append(std::move(p2));
            return store ? t : ResPos::value(ResValue::None);
        }
        if (!sink.if_null([&] { run_null(then, p1); })) {
            const ResPos c = cond.eval_wanted(prog);
            push_jmp_if_n(prog, pos, c, count_of(p1));
            prog.append(std::move(p1));
            return ResPos::value(ResValue::None);
        }
        const ResPos t = sink.is_into() ? sink.pos() : ResPos::stack();
        then.eval_into(p1, t);
        push_at(p1, pos, Op::jmp(1));
        const ResPos c = cond.eval_wanted(prog);
        push_jmp_if_n(prog, pos, c, count_of(p1));
        prog.append(std::move(p1));
        push_at(prog, pos, Op::mov(ResPos::value(ResValue::None), t));
        return t;
    });
}

CompileResult compile_while(const VVal& node, const Rc<CompileEnv>& ce) {
    if (node_len(node) != 4) {
        return std::unexpected(
            node.compile_err("while takes exactly 2 arguments (condition and expression)"));
    }
    CompileResult cond = compile_direct_block(elem(node, 2), ce);
    if (!cond) return cond;
    CompileResult body = compile_direct_block(elem(node, 3), ce);
    if (!body) return body;
    return pw([cond = std::move(*cond), body = std::move(*body), pos = node_pos(node)](
                  Prog& prog, ResultSink sink) mutable {
        Prog pb;
        body.eval_nul(pb);
        const size_t b = pb.op_count();
        Prog pc;
        const ResPos c = cond.eval_wanted(pc);
        const size_t k = pc.op_count();
        push_at(prog, pos, Op::push_loop_info(k + b + 2));
        const size_t s = prog.op_count();
        push_jmp_if_n(pc, pos, c, static_cast<int32_t>(b + 1));
        prog.append(std::move(pc));
        const size_t h = prog.op_count();
        push_at(pb, pos,
                Op::jmp(static_cast<int32_t>(static_cast<int64_t>(s) - static_cast<int64_t>(h) -
                                             static_cast<int64_t>(b) - 1)));
        prog.append(std::move(pb));
        push_at(prog, pos, Op::unwind());
        return sink.provide_none(prog);
    });
}

namespace {

// The form of an iterable written as an integer range, `a => b`, `$i(a, b)` or `$i(a, b, step)`,
// whose operands its IterRange takes directly.
std::optional<RangeForm> range_form_of(const VVal& iterable) {
    if (iterable.is_pair()) return RangeForm::Pair;
    if (node_kind(iterable) != Syntax::IVec) return std::nullopt;
    switch (node_len(iterable)) {
        case 3: return RangeForm::IVec2;
        case 4: return RangeForm::IVec3;
        default: return std::nullopt;
    }
}

// The operands of the op that ends an iterable of that form (NewPair, NewNVec), in the order
// from, to, step; none where the op is not that.
std::optional<std::array<ResPos, 3>> range_operands(const Prog& p, RangeForm form) {
    if (p.ops.empty()) return std::nullopt;
    const Op& last = p.ops.back();
    if (form == RangeForm::Pair) {
        if (last.tag != OpTag::NewPair || !last.r[2].is_stack()) return std::nullopt;
        return std::array<ResPos, 3>{last.r[1], last.r[0], ResPos::value(ResValue::None)};
    }
    if (last.tag != OpTag::NewNVec || !last.r[0].is_stack()) return std::nullopt;
    const NVecPos& nv = last.nvec();
    const bool three = form == RangeForm::IVec3;
    if (nv.kind != (three ? NVecPos::IVec3 : NVecPos::IVec2)) return std::nullopt;
    return std::array<ResPos, 3>{nv.pos[0], nv.pos[1],
                                 three ? nv.pos[2] : ResPos::value(ResValue::None)};
}

}  // namespace

CompileResult compile_iter(const VVal& node, const Rc<CompileEnv>& ce) {
    if (node_len(node) != 5) {
        return std::unexpected(
            node.compile_err("iter takes exactly 3 arguments (variable identifier, iterable "
                             "expression and iteration expression)"));
    }
    const VVal var = elem(node, 2);
    if (node_kind(var) != Syntax::Var || !elem(var, 0).is_syn() || !is_name(elem(var, 1))) {
        return std::unexpected(node.compile_err("iter takes an identifier as first argument"));
    }
    const std::string name = elem(var, 1).s_raw();
    ce->push_block_env();
    const size_t v = ce->next_slot();
    const VVal iterable_node = elem(node, 3);
    CompileResult iterable = compile_direct_block(iterable_node, ce);
    // An integer range's loop clears its locals from its own unwind entry, which it pushes once
    // its operands are there: only when they define no locals of their own.
    std::optional<RangeForm> form = range_form_of(iterable_node);
    if (ce->blocks.slots.size() != v + 1) form.reset();
    CompileResult body;
    if (iterable) {
        ce->blocks.def_local(name, v);
        body = compile_direct_block(elem(node, 4), ce);
    }
    const auto [from, to] = ce->pop_block_env();
    if (!iterable) return iterable;
    if (!body) return body;
    return pw([iterable = std::move(*iterable), body = std::move(*body), pos = node_pos(node), v,
               from, to, form](Prog& prog, ResultSink sink) mutable {
        Prog pb;
        body.eval_nul(pb);
        const auto b = static_cast<int32_t>(pb.op_count());
        push_at(pb, pos, Op::jmp(-b - 2));
        Prog pi;
        const ResPos i = iterable.eval_wanted(pi);
        const auto range = form && i.is_stack() ? range_operands(pi, *form) : std::nullopt;
        if (range) {
            // The op that built the range's value becomes the loop's entry.
            const auto [lo, hi, step] = *range;
            pi.ops.pop_back();
            pi.debug.pop_back();
            push_at(pi, pos, Op::iter_range(*form, lo, hi, step, b + 2, from, to));
            prog.append(std::move(pi));
        } else {
            if (from != to) push_at(prog, pos, Op::clear_locals(from, to));
            // Pushed before the append, so that a data operand is moved with pi's data.
            push_at(pi, pos, Op::iter_init(i, b + 2));
            prog.append(std::move(pi));
        }
        push_at(prog, pos, Op::iter_next(ResPos::local(v)));
        prog.append(std::move(pb));
        if (from != to && !range) push_at(prog, pos, Op::unwind());
        push_at(prog, pos, Op::unwind());
        return sink.provide_none(prog);
    });
}

CompileResult compile_break(const VVal& node, const Rc<CompileEnv>& ce) {
    const size_t n = node_len(node);
    if (n != 2 && n != 3) return std::unexpected(node.compile_err("break takes 0 or 1 arguments"));
    std::optional<ProgWriter> value;
    if (n == 3) {
        CompileResult w = compile(elem(node, 2), ce);
        if (!w) return w;
        value = std::move(*w);
    }
    return pw(
        [value = std::move(value), pos = node_pos(node)](Prog& prog, ResultSink sink) mutable {
            const ResPos p = value ? value->eval_wanted(prog) : ResPos::value(ResValue::None);
            push_at(prog, pos, Op::ctrl_break(p));
            return sink.provide_none(prog);
        });
}

CompileResult compile_next(const VVal& node) {
    if (node_len(node) != 2) return std::unexpected(node.compile_err("next takes no arguments"));
    return pw([pos = node_pos(node)](Prog& prog, ResultSink sink) {
        push_at(prog, pos, Op::ctrl_next());
        return sink.provide_none(prog);
    });
}

}  // namespace qorla
