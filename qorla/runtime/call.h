// Calling data values (strings, byte strings, characters, pairs, vectors, maps, iterators with
// one argument, integer vectors). The caller has set up the value frame: the call's arguments
// are read with Env::arg / Env::argv.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "qorla/core/prog.h"
#include "qorla/core/var_pos.h"
#include "qorla/core/vval.h"
#include "qorla/core/vval_fun.h"
#include "qorla/runtime/env.h"

namespace qorla {

// The frame of a call without local slots (data values, host-object methods): the argc values
// on top of the stack become the running call's arguments while it lives.
class ValueFrame {
public:
    ValueFrame(Env& env, size_t argc) : env_(env), saved_argc_(env.arg_count), saved_bp_(env.bp) {
        env.arg_count = argc;
        env.make_room(env.sp);
        env.bp = env.sp;
    }
    ~ValueFrame() {
        for (size_t i = env_.bp; i < env_.sp; ++i) env_.stack[i] = VVal();
        env_.bp = saved_bp_;
        env_.arg_count = saved_argc_;
    }
    ValueFrame(const ValueFrame&) = delete;
    ValueFrame& operator=(const ValueFrame&) = delete;

private:
    Env& env_;
    size_t saved_argc_;
    size_t saved_bp_;
};

VResult call_data_value(const VVal& callee, Env& env, size_t argc);

// The cold parts of calling a function: the panic of an argument count outside its limits; the
// panic of an error value among the arguments (checked when the function does not take them);
// a labelled return caught by its function, or a panic given the function's backtrace entry.
[[gnu::cold]] StackAction arity_panic(const VValFun& f, Env& env, size_t argc);
[[gnu::cold]] std::optional<StackAction> error_argument_panic(Env& env, size_t argc);
[[gnu::cold]] void finish_failed_call(const VValFun& f, Env& env, StackAction& a, VResult& r);

// The panic of a call whose argument checks fail (call_args_pass is false).
[[gnu::cold]] StackAction refused_call(VValFun& f, Env& env, size_t argc);

// Whether argc is within f's argument count limits.
QORLA_IN_VM_LOOP inline bool call_arity_ok(const VValFun& f, size_t argc) {
    return argc - f.arity_low <= f.arity_span;
}

// Whether f accepts the argc values below the stack top sp: their count is within its limits,
// and none is an error value unless f takes error values.
QORLA_IN_VM_LOOP inline bool call_args_pass(const VValFun& f, const Env& env, size_t argc,
                                            size_t sp) {
    if (!call_arity_ok(f, argc)) return false;
    if (!f.err_arg_ok) {
        const VVal* args = env.stack.data() + (sp - argc);
        // One argument, the most common count, without the loop's counting.
        if (argc == 1) return !args[0].is_err();
        for (size_t i = 0; i < argc; ++i) {
            if (args[i].is_err()) [[unlikely]]
                return false;
        }
    }
    return true;
}

// How a compiled body runs: in the virtual machine, which sits above the values and calls and
// installs itself at start-up (qorla/vm/vm.cpp), or in one a test installs with set_lang_hooks.
using VmInto = bool (*)(VResult& out, const Prog& prog, Env& env);

struct LangHooks {
    // Runs a compiled body on the current frame of env (arguments below bp, locals from bp,
    // upvalues of the last running function). Undoes every unwind entry it pushed.
    VResult (*vm)(const Prog& prog, Env& env) = nullptr;
    // Appends one captured value per position to a new closure's upvalue list.
    void (*copy_upvs)(const std::vector<VarPos>& pos, Env& env,
                      std::vector<VVal>& upvalues) = nullptr;
};

// Installs the entry points; called once at start-up, before any script runs or thread starts.
void set_lang_hooks(const LangHooks& hooks);
const LangHooks& lang_hooks();
// Installs the built-in virtual machine, which runs compiled bodies unless a hook replaces it.
void install_builtin_vm(VmInto vm_into);

// Appends one captured value per position to a closure's upvalue list (the installed capture
// routine, when there is one).
void copy_upvs(const std::vector<VarPos>& pos, Env& env, std::vector<VVal>& upvalues);
// A closure made from a function literal's prototype, its upvalues captured from env.
VVal clone_and_rebind_upvalues(const VVal& proto, Env& env);

namespace detail {
// The virtual machine that runs compiled bodies, in vm_into's form: the installed one (its
// outcome moved into out), else the built-in one. Kept resolved so that a call loads it and
// jumps, without testing for an installed one first. Hidden: position-independent code then
// calls through it directly, not through its address.
[[gnu::visibility("hidden")]] extern VmInto g_run_vm_into;
}  // namespace detail

// Replaces the outcome r, which holds a value, by the one make gives, built in place rather than
// moved in.
template <class Make>
QORLA_IN_VM_LOOP inline void rebuild_outcome(VResult& r, Make make) {
    std::destroy_at(&r);
    ::new (static_cast<void*>(&r)) VResult(make());
}

// The body of a call whose argument checks passed, in its frame, its outcome built in r (which
// holds the value none): a compiled body runs in the virtual machine, a native one is called (a
// function has exactly one of the two). With kept given, a body that gives a value hands the
// frame's count of f over to *kept (see Env::leave_function_keeping), which the caller then
// drops; *kept is left alone otherwise. The outcome is built where the caller keeps it, so that a
// call moves no result between the nested runs.
QORLA_IN_VM_LOOP inline void run_in_frame_into(VResult& r, VValFun& f, Env& env, size_t argc,
                                               VValFun** kept = nullptr) {
    env.enter_function(f, argc);
    if (const Prog* const prog = f.prog.get()) {
        detail::g_run_vm_into(r, *prog, env);
    } else {
        rebuild_outcome(r, [&] { return f.native->call(env, argc); });
    }
    if (!r) [[unlikely]] {
        if (!f.native) finish_failed_call(f, env, r.error(), r);
        env.leave_function();
        return;
    }
    if (kept) {
        *kept = env.leave_function_keeping();
    } else {
        env.leave_function();
    }
}

// The same, giving the outcome.
QORLA_IN_VM_LOOP inline VResult run_in_frame(VValFun& f, Env& env, size_t argc,
                                             VValFun** kept = nullptr) {
    VResult r(std::in_place);
    run_in_frame_into(r, f, env, argc, kept);
    return r;
}

// Calls a function value with the argc arguments on top of the stack: the argument checks, its
// frame, its body and what its outcome becomes, built in r (which holds the value none). f stays
// alive while the frame holds it. kept as for run_in_frame_into.
QORLA_IN_VM_LOOP inline void call_function_into(VResult& r, VValFun& f, Env& env, size_t argc,
                                                VValFun** kept = nullptr) {
    if (!call_args_pass(f, env, argc, env.sp)) [[unlikely]] {
        r = std::unexpected(refused_call(f, env, argc));
        return;
    }
    // A builtin such as `int` or `std:cmp:str:asc` needs no frame: nothing it does can see one.
    // Tested apart from a compiled body, which has no native one.
    if (!f.prog) {
        const NativeFun& n = *f.native;
        if (n.direct && argc >= n.direct_argc) {
            *r = n.direct(env.stack.data() + (env.sp - argc), argc);
            return;
        }
    }
    run_in_frame_into(r, f, env, argc, kept);
}

// The same, giving the outcome.
QORLA_IN_VM_LOOP inline VResult call_function(VValFun& f, Env& env, size_t argc,
                                              VValFun** kept = nullptr) {
    VResult r(std::in_place);
    call_function_into(r, f, env, argc, kept);
    return r;
}

// Calls any value with the argc arguments on top of the stack, as call_internal does, its
// outcome built in r (which holds the value none). A function is entered here rather than
// through call_internal: for the builtins that call one callee per item of a collection.
inline void call_value_into(VResult& r, const VVal& callee, Env& env, size_t argc) {
    if (callee.is_fun()) [[likely]] {
        call_function_into(r, callee.fun(), env, argc);
        return;
    }
    r = callee.call_internal(env, argc);
}

// Calls f with the argc values on top of env's stack and pops them, the outcome built in r
// (which holds the value none).
inline void call_item_into(VResult& r, const VVal& f, Env& env, size_t argc) {
    call_value_into(r, f, env, argc);
    // The call leaves its arguments where they were pushed: popped without popn's underflow
    // test, first to last as popn drops them.
    const size_t base = env.sp - argc;
    for (size_t i = 0; i < argc; ++i) drop_slot(env.stack[base + i]);
    env.sp = base;
}

// A callee that a native loop calls once per item, always with Argc arguments. A compiled
// function whose argument count fits is entered once for all the items: its frame (the slots of
// the arguments and locals, the frame entry, the running function) stays while the loop runs,
// and each item's call puts its arguments in their slots, runs the body and clears the slots.
// Anything else is called by the general call per item. Outcomes, panics with their backtrace
// entries, labelled returns and the run limits are those of the general call either way.
// Between the calls the loop runs no script code on env but through nested calls of its own.
template <size_t Argc>
class ItemCall {
public:
    ItemCall(const VVal& callee, Env& env) : callee_(callee), env_(env), base_(env.sp) {
        if (!callee.is_fun()) return;
        VValFun& f = callee.fun();
        // A count refused is refused again at every item: the general call gives its panic.
        if (!f.prog || !call_arity_ok(f, Argc)) return;
        fun_ = &f;
        env.sp = base_ + Argc;
        env.enter_function(f, Argc);
    }
    ~ItemCall() {
        if (!fun_) return;
        env_.leave_function();
        // The argument slots hold none between the calls.
        env_.sp = base_;
    }
    ItemCall(const ItemCall&) = delete;
    ItemCall& operator=(const ItemCall&) = delete;

