#include <pthread.h>

#include <gtest/gtest.h>

#include "qorla/testing/vm_testing.h"

namespace qorla {
namespace {

using namespace testing;

struct Outcome {
    std::string panic;
    size_t depth_after = 1;
};

void* recurse_without_end(void* arg) {
    auto* out = static_cast<Outcome*>(arg);
    TestEnv t;
    const VVal cell = VVal::new_ref(VVal());
    Asm a;
    a.op(Op::mov(a.global(cell), S)).op(Op::call(0, RET));
    const VVal f = prog_fun(a.done());
    VVal old = cell.set_ref(f);
    VResult r = f.call(t.env, {});
    out->panic = panic_msg(r);
    out->depth_after = vm_run_depth();
    old = cell.set_ref(VVal());
    return nullptr;
}

TEST(VmDepthMt, RunawayRecursionOnASmallThreadStackIsAPanic) {
    // 1 MiB holds far fewer than the maximum number of runs.
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 1024 * 1024), 0);
    Outcome out;
    pthread_t th;
    ASSERT_EQ(pthread_create(&th, &attr, recurse_without_end, &out), 0);
    pthread_join(th, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(out.panic,
              "Call depth limit exceeded: the native stack is nearly used up by nested calls");
    EXPECT_EQ(out.depth_after, 0u);
}

}  // namespace
}  // namespace qorla
