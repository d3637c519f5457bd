// Variables, definitions, assignments (plain and destructuring), constants, and the capture of
// upvalues when a closure is made.
#include <fmt/format.h>

#include "qorla/compiler/compile_util.h"
#include "qorla/compiler/compiler.h"
#include "qorla/runtime/env.h"

namespace qorla {

using namespace compiler_detail;

namespace {

// The operand a resolved variable is read from; globals and constants go into the data.
ResPos var_operand(Prog& prog, const VarPos& r) {
    // Up-values and locals are read by index, but a global or a constant is appended to prog's
    // data here and read by the index it got. The operand therefore holds only for this prog, and
    // the call belongs inside a writer, not at compile time.
    switch (r.kind) {
        case VarPos::Kind::UpValue: return ResPos::up(r.idx);
        case VarPos::Kind::Local: return ResPos::local(r.idx);
        case VarPos::Kind::Global: return ResPos::global(prog.data_push(r.val));
        case VarPos::Kind::Const: return ResPos::data(prog.data_push(r.val));
        case VarPos::Kind::NoPos: break;
    }
    return ResPos::value(ResValue::None);
}

// The variable list of a definition or assignment: a vector of names, at least one unless the
// form destructures (with no targets the value is computed and dropped).
std::expected<void, CompileError> check_vars(const VVal& node, const VVal& vars) {
    // An empty name list passes only when element 3, the destructuring flag, is true. The plain
    // forms read name 0 without a check of their own and rely on this one.
    if (!vars.is_vec() || (vars.len() == 0 && !elem(node, 3).b()))
        return std::unexpected(bad_input(node));
    for (const VVal& v : vars.lst_box().v) {
        if (!is_name(v)) return std::unexpected(bad_input(node));
    }
    return {};
}

// Whether the node is the argument vector `@`.
bool is_argv(const VVal& node) {
    if (!node.is_vec() || node.len() < 2) return false;
    const VVal head = elem(node, 0);
    return head.is_syn() && head.syn_kind() == Syntax::Var && node.v_s_raw(1) == "@";
}

// The names as a vector of their own, so that a script changing its tree afterwards cannot
// change the compiled plan.
VVal name_vector(const VVal& vars) {
    // The elements of names and those of the position list run in parallel, so the order is kept
    // as written.
    std::vector<VVal> names;
    for (const VVal& v : vars.lst_box().v) names.push_back(v);
    return VVal::new_lst(std::move(names));
}

// Writes a destructuring: the value is evaluated wherever it likes to be, then one op takes it
// apart. names[k] goes to poses[k], so both lists must have the same order and length. They are
// copied into DestructureInfo instead of moved, which leaves the writer intact for another run.
// The statement itself yields none.
ProgWriter destr_writer(ProgWriter value, SynPos pos, VVal names, std::vector<VarPos> poses,
                        bool is_ref) {
    return pw([value = std::move(value), pos = std::move(pos), names = std::move(names),
               poses = std::move(poses), is_ref](Prog& prog, ResultSink sink) mutable {
        const ResPos v = value.eval_wanted(prog);
        prog.op_destr(pos, v, DestructureInfo{names, poses, is_ref});
        return sink.provide_none(prog);
    });
}

}  // namespace

// Compiles the reading of a variable. The argument names `_`, `_1` to `_9` and `@` are tested
// before the environment is asked, so a definition of the same name cannot shadow them. With
// capture set, the result is a reference made for a closure instead of the plain value.
CompileResult compile_var(const VVal& node, const Rc<CompileEnv>& ce, bool capture) {
    if (auto ok = need_len(node, 2); !ok) return std::unexpected(ok.error());
    if (!is_name(elem(node, 1))) return std::unexpected(bad_input(node));
    const std::string name = elem(node, 1).s_raw();
    SynPos p = node_pos(node);

    if (name == "_") {
        set_impl_arity(1, *ce);
        return pw_arg(0, capture);
    }
    // Exactly one digit from 1 to 9 counts; `_0` and `_10` go on to the ordinary lookup. `_` is
    // argument 0, so `_3` reads argument 3, which is the fourth, and the arity passed on is 4.
    if (name.size() == 2 && name[0] == '_' && name[1] >= '1' && name[1] <= '9') {
        const size_t k = static_cast<size_t>(name[1] - '0');
        set_impl_arity(k + 1, *ce);
        return pw_arg(k, capture);
    }
    if (name == "@") {
        // Only the upper bound is opened; the lower bound that other argument names have set
        // stays.
        ce->impl_arity.second = ArityParam::unbounded();
        return pw([p = std::move(p), capture](Prog& prog, ResultSink sink) {
            // The reference is made in place, from d to d, so a capture needs no second position.
            return sink.if_must_store([&](ResPos d) {
                push_at(prog, p, Op::argv(d));
                if (capture) push_at(prog, p, Op::to_ref(d, d, ToRefKind::CaptureRef));
            });
        });
    }

    // The name is resolved now, while the writer runs later: definitions made in between do not
    // change what r points to.
    VarPos r = ce->get(name);
    if (r.kind == VarPos::Kind::NoPos) {
        return std::unexpected(node.compile_err("Variable '" + name + "' undefined"));
    }
    return pw([r = std::move(r), p = std::move(p), capture](Prog& prog, ResultSink sink) {
        ResPos v = var_operand(prog, r);
        if (capture) {
            // The captured reference goes to the stack first, and provide_pos then brings it to
            // where the sink wants it.
            push_at(prog, p, Op::to_ref(v, ResPos::stack(), ToRefKind::CaptureRef));
            v = ResPos::stack();
        }
        return sink.provide_pos(prog, v);
    });
}

// Compiles a definition. In the plain and the destructuring form alike, the value is compiled
// before the name is bound, so an error in the value returns before def_local or def has been
// called.
CompileResult compile_def(const VVal& node, const Rc<CompileEnv>& ce, bool is_global) {
    if (auto ok = need_len(node, 3); !ok) return std::unexpected(ok.error());
    const VVal vars = elem(node, 1);
    if (auto ok = check_vars(node, vars); !ok) return std::unexpected(ok.error());
    // Taken before the value is compiled, because an `@` in the value changes impl_arity;
    // check_for_at_arity needs the earlier state.
    const Arity saved = ce->impl_arity;
    const bool destructure = elem(node, 3).b();

    if (!destructure) {
        const std::string name = vars.v_s_raw(0);
        // Set before the value is compiled, so that the rules compiling it already find the name
        // in the environment.
        ce->fun_name = name;
        if (!is_global) {
            // The slot is chosen before the value is compiled, but def_local ties the name to it
            // only afterwards.
            const size_t i = ce->find_or_new_local(name);
            CompileResult value = compile(elem(node, 2), ce);
            if (!value) return value;
            ce->blocks.def_local(name, i);
            return pw([value = std::move(*value), i](Prog& prog, ResultSink sink) mutable {
                // The value is written straight into its slot, with no detour over the stack and
                // no extra move.
                value.eval_into(prog, ResPos::local(i));
                return sink.provide_none(prog);
            });
        }
        CompileResult value = compile(elem(node, 2), ce);
        if (!value) return value;
        // The cell is fetched once at compile time and kept by the writer; each run puts that same
        // cell into the data of the prog it writes.
        VarPos cell = ce->def(name, true);
        return pw([value = std::move(*value), cell = std::move(cell.val)](Prog& prog,
                                                                          ResultSink sink) mutable {
            value.eval_into(prog, ResPos::global(prog.data_push(cell)));
            return sink.provide_none(prog);
        });
    }

    CompileResult value = compile(elem(node, 2), ce);
    if (!value) return value;
    check_for_at_arity(saved, node, *ce, vars);
    std::vector<VarPos> poses;
    // One position per name, in the order of the names: argument k or part k of the value belongs
    // to poses[k].
    for (const VVal& v : vars.lst_box().v) poses.push_back(ce->def(v.s_raw(), is_global));
    if (!is_global && is_argv(elem(node, 2))) {
        // `!(a, b) = @` reads the arguments where they lie: the vector would be built only to be
        // taken apart. An argument beyond the count reads none, as a shorter vector's part would.
        return pw([poses = std::move(poses), p = node_pos(node)](Prog& prog, ResultSink sink) {
            // With a and b in slots 4 and 5, this emits argument 0 to local 4 and argument 1 to
            // local 5. Reading idx as a local slot is right only because globals were excluded
            // above. An empty name list emits nothing.
            for (size_t k = 0; k < poses.size(); ++k) {
                push_at(prog, p, Op::mov(ResPos::arg(k), ResPos::local(poses[k].idx)));
            }
            return sink.provide_none(prog);
        });
    }
    return destr_writer(std::move(*value), node_pos(node), name_vector(vars), std::move(poses),
                        false);
}

// Compiles an assignment to existing variables. is_ref selects the reference form of the target
// position, and the plain form rejects undefined names and constants at compile time.
CompileResult compile_assign(const VVal& node, const Rc<CompileEnv>& ce, bool is_ref) {
    if (auto ok = need_len(node, 3); !ok) return std::unexpected(ok.error());
    const VVal vars = elem(node, 1);
    if (auto ok = check_vars(node, vars); !ok) return std::unexpected(ok.error());
    const Arity saved = ce->impl_arity;

    if (!elem(node, 3).b()) {
        const std::string name = vars.v_s_raw(0);
        // The target is looked up before the value is compiled but judged after it, so an error
        // inside the value is reported ahead of one about the target.
        VarPos r = ce->get(name);
        CompileResult value = compile(elem(node, 2), ce);
        if (!value) return value;
        if (r.kind == VarPos::Kind::NoPos) {
            return std::unexpected(
                node.compile_err("Can't assign to undefined local variable '" + name + "'"));
        }
        if (r.kind == VarPos::Kind::Const) {
            return std::unexpected(node.compile_err("Can't assign to constant '" + name + "'"));
        }
        return pw([value = std::move(*value), r = std::move(r), is_ref](Prog& prog,
                                                                        ResultSink sink) mutable {
            ResPos target;
            switch (r.kind) {
                case VarPos::Kind::UpValue:
                    target = is_ref ? ResPos::up_ref(r.idx) : ResPos::up(r.idx);
                    break;
                case VarPos::Kind::Local:
                    target = is_ref ? ResPos::local_ref(r.idx) : ResPos::local(r.idx);
                    break;
                // Only globals get here, since NoPos and Const have already returned. The cell
                // enters the data before the value is written, as eval_into needs the finished
                // target.
                default: {
                    const size_t d = prog.data_push(r.val);
                    target = is_ref ? ResPos::global_ref(d) : ResPos::global(d);
                    break;
                }
            }
            value.eval_into(prog, target);
            return sink.provide_none(prog);
        });
    }

    CompileResult value = compile(elem(node, 2), ce);
    if (!value) return value;
    check_for_at_arity(saved, node, *ce, vars);
    std::vector<VarPos> poses;
    // Unlike the plain form, the targets are looked up after the value has been compiled.
    for (const VVal& v : vars.lst_box().v) poses.push_back(ce->get(v.s_raw()));
    return destr_writer(std::move(*value), node_pos(node), name_vector(vars), std::move(poses),
                        is_ref);
}

// Turns a literal's syntax tree into its value at compile time, by recursion and without emitting
// code. The first part that fails ends the whole evaluation with its error.
std::expected<VVal, CompileError> compile_const_value(const VVal& node) {
    // Pairs come before the vector test: they are not vectors, and would otherwise be returned as
    // they stand with their two halves still unevaluated.
    if (node.is_pair()) {
        auto a = compile_const_value(node.pair_box().a);
        if (!a) return a;
        auto b = compile_const_value(node.pair_box().b);
        if (!b) return b;
        return VVal::new_pair(std::move(*a), std::move(*b));
    }
    if (!node.is_vec()) return node;
    auto invalid = [&] {
        return std::unexpected(
            node.compile_err("Invalid literal in constant definition: " + node_text(node)));
    };
    // A vector without a syntax head is a block, which is code and no literal.
    if (node.len() == 0 || !elem(node, 0).is_syn()) return invalid();
    const size_t n = node.len();
    switch (node_kind(node)) {
        case Syntax::Key:
        case Syntax::Str: return elem(node, 1);
        case Syntax::Lst: {
            std::vector<VVal> out;
            // Element 0 is the head, so the values start at 1; a node with nothing but its head
            // gives an empty list.
            for (size_t i = 1; i < n; ++i) {
                auto e = compile_const_value(elem(node, i));
                if (!e) return e;
                out.push_back(std::move(*e));
            }
            return VVal::new_lst(std::move(out));
        }
        case Syntax::Map: {
            VVal m = VVal::map();
            for (size_t i = 1; i < n; ++i) {
                const VVal entry = elem(node, i);
                // node_len is 0 for anything but a vector, so this also catches an entry that is
                // no key and value list.
                if (node_len(entry) < 2) return invalid();
                auto k = compile_const_value(elem(entry, 0));
                if (!k) return k;
                auto v = compile_const_value(elem(entry, 1));
                if (!v) return v;
                // Keys are stored as symbols, whatever kind of literal they were written as. A
                // refused insertion is reported as an invalid literal.
                if (auto st = m.set_key_sym(k->to_sym(), std::move(*v)); !st) return invalid();
            }
            return m;
        }
        case Syntax::IVec:
        case Syntax::FVec: {
            // Components 1 and 2 always, 3 for four elements or six and more, 4 for five.
            if (n < 3) return invalid();
            // n includes the head: three components make n 4 and dims 3, four make n 5 and dims 4.
            // With six components n is 7 and dims 3, and components 4 to 6 are never evaluated.
            const size_t dims = n == 5 ? 4 : n == 3 ? 2 : 3;
            std::vector<VVal> comps;
            for (size_t i = 1; i <= dims; ++i) {
                auto e = compile_const_value(elem(node, i));
                if (!e) return e;
                comps.push_back(std::move(*e));
            }
            if (node_kind(node) == Syntax::IVec) {
                // Components are converted by i() here and by f() below, so the node's kind
                // decides the number type, not the way the components were written.
                IVecData v = dims == 2   ? IVecData::vec2(comps[0].i(), comps[1].i())
                             : dims == 3 ? IVecData::vec3(comps[0].i(), comps[1].i(), comps[2].i())
                                         : IVecData::vec4(comps[0].i(), comps[1].i(), comps[2].i(),
                                                          comps[3].i());
                return VVal::new_ivec(v);
            }
            FVecData v = dims == 2   ? FVecData::vec2(comps[0].f(), comps[1].f())
                         : dims == 3 ? FVecData::vec3(comps[0].f(), comps[1].f(), comps[2].f())
                                     : FVecData::vec4(comps[0].f(), comps[1].f(), comps[2].f(),
                                                      comps[3].f());
            return VVal::new_fvec(v);
        }
        default: return invalid();
    }
}

// Defines constants while compiling: the values go into the environment, from where compile_var
// later picks them up as data operands.
CompileResult compile_const(const VVal& node, const Rc<CompileEnv>& ce) {
    if (auto ok = need_len(node, 3); !ok) return std::unexpected(ok.error());
    const VVal vars = elem(node, 1);
    if (auto ok = check_vars(node, vars); !ok) return std::unexpected(ok.error());
    if (!elem(node, 3).b()) {
        auto value = compile_const_value(elem(node, 2));
        if (!value) return std::unexpected(std::move(value.error()));
        ce->def_const(vars.v_s_raw(0), std::move(*value));
    } else {
        const auto& names = vars.lst_box().v;
        for (size_t i = 0; i < names.size(); ++i) {
            // Evaluated anew for each name, so the branch that moves the whole value away leaves
            // nothing missing for the next name. With no names the value is not evaluated at all.
            auto value = compile_const_value(elem(node, 2));
            if (!value) return std::unexpected(std::move(value.error()));
            VVal part;
            // A vector is split by position, a map by name with none for a missing key, and any
            // other value goes whole to every name: for names a and b, the list of 7 and 8 gives a
            // 7 and b 8, while a plain 5 gives 5 to both.
            if (value->is_vec()) {
                part = value->v_(i);
            } else if (value->is_map()) {
                part = value->get_key(names[i].s_raw()).value_or(VVal());
            } else {
                part = std::move(*value);
            }
            ce->def_const(names[i].s_raw(), std::move(part));
        }
    }
    // Nothing is left to do at run time, so the writer only supplies none where a result is
    // wanted.
    return pw([](Prog& prog, ResultSink sink) { return sink.provide_none(prog); });
}

}  // namespace qorla
