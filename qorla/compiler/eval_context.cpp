// Evaluating code in a context: compile in the persistent top-level scope, run in the context's
// Env, report failures as EvalError; the "std:eval" builtin; host calls and reads.
#include "qorla/compiler/eval_context.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include <fmt/format.h>

#include "common/utf8.h"
#include "qorla/compiler/compile_util.h"
#include "qorla/compiler/compiler.h"
#include "qorla/parser/parser.h"
#include "qorla/vm/vm.h"

namespace qorla {

std::string EvalError::to_string() const {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, Io>) {
                return "IO error: file '" + e.path + "': " + e.error + " ";
            } else if constexpr (std::is_same_v<E, Parse>) {
                return "Parse error: " + e.text;
            } else if constexpr (std::is_same_v<E, CompileError>) {
                return "Compile error: " + e.to_string();
            } else {
                return "Runtime error: " + e.to_string();
            }
        },
        v);
}

namespace {

// Makes a slot's variable shared: the slot and the returned handle then hold the same cell.
VVal share_slot(VVal& slot) {
    if (slot.tag() == VTag::HRef || slot.tag() == VTag::WWRef) return slot;
    slot = VVal::new_href(slot.take());
    return slot;
}

void ensure_slots(Env& e, size_t n) {
    if (e.stack.size() <= n) e.stack.resize(n * 2 + 1);
}

// Runs a script call on e. Memory the call cannot get (the system refused it, or a value would
// grow past kMaxValueBytes) ends the call in a panic that names it: the frames it left are
// unwound and the host goes on with the Env as the call found it.
template <class F>
VResult guarded(Env& e, F&& call) {
    const size_t sp = e.sp;
    const size_t bp = e.bp;
    const size_t uw = e.unwind_actions.size();
    const size_t depth = e.vm_depth;
    const size_t thread_runs = vm_run_depth();
    const size_t native_runs = vm_native_runs();
    const size_t in_loop_calls = e.vm_calls.size();
    try {
        return call();
    } catch (const std::bad_alloc& err) {
        e.unwind_to(uw);
        e.vm_calls.erase(e.vm_calls.begin() + static_cast<ptrdiff_t>(in_loop_calls),
                         e.vm_calls.end());
        for (size_t i = sp; i < e.sp && i < e.stack.size(); ++i) e.stack[i] = VVal();
        e.sp = sp;
        e.bp = bp;
        e.vm_depth = depth;
        vm_reset_run_depth(thread_runs);
        vm_reset_native_runs(native_runs);
        return std::unexpected(StackAction::panic_msg(std::string("out of memory: ") + err.what()));
    }
}

// Runs a top-level program on e with `top` top-level slots (none: nothing to run), and leaves
// e's stack pointer at `top` afterwards.
VResult run_top(Env& e, size_t top, const Rc<Prog>& prog) {
    VResult r = VVal();
    if (prog) {
        e.sp = top;
        e.bp = 0;
        ensure_slots(e, top);
        r = guarded(e, [&] { return compile_vm_fun(prog)->call(e, 0); });
        if (e.sp < top) fatal(fmt::format("Stack pointer underflow {} {}", e.sp, top).c_str());
        for (size_t i = top; i < e.sp; ++i) e.stack[i] = VVal();
    } else {
        // A failed compilation may still have declared top-level variables: their slots join
        // the frame, holding none.
        ensure_slots(e, top);
        for (size_t i = top; i < e.sp; ++i) e.stack[i] = VVal();
    }
    e.sp = top;
    return r;
}

// Places what nested runs added after the top-level slots of a finished run.
void fold_extra(Env& e, size_t top, std::vector<VVal>& extra) {
    if (extra.empty()) return;
    ensure_slots(e, top + extra.size());
    for (size_t k = 0; k < extra.size(); ++k) e.stack[top + k] = std::move(extra[k]);
    e.sp = top + extra.size();
    extra.clear();
}

}  // namespace

EvalContext EvalContext::new_with_user_impl(Rc<GlobalEnv> global, Rc<EnvUserData> user) {
    Rc<CompileEnv> ce = CompileEnv::create_top(global);
    auto cell = Rc<EvalEnvCell>::make(Env::new_with_user(global, user));
    return EvalContext(std::move(global), std::move(ce), std::move(user), std::move(cell));
}

EvalContext EvalContext::create(Rc<GlobalEnv> global) {
    auto user = Rc<EnvUserData>::make(std::any(VVal::vec()));
    return register_self_eval(new_with_user_impl(std::move(global), std::move(user)));
}

