// Function literals, calls (plain, method and control-word calls), application to an argument
// vector, field and index access, and the wrapper that runs a whole program as a function.
#include "qorla/builtins/prelude.h"
#include "qorla/compiler/compile_util.h"
#include "qorla/compiler/compiler.h"
#include "qorla/runtime/env.h"
#include "qorla/vm/vm.h"

namespace qorla {

using namespace compiler_detail;

namespace {

// The declared bounds of a function literal's arity list.
ArityParam declared_min(const VVal& v) {
    // An integer is the bound itself, with a negative one raised to 0, so -2 gives 0 and 3 gives
    // 3. `true` declares a minimum of 0. Every other value, `false` and none included, stays
    // unset, which leaves the choice to the implied arity in arg_limit.
    if (v.is_int())
        return ArityParam::bound(v.int_val() < 0 ? 0 : static_cast<size_t>(v.int_val()));
    if (v.is_bool() && v.bol()) return ArityParam::bound(0);
    return ArityParam::unset();
}

// Differs from declared_min only for `true`, which removes the upper limit instead of setting one:
// the arity pair 2 and `true` accepts two or more arguments.
ArityParam declared_max(const VVal& v) {
    if (v.is_int())
        return ArityParam::bound(v.int_val() < 0 ? 0 : static_cast<size_t>(v.int_val()));
    if (v.is_bool() && v.bol()) return ArityParam::unbounded();
    return ArityParam::unset();
}

// Settles one limit from two sources. The declared bound wins whenever it is set, even against a
// different implied one: declared 1 with implied 3 gives 1. With both unset the limit is 0, which
// as a maximum means no arguments at all. An empty optional stands for no limit, so it must not be
// confused with 0.
ArgLimit arg_limit(const ArityParam& declared, const ArityParam& implied) {
    const ArityParam& a = declared.kind != ArityParam::Kind::Unset ? declared : implied;
    switch (a.kind) {
        case ArityParam::Kind::Unset: return 0;
        case ArityParam::Kind::Bound: return a.n;
        case ArityParam::Kind::Unbounded: break;
    }
    return std::nullopt;
}

// Every argument writer into the stack, in order.
void args_into_stack(Prog& prog, std::vector<ProgWriter>& args) {
    for (ProgWriter& a : args) a.eval_into(prog, ResPos::stack());
}

// Compiles the elements from `from` to the end in source order, all in the same environment, and
// stops at the first failure, whose error is handed up. A start at or past the end gives an empty
// list and no error, which is how a call without arguments comes through.
std::expected<std::vector<ProgWriter>, CompileError> compile_all(const VVal& node, size_t from,
                                                                 const Rc<CompileEnv>& ce) {
    std::vector<ProgWriter> out;
    for (size_t i = from; i < node_len(node); ++i) {
        CompileResult w = compile(elem(node, i), ce);
        if (!w) return std::unexpected(std::move(w.error()));
        out.push_back(std::move(*w));
    }
    return out;
}

// A copy of the node headed by a syntax value of the new kind, without its last element (which
// is given back).
std::pair<VVal, VVal> shorten(const VVal& node, Syntax kind) {
    // The clone keeps the source tree intact, since set_at and pop below work on the copy. A
    // shallow one is enough because only the top level changes.
    VVal copy = node.shallow_clone();
    // The new head takes over the old position and changes only its kind, so whatever is compiled
    // from the shortened node still points at the original source.
    SynPos pos = elem(node, 0).get_syn_pos();
    pos.set_syn(kind);
    copy.set_at(0, VVal::new_syn(pos));
    VVal last = copy.pop();
    return {std::move(copy), std::move(last)};
}

// Writes the arguments first, then the object, then a computed key if there is one, and the call
// op last. Compilation runs in another order (object, arguments, key), so that order decides which
// error is reported when several parts are wrong.
CompileResult compile_method_call(const VVal& node, const MethodForm& m, const Rc<CompileEnv>& ce) {
    CompileResult object = compile(m.object, ce);
    if (!object) return object;
    // Elements 0 and 1 are the call's head and the callee, so the arguments start at 2. argc
    // counts them alone; the object and the key travel as separate operands.
    auto args = compile_all(node, 2, ce);
    if (!args) return std::unexpected(std::move(args.error()));
    const size_t argc = args->size();
    const SynPos pos = node_pos(node);
    if (m.kind == Syntax::GetKey) {
        CompileResult key = compile(m.key, ce);
        if (!key) return key;
        return pw([object = std::move(*object), key = std::move(*key), args = std::move(*args), pos,
                   argc](Prog& prog, ResultSink sink) mutable {
            args_into_stack(prog, args);
            const ResPos po = object.eval_wanted(prog);
            const ResPos pk = key.eval_wanted(prog);
            return dest_rule(
                sink, [&](ResPos d) { push_at(prog, pos, Op::call_method_key(po, pk, argc, d)); });
        });
    }
    // A symbol key is known at compile time, so its text is captured as the name and no code is
    // written to evaluate it.
    return pw([object = std::move(*object), name = m.key.s_raw(), args = std::move(*args), pos,
               argc](Prog& prog, ResultSink sink) mutable {
        args_into_stack(prog, args);
        const ResPos po = object.eval_wanted(prog);
        return dest_rule(sink, [&](ResPos d) { prog.op_call_method_sym(pos, po, name, argc, d); });
    });
}

}  // namespace

// The node holds the head, a label, the arity and then the body statements. The body is written at
// once into a Prog of its own, while the returned writer only adds the creation of the closure to
// the surrounding program.
CompileResult compile_func(const VVal& node, const Rc<CompileEnv>& ce) {
    if (auto ok = need_len(node, 3); !ok) return std::unexpected(ok.error());
    const SynPos pos = node_pos(node);
    SynPos fun_pos = pos;
    // The name is whatever the enclosing environment holds at this moment; compile_set_key sets it
    // just before it compiles the value, so a function stored under a key can carry that key's
    // name.
    fun_pos.set_name(ce->fun_name);
    Rc<CompileEnv> fce = CompileEnv::create_env(ce);
    const VVal label = elem(node, 1);
    const VVal arity = elem(node, 2);

    // This has to come before the reads of impl_arity, local_count and get_upval_pos below,
    // because they describe what the body uses.
    CompileResult body = compile_stmts(node, 3, fce);
    if (!body) return body;
    Prog fprog;
    body->eval_into(fprog, ResPos::value(ResValue::Ret));
    fprog.push_op(Op::end());
    // The limit is checked while fprog is still owned here, before it is moved into the template,
    // so a program over its limit becomes a compile error and not a function.
    if (fprog.limit_error()) {
        CompileError e = *fprog.limit_error();
        // Constants carry no position of their own: the error names the function instead.
        if (e.pos.line() == 0) e.pos = pos;
        return std::unexpected(std::move(e));
    }

    // Without an arity vector both bounds are read from a none value and stay unset, so the
    // implied arity decides.
    fce->decl_arity = {declared_min(arity.is_vec() ? arity.v_(0) : VVal()),
                       declared_max(arity.is_vec() ? arity.v_(1) : VVal())};
    const ArgLimit min_args = arg_limit(fce->decl_arity.first, fce->impl_arity.first);
    const ArgLimit max_args = arg_limit(fce->decl_arity.second, fce->impl_arity.second);
    VVal tmpl = VValFun::new_prog(Rc<Prog>::make(std::move(fprog)), {}, fce->local_count, min_args,
                                  max_args, false, std::move(fun_pos),
                                  Rc<UpvalueList>::make(fce->get_upval_pos()), label);
    return pw([tmpl = std::move(tmpl), pos](Prog& prog, ResultSink sink) {
        // The template becomes constant data of the surrounding program, and the op builds a
        // closure from it each time it runs. A literal inside a loop therefore gives a new closure
        // on each pass.
        const ResPos f = ResPos::data(prog.data_push(tmpl));
        return stack_rule(prog, sink, [&](ResPos d) { push_at(prog, pos, Op::new_clos(f, d)); });
    });
}

namespace {

// `is_none v` while the name is the environment's constant (the core builtin): the test runs as
// a direct function of the value, without the call of a native function; else none.
std::optional<CompileResult> compile_is_none(const VVal& node, const Rc<CompileEnv>& ce) {
    // Length 3 means head, callee and exactly one argument. For another count, or when the name
    // has been bound to something else, the empty result sends compile_call on to the ordinary
    // call.
    if (node.len() != 3 || ce->get("is_none").kind != VarPos::Kind::Const) return std::nullopt;
    CompileResult value = compile(elem(node, 2), ce);
    if (!value) return value;
    return pw(
        [value = std::move(*value), pos = node_pos(node)](Prog& prog, ResultSink sink) mutable {
            const ResPos v = value.eval_wanted(prog);
            return stack_rule(prog, sink, [&](ResPos d) {
                DirectFun test([](const VVal& x) { return x.is_none(); });
                prog.op_call_direct(pos, v, std::move(test), d);
            });
        });
}

}  // namespace

// Tries the forms from special to general: method call, control word, `+>`, plain call. The order
// matters, since the plain path at the end would evaluate every argument before the call, while a
// control word has to decide which of its parts run.
CompileResult compile_call(const VVal& node, const Rc<CompileEnv>& ce) {
    if (auto ok = need_len(node, 2); !ok) return std::unexpected(ok.error());
    const VVal callee = elem(node, 1);
    if (auto m = fetch_object_key_access(callee)) return compile_method_call(node, *m, ce);

    if (node_kind(callee) == Syntax::Var && elem(callee, 0).is_syn()) {
        const std::string w = elem(callee, 1).s_raw();
        // The control words are recognised by name alone, with no look at the environment here, so
        // a variable of the same name does not change what such a call means. `!=` and `is_none`
        // are different: their helpers may decline, and then the ordinary call below is compiled.
        if (w == "?" || w == "if") return compile_if(node, ce);
        if (w == "iter") return compile_iter(node, ce);
        if (w == "next") return compile_next(node);
        if (w == "jump") return compile_jump(node, ce);
        if (w == "while") return compile_while(node, ce);
        if (w == "break") return compile_break(node, ce);
        if (w == "match") return compile_match(node, ce);
        if (w == "!=") {
            if (auto ne = compile_ne(node, ce)) return std::move(*ne);
        }
        if (w == "is_none") {
            if (auto test = compile_is_none(node, ce)) return std::move(*test);
        }
    }

    // Starts at 1, so parts[0] is the callee and the arguments follow it.
    auto parts = compile_all(node, 1, ce);
    if (!parts) return std::unexpected(std::move(parts.error()));
    // `vec +> item`: one ColAdd, which calls the `+>` function only for what is not a vector.
    // The vector is pushed first, so that the item's evaluation cannot change it under the op.
    if (callee.is_syn() && callee.syn_kind() == Syntax::OpColAddR && parts->size() == 3) {
        // Size 3 is the callee plus two operands. parts[0] is never written out: the op gets its
        // fallback function from the program's data instead. A `+>` call with another number of
        // operands takes the plain path.
        return pw(
            [parts = std::move(*parts), pos = node_pos(node)](Prog& prog, ResultSink sink) mutable {
                parts[1].eval_into(prog, ResPos::stack());
                const ResPos item = parts[2].eval_wanted(prog);
                const ResPos fun = ResPos::data(prog.data_push(collection_add_fun(false)));
                return dest_rule(sink, [&](ResPos d) {
                    push_at(prog, pos, Op::col_add(item, ResPos::stack(), d, fun));
                });
            });
    }
    return pw(
        [parts = std::move(*parts), pos = node_pos(node)](Prog& prog, ResultSink sink) mutable {
            // The function is pushed below its arguments, so argc leaves it out: `f a b` pushes
            // three values and calls with 2.
            args_into_stack(prog, parts);
            const size_t argc = parts.size() - 1;
            return dest_rule(sink, [&](ResPos d) { push_at(prog, pos, Op::call(argc, d)); });
        });
}

// The arguments are compiled before the function but evaluated after it. The first order decides
// which error is reported, the second the order of side effects at run time.
CompileResult compile_apply(const VVal& node, const Rc<CompileEnv>& ce) {
    if (auto ok = need_len(node, 3); !ok) return std::unexpected(ok.error());
    CompileResult args = compile(elem(node, 2), ce);
    if (!args) return args;
    CompileResult fun = compile(elem(node, 1), ce);
    if (!fun) return fun;
    return pw([fun = std::move(*fun), args = std::move(*args), pos = node_pos(node)](
                  Prog& prog, ResultSink sink) mutable {
        const ResPos pf = fun.eval_wanted(prog);
        const ResPos pa = args.eval_wanted(prog);
        return dest_rule(sink, [&](ResPos d) { push_at(prog, pos, Op::apply(pa, pf, d)); });
    });
}

CompileResult compile_set_key(const VVal& node, const Rc<CompileEnv>& ce) {
    if (auto ok = need_len(node, 4); !ok) return std::unexpected(ok.error());
    CompileResult map = compile(elem(node, 1), ce);
    if (!map) return map;
    CompileResult key = compile(elem(node, 2), ce);
    if (!key) return key;
    // Must stand between the two compiles: last_key is read once the key has been compiled, and
    // compile_func reads fun_name while the value is compiled.
    ce->fun_name = ce->last_key;
    CompileResult value = compile(elem(node, 3), ce);
    if (!value) return value;
    return pw([map = std::move(*map), key = std::move(*key), value = std::move(*value),
               pos = node_pos(node)](Prog& prog, ResultSink sink) mutable {
        // Evaluation follows the source order of map, key and value, although the op lists its
        // operands the other way round.
        const ResPos pm = map.eval_wanted(prog);
        const ResPos pk = key.eval_wanted(prog);
        const ResPos pv = value.eval_wanted(prog);
        return dest_rule(sink,
                         [&](ResPos d) { push_at(prog, pos, Op::map_set_key(pv, pk, pm, d)); });
    });
}

CompileResult compile_access(const VVal& node, const Rc<CompileEnv>& ce) {
    const Syntax kind = node_kind(node);
    const SynPos pos = node_pos(node);
    // The number of keys follows from the node kind and sets the required length: a GetSym3 node
    // needs 5 elements, the head, the object and three keys. The check comes before any element is
    // read.
    size_t keys = 1;
    if (kind == Syntax::GetSym2 || kind == Syntax::GetIdx2) keys = 2;
    if (kind == Syntax::GetSym3 || kind == Syntax::GetIdx3) keys = 3;
    if (auto ok = need_len(node, 2 + keys); !ok) return std::unexpected(ok.error());
    CompileResult object = compile(elem(node, 1), ce);
    if (!object) return object;

    if (kind == Syntax::GetKey) {
        CompileResult key = compile(elem(node, 2), ce);
        if (!key) return key;
        return pw([object = std::move(*object), key = std::move(*key), pos](
                      Prog& prog, ResultSink sink) mutable {
            const ResPos po = object.eval_wanted(prog);
            const ResPos pk = key.eval_wanted(prog);
            return dest_rule(sink, [&](ResPos d) { push_at(prog, pos, Op::get_key(po, pk, d)); });
        });
    }
    if (kind == Syntax::GetSym || kind == Syntax::GetSym2 || kind == Syntax::GetSym3) {
        std::vector<Symbol> syms;
        // The symbols are resolved now and stored in the op, so only the object is evaluated at
        // run time. Their number selects the op, which reads a chain of up to three fields in one
        // step.
        for (size_t i = 0; i < keys; ++i) syms.push_back(elem(node, 2 + i).to_sym());
        return pw([object = std::move(*object), syms = std::move(syms), pos](
                      Prog& prog, ResultSink sink) mutable {
            const ResPos po = object.eval_wanted(prog);
            return dest_rule(sink, [&](ResPos d) {
                switch (syms.size()) {
                    case 1: prog.op_get_sym(pos, po, syms[0], d); break;
                    case 2: prog.op_get_sym2(pos, po, syms[0], syms[1], d); break;
                    default: prog.op_get_sym3(pos, po, syms[0], syms[1], syms[2], d); break;
                }
            });
        });
    }
    std::vector<uint32_t> idx;
    for (size_t i = 0; i < keys; ++i) {
        idx.push_back(static_cast<uint32_t>(static_cast<uint64_t>(elem(node, 2 + i).i())));
    }
    return pw([object = std::move(*object), idx = std::move(idx), pos](Prog& prog,
                                                                       ResultSink sink) mutable {
        const ResPos po = object.eval_wanted(prog);
        return dest_rule(sink, [&](ResPos d) {
            switch (idx.size()) {
                case 1: push_at(prog, pos, Op::get_idx(po, idx[0], d)); break;
                case 2: push_at(prog, pos, Op::get_idx2(po, idx[0], idx[1], d)); break;
                default: push_at(prog, pos, Op::get_idx3(po, idx[0], idx[1], idx[2], d)); break;
            }
        });
    });
}

// Splits a callee into the object and the last key, so that the object can be passed to the
// method. Index access and other kinds give nothing, and compile_call then treats the callee as a
// plain value.
std::optional<MethodForm> fetch_object_key_access(const VVal& node) {
    if (!node.is_vec() || !elem(node, 0).is_syn()) return std::nullopt;
    switch (node_kind(node)) {
        case Syntax::GetKey: return MethodForm{elem(node, 1), Syntax::GetKey, elem(node, 2)};
        case Syntax::GetSym: return MethodForm{elem(node, 1), Syntax::GetSym, elem(node, 2)};
        case Syntax::GetKey2:
        case Syntax::GetKey3:
        case Syntax::GetSym2:
        case Syntax::GetSym3: {
            // A malformed chain without keys is left to the access rule to refuse.
            if (node_len(node) < 3) return std::nullopt;
            const Syntax k = node_kind(node);
            const Syntax shorter = k == Syntax::GetKey2   ? Syntax::GetKey
                                   : k == Syntax::GetKey3 ? Syntax::GetKey2
                                   : k == Syntax::GetSym2 ? Syntax::GetSym
                                                          : Syntax::GetSym2;
            // Only the last key names the method; the rest stays an access of its own. For `a.b.c`
            // the GetSym2 node becomes a GetSym node for `a.b`, with `c` as the key.
            auto [object, key] = shorten(node, shorter);
            const Syntax access =
                k == Syntax::GetKey2 || k == Syntax::GetKey3 ? Syntax::GetKey : Syntax::GetSym;
            return MethodForm{std::move(object), access, std::move(key)};
        }
        default: return std::nullopt;
    }
}

Rc<NativeFun> compile_vm_fun(Rc<Prog> prog) {
    // The closure shares ownership of the program, which therefore lives as long as the native
    // function does. The argument count is ignored.
    return NativeFun::from(
        [prog = std::move(prog)](Env& env, size_t) { return run_prog(*prog, env); });
}

}  // namespace qorla
