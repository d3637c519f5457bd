// What the value model uses of the compiler, the virtual machine and the system modules: the
// global environment, programs, running them and capturing upvalues. Hooks installed with
// set_lang_hooks replace the built-in entry points (tests use them).
#pragma once

#include <vector>

#include "qorla/core/global_env.h"
#include "qorla/core/prog.h"
#include "qorla/core/rc.h"
#include "qorla/core/var_pos.h"
#include "qorla/core/vval.h"

namespace qorla {

// GlobalEnv, the global environment of an evaluation (globals, modules, resolver, thread
// factory), is defined in qorla/core/global_env.h. An Env only holds a handle to it.

// Prog, the compiled program of one function literal, is defined with the instruction set.

// The thread-transferable form of a host object; rebuilt into a value on the receiving thread.
// One object may sit in a shared cell that several threads read at once, so to_vval leaves the
// object as it is and every implementation must be safe to call from several threads at once.
class ThreadSafeUsr {
public:
    virtual ~ThreadSafeUsr() = default;
    virtual VVal to_vval() const = 0;
};

struct LangHooks {
    // Runs a compiled body on the current frame of env (arguments below bp, locals from bp,
    // upvalues of the last running function). Undoes every unwind entry it pushed.
    VResult (*vm)(const Prog& prog, Env& env) = nullptr;
    // Appends one captured value per position to a new closure's upvalue list.
    void (*copy_upvs)(const std::vector<VarPos>& pos, Env& env,
                      std::vector<VVal>& upvalues) = nullptr;
    // Replaces GlobalEnv::new_default.
    Rc<GlobalEnv> (*new_default_global_env)() = nullptr;
};

// Installs the entry points; called once at start-up, before any script runs or thread starts.
void set_lang_hooks(const LangHooks& hooks);
const LangHooks& lang_hooks();

// The installed virtual machine; without one, the built-in one (qorla/vm/vm.h).
VResult run_prog(const Prog& prog, Env& env);
// The installed capture routine; without one, the compiler's.
void copy_upvs(const std::vector<VarPos>& pos, Env& env, std::vector<VVal>& upvalues);

}  // namespace qorla
