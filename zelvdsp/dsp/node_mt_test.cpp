// Nodes against the threads they share memory with: the editor reading a Scope node's handle,
// and the GUI side compiling new functions for a running Code node.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "sorvix_dsp_jit/code_engine.h"
#include "sorvix_dsp_jit/testing/jit_test_support.h"
#include "zelvdsp/testing/node_rig.h"

namespace {

using zelv::NodeId;
using zelv::NodeRig;
using zelv::NodeType;

TEST(NodeThreads, TheEditorAlwaysReadsWholePixelsOfARunningScope) {
    NodeRig rig{NodeId(NodeType::Scope)};
    // Ten samples per pixel: every pixel is a (maximum, minimum) pair.
    rig.set("time", std::pow((116.1f - 0.1f) / 299999.9f, 1.0f / 6.0f));
    auto handle = rig.node().get_if<zelv::node::Scope>()->handle;
    std::atomic<bool> done{false};
    std::atomic<size_t> torn{0};
    std::thread editor([&] {
        while (!done.load()) {
            for (size_t p = 0; p < zelv::ScopeHandle::kLen; ++p) {
                const auto [hi, lo] = handle->read(0, p);
                if (hi < lo) torn.fetch_add(1);
            }
            (void)handle->get_offs_gain(0);
            (void)handle->get_threshold();
        }
    });
    for (size_t block = 0; block < 400; ++block) {
        for (size_t i = 0; i < zelv::kBlockLen; ++i) {
            rig.input("in1")[i] = std::sin(0.001f * static_cast<float>(block * 128 + i));
        }
        rig.set("off1", static_cast<float>(block % 7) * 0.1f);
        rig.run(zelv::kBlockLen);
    }
    done.store(true);
    editor.join();
    EXPECT_EQ(torn.load(), 0u);
}

TEST(NodeThreads, ACodeNodeTakesUpFunctionsCompiledWhileItRuns) {
    using namespace sorvix::jit::testing;
    auto engine = sorvix::jit::CodeEngine::new_stdlib();
    NodeRig rig{NodeId(NodeType::Code)};
    rig.node().get_if<zelv::node::Code>()->set_backend(engine.get_backend());
    rig.set_sample_rate(44100.0f);
    std::atomic<bool> all_sent{false};
    std::atomic<bool> stop{false};
    std::thread gui([&] {
        for (int k = 1; k <= 40; ++k) {
            ASSERT_TRUE(engine.upload(lit(k)));
            engine.query_returns();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        all_sent.store(true);
        while (!stop.load()) {
            engine.query_returns();
            std::this_thread::yield();
        }
        engine.query_returns();
    });
    float last = 0.0f;
    for (;;) {
        const bool final = all_sent.load();
        rig.run(32);
        const float v = rig.out("sig")[0];
        // Functions take over in the order they were compiled, whole blocks at a time.
        EXPECT_GE(v, last);
        EXPECT_EQ(rig.out("sig")[31], v);
        last = v;
        if (final) break;
    }
    stop.store(true);
    gui.join();
    EXPECT_EQ(last, 40.0f);
}

}  // namespace