    // The slots of the next call's arguments, first to last; each holds none.
    VVal* args() {
        if (!fun_) [[unlikely]]
            return general_args();
        return env_.stack.data() + base_;
    }
    // Calls the callee with the arguments in their slots, its outcome built in r (which holds the
    // value none); the slots hold none again afterwards.
    void call_into(VResult& r) {
        if (!fun_) [[unlikely]] {
            call_general(r);
            return;
        }
        VValFun& f = *fun_;
        VVal* const a = env_.stack.data() + base_;
        if (!f.err_arg_ok && has_error_argument(a)) [[unlikely]] {
            r = std::unexpected(*error_argument_panic(env_, Argc));
        } else {
            detail::g_run_vm_into(r, *f.prog, env_);
            if (!r) [[unlikely]]
                finish_failed_call(f, env_, r.error(), r);
        }
        clear_frame();
    }

private:
    static bool has_error_argument(const VVal* a) {
        for (size_t i = 0; i < Argc; ++i) {
            if (a[i].is_err()) [[unlikely]]
                return true;
        }
        return false;
    }
    // The locals cleared, as leaving the frame clears them, then the arguments, first to last.
    void clear_frame() {
        VVal* const stk = env_.stack.data();
        const size_t top = env_.sp;
        for (size_t i = env_.bp; i < top; ++i) stk[i] = VVal();
        env_.sp = env_.bp + fun_->local_size;
        for (size_t i = 0; i < Argc; ++i) drop_slot(stk[base_ + i]);
    }
    VVal* general_args() {
        env_.make_room(env_.sp + Argc);
        return env_.stack.data() + env_.sp;
    }
    void call_general(VResult& r) {
        env_.sp += Argc;
        call_item_into(r, callee_, env_, Argc);
    }

    const VVal& callee_;
    Env& env_;
    // The entered function, or null where each item takes the general call.
    VValFun* fun_ = nullptr;
    // The stack pointer at entry: the first argument's slot.
    size_t base_;
};

// The callee's text (or bytes) followed by those of the call's n arguments, as a new string (or
// byte string).
VVal concat_operation(bool byte_mode, const VVal& callee, size_t n, Env& env);
// Skips start and takes count (both unsigned) characters, bytes, elements, iterator items or
// components of v; for a character, whether start <= code <= count.
VVal range_extract(int64_t start, int64_t count, const VVal& v);
// The pair (a, b) applied to v: a range test, replacement, split, slice, search or choice.
VVal pair_extract(const VVal& a, const VVal& b, const VVal& v);

}  // namespace qorla
