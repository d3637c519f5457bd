// A matrix lock that another thread keeps: the handle gives up with an error value instead of
// hanging the script thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "zelvora/qoapi/bindings/testing/engine_scripts.h"

namespace zelvora::qoapi {
namespace {

TEST(MatrixHandleLock, AHeldLockGivesCantLockForEveryMethodButTheModels) {
    testing::EngineScript s;
    std::atomic<bool> locked{false};
    std::atomic<bool> done{false};
    std::thread holder([&] {
        std::lock_guard lock(s.matrix->mutex);
        locked = true;
        while (!done) std::this_thread::yield();
    });
    while (!locked) std::this_thread::yield();
    // Each call waits for the lock a while before it gives up.
    const std::string want = "$e \"Can\\'t lock matrix!\"";
    for (const char* code : {"m.get $i(0, 0)", "m.nope[]", "m.get[]"}) {
        EXPECT_EQ(s.run(std::string(testing::kPrelude) + code), want) << code;
    }
    EXPECT_EQ(s.run("!@import zv; !c = zv:new_cluster[]; "
                    "$[c.add_cluster_at zv:get_main_matrix_handle[] $i(0, 0), c.position_list[]]"),
              "$[$n,$[]]");
    done = true;
    holder.join();
    EXPECT_EQ(s.run(std::string(testing::kPrelude) + "m.size[]"), "$i(16,16)");
}

}  // namespace
}  // namespace zelvora::qoapi
