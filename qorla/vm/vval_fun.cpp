// Function objects, drop functions, the installed language services and the defaults of the
// host-object interface.
#include "qorla/core/vval_fun.h"

#include <cstdio>

#include <fmt/format.h>

#include "qorla/core/user_data.h"
#include "qorla/runtime/env.h"
#include "qorla/vm/call.h"
#include "qorla/vm/vm.h"

namespace qorla {

// Wraps a native function, leaving prog as make() set it. The limits go through set_arity because
// arity_low and arity_span must match them.
VVal VValFun::new_val(Rc<NativeFun> fun, std::vector<VVal> upvalues, size_t local_size,
                      ArgLimit min_args, ArgLimit max_args, bool err_arg_ok,
                      std::optional<SynPos> syn_pos, Rc<UpvalueList> upvalue_pos) {
    auto f = Rc<VValFun>::make();
    f->native = std::move(fun);
    f->upvalue_pos = std::move(upvalue_pos);
    f->upvalues = std::move(upvalues);
    f->local_size = local_size;
    f->set_arity(min_args, max_args);
    f->err_arg_ok = err_arg_ok;
    f->syn_pos = std::move(syn_pos);
    return VVal::new_fun(std::move(f));
}

VVal VValFun::new_prog(Rc<Prog> prog, std::vector<VVal> upvalues, size_t local_size,
                       ArgLimit min_args, ArgLimit max_args, bool err_arg_ok,
                       std::optional<SynPos> syn_pos, Rc<UpvalueList> upvalue_pos, VVal label) {
    auto f = Rc<VValFun>::make();
    f->prog = std::move(prog);
    f->upvalue_pos = std::move(upvalue_pos);
    f->upvalues = std::move(upvalues);
    f->local_size = local_size;
    f->set_arity(min_args, max_args);
    f->err_arg_ok = err_arg_ok;
    f->syn_pos = std::move(syn_pos);
    f->label = std::move(label);
    return VVal::new_fun(std::move(f));
}

// Stores the limits and also turns them into a start and a width, so one unsigned comparison,
// count - arity_low <= arity_span, can test both ends. Limits 1 and 3 give 1 and 2; two absent
// limits give 0 and SIZE_MAX, which admits any count.
void VValFun::set_arity(ArgLimit min, ArgLimit max) {
    min_args = min;
    max_args = max;
    const size_t low = min.value_or(0);
    const size_t high = max.value_or(SIZE_MAX);
    if (high < low) {
        // No count passes: a range that only a count of SIZE_MAX would enter, which a stack
        // never holds.
        arity_low = SIZE_MAX;
        arity_span = 0;
    } else {
        arity_low = low;
        arity_span = high - low;
    }
}

// The code and upvalue_pos stay shared through their Rc, while the clone gets its own vector of
// upvalues. The arity fields are worked out again from the limits.
Rc<VValFun> VValFun::clone() const {
    auto f = Rc<VValFun>::make();
    f->native = native;
    f->prog = prog;
    f->upvalue_pos = upvalue_pos;
    f->upvalues = upvalues;
    f->local_size = local_size;
    f->set_arity(min_args, max_args);
    f->err_arg_ok = err_arg_ok;
    f->syn_pos = syn_pos;
    f->label = label;
    return f;
}

// Runs the function without arguments in an Env over a new default global environment. There is no
// caller to hand an error to, so it is printed and dropped.
void run_drop_fun(DropFunBox& box) {
    Env env(GlobalEnv::new_default());
    VResult r = box.fun.call_internal(env, 0);
    if (!r) {
        const std::string msg = "Error in drop function: " + r.error().to_string() + "\n";
        std::fwrite(msg.data(), 1, msg.size(), stderr);
    }
}

// --- Language services ----------------------------------------------------------------------

LangHooks detail::g_lang_hooks;
// Starts at vm_into so that run_prog works before set_lang_hooks is called.
bool (*detail::g_run_vm_into)(VResult& out, const Prog& prog, Env& env) = vm_into;

// The installed virtual machine in vm_into's form.
static bool run_installed_vm_into(VResult& out, const Prog& prog, Env& env) {
    out = detail::g_lang_hooks.vm(prog, env);
    return out.has_value();
}

void set_lang_hooks(const LangHooks& hooks) {
    detail::g_lang_hooks = hooks;
    // The wrapper calls hooks.vm unconditionally, so it is chosen only when that is set; otherwise
    // vm_into is restored.
    detail::g_run_vm_into = hooks.vm ? run_installed_vm_into : vm_into;
}
const LangHooks& lang_hooks() { return detail::g_lang_hooks; }

// GlobalEnv::new_default and copy_upvs live with the global environment and the compiler.

VResult run_prog(const Prog& prog, Env& env) {
    // Starts as a success holding a default value. The bool from the call can be ignored because
    // out itself carries the outcome.
    VResult out(std::in_place);
    detail::g_run_vm_into(out, prog, env);
    return out;
}

// --- Host-object defaults ---------------------------------------------------------------------

std::string VValUserData::s() const {
    return fmt::format("$<userdata:{}>", static_cast<const void*>(this));
}

char32_t VValUserData::c() const {
    // Keeps the low 32 bits, so -1 becomes 0xFFFFFFFF and ends as '?', as do surrogates, which are
    // not characters.
    const auto code = static_cast<uint32_t>(static_cast<uint64_t>(i()));
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return U'?';
    return code;
}

// These defaults ignore their arguments. An object that does not override them yields a default
// value for a call or deletion, not an error.
VStatus VValUserData::set_key(const VVal& key, VVal v) { return {}; }
VResult VValUserData::delete_key(const VVal& key) { return VVal(); }
VResult VValUserData::call_method(std::string_view name, Env& env) { return VVal(); }
VResult VValUserData::call(Env& env) { return VVal(); }

}  // namespace qorla
