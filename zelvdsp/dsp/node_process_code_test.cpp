// The Code node: running a compiled block-code function per frame, switching functions at block
// starts, the sample rate reaching the code, and silence without a code engine.
#include <gtest/gtest.h>

#include <algorithm>

#include "sorvix_dsp_jit/code_engine.h"
#include "sorvix_dsp_jit/testing/jit_test_support.h"
#include "testkit/rt_probe.h"
#include "zelvdsp/testing/node_rig.h"

namespace {

using sorvix::jit::ASTBinOp;
using namespace sorvix::jit::testing;
using zelv::NodeId;
using zelv::NodeRig;
using zelv::NodeType;

// The member order matters: engine is declared before rig, so it is built first and destroyed
// last, and the node's backend does not outlive the engine it came from.
struct CodeRig {
    CodeRig() : rig(NodeId(NodeType::Code)) {
        rig.node().get_if<zelv::node::Code>()->set_backend(engine.get_backend());
        // The backend is attached before the rate is set, so the rate can reach it through the
        // node.
        rig.set_sample_rate(44100.0f);
    }
    sorvix::jit::CodeEngine engine = sorvix::jit::CodeEngine::new_stdlib();
    NodeRig rig;
};

TEST(CodeNode, RunsTheCompiledFunctionOnEveryFrame) {
    CodeRig c;
    // sig = in1 * 2 + alpha; sig1 = in2; sig2 = gamma - beta * delta.
    ASSERT_TRUE(c.engine.upload(
        seq(set("&sig1", var("in2")),
            set("&sig2",
                bin(ASTBinOp::Sub, var("gamma"), bin(ASTBinOp::Mul, var("beta"), var("delta")))),
            bin(ASTBinOp::Add, bin(ASTBinOp::Mul, var("in1"), lit(2)), var("alpha")))));
    NodeRig& rig = c.rig;
    // The ramp gives each frame its own in1, so a frame that is skipped or read twice shows up in
    // sig.
    for (size_t i = 0; i < zelv::kBlockLen; ++i) {
        rig.input("in1")[i] = 0.01f * static_cast<float>(i);
        rig.input("in2")[i] = -0.5f;
    }
    rig.set("alpha", 0.25f).set("beta", 0.5f).set("delta", -0.5f).set("gamma", 0.125f);
    rig.run(128);
    for (size_t i = 0; i < 128; ++i) {
        // The input is rounded to float first, as in the buffer, and the rest is done in double
        // with one rounding at the end. This matches the node, so the test can ask for exact
        // equality.
        const double want = static_cast<double>(0.01f * static_cast<float>(i)) * 2.0 + 0.25;
        ASSERT_EQ(rig.out("sig")[i], static_cast<float>(want)) << i;
    }
    EXPECT_EQ(rig.out("sig1")[5], -0.5f);
    // 0.125 - 0.5 * -0.5 = 0.375, which a float holds exactly.
    EXPECT_EQ(rig.out("sig2")[5], 0.375f);
    // The LED shows the last frame of sig and the phase shows the last frame of sig1.
    EXPECT_EQ(rig.led(), rig.out("sig")[127]);
    EXPECT_EQ(rig.phase(), -0.5f);
}

TEST(CodeNode, ANewFunctionTakesOverAtTheNextBlock) {
    CodeRig c;
    NodeRig& rig = c.rig;
    // The engine's starting function is silent.
    rig.set("in1", 0.5f).run(16);
    EXPECT_TRUE(std::ranges::all_of(rig.out("sig"), [](float v) { return v == 0.0f; }));
    ASSERT_TRUE(c.engine.upload(var("in1")));
    // The upload alone switches nothing; this run picks the function up before its first frame, so
    // frame 0 already shows it.
    rig.run(16);
    EXPECT_EQ(rig.out("sig")[0], 0.5f);
    ASSERT_TRUE(c.engine.upload(lit(3)));
    rig.run(16);
    EXPECT_EQ(rig.out("sig")[0], 3.0f);
    c.engine.query_returns();
}

TEST(CodeNode, PassesTheSampleRateToItsCode) {
    CodeRig c;
    ASSERT_TRUE(
        c.engine.upload(seq(set("&sig1", var("$reset")), call("phase", 1, lit(12000), lit(0)))));
    NodeRig& rig = c.rig;
    // Five frames at 44.1 kHz move the phase away from 0, so a 0 after the rate change proves a
    // restart.
    rig.run(5);
    rig.set_sample_rate(48000.0f);
    rig.run(3);
    EXPECT_EQ(c.rig.node().get_if<zelv::node::Code>()->backend->sample_rate, 48000.0f);
    // 12 kHz at 48 kHz: a quarter period per frame, from the start again after the rate change,
    // which the code also sees as its reset flag.
    EXPECT_EQ(rig.out("sig")[0], 0.0f);
    EXPECT_EQ(rig.out("sig")[1], 0.25f);
    EXPECT_EQ(rig.out("sig")[2], 0.5f);
    EXPECT_EQ(rig.out("sig1")[0], 1.0f);
    // The reset flag lasts one frame.
    EXPECT_EQ(rig.out("sig1")[1], 0.0f);
}

TEST(CodeNode, WithoutACodeEngineItsOutputsAreSilent) {
    NodeRig rig{NodeId(NodeType::Code)};
    // The buffers start at 2, so zeros can only come from the node writing silence.
    for (auto out : {"sig", "sig1", "sig2"}) std::fill_n(rig.out_buffer(out).begin(), 128, 2.0f);
    rig.set_led(0.3f);
    rig.set_phase(0.4f);
    rig.run(64);
    for (auto out : {"sig", "sig1", "sig2"}) {
        EXPECT_TRUE(std::ranges::all_of(rig.out(out), [](float v) { return v == 0.0f; })) << out;
    }
    // The node returns before it sets the LED and phase, so both keep their earlier values.
    EXPECT_EQ(rig.led(), 0.3f);
    EXPECT_EQ(rig.phase(), 0.4f);
}

TEST(CodeNode, InstallsFunctionsAndRunsWithoutAllocating) {
    CodeRig c;
    ASSERT_TRUE(c.engine.upload(seq(set("*x", call("phase", 1, lit(440), lit(0))),
                                    bin(ASTBinOp::Mul, var("*x"), var("in1")))));
    // The probe is made after the upload, which leaves compiling outside it. The first run
    // installs the function and the second runs with it in place.
    testkit::RtProbe probe;
    c.rig.run(128);
    c.rig.run(128);
    EXPECT_TRUE(probe.counts().clean());
}

}  // namespace
