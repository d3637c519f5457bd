// Notifications from another thread while the script thread drains: none lost, none reordered.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "zelvora/qoapi/bindings/testing/engine_scripts.h"
#include "zelvora/qoapi/bindings/zvdsp/matrix_recorder.h"

namespace zelvora::qoapi {
namespace {

// Lets one thread send 2000 controller events while the test thread drains the recorder, and
// checks that none is lost, doubled or reordered. Each event carries its own index as value, which
// the drain compares with a running count.
TEST(MatrixRecorderThreads, EveryNotificationArrivesOnceInOrder) {
    testing::EngineScript s;  // the script thread's symbols
    MatrixRecorder rec;
    constexpr int kEvents = 2000;
    std::atomic<bool> go{false};
    std::thread audio([&] {
        while (!go) std::this_thread::yield();
        using E = zelv::ZvMidiEvent;
        for (int i = 0; i < kEvents; ++i) {
            // The controller number wraps after 127, so the order check rests on value, which a
            // float holds exactly up to 2000.
            rec.midi_event(E{E::CC{0, static_cast<uint8_t>(i % 128), static_cast<float>(i)}});
        }
    });
    go = true;
    int seen = 0;
    bool in_order = true;
    const auto drain = [&] {
        qorla::VVal r = rec.get_records();
        for (size_t i = 0; i < r.len(); ++i) {
            in_order = in_order && r.v_(i).v_(1).v_ik("value") == seen;
            ++seen;
        }
    };
    while (seen < kEvents / 2) drain();
    audio.join();
    // After the join nothing more can arrive, so one drain takes the rest.
    drain();
    EXPECT_EQ(seen, kEvents);
    EXPECT_TRUE(in_order);
    EXPECT_EQ(rec.get_records().s(), "$n");
}

}  // namespace
}  // namespace zelvora::qoapi
