// Jump tables: `jump` takes the branch index from an expression, `match` from the structure
// patterns that a value matches; the bindings of a match go to the global `\`.
#include <fmt/format.h>

#include "qorla/compiler/compile_util.h"
#include "qorla/compiler/compiler.h"
#include "qorla/compiler/literal_services.h"

namespace qorla {

using namespace compiler_detail;

// Writes the index code, the table op and then the branches in order, each but the last ending in
// a jump past the rest. Since just one branch runs, all of them must leave their result in the
// same place, t, which is the one position the caller gets back.
ProgWriter generate_jump_table(std::vector<ProgWriter> branches, SynPos pos, ProgWriter index) {
    return pw([branches = std::move(branches), pos = std::move(pos), index = std::move(index)](
                  Prog& prog, ResultSink sink) mutable {
        const size_t n = branches.size();
        const ResPos t = sink.is_into() ? sink.pos() : ResPos::stack();
        std::vector<Prog> progs(n);
        size_t total = 0;
        // Built from the last branch backwards, because a branch's closing jump needs the size of
        // everything after it. With bodies of 2, 3 and 1 ops, the last gets no jump, the middle
        // one jumps 1 and has 4 ops, and the first jumps 5 and has 3.
        for (size_t k = n; k-- > 0;) {
            Prog& p = progs[k];
            const bool store = sink.if_null([&] {
                // With no result wanted, a branch may still leave a value on the stack. It is
                // popped here, or the stack depth would depend on the branch taken.
                if (branches[k].eval(p, ResultSink::null()).is_stack()) {
                    empty_pos(p);
                    p.push_op(Op::mov(ResPos::stack(), ResPos::value(ResValue::None)));
                }
            });
            if (store) branches[k].eval_into(p, t);
            if (total > 0) push_at(p, pos, Op::jmp(static_cast<int32_t>(total)));
            total += p.op_count();
        }
        Prog x;
        const ResPos i = index.eval_wanted(x);
        std::vector<int32_t> offsets(n, 0);
        // Each offset is the summed size of the branches before it, closing jumps included: sizes
        // 3, 4 and 1 give 0, 3 and 7.
        for (size_t k = 1; k < n; ++k) {
            offsets[k] = offsets[k - 1] + static_cast<int32_t>(progs[k - 1].op_count());
        }
        x.op_jmp_tbl(pos, i, std::move(offsets));
        prog.append(std::move(x));
        for (Prog& p : progs) prog.append(std::move(p));
        return sink.is_null() ? ResPos::value(ResValue::None) : t;
    });
}

CompileResult compile_jump(const VVal& node, const Rc<CompileEnv>& ce) {
    if (node_len(node) < 4)
        return std::unexpected(node.compile_err("jump takes at least 2 arguments"));
    CompileResult index = compile(elem(node, 2), ce);
    if (!index) return index;
    std::vector<ProgWriter> branches;
    // Element 2 is the index, so branch 0 is element 3.
    for (size_t k = 3; k < node_len(node); ++k) {
        CompileResult b = compile_direct_block(elem(node, k), ce);
        if (!b) return b;
        branches.push_back(std::move(*b));
    }
    return generate_jump_table(std::move(branches), node_pos(node), std::move(*index));
}

CompileResult compile_match(const VVal& node, const Rc<CompileEnv>& ce) {
    const size_t n = node_len(node);
    if (n < 4) return std::unexpected(node.compile_err("match takes at least 2 arguments"));
    CompileResult value = compile(elem(node, 2), ce);
    if (!value) return value;
    std::vector<VVal> patterns;
    std::vector<ProgWriter> branches;
    for (size_t k = 3; k < n; ++k) {
        const VVal arg = elem(node, k);
        const bool last = k + 1 == n;
        // Only the last argument may be something other than a pair; it is the default branch. The
        // number in the error counts the matched value as argument 1, so element 3 is reported as
        // 2.
        if (!arg.is_pair()) {
            if (!last) {
                return std::unexpected(node.compile_err(
                    fmt::format("match argument {} is not a pair: {}", k - 1, node_text(arg))));
            }
            CompileResult b = compile_direct_block(arg, ce);
            if (!b) return b;
            branches.push_back(std::move(*b));
            break;
        }
        patterns.push_back(arg.pair_box().a);
        CompileResult b = compile_direct_block(arg.pair_box().b, ce);
        if (!b) return b;
        branches.push_back(std::move(*b));
        // A final pair means that no default was given, so a none branch is added. There is thus
        // always one branch more than there are patterns: two pairs give three branches, and index
        // 2 is the default.
        if (last) {
            CompileResult none = compile(VVal(), ce);
            if (!none) return none;
            branches.push_back(std::move(*none));
        }
    }

    const VVal var_map = VVal::map();
    auto ctor = create_struct_patterns_direct_fun(VVal::new_lst(std::move(patterns)), var_map);
    if (!ctor) {
        // An error without a position of its own is reported at the match.
        if (ctor.error().pos.line() == 0)
            return std::unexpected(node.compile_err(ctor.error().msg));
        return std::unexpected(std::move(ctor.error()));
    }
    const VVal cell = ce->global->get_var_ref("\\").value_or(VVal());
    // Read only after the patterns have been compiled with var_map. Without variables in them,
    // bind and clear do nothing and the global keeps its value.
    const bool binds = var_map.len() > 0;
    StructBind bind = [cell, binds](const Symbol& k, const VVal& v) {
        if (!binds) return;
        VVal m = cell.deref();
        if (auto st = m.set_key_sym(k, v); !st) return;
    };
    StructClear clear = [cell, binds] {
        if (!binds) return;
        VVal m = cell.deref();
        if (m.is_map()) {
            // The old entries are moved out and released at the end of this block, after the map
            // is empty and its generation raised, so anything their release triggers finds the map
            // in its new state. `prev` delays the release in the same way.
            VValMap old = std::move(m.map_box().m);
            m.map_box().m.clear();
            ++m.map_box().gen;
        } else {
            VVal prev = cell.set_ref(VVal::map());
        }
    };
    DirectFun::Fn fn = (*ctor)(std::move(bind), std::move(clear));

    const SynPos pos = node_pos(node);
    ProgWriter index = pw(
        [value = std::move(*value), fn = std::move(fn), pos](Prog& prog, ResultSink sink) mutable {
            const ResPos p = value.eval_wanted(prog);
            // The function is copied into the op, so the writer keeps its own. The index always
            // arrives on the stack, and the code below pops or moves it when the sink asks for
            // something else.
            prog.op_call_direct(pos, p, DirectFun(fn), ResPos::stack());
            if (sink.is_wanted()) return ResPos::stack();
            empty_pos(prog);
            if (sink.is_null()) {
                prog.push_op(Op::mov(ResPos::stack(), ResPos::value(ResValue::None)));
                return ResPos::value(ResValue::None);
            }
            prog.push_op(Op::mov(ResPos::stack(), sink.pos()));
            return sink.pos();
        });
    return generate_jump_table(std::move(branches), pos, std::move(index));
}

}  // namespace qorla
