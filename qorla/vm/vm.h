// The virtual machine: runs a Prog op by op against an Env and gives the result value or the
// non-local exit that left the program.
#pragma once

#include <cstddef>

#include "qorla/core/prog.h"
#include "qorla/runtime/env.h"

namespace qorla {

// Runs prog on env's current frame (arguments below bp, locals from bp, upvalues of the last
// running function). Whichever way the run ends, env's stack pointer, unwind stack, current
// loop and run depth are as they were at entry.
VResult vm(const Prog& prog, Env& env);
// The same with the outcome built in out, which holds the value none: whether it is a value.
// The run's result register is out's value, so that leaving with a value moves nothing.
bool vm_into(VResult& out, const Prog& prog, Env& env);
// Runs prog in the installed virtual machine (this one unless a test hook replaces it; see
// set_lang_hooks). Linking this file installs this one at start-up, before any script runs.
VResult run_prog(const Prog& prog, Env& env);

// Spreads the value over the targets of a Destr op's plan; a target that cannot receive one
// ends the run with a panic (the targets before it are assigned).
VStatus destructure(const DestructureInfo& info, Env& env, VVal value);

// Every script call nests one run on the native stack. Runs nested deeper than this on one
// thread (across all its Envs), or that find the thread's native stack nearly used up, fail
// with a script panic instead of overflowing the stack.
inline constexpr size_t kMaxRunDepth = 4000;

// The number of runs in progress on the calling thread.
size_t vm_run_depth();
// Sets that number back to depth, for a caller that caught an exception thrown through runs: a
// run left by an exception does not count itself out.
void vm_reset_run_depth(size_t depth);

}  // namespace qorla
