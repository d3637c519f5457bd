// The expression compiler: the dispatch over node kinds and the rules for constants,
// collection literals, wrappers, references, accumulators, the short-circuit operators,
// imports and exports, the debugging forms and the mini-language literals.
#include <algorithm>

#include <fmt/format.h>

#include "qorla/builtins/prelude.h"
#include "qorla/compiler/compile_util.h"
#include "qorla/compiler/compiler.h"
#include "qorla/compiler/literal_services.h"
#include "qorla/compiler/module_resolver.h"
#include "qorla/core/io.h"
#include "qorla/core/symbol_table.h"
#include "qorla/runtime/env.h"
#include "qorla/runtime/print.h"

namespace qorla {

using namespace compiler_detail;

namespace compiler_detail {

namespace {

// Whether printing v could recurse deeper than the printer safely can: a breadth-limited walk
// that gives up on very deep (or cyclic) trees.
bool printable(const VVal& v) {
    // A value at depth 256 is still accepted and one at 257 is refused. The visit limit is needed
    // besides, because a shared child is walked once for each path to it: twenty lists that each
    // hold the next one twice are only 20 deep but make about a million visits.
    constexpr size_t kMaxDepth = 256;
    constexpr size_t kMaxVisits = 100000;
    struct Item {
        const VVal* v;
        size_t depth;
    };
    // The pending values are kept in a vector instead of on the native stack, so the walk itself
    // can't run out of stack on the trees it is there to detect. The pointers lead into v, which
    // must not change meanwhile.
    std::vector<Item> todo{{&v, 0}};
    size_t visits = 0;
    while (!todo.empty()) {
        // Taken by value, since the item is popped at once and the pushes below may move the
        // vector's storage.
        const Item it = todo.back();
        todo.pop_back();
        if (it.depth > kMaxDepth || ++visits > kMaxVisits) return false;
        if (it.v->is_vec()) {
            for (const VVal& e : it.v->lst_box().v) todo.push_back({&e, it.depth + 1});
        } else if (it.v->is_pair()) {
            todo.push_back({&it.v->pair_box().a, it.depth + 1});
            todo.push_back({&it.v->pair_box().b, it.depth + 1});
        } else if (it.v->is_map()) {
            for (const auto& [k, e] : it.v->map_box().m) todo.push_back({&e, it.depth + 1});
        } else if (it.v->is_opt() && it.v->opt_box()) {
            todo.push_back({&it.v->opt_box()->v, it.depth + 1});
        }
    }
    return true;
}

}  // namespace

// Gives the text of a node for error messages. A tree that printable() turns down is named by its
// kind alone, so that reporting an error about a deep tree doesn't overflow the stack in the
// printer.
std::string node_text(const VVal& node) {
    if (printable(node)) return node.s();
    return fmt::format("$[$%:{}, ...] (nested too deeply to print)", syntax_name(node_kind(node)));
}

CompileError bad_input(const VVal& node) {
    return node.compile_err("bad input: " + node_text(node));
}

// The writer keeps its own hold on the value and adds it to the data of whichever program it is
// run on; the position in that program's data is then offered to the sink.
ProgWriter constant_writer(VVal v) {
    return pw([v = std::move(v)](Prog& prog, ResultSink sink) {
        return sink.provide_pos(prog, ResPos::data(prog.data_push(v)));
    });
}

}  // namespace compiler_detail

namespace {

// Counts the compile() calls that are open on this thread. A compilation started from within
// another one on the same thread adds to the same count, which fits, as both use the same native
// stack.
thread_local size_t t_compile_depth = 0;

// Tying the count to a scope lowers it on each way out of compile(), error returns included.
// Copying is ruled out because a copy would lower the count a second time.
struct DepthGuard {
    DepthGuard() { ++t_compile_depth; }
    ~DepthGuard() { --t_compile_depth; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

// --- Collections ------------------------------------------------------------------------------

[[gnu::noinline]] CompileResult compile_list(const VVal& node, const Rc<CompileEnv>& ce) {
    struct Entry {
        ProgWriter w;
        bool splice;
    };
    std::vector<Entry> entries;
    for (size_t i = 1; i < node_len(node); ++i) {
        const VVal e = elem(node, i);
        if (node_kind(e) == Syntax::VecSplice && elem(e, 0).is_syn()) {
            // Checked before the child is compiled, so that a splice node without an operand is an
            // error here and not a read past its end.
            if (auto ok = need_len(e, 2); !ok) return std::unexpected(ok.error());
            CompileResult w = compile(elem(e, 1), ce);
            if (!w) return w;
            entries.push_back({std::move(*w), true});
        } else {
            CompileResult w = compile(e, ce);
            if (!w) return w;
            entries.push_back({std::move(*w), false});
        }
    }
    // The children's writers move into this one, which emits nothing until it is run with a
    // program and a sink. The node and the scope may be gone by then; what is needed from them is
    // captured here.
    return pw(
        [entries = std::move(entries), pos = node_pos(node)](Prog& prog, ResultSink sink) mutable {
            const ResPos s = ResPos::stack();
            // Only the plain elements are counted, since the length of a spliced value is not
            // known until the program runs. Two elements with a splice between them give 2.
            const size_t pushed = static_cast<size_t>(std::count_if(
                entries.begin(), entries.end(), [](const Entry& e) { return !e.splice; }));
            push_at(prog, pos, Op::new_list(s, pushed));
            for (Entry& e : entries) {
                // Each value is added right after its own ops, so no more than one finished
                // element lies on the stack above the list. The add op takes the value and the
                // list from the stack and puts the list back for the next round.
                e.w.eval_into(prog, s);
                push_at(prog, pos, e.splice ? Op::list_splice(s, s, s) : Op::list_push(s, s, s));
            }
            return sink.provide_pos(prog, s);
        });
}

[[gnu::noinline]] CompileResult compile_map(const VVal& node, const Rc<CompileEnv>& ce) {
    struct Entry {
        ProgWriter key;  // empty for a splice
        ProgWriter value;
    };
    std::vector<Entry> entries;
    for (size_t i = 1; i < node_len(node); ++i) {
        const VVal e = elem(node, i);
        // An entry needs a key and a value, or a splice marker and its operand. The message shows
        // the whole map, not the entry alone.
        if (node_len(e) < 2) return std::unexpected(bad_input(node));
        const VVal key = elem(e, 0);
        // Told apart before the key is compiled: compile() on a bare MapSplice value would not
        // fail but yield it as a constant, and the splice would become an ordinary entry.
        if (key.is_syn() && key.syn_kind() == Syntax::MapSplice) {
            CompileResult v = compile(elem(e, 1), ce);
            if (!v) return v;
            entries.push_back({ProgWriter(), std::move(*v)});
            continue;
        }
        CompileResult k = compile(key, ce);
        if (!k) return k;
        // The order matters: compiling the key is what updates last_key, and a function literal
        // compiled as the value reads fun_name. In `${ m = { 1 } }` the function is named m. A
        // computed key that sets no last_key leaves the text of an earlier key in place.
        ce->fun_name = key.is_sym() ? key.sym_text() : ce->last_key;
        CompileResult v = compile(elem(e, 1), ce);
        if (!v) return v;
        entries.push_back({std::move(*k), std::move(*v)});
    }
    return pw(
        [entries = std::move(entries), pos = node_pos(node)](Prog& prog, ResultSink sink) mutable {
            const ResPos s = ResPos::stack();
            push_at(prog, pos, Op::new_map(s));
            for (Entry& e : entries) {
                if (!e.key) {
                    e.value.eval_into(prog, s);
                    push_at(prog, pos, Op::map_splice(s, s, s));
                    continue;
                }
                // The map lies on the stack first, then the key, then the value; map_set_key takes
                // them in that arrangement and leaves the map for the next entry.
                e.key.eval_into(prog, s);
                e.value.eval_into(prog, s);
                push_at(prog, pos, Op::map_set_key(s, s, s, s));
            }
            return sink.provide_pos(prog, s);
        });
}

[[gnu::noinline]] CompileResult compile_nvec(const VVal& node, const Rc<CompileEnv>& ce) {
    // Both vector kinds share this rule; the flag picks the op variant and the word in the error
    // message.
    const bool is_float = node_kind(node) == Syntax::FVec;
    std::vector<ProgWriter> comps;
    for (size_t i = 1; i < node_len(node); ++i) {
        CompileResult w = compile(elem(node, i), ce);
        if (!w) return w;
        comps.push_back(std::move(*w));
    }
    const size_t n = comps.size();
    // comps leaves out the head, so a node of length 4 makes a vector of three. The check also
    // keeps the writes to the four-place array below within bounds.
    if (n < 2 || n > 4) {
        return std::unexpected(node.compile_err(
            fmt::format("Can only create an {} with 2, 3 or 4 elements, but got {}.",
                        is_float ? "FVector" : "IVector", n)));
    }
    return pw([comps = std::move(comps), pos = node_pos(node), is_float](Prog& prog,
                                                                         ResultSink sink) mutable {
        ResPos p[4] = {};
        // The components are evaluated from left to right, and each reports where its value ended
        // up. The op reads them from these positions, so they are kept in source order.
        for (size_t i = 0; i < comps.size(); ++i) p[i] = comps[i].eval_wanted(prog);
        NVecPos np;
        switch (comps.size()) {
            case 2: np = is_float ? NVecPos::fvec2(p[0], p[1]) : NVecPos::ivec2(p[0], p[1]); break;
            case 3:
                np = is_float ? NVecPos::fvec3(p[0], p[1], p[2]) : NVecPos::ivec3(p[0], p[1], p[2]);
                break;
            // Stands for 4 components, the one size left after the check at compile time.
            default:
                np = is_float ? NVecPos::fvec4(p[0], p[1], p[2], p[3])
                              : NVecPos::ivec4(p[0], p[1], p[2], p[3]);
                break;
        }
        return dest_rule(sink, [&](ResPos d) { push_at(prog, pos, Op::new_nvec(np, d)); });
    });
}

// --- Wrappers and references ------------------------------------------------------------------

// One wanted child, then one op built from its position and the destination.
template <class MakeOp>
[[gnu::noinline]] CompileResult compile_unary(const VVal& node, const Rc<CompileEnv>& ce,
                                              bool stack_result, MakeOp make) {
    if (auto ok = need_len(node, 2); !ok) return std::unexpected(ok.error());
    CompileResult child = compile(elem(node, 1), ce);
    if (!child) return child;
    return pw([child = std::move(*child), pos = node_pos(node), stack_result, make](
                  Prog& prog, ResultSink sink) mutable {
        // The operand's ops have to come before the op that uses them. The rule chosen below
        // settles the destination d and only then calls emit to write the final op.
        const ResPos a = child.eval_wanted(prog);
        auto emit = [&](ResPos d) { push_at(prog, pos, make(a, d)); };
        return stack_result ? stack_rule(prog, sink, emit) : dest_rule(sink, emit);
    });
}

[[gnu::noinline]] CompileResult compile_ref(const VVal& node, const Rc<CompileEnv>& ce) {
    // The starting value serves Syntax::Ref, the one kind of the four sent here that has no case
    // of its own.
    ToRefKind k = ToRefKind::ToRef;
    switch (node_kind(node)) {
        case Syntax::HRef: k = ToRefKind::Hidden; break;
        case Syntax::WRef: k = ToRefKind::Weak; break;
        case Syntax::Deref: k = ToRefKind::Deref; break;
        default: break;
    }
    return compile_unary(node, ce, true, [k](ResPos a, ResPos d) { return Op::to_ref(a, d, k); });
}

// --- Accumulators -----------------------------------------------------------------------------

std::optional<AccumType> accum_type(std::string_view name) {
    // A name outside this list gives nullopt, which compile_accum turns into a compile error.
    if (name == "string") return AccumType::String;
    if (name == "bytes") return AccumType::Bytes;
    if (name == "float") return AccumType::Float;
    if (name == "int") return AccumType::Int;
    if (name == "map") return AccumType::Map;
    if (name == "vec") return AccumType::Vec;
    return std::nullopt;
}

[[gnu::noinline]] CompileResult compile_accum(const VVal& node, const Rc<CompileEnv>& ce) {
    // A node without a name is the accumulator function itself, not an accumulation.
    if (node_len(node) < 2) {
        return pw([](Prog& prog, ResultSink sink) {
            return sink.provide_pos(prog, ResPos::value(ResValue::AccumFun));
        });
    }
    const std::string name = elem(node, 1).s_raw();
    // Reads the value gathered so far by the accumulator that is open when the op runs. It is
    // handled before accum_type, which doesn't know this name.
    if (name == "@") {
        return pw([](Prog& prog, ResultSink sink) {
            return sink.provide_pos(prog, ResPos::value(ResValue::AccumVal));
        });
    }
    const auto type = accum_type(name);
    // The parser makes no other name; a tree from a script may.
    if (!type || node_len(node) < 3) {
        return std::unexpected(node.compile_err("COMPILER ERROR: BAD ACCUM SYM"));
    }
    CompileResult body = compile(elem(node, 2), ce);
    if (!body) return body;
    return pw([body = std::move(*body), pos = node_pos(node), t = *type](Prog& prog,
                                                                         ResultSink sink) mutable {
        push_at(prog, pos, Op::accumulator(t));
        // The body's own result is discarded; what counts is the value gathered while it runs.
        body.eval_nul(prog);
        // The result is moved out while the accumulator is still open. After the unwind below,
        // AccumVal would no longer stand for this accumulation, so the two steps can't change
        // places.
        const ResPos d = dest_rule(sink, [&](ResPos dst) {
            push_at(prog, pos, Op::mov(ResPos::value(ResValue::AccumVal), dst));
        });
        push_at(prog, pos, Op::unwind());
        return d;
    });
}

// --- Short-circuit operators ------------------------------------------------------------------

[[gnu::noinline]] CompileResult compile_short_circuit(const VVal& node, const Rc<CompileEnv>& ce) {
    if (auto ok = need_len(node, 3); !ok) return std::unexpected(ok.error());
    CompileResult a = compile(elem(node, 1), ce);
    if (!a) return a;
    CompileResult b = compile(elem(node, 2), ce);
    if (!b) return b;
    const Syntax kind = node_kind(node);
    // Bool is the mode of the plain `or`. For `and` it stays unused, as and_jmp takes no mode.
    OrMode mode = OrMode::Bool;
    switch (kind) {
        case Syntax::BinOpSomeOr: mode = OrMode::SomeOp; break;
        case Syntax::BinOpExtSomeOr: mode = OrMode::ExtSomeOp; break;
        case Syntax::BinOpNoneOr: mode = OrMode::NoneOp; break;
        case Syntax::BinOpErrOr: mode = OrMode::ErrOp; break;
        case Syntax::BinOpOptOr: mode = OrMode::OptOp; break;
        default: break;
    }
    return pw([a = std::move(*a), b = std::move(*b), pos = node_pos(node),
               is_and = kind == Syntax::And, mode](Prog& prog, ResultSink sink) mutable {
        // Both ways through the operator must leave the result in the same place, because the code
        // after it can't know whether the right side was run.
        const ResPos t = sink.is_into() ? sink.pos() : ResPos::stack();
        // The two sides are written into programs of their own: the jump at the end of the left
        // side needs the length of the right one, which is known only after that has been written.
        Prog pa;
        const ResPos va = a.eval_wanted(pa);
        Prog pb;
        const ResPos vb = b.eval_wanted(pb);
        push_at(pb, pos, Op::mov(vb, t));
        // Counted after the closing mov was added, so the jump passes over that too: a right side
        // of 3 ops gives n = 4. An op added to pb below this line would be left out of the jump.
        const auto n = static_cast<int32_t>(pb.op_count());
        push_at(pa, pos, is_and ? Op::and_jmp(va, n, t) : Op::or_jmp(va, n, t, mode));
        // Left side with its jump first, then the right side, so that the distance n ends exactly
        // behind the right side.
        prog.append(std::move(pa));
        prog.append(std::move(pb));
        if (sink.is_null()) {
            empty_pos(prog);
            // With a null sink t was set to the stack, so a value nobody wants lies there on
            // either path. Moving it to none takes it off and keeps the stack balanced.
            prog.push_op(Op::mov(ResPos::stack(), ResPos::value(ResValue::None)));
            return ResPos::value(ResValue::None);
        }
        return t;
    });
}

// --- Imports and exports ----------------------------------------------------------------------

[[gnu::noinline]] CompileResult compile_import(const VVal& node, const Rc<CompileEnv>& ce) {
    if (auto ok = need_len(node, 3); !ok) return std::unexpected(ok.error());
    const VVal prefix_v = elem(node, 1);
    const std::string name = elem(node, 2).s_raw();
    const std::string prefix_raw = prefix_v.is_none() ? std::string() : prefix_v.s_raw();
    // The two import calls below differ in what they take: import_module_as gets the prefix as
    // written, import_from_symtbl gets it with the colon. An import without a prefix passes an
    // empty text to both.
    const std::string prefix = prefix_v.is_none() ? std::string() : prefix_raw + ":";
    auto done = [] {
        return pw([](Prog& prog, ResultSink sink) { return sink.provide_none(prog); });
    };
    const Rc<GlobalEnv> global = ce->global;
    // Importing happens while compiling, so that the names are there for the code that follows.
    // The program itself only receives a none value. Modules the global environment already knows
    // don't need a resolver.
    if (global->import_module_as(name, prefix_raw)) return done();

    // The cast is unchecked, so an installed resolver has to be a ModuleResolver. An environment
    // that holds none gives an empty Rc, reported as an error just below.
    ModuleResolverBase* const held = global->resolver().get();
    const Rc<ModuleResolver> resolver =
        held ? Rc<ModuleResolver>::share(static_cast<ModuleResolver*>(held)) : Rc<ModuleResolver>();
    if (!resolver) {
        return std::unexpected(node.compile_err("Couldn't resolve module '" + name + "'"));
    }
    std::vector<std::string> path;
    // Splits the name at its colons and keeps empty parts: "a:b" gives a and b, and "a" gives
    // itself. The last part is taken with npos, which makes substr run to the end.
    for (size_t start = 0;;) {
        const size_t colon = name.find(':', start);
        path.push_back(name.substr(start, colon == std::string::npos ? colon : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    const SynPos pos = node_pos(node);
    std::optional<std::string> import_file;
    // A position whose file name is `?` doesn't name an importing file, so the resolver is given
    // nullopt.
    if (pos.file().text() != "?") import_file = pos.file().text();

    auto table = resolver->resolve(global, path, import_file);
    if (table) {
        global->import_from_symtbl(prefix, std::move(*table));
        return done();
    }
    return std::unexpected(node.compile_err(std::visit(
        [&](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            // Chosen at compile time for each alternative of the error. The last branch takes
            // whatever is not one of the two named kinds, so an added alternative must have a msg
            // or a branch of its own.
            if constexpr (std::is_same_v<E, ModuleResolveError::NotFound>) {
                return "Couldn't find module '" + name + "' in paths: " + e.paths;
            } else if constexpr (std::is_same_v<E, ModuleResolveError::EvalFailed>) {
                return "Error on evaluating module '" + name + "': " + e.error.to_string();
            } else {
                return "Error on resolving module '" + name + "': " + e.msg;
            }
        },
        table.error().v)));
}

[[gnu::noinline]] CompileResult compile_export(const VVal& node, const Rc<CompileEnv>& ce) {
    if (auto ok = need_len(node, 3); !ok) return std::unexpected(ok.error());
    CompileResult value = compile(elem(node, 2), ce);
    if (!value) return value;
    // The name is read from the node now and kept as text in the writer.
    return pw([value = std::move(*value), pos = node_pos(node), name = elem(node, 1).s_raw()](
                  Prog& prog, ResultSink sink) mutable {
        const ResPos a = value.eval_wanted(prog);
        prog.op_export(pos, a, name);
        // The exported value is not the value of the expression; an export used inside another
        // expression gives none.
        return sink.provide_none(prog);
    });
}

// --- Debugging forms --------------------------------------------------------------------------

[[gnu::noinline]] CompileResult compile_debug_print(const VVal& node) {
    const SynPos pos = node_pos(node);
    // The place is put into text while the node is at hand, for example (t.qo:[3:7]); at run time
    // the function has only its arguments and this text.
    std::string where = fmt::format("({}:[{}:{}])", pos.file().text(), pos.line(), pos.col());
    return pw([where = std::move(where)](Prog& prog, ResultSink sink) {
        // The lambda owns a copy of the text, because the function lives in the program's data and
        // may outlast this writer.
        VVal f = VValFun::new_fun(
            [where](Env& env, size_t argc) -> VResult {
                return debug_print_value(env, argc, where);
            },
            std::nullopt, std::nullopt, true);
        return sink.provide_pos(prog, ResPos::data(prog.data_push(std::move(f))));
    });
}

// --- Mini-language literals -------------------------------------------------------------------

[[gnu::noinline]] CompileResult compile_mini_lang(const VVal& node, const Rc<CompileEnv>& ce) {
    if (auto ok = need_len(node, 2); !ok) return std::unexpected(ok.error());
    // The cell of the global named by a single backslash is passed to the functions made below,
    // apart from the formatter. If the global doesn't exist, a none value takes its place.
    const VVal cell = ce->global->get_var_ref("\\").value_or(VVal());
    auto parse_failed = [&](std::string_view what, const parser::ParseError& e) {
        return std::unexpected(node.compile_err(std::string(what) + e.diagnostic()));
    };
    switch (node_kind(node)) {
        case Syntax::Selector: {
            // The text is parsed now, so a mistake in it is a compile error at the literal and not
            // a failure at run time. The finished function is then an ordinary constant of the
            // program.
            auto f = create_selector_function(elem(node, 1).s_raw(), cell);
            if (!f) return parse_failed("bad selector: ", f.error());
            return constant_writer(std::move(*f));
        }
        case Syntax::Pattern: {
            const std::string mode_text = elem(node, 2).s_raw();
            // A mode text other than g or s means Find; it isn't reported as an error.
            const RegexMode mode = mode_text == "g"   ? RegexMode::ForEach
                                   : mode_text == "s" ? RegexMode::Substitute
                                                      : RegexMode::Find;
            auto f = create_regex_find_function(elem(node, 1).s_raw(), cell, mode);
            if (!f) return parse_failed("bad pattern: ", f.error());
            return constant_writer(std::move(*f));
        }
        case Syntax::StructPattern: {
            // This takes the syntax tree and not text, so its errors can carry a position inside
            // the pattern, which is kept when there is one.
            auto f = create_struct_pattern_function(elem(node, 1), VVal::map(), cell);
            if (!f) {
                // An error without a position of its own is reported at the literal.
                if (f.error().pos.line() == 0)
                    return std::unexpected(node.compile_err(f.error().msg));
                return std::unexpected(std::move(f.error()));
            }
            return constant_writer(std::move(*f));
        }
        default: {
            // Formatter is the kind left over from the four that compile_node sends here. Its
            // content lies one node deeper than that of the others, hence the double elem.
            auto f = create_formatter_fun(elem(elem(node, 1), 1));
            if (!f) return parse_failed("bad formatter: ", f.error());
            return constant_writer(std::move(*f));
        }
    }
}

// --- Small forms -------------------------------------------------------------------------------

[[gnu::noinline]] CompileResult compile_key(const VVal& node, const Rc<CompileEnv>& ce) {
    if (auto ok = need_len(node, 2); !ok) return std::unexpected(ok.error());
    // Left for compile_map, which names a function literal after its key. Strings come through
    // here as well, so a quoted key such as "s k" works the same way.
    ce->last_key = elem(node, 1).s_raw();
    return constant_writer(elem(node, 1));
}

[[gnu::noinline]] CompileResult compile_opt(const VVal& node, const Rc<CompileEnv>& ce) {
    // An optional without a child is the empty one and is built from the OptNone marker; with a
    // child it wraps the child's value.
    if (node_len(node) < 2) {
        return pw([pos = node_pos(node)](Prog& prog, ResultSink sink) {
            return dest_rule(sink, [&](ResPos d) {
                push_at(prog, pos, Op::new_opt(ResPos::value(ResValue::OptNone), d));
            });
        });
    }
    return compile_unary(node, ce, false, [](ResPos a, ResPos d) { return Op::new_opt(a, d); });
}

[[gnu::noinline]] CompileResult compile_self(Syntax kind) {
    // Neither value is computed by an op here: the position itself names it, and the sink decides
    // whether it has to be moved anywhere.
    const ResPos v =
        ResPos::value(kind == Syntax::SelfObj ? ResValue::SelfObj : ResValue::SelfData);
    return pw([v](Prog& prog, ResultSink sink) { return sink.provide_pos(prog, v); });
}

[[gnu::noinline]] CompileResult compile_dump(const VVal& node) {
    return pw([pos = node_pos(node), vm = node_kind(node) == Syntax::DumpVM](Prog& prog,
                                                                             ResultSink sink) {
        if (vm) {
            prog.op_dump_vm(pos);
        } else {
            prog.op_dump_stack(pos);
        }
        return sink.provide_none(prog);
    });
}

// A bare syntax value: the collection-add operators as functions, else a constant.
[[gnu::noinline]] CompileResult compile_syn_value(const VVal& node) {
    // The two collection-add operators can be used as values, so they turn into functions, with
    // front telling the left form from the right one. Other syntax values stand for themselves.
    const Syntax k = node.syn_kind();
    if (k != Syntax::OpColAddL && k != Syntax::OpColAddR) return constant_writer(node);
    const bool front = k == Syntax::OpColAddL;
    return pw([front](Prog& prog, ResultSink sink) {
        return sink.provide_pos(prog, ResPos::data(prog.data_push(collection_add_fun(front))));
    });
}

[[gnu::noinline]] CompileResult compile_pair(const VVal& node, const Rc<CompileEnv>& ce) {
    CompileResult first = compile(node.pair_box().a, ce);
    if (!first) return first;
    CompileResult second = compile(node.pair_box().b, ce);
    if (!second) return second;
    return pw([first = std::move(*first), second = std::move(*second)](Prog& prog,
                                                                       ResultSink sink) mutable {
        const ResPos a = first.eval_wanted(prog);
        const ResPos b = second.eval_wanted(prog);
        return dest_rule(sink, [&](ResPos d) {
            // A pair is not a node with a head, so there is no source position to give to the op.
            empty_pos(prog);
            // b goes first because it was evaluated last: with both on the stack it lies on top.
            // Swapping the arguments would exchange the halves of such a pair.
            prog.push_op(Op::new_pair(b, a, d));
        });
    });
}

[[gnu::noinline]] CompileResult compile_node(const VVal& node, const Rc<CompileEnv>& ce) {
    const Syntax kind = node_kind(node);
    // Without a default case, a compiler that checks switches over enums can warn when a kind is
    // added and not listed here.
    switch (kind) {
        case Syntax::Var: return compile_var(node, ce, false);
        case Syntax::CaptureRef: return compile_var(node, ce, true);
        case Syntax::Def: return compile_def(node, ce, false);
        case Syntax::DefGlobRef: return compile_def(node, ce, true);
        case Syntax::Assign: return compile_assign(node, ce, false);
        case Syntax::AssignRef: return compile_assign(node, ce, true);
        case Syntax::DefConst: return compile_const(node, ce);
        case Syntax::BinOpAdd:
        case Syntax::BinOpSub:
        case Syntax::BinOpMul:
        case Syntax::BinOpDiv:
        case Syntax::BinOpMod:
        case Syntax::BinOpLe:
        case Syntax::BinOpLt:
        case Syntax::BinOpGe:
        case Syntax::BinOpGt:
        case Syntax::BinOpEq:
            // Passes the distance from BinOpAdd, so addition is 0, and compile_binop adds it to
            // OpTag::Add. Both enums must therefore list these ten operators in the same order and
            // without gaps.
            return compile_binop(node, static_cast<int>(kind) - static_cast<int>(Syntax::BinOpAdd),
                                 ce);
        case Syntax::Block: return compile_block(node, 1, ce);
        case Syntax::Func: return compile_func(node, ce);
        case Syntax::Call: return compile_call(node, ce);
        case Syntax::Apply: return compile_apply(node, ce);
        case Syntax::SetKey: return compile_set_key(node, ce);
        case Syntax::GetKey:
        case Syntax::GetSym:
        case Syntax::GetSym2:
        case Syntax::GetSym3:
        case Syntax::GetIdx:
        case Syntax::GetIdx2:
        case Syntax::GetIdx3: return compile_access(node, ce);
        case Syntax::Key:
        case Syntax::Str: return compile_key(node, ce);
        case Syntax::Lst: return compile_list(node, ce);
        case Syntax::Map: return compile_map(node, ce);
        case Syntax::IVec:
        case Syntax::FVec: return compile_nvec(node, ce);
        case Syntax::Opt: return compile_opt(node, ce);
        case Syntax::Iter:
            return compile_unary(node, ce, false,
                                 [](ResPos a, ResPos d) { return Op::new_iter(a, d); });
        case Syntax::Err:
            return compile_unary(node, ce, true,
                                 [](ResPos a, ResPos d) { return Op::new_err(a, d); });
        case Syntax::Ref:
        case Syntax::HRef:
        case Syntax::WRef:
        case Syntax::Deref: return compile_ref(node, ce);
        case Syntax::SelfObj:
        case Syntax::SelfData: return compile_self(kind);
        case Syntax::Accum: return compile_accum(node, ce);
        case Syntax::And:
        case Syntax::Or:
        case Syntax::BinOpSomeOr:
        case Syntax::BinOpExtSomeOr:
        case Syntax::BinOpNoneOr:
        case Syntax::BinOpErrOr:
        case Syntax::BinOpOptOr: return compile_short_circuit(node, ce);
        case Syntax::Import: return compile_import(node, ce);
        case Syntax::Export: return compile_export(node, ce);
        case Syntax::DumpStack:
        case Syntax::DumpVM: return compile_dump(node);
        case Syntax::DebugPrint: return compile_debug_print(node);
        case Syntax::Selector:
        case Syntax::Pattern:
        case Syntax::StructPattern:
        case Syntax::Formatter: return compile_mini_lang(node, ce);
        // These kinds have no meaning as the head of a node on their own. The splices are consumed
        // by compile_list and compile_map, and the collection-add operators are compiled as bare
        // values; met here, they end up as bad input.
        case Syntax::GetKey2:
        case Syntax::GetKey3:
        case Syntax::OpNewPair:
        case Syntax::OpCallLwR:
        case Syntax::OpCallRwL:
        case Syntax::OpCallApplyLwR:
        case Syntax::OpCallApplyRwL:
        case Syntax::OpColAddL:
        case Syntax::OpColAddR:
        case Syntax::Expr:
        case Syntax::MapSplice:
        case Syntax::VecSplice:
        case Syntax::GlobVar: break;
    }
    return std::unexpected(bad_input(node));
}

}  // namespace

CompileResult compile(const VVal& node, const Rc<CompileEnv>& ce) {
    // Every rule is out of line, so that one level of a deep tree costs little native stack.
    DepthGuard depth;
    // The guard has counted this call already, so kMaxCompileDepth levels are accepted and the
    // next one is refused. The check comes before any rule is entered, which bounds the recursion
    // for cyclic trees as well.
    if (t_compile_depth > kMaxCompileDepth) {
        return std::unexpected(node.compile_err(
            fmt::format("Nested too deeply: more than {} levels", kMaxCompileDepth)));
    }
    // A list is read as a node with its kind at the head, so a list meant as data has to be
    // wrapped in an Lst node.
    if (node.is_vec()) return compile_node(node, ce);
    if (node.is_syn()) return compile_syn_value(node);
    if (node.is_pair()) return compile_pair(node, ce);
    // What is neither a list, a syntax value nor a pair, a number for instance, stands for itself.
    return constant_writer(node);
}

}  // namespace qorla
