// Test support for hand-built programs: short operand names, a small assembler that gives ops
// positions, function values around programs, and a check that a run left the Env as found.
#pragma once

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "qorla/core/prog.h"
#include "qorla/core/vval_fun.h"
#include "qorla/testing/testing.h"
#include "qorla/vm/vm.h"

namespace qorla::testing {

inline ResPos L(size_t i) { return ResPos::local(i); }
inline ResPos A(size_t i) { return ResPos::arg(i); }
inline ResPos D(size_t i) { return ResPos::data(i); }
inline ResPos G(size_t i) { return ResPos::global(i); }
inline constexpr ResPos S = ResPos::stack();
inline constexpr ResPos RET = ResPos::value(ResValue::Ret);
inline constexpr ResPos NONE = ResPos::value(ResValue::None);

inline VVal I(int64_t i) { return VVal::new_int(i); }
inline VVal F(double f) { return VVal::new_flt(f); }
inline VVal Str(const char* s) { return VVal::new_str(s); }

// The offset of a jump at `from` whose next op is `to`.
inline int32_t off(size_t from, size_t to) {
    return static_cast<int32_t>(static_cast<int64_t>(to) - static_cast<int64_t>(from) - 1);
}

inline SynPos pos_at(uint32_t line, uint32_t col = 1, Syntax syn = Syntax::Call) {
    return SynPos(syn, line, col, FileRef("t.qo"));
}

// Builds a program op by op; `at` gives the next op a position in "t.qo".
struct Asm {
    Asm& op(Op o) {
        prog.push_op(std::move(o));
        return *this;
    }
    Asm& at(uint32_t line, uint32_t col = 1, Syntax syn = Syntax::Call) {
        prog.set_pos(pos_at(line, col, syn));
        return *this;
    }
    ResPos data(VVal v) { return ResPos::data(prog.data_push(std::move(v))); }
    // A global variable: its cell in the program's data.
    ResPos global(const VVal& cell) { return ResPos::global(prog.data_push(cell)); }
    size_t here() const { return prog.op_count(); }
    // Replaces op i (a jump whose target became known); its position stays.
    Asm& set(size_t i, Op o) {
        prog.set_op(i, std::move(o));
        return *this;
    }
    // Closes the program with End.
    Rc<Prog> done() {
        prog.push_op(Op::end());
        return Rc<Prog>::make(std::move(prog));
    }

    Prog prog;
};

// A function value that runs the program with `locals` local slots.
inline VVal prog_fun(Rc<Prog> p, size_t locals = 0, std::optional<SynPos> pos = {},
                     VVal label = VVal()) {
    return VValFun::new_prog(std::move(p), {}, locals, {}, {}, false, std::move(pos),
                             Rc<UpvalueList>::make(), std::move(label));
}

// EnvSnapshot plus what every run restores: the current loop and the run depths.
struct RunSnapshot {
    explicit RunSnapshot(const Env& e)
        : env(e),
          loop(e.cur_loop),
          vm_depth(e.vm_depth),
          runs(vm_run_depth()),
          native_runs(vm_native_runs()) {}
    ::testing::AssertionResult unchanged_in(const Env& e) const {
        auto r = env.unchanged_in(e);
        if (!r) return r;
        if (e.cur_loop.pc != loop.pc || e.cur_loop.uw_depth != loop.uw_depth ||
            e.cur_loop.sp != loop.sp || e.cur_loop.break_pc != loop.break_pc) {
            return ::testing::AssertionFailure() << "cur_loop changed";
        }
        if (e.vm_depth != vm_depth || vm_run_depth() != runs || vm_native_runs() != native_runs) {
            return ::testing::AssertionFailure()
                   << "vm_depth " << e.vm_depth << " (was " << vm_depth << ")";
        }
        return ::testing::AssertionSuccess();
    }
    EnvSnapshot env;
    LoopInfo loop;
    size_t vm_depth;
    size_t runs;
    size_t native_runs;
};

// Calls f with args and checks that the Env is as before.
inline VResult call_checked(Env& env, const VVal& f, std::initializer_list<VVal> args) {
    RunSnapshot before(env);
    VResult r = f.call(env, args);
    EXPECT_TRUE(before.unchanged_in(env));
    return r;
}

// Runs a program of `locals` local slots as a function called with args; checks the Env.
inline VResult run_fn(Env& env, Rc<Prog> p, size_t locals = 0,
                      std::initializer_list<VVal> args = {}) {
    return call_checked(env, prog_fun(std::move(p), locals), args);
}

// The literal text of a result, or the StackAction's display text.
inline std::string text(const VResult& r) { return r ? r->s() : r.error().to_string(); }

// The panic's value as raw text ("" when r is no panic).
inline std::string panic_msg(const VResult& r) {
    if (r || !r.error().is_panic()) return "";
    return r.error().value().s_raw();
}

// What f writes to the process's standard output.
template <class F>
std::string capture_stdout(F&& f) {
    std::fflush(stdout);
    ::testing::internal::CaptureStdout();
    f();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace qorla::testing
