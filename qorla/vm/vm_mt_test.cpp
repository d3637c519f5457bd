/*
 * Checks that endless recursion on a small native stack ends in a panic, with the run depth back
 * at zero.
 */
#include <gtest/gtest.h>

#include "qorla/testing/vm_testing.h"
#include "testkit/small_stack.h"

namespace qorla {
namespace {

using namespace testing;

struct Outcome {
    std::string panic;
    // Starts at 1 so that the final check for 0 fails unless the recursion really stored a depth.
    size_t depth_after = 1;
};

void recurse_without_end(Outcome* out) {
    TestEnv t;
    const VVal cell = VVal::new_ref(VVal());
    Asm a;
    a.op(Op::mov(a.global(cell), S)).op(Op::call(0, RET));
    const VVal f = prog_fun(a.done());
    VVal old = cell.set_ref(f);
    VResult r = f.call(t.env, {});
    out->panic = panic_msg(r);
    out->depth_after = vm_run_depth();
    // Emptying the cell breaks the cycle from the cell through the function's program back to it.
    old = cell.set_ref(VVal());
}

TEST(VmDepthMt, RunawayRecursionOnASmallThreadStackIsAPanic) {
    // 1 MiB holds far fewer than the maximum number of runs.
    Outcome out;
    testkit::run_on_stack(1024 * 1024, [&] { recurse_without_end(&out); });
    EXPECT_EQ(out.panic,
              "Call depth limit exceeded: the native stack is nearly used up by nested calls");
    EXPECT_EQ(out.depth_after, 0u);
}

}  // namespace
}  // namespace qorla
