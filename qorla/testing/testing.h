// Test support for code built on the value core: an Env snapshot that checks a call left the
// environment as it found it, and programs whose bodies are C++ (run by a hook in front of the
// virtual machine).
#pragma once

#include <functional>

#include <gtest/gtest.h>

#include "qorla/core/vval_fun.h"
#include "qorla/runtime/call.h"
#include "qorla/runtime/env.h"
#include "qorla/vm/vm.h"

namespace qorla::testing {

// The registers and stack lengths of an Env at one moment.
struct EnvSnapshot {
    explicit EnvSnapshot(const Env& e)
        : sp(e.sp),
          bp(e.bp),
          arg_count(e.arg_count),
          running_fun(e.running_fun.get()),
          unwind(e.unwind_actions.size()) {}

    // Same sp, bp, arg_count, running functions and unwind length, and every slot from sp up
    // holds none.
    ::testing::AssertionResult unchanged_in(const Env& e) const {
        if (e.sp != sp || e.bp != bp || e.arg_count != arg_count ||
            e.running_fun.get() != running_fun || e.unwind_actions.size() != unwind) {
            return ::testing::AssertionFailure()
                   << "sp " << e.sp << " (was " << sp << "), bp " << e.bp << " (was " << bp
                   << "), arg_count " << e.arg_count << " (was " << arg_count
                   << "), running function " << e.running_fun.get() << " (was " << running_fun
                   << "), unwind " << e.unwind_actions.size() << " (was " << unwind << ")";
        }
        for (size_t i = e.sp; i < e.stack.size(); ++i) {
            if (e.stack[i].tag() != VTag::None) {
                return ::testing::AssertionFailure()
                       << "slot " << i << " above sp holds " << e.stack[i].s();
            }
        }
        return ::testing::AssertionSuccess();
    }

    size_t sp, bp, arg_count;
    const VValFun* running_fun;
    size_t unwind;
};

// A "compiled" body written in C++, run by test_vm.
class TestProg : public Prog {
public:
    explicit TestProg(std::function<VResult(Env&)> b) : body(std::move(b)) {}
    std::function<VResult(Env&)> body;
};

// A function value with a compiled body.
inline VVal test_prog_fun(std::function<VResult(Env&)> body, ArgLimit min_args = {},
                          ArgLimit max_args = {}, std::optional<SynPos> pos = {},
                          VVal label = VVal(), size_t local_size = 0) {
    return VValFun::new_prog(Rc<Prog>::adopt(new TestProg(std::move(body))), {}, local_size,
                             min_args, max_args, false, std::move(pos), Rc<UpvalueList>::make(),
                             std::move(label));
}

// Captures as the compiler does: a local is promoted to a shared cell, an upvalue is copied
// from the running function, no position gives a new strong reference holding none.
inline void test_copy_upvs(const std::vector<VarPos>& pos, Env& env, std::vector<VVal>& ups) {
    for (const VarPos& p : pos) {
        switch (p.kind) {
            case VarPos::Kind::Local: ups.push_back(env.get_local_up_promotion(p.idx)); break;
            case VarPos::Kind::UpValue: ups.push_back(env.running_fun->upvalues[p.idx]); break;
            case VarPos::Kind::NoPos: ups.push_back(VVal::new_ref(VVal())); break;
            default: break;
        }
    }
}

// Runs a TestProg's body; any other program runs in the real virtual machine.
inline VResult test_vm(const Prog& prog, Env& env) {
    const auto* test_prog = dynamic_cast<const TestProg*>(&prog);
    if (!test_prog) return vm(prog, env);
    ++env.vm_depth;
    const size_t depth = env.unwind_actions.size();
    VResult r = test_prog->body(env);
    env.unwind_to(depth);
    --env.vm_depth;
    return r;
}

// Installs test_vm and test_copy_upvs (once per test binary is enough; installing again is
// harmless).
inline void install_test_hooks() {
    LangHooks h;
    h.vm = &test_vm;
    h.copy_upvs = &test_copy_upvs;
    set_lang_hooks(h);
}

// An Env over a bare global environment whose output goes to a string.
struct TestEnv {
    TestEnv() : env(Rc<GlobalEnv>::make()), out(Rc<StringWriter>::make()) {
        install_test_hooks();
        env.stdio.write = Rc<StdWriter>(Rc<StringWriter>(out));
    }
    Env env;
    Rc<StringWriter> out;
};

}  // namespace qorla::testing
