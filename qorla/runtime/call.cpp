// Calling values: the function call with its argument checks, labelled returns and frames; the
// calls of scalars, optionals, references, errors and host objects; closure copies and their
// captures; the installed virtual machine.
#include <fmt/format.h>

#include "qorla/core/access.h"
#include "qorla/core/user_data.h"
#include "qorla/core/vval_fun.h"
#include "qorla/runtime/call.h"
#include "qorla/runtime/env.h"

namespace qorla {

namespace {

// Has the signature of a real machine so that it can stand in the function pointer until one is
// installed. Compiled code run too early then ends in a clear fatal message and not in a call
// through null.
[[noreturn]] bool no_vm_into(VResult&, const Prog&, Env&) {
    fatal("Compiled code without a virtual machine (qorla/vm installs it)");
}

LangHooks g_lang_hooks;
// Kept apart from the active pointer so that set_lang_hooks can return to it when the new hooks
// bring no machine.
VmInto g_builtin_vm = no_vm_into;

// The installed virtual machine in vm_into's form.
bool run_installed_vm_into(VResult& out, const Prog& prog, Env& env) {
    out = g_lang_hooks.vm(prog, env);
    return out.has_value();
}

// A pair or vector as first argument is indexed, 1 for true and 0 for false. Otherwise the
// arguments are branches in the opposite order: true calls argument 0 and false argument 1, each
// without arguments. A false with only one branch gives a default VVal.
VResult call_bool(bool b, Env& env, size_t argc, const VVal& self) {
    if (argc == 0) return self;
    const VVal* a0 = env.arg_ref(0);
    if (a0->is_pair() || a0->is_vec()) return a0->at(b ? 1 : 0).value_or(VVal());
    const size_t idx = b ? 0 : 1;
    if (idx >= argc) return VVal();
    VVal branch = env.arg(idx);
    if (branch.is_none()) return VVal();
    return branch.call_internal(env, 0);
}

}  // namespace

VmInto detail::g_run_vm_into = no_vm_into;

void set_lang_hooks(const LangHooks& hooks) {
    g_lang_hooks = hooks;
    detail::g_run_vm_into = hooks.vm ? run_installed_vm_into : g_builtin_vm;
}
const LangHooks& lang_hooks() { return g_lang_hooks; }

// A machine from the hooks keeps priority, so this and set_lang_hooks may run in either order.
void install_builtin_vm(VmInto vm_into) {
    g_builtin_vm = vm_into;
    if (!g_lang_hooks.vm) detail::g_run_vm_into = vm_into;
}

// To be called only after the arity check has failed: when the count is not below the minimum,
// max_args is read without a test and must be set.
StackAction arity_panic(const VValFun& f, Env& env, size_t argc) {
    if (f.min_args && argc < *f.min_args) {
        return StackAction::panic_str(
            fmt::format("function expects at least {} arguments, got {}", *f.min_args, argc),
            f.syn_pos, env.stk2vec(argc));
    }
    return StackAction::panic_str(
        fmt::format("function expects at most {} arguments, got {}", *f.max_args, argc), f.syn_pos,
        env.stk2vec(argc));
}

// Reports the first error argument only. It reads through arg_ref and argv, so the frame holding
// the arguments must be the current one.
std::optional<StackAction> error_argument_panic(Env& env, size_t argc) {
    for (size_t i = 0; i < argc; ++i) {
        const VVal* a = env.arg_ref(i);
        if (a->is_err()) {
            const ErrBox& e = a->err_box();
            return StackAction::panic_str(
                "Error value in parameter list: " + e.v.s_prefix(VVal::kShownValueBytes), e.pos,
                env.argv());
        }
    }
    return std::nullopt;
}

// A Return whose label equals the function's own becomes the call's result. A Return for another
// label leaves r alone and keeps travelling outward, and a panic gains this function's position
// and arguments on its way.
void finish_failed_call(const VValFun& f, Env& env, StackAction& a, VResult& r) {
    if (a.kind() == StackAction::Kind::Return) {
        if (a.label().eqv(f.label)) r = a.take_value();
    } else if (a.is_panic()) {
        a.add_backtrace(f.syn_pos, env.argv());
    }
}

// Requires a call that really is refused: if the arity is right, one of the arguments must be an
// error, because the optional is dereferenced unchecked.
StackAction refused_call(VValFun& f, Env& env, size_t argc) {
    if (!call_arity_ok(f, argc)) return arity_panic(f, env, argc);
    // The error argument's panic carries the argument list of the entered frame.
    env.enter_function(f, argc);
    // The panic is built before the frame is left, since it copies the frame's argument list.
    StackAction a = *error_argument_panic(env, argc);
    env.leave_function();
    return a;
}

// Expects the argc arguments on top of the stack and leaves removing them to the caller, as call
// does. The cases that read arguments by index first open a ValueFrame over them.
VResult VVal::call_internal(Env& env, size_t argc) const {
    switch (tag_) {
        case VTag::Fun: return call_function(fun(), env, argc);
        case VTag::None:
            return std::unexpected(StackAction::panic_str("Calling $none is invalid", std::nullopt,
                                                          env.stk2vec(argc)));
        case VTag::Err:
            return std::unexpected(
                StackAction::panic_msg("Called an error value: " + err_box().v.s()));
        case VTag::Bol: {
            ValueFrame frame(env, argc);
            return call_bool(bol(), env, argc, *this);
        }
        case VTag::Sym: {
            ValueFrame frame(env, argc);
            if (argc == 0) return *this;
            return env.arg_ref(0)->get_key(sym_text()).value_or(VVal());
        }
        case VTag::Int: {
            ValueFrame frame(env, argc);
            if (argc == 0) return *this;
            // The cast makes a negative integer a very large index: -1 becomes
            // 18446744073709551615 where size_t has 64 bits.
            return env.arg_ref(0)
                ->at(static_cast<size_t>(static_cast<uint64_t>(i_)))
                .value_or(VVal());
        }
        case VTag::Flt:
        case VTag::Syn:
        case VTag::DropFun:
        case VTag::FVec: return *this;
        case VTag::Opt:
            // Without arguments just one level is opened and the content is returned uncalled;
            // with arguments the content is what gets called.
            if (argc == 0) return opt_box() ? opt_box()->v : VVal();
            [[fallthrough]];
        case VTag::Ref:
        case VTag::HRef:
        case VTag::WWRef: {
            // What an optional (given arguments) or a reference holds is called, a chain of them
            // looked through in one step; a copy, so the call may assign to this very cell.
            const Through t(*this, argc == 0 ? Through::RefsOnly : Through::OptionalsAndRefs);
            if (t.dead_weak()) return VVal();
            const VVal inner = *t;
            // An optional still found after looking through is opened and not called, as in the
            // direct case without arguments.
            if (inner.is_opt()) return inner.opt_box() ? inner.opt_box()->v : VVal();
            return inner.call_internal(env, argc);
        }
        case VTag::Usr: {
            ValueFrame frame(env, argc);
            return usr().call(env);
        }
        case VTag::Iter:
            // Only a call with exactly one argument shares the framed path below; other counts are
            // passed on without a frame.
            if (argc != 1) return call_data_value(*this, env, argc);
            [[fallthrough]];
        case VTag::Chr:
        case VTag::Str:
        case VTag::Byt:
        case VTag::Pair:
        case VTag::Lst:
        case VTag::Map:
        case VTag::IVec: {
            ValueFrame frame(env, argc);
            return call_data_value(*this, env, argc);
        }
    }
    return VVal();
}

// Pops as many values as it pushed whether the call succeeded or failed, so the stack level is the
// same before and after.
VResult VVal::call(Env& env, std::span<const VVal> args) const {
    for (const VVal& a : args) env.push(a);
    VResult r = call_internal(env, args.size());
    env.popn(args.size());
    return r;
}

// The captures are appended to the clone, so the prototype stays unchanged and can serve for
// further closures.
VVal clone_and_rebind_upvalues(const VVal& proto, Env& env) {
    if (!proto.is_fun()) fatal("clone_and_rebind_upvalues does not work on non functions!");
    Rc<VValFun> f = proto.fun().clone();
    copy_upvs(f->upvalue_pos->pos, env, f->upvalues);
    return VVal::new_fun(std::move(f));
}

// An installed hook replaces the whole routine. Otherwise entries are appended in the order of
// pos, which fixes the index of each captured value.
void copy_upvs(const std::vector<VarPos>& pos, Env& env, std::vector<VVal>& upvalues) {
    if (const auto hook = lang_hooks().copy_upvs) {
        hook(pos, env, upvalues);
        return;
    }
    const bool in_function = static_cast<bool>(env.running_fun);
    for (const VarPos& p : pos) {
        switch (p.kind) {
            // A position without a variable still takes a slot, holding a fresh reference, so that
            // the captures after it keep their indices.
            case VarPos::Kind::NoPos: upvalues.push_back(VVal().to_ref()); break;
            case VarPos::Kind::UpValue: {
                // Top-level code has no upvalues to capture from.
                if (!in_function) {
                    upvalues.push_back(VVal().to_ref());
                    break;
                }
                const auto& ups = env.running_fun->upvalues;
                if (p.idx >= ups.size()) fatal("Malformed program: capture of a missing upvalue");
                // Passes on the running function's own entry, where a Local goes through
                // get_local_up_promotion instead.
                upvalues.push_back(ups[p.idx]);
                break;
            }
            case VarPos::Kind::Local: upvalues.push_back(env.get_local_up_promotion(p.idx)); break;
            // These two add no slot at all, so they do not count toward the capture indices.
            case VarPos::Kind::Global:
            case VarPos::Kind::Const: break;
        }
    }
}

}  // namespace qorla
