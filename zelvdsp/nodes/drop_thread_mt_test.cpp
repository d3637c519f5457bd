/*
 * Hands a buffer and a program to a running drop thread, polls until both are gone, then times the
 * stopping of the idle thread.
 */
#include "zelvdsp/nodes/drop_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(DropThread, FreesWhatArrivesAndStopsPromptly) {
    auto ring = std::make_shared<zelv::DropRing>(zelv::kEngineQueueCapacity);
    auto weak = std::weak_ptr<const std::vector<float>>();
    {
        zelv::DropThread drops(ring);
        auto data = std::make_shared<const std::vector<float>>(1000, 0.5f);
        weak = data;
        // The buffer is moved into the message, since a strong reference kept here would stop weak
        // from ever expiring.
        ASSERT_TRUE(ring->push(
            zelv::DropMsg{zelv::DropMsg::OldAtom{zelv::SAtom::audio("x.wav", std::move(data))}}));
        ASSERT_TRUE(ring->push(zelv::DropMsg{zelv::DropMsg::OldProg{zelv::NodeProg(4, 4, 1, 1)}}));
        // Freed by the drop thread within one of its sleeps.
        const auto deadline = std::chrono::steady_clock::now() + 2s;
        while ((!weak.expired() || !ring->empty()) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_TRUE(weak.expired());
        EXPECT_TRUE(ring->empty());
        std::this_thread::sleep_for(20ms);  // let it go idle
        const auto t0 = std::chrono::steady_clock::now();
        // Destruction stops and joins it.
        {
            // The move leaves drops without its shared state, so its own destructor later returns
            // early and the timed scope covers the real stop and join.
            zelv::DropThread moved(std::move(drops));
        }
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 250ms);
    }
}

}  // namespace