EvalResult EvalContext::eval_ast(const VVal& tree) {
    Rc<Prog> prog;
    std::optional<CompileError> failed;
    if (!tree.is_vec()) {
        failed = tree.compile_err("bad input: " + tree.s());
    } else if (CompileResult w = compile_stmts(tree, 1, compile_env_); !w) {
        failed = std::move(w.error());
    } else {
        Prog p;
        w->eval_into(p, ResPos::value(ResValue::Ret));
        p.push_op(Op::end());
        if (p.limit_error()) {
            failed = *p.limit_error();
            // Constants carry no position of their own: the error names the block instead.
            if (failed->pos.line() == 0) failed->pos = compiler_detail::node_pos(tree);
        } else {
            prog = Rc<Prog>::make(std::move(p));
        }
    }
    const size_t top = compile_env_->local_count;

    EvalEnvCell& cell = *env_;
    VResult r = VVal();
    if (cell.runs.empty()) {
        Env& e = cell.env;
        cell.runs.push_back({&e, top, {}});
        r = run_top(e, top, prog);
        EvalEnvCell::Run done = std::move(cell.runs.back());
        cell.runs.pop_back();
        fold_extra(e, top, done.extra);
    } else {
        // Started from code running in this context's Env: a fresh Env that shares the
        // top-level variables, which must not get lost when the run ends.
        const size_t outer = cell.runs.size() - 1;
        Env fresh = Env::new_with_user(global_, user_);
        fresh.stdio = cell.runs[outer].env->stdio;
        {
            EvalEnvCell::Run& o = cell.runs[outer];
            ensure_slots(fresh, std::max(top, o.top + o.extra.size()));
            for (size_t i = 0; i < o.top; ++i) fresh.stack[i] = share_slot(o.env->stack[i]);
            for (size_t k = 0; k < o.extra.size(); ++k) fresh.stack[o.top + k] = o.extra[k];
        }
        cell.runs.push_back({&fresh, top, {}});
        r = run_top(fresh, top, prog);
        EvalEnvCell::Run done = std::move(cell.runs.back());
        cell.runs.pop_back();
        fold_extra(fresh, top, done.extra);
        EvalEnvCell::Run& o = cell.runs[outer];
        o.extra.clear();
        for (size_t i = o.top; i < fresh.sp; ++i) o.extra.push_back(share_slot(fresh.stack[i]));
        for (auto& [name, v] : fresh.exports_map) cell.env.exports_map.insert_or_assign(name, v);
    }
    if (failed) return std::unexpected(EvalError::compile(std::move(*failed)));
    if (!r) return std::unexpected(EvalError::runtime(std::move(r.error())));
    return std::move(*r);
}

EvalResult EvalContext::eval_string(std::string_view code, std::string_view file) {
    auto tree = parser::parse(code, file);
    if (!tree) return std::unexpected(EvalError::parse(std::move(tree.error())));
    return eval_ast(*tree);
}

EvalResult EvalContext::eval_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(EvalError::io(path, std::strerror(errno)));
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return std::unexpected(EvalError::io(path, std::strerror(err)));
        }
        if (got == 0) break;
        text.append(buf, static_cast<size_t>(got));
    }
    ::close(fd);
    if (!zv::utf8::is_valid(text)) {
        return std::unexpected(EvalError::io(path, "stream did not contain valid UTF-8"));
    }
    return eval_string(text, path);
}

VResult EvalContext::call(const VVal& fun, std::span<const VVal> args) {
    EvalEnvCell& cell = *env_;
    if (!cell.runs.empty()) return fun.call(cell.env, args);
    // Marked as running, so that an evaluation started from inside the call keeps off the
    // stack the call uses.
    const size_t top = cell.env.sp;
    cell.runs.push_back({&cell.env, top, {}});
    VResult r = guarded(cell.env, [&] { return fun.call(cell.env, args); });
    EvalEnvCell::Run done = std::move(cell.runs.back());
    cell.runs.pop_back();
    fold_extra(cell.env, top, done.extra);
    return r;
}

std::optional<VVal> EvalContext::get_global_var(std::string_view name) const {
    return global_->get_var(name);
}

SymbolTable EvalContext::get_exports() const { return SymbolTable(env_->env.exports_map); }

// The state of one "std:eval" function value. It must not own its global environment, which
// holds the function: the environment is taken for the duration of each call.
struct SelfEval {
    WeakGlobalEnv global;
    Rc<CompileEnv> ce;
    Rc<EnvUserData> user;
    Rc<EvalEnvCell> env;
    size_t active = 0;

    void attach(const Rc<GlobalEnv>& g) {
        ce->global = g;
        env->env.global_env = g;
    }
    void detach() {
        ce->global = Rc<GlobalEnv>();
        env->env.global_env = Rc<GlobalEnv>();
    }

    VResult call(Env& caller) {
        Rc<GlobalEnv> g = global.upgrade();
        if (!g) return caller.new_err("std:eval: its global environment no longer exists");
        const std::string code = caller.arg(0).s_raw();
        if (active++ == 0) attach(g);
        EvalContext ctx(g, ce, user, env);
        // Every call defines a new "std:eval" of its own; this one keeps its scope.
        EvalContext::register_self_eval(ctx);
        EvalResult r = ctx.eval_string(code, "<qorla::eval>");
        if (--active == 0) detach();
        if (!r) return caller.new_err(r.error().to_string());
        return std::move(*r);
    }
};

EvalContext EvalContext::register_self_eval(EvalContext ctx) {
    EvalContext inner = new_with_user_impl(ctx.global_, ctx.user_);
    auto state = std::make_shared<SelfEval>();
    state->global = WeakGlobalEnv(ctx.global_);
    state->ce = inner.compile_env_;
    state->user = inner.user_;
    state->env = inner.env_;
    state->detach();
    VVal f = VValFun::new_fun([state](Env& env, size_t) { return state->call(env); }, 1, 2, false);
    ctx.global_->globals.insert_or_assign("std:eval", std::move(f));
    return ctx;
}

}  // namespace qorla
