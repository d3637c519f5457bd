// The models wait a bounded time for a matrix another thread holds, then answer without it.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "zelvora/qoapi/models/grid_model.h"
#include "zelvora/qoapi/models/knob_param_model.h"
#include "zelvora/qoapi/models/testing/starter_matrix.h"

namespace zelvora::qoapi {
namespace {

using zelv::NodeId;
using zelv::NodeType;

TEST(ModelLockPolicy, AHeldMatrixGivesFallbacksAndDropsEdits) {
    const zelv::MatrixRef m = testing::starter_matrix();
    ::testing::internal::CaptureStdout();
    MatrixUIModel grid(m);
    ::testing::internal::GetCapturedStdout();
    const zelv::ParamId gain = *NodeId(NodeType::Amp).inp_param("gain");
    KnobParam knob(m, gain);
    const float before = knob.get();
    // The cell is known to be filled, so the later "empty" answer can come only from the fallback.
    ASSERT_FALSE(grid.cell_empty(0, 1));

    std::promise<void> held;
    std::promise<void> release;
    // The lock is held by a second thread, as a std::mutex must not be tried again by its owner.
    // The first promise reports that the lock is taken, the second ends the hold.
    std::thread holder([&] {
        std::lock_guard lock(m->mutex);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(knob.get(), 0.0f);
    knob.change(before / 2.0f, zelvtk::ChangeRes::Free);
    EXPECT_TRUE(grid.cell_empty(0, 1));
    // Two reads and one edit each wait out the full time.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 3 * zelv::kEditorLockWait);
    release.set_value();
    holder.join();

    // The edit was dropped, not queued, and the 0 fallback was not stored.
    EXPECT_EQ(knob.get(), before);
}

}  // namespace
}  // namespace zelvora::qoapi
