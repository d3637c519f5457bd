// The code engine with a real audio thread: functions compiled on this thread reach the audio
// thread in order, and replaced ones come back to be freed here.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sorvix_dsp_jit/code_engine.h"
#include "sorvix_dsp_jit/testing/jit_test_support.h"

namespace sorvix::jit {
namespace {

using namespace testing;

TEST(CodeEngineThreads, UploadsArriveInOrderWhileAudioRuns) {
    constexpr int kUploads = 300;
    auto engine = CodeEngine::new_stdlib();
    auto backend = engine.get_backend();
    backend.set_sample_rate(44100);

    std::atomic<bool> stop{false};
    std::atomic<double> last{0.0};
    bool in_order = true;
    std::thread audio([&] {
        double prev = 0.0;
        double count = 0.0;
        while (!stop.load(std::memory_order_acquire)) {
            backend.process_updates();
            double s1 = 0, s2 = 0;
            for (int i = 0; i < 64; ++i) {
                const double v = backend.function->exec(0, 0, 0, 0, 0, 0, s1, s2);
                if (v < prev) in_order = false;
                prev = v;
                // The persistent counter carries over into every new function.
                if (v > 0.0) {
                    if (count > 0.0 && s1 != count + 1.0) in_order = false;
                    count = s1;
                }
            }
            last.store(prev, std::memory_order_release);
        }
    });

    for (int i = 1; i <= kUploads; ++i) {
        auto tree = [&] {
            return seq(set("*n", bin(ASTBinOp::Add, var("*n"), lit(1))), set("&sig1", var("*n")),
                       lit(i));
        };
        while (!engine.upload(tree())) {
            engine.query_returns();
            std::this_thread::yield();
        }
        engine.query_returns();
    }
    while (last.load(std::memory_order_acquire) != kUploads) {
        engine.query_returns();
        std::this_thread::yield();
    }
    stop.store(true, std::memory_order_release);
    audio.join();
    engine.query_returns();
    EXPECT_TRUE(in_order);
}

}  // namespace
}  // namespace sorvix::jit
