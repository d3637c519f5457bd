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

// The deepest nesting of script calls on one thread (across all its Envs): a call deeper than
// this fails with a script panic. Past a few nested runs, a script's call of a compiled function
// runs in the calling dispatch loop and takes no native stack; calls that nest a run (those
// from native code, method calls) also fail when they find the thread's native stack nearly
// used up, instead of overflowing it.
inline constexpr size_t kMaxRunDepth = 200000;
// The run depth from which a script's calls of compiled functions run in the calling loop.
inline constexpr size_t kNestedRuns = 64;
// The deepest nesting of runs on one thread's native stack (calls from native code, method
// calls, and the first kNestedRuns script calls): a bound of its own, which holds also where the
// stack's end cannot be found.
inline constexpr size_t kMaxNativeRuns = 4000;

// The number of runs in progress on the calling thread.
size_t vm_run_depth();
// Sets that number back to depth, for a caller that caught an exception thrown through runs: a
// run left by an exception does not count itself out.
void vm_reset_run_depth(size_t depth);
// The number of those runs that nest on the native stack, and its reset for the same caller.
size_t vm_native_runs();
void vm_reset_native_runs(size_t runs);

}  // namespace qorla
