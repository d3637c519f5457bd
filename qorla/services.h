// What the value model uses of the compiler, the virtual machine and the system modules. Those
// subsystems fill these in: they derive their global environment and program types from the
// bases here and install their entry points with set_lang_hooks before the first evaluation.
#pragma once

#include <vector>

#include "qorla/prog.h"
#include "qorla/rc.h"
#include "qorla/var_pos.h"
#include "qorla/vval.h"

namespace qorla {

// The global environment of an evaluation (globals, modules, resolver, thread factory). An Env
// only holds a handle to it.
class GlobalEnv : public RcHead {
public:
    virtual ~GlobalEnv() = default;
    // A new global environment with the core builtins imported bare and the standard module
    // under "std" (through the installed hook; a bare environment without one).
    static Rc<GlobalEnv> new_default();
};

// Prog, the compiled program of one function literal, is defined with the instruction set.

// The thread-transferable form of a host object; rebuilt into a value on the receiving thread.
class ThreadSafeUsr {
public:
    virtual ~ThreadSafeUsr() = default;
    virtual VVal to_vval() = 0;
};

struct LangHooks {
    // Runs a compiled body on the current frame of env (arguments below bp, locals from bp,
    // upvalues of the last running function). Undoes every unwind entry it pushed.
    VResult (*vm)(const Prog& prog, Env& env) = nullptr;
    // Appends one captured value per position to a new closure's upvalue list.
    void (*copy_upvs)(const std::vector<VarPos>& pos, Env& env,
                      std::vector<VVal>& upvalues) = nullptr;
    Rc<GlobalEnv> (*new_default_global_env)() = nullptr;
};

// Installs the entry points; called once at start-up, before any script runs or thread starts.
void set_lang_hooks(const LangHooks& hooks);
const LangHooks& lang_hooks();

// The installed virtual machine; without one, the built-in one (qorla/vm.h).
VResult run_prog(const Prog& prog, Env& env);
// The installed capture routine; without one, nothing is captured.
void copy_upvs(const std::vector<VarPos>& pos, Env& env, std::vector<VVal>& upvalues);

}  // namespace qorla
