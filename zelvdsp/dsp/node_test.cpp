// Node states as every node type shares them: the factory, sample rates, the block contract
// (frames written, slices, limits) and settings outside their range.
#include "zelvdsp/dsp/node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "sorvix_dsp_jit/code_engine.h"
#include "sorvix_dsp_jit/testing/jit_test_support.h"
#include "zelvdsp/dsp/tracker.h"
#include "zelvdsp/testing/fake_external_params.h"
#include "zelvdsp/testing/node_rig.h"

namespace {

using zelv::NodeId;
using zelv::NodeRig;
using zelv::NodeType;

// Host parameters that are not all zero, so the Ext nodes have something to follow.
std::shared_ptr<zelv::FakeExternalParams> some_host_params() {
    auto p = std::make_shared<zelv::FakeExternalParams>();
    // Gives parameters 0 to 17 the values 0.05, 0.10 and so on up to 0.90. They are all different,
    // so a node that follows the wrong parameter gives another signal.
    for (size_t k = 0; k < 18; ++k) p->set(k, 0.05f * static_cast<float>(k + 1));
    return p;
}

// A rig whose node has something to work with: host parameters, a short sample, a tracker back
// end and a compiled function.
struct LiveRig {
    // The back ends go in before a test runs any frame. For a node of another type get_if yields
    // null, so at most one of the two branches applies, and most types only get the host
    // parameters.
    explicit LiveRig(NodeId id) : rig(id) {
        rig.ectx().ext_param = some_host_params();
        if (auto* t = rig.node().get_if<zelv::node::TSeq>()) t->set_backend(tracker.get_backend());
        if (auto* c = rig.node().get_if<zelv::node::Code>()) {
            c->set_backend(engine.get_backend());
            rig.set_sample_rate(44100.0f);
            using namespace sorvix::jit::testing;
            // The function stores an oscillator phase in &sig1 and works out half of in1, so both
            // a stateful call and a signal input are in play. The check is EXPECT because the
            // ASSERT macros return from the function and cannot be used in a constructor.
            EXPECT_TRUE(engine.upload(seq(set("&sig1", call("phase", 1, lit(300), lit(0))),
                                          bin(sorvix::jit::ASTBinOp::Mul, var("in1"), lit(0.5)))));
        }
        if (id.type() == NodeType::Sampl) {
            // 44100 goes in front of the audio. The 300 values after it are a sine with a period
            // of about 126 samples (2 pi / 0.05), so a little over two periods.
            std::vector<float> data = {44100.0f};
            for (int i = 0; i < 300; ++i) data.push_back(std::sin(0.05f * static_cast<float>(i)));
            rig.set_atom("sample",
                         zelv::SAtom::audio("s.wav", std::make_shared<std::vector<float>>(data)));
        }
    }
    zelv::Tracker tracker;
    // Outlives the rig: the back end's function runs on the engine's state.
    sorvix::jit::CodeEngine engine = sorvix::jit::CodeEngine::new_stdlib();
    // Keep this the last member. Members are built in declaration order and destroyed in reverse,
    // so the tracker and the engine exist before the rig and are still alive while its node is
    // torn down.
    NodeRig rig;
};

// Instance 2 is taken so that a factory that drops the instance fails. The node itself is asked
// for instance 3, which shows that to_id combines the node's type with whatever instance it is
// given; a default node stays nop whatever the number.
TEST(NodeFactory, MakesEveryTypeFromItsNameAndNoneForNop) {
    EXPECT_FALSE(zelv::node_factory(NodeId::nop()).has_value());
    for (NodeId id : zelv::node_type_list()) {
        const NodeId named = NodeId::from_str(id.name()).to_instance(2);
        auto made = zelv::node_factory(named);
        // Has to be ASSERT, since the lines below dereference the optional.
        ASSERT_TRUE(made.has_value()) << id.name();
        EXPECT_EQ(made->first.id, named);
        EXPECT_EQ(made->first.label, id.label());
        EXPECT_EQ(made->second.type(), id.type());
        EXPECT_EQ(made->second.to_id(3), id.to_instance(3));
    }
    EXPECT_EQ(zelv::Node().type(), NodeType::Nop);
    EXPECT_EQ(zelv::Node().to_id(3), NodeId::nop());
}

// Instances 0, 1 and 2 have set phases, compared exactly. From instance 3 on the phase is only
// known to lie in 0 .. 0.25, so the second loop checks the range and not a value.
TEST(NodeFactory, OscillatorsStartOutOfPhaseByInstance) {
    const float fixed[] = {0.0f, 0.05f, 0.1f};
    for (uint8_t inst = 0; inst < 3; ++inst) {
        // The node is moved out of the temporary optional into a local, so the pointer from get_if
        // stays valid for the checks.
        auto sin = std::move(zelv::node_factory(NodeId(NodeType::Sin, inst))->second);
        EXPECT_EQ(sin.get_if<zelv::node::Sin>()->phase, fixed[inst]);
        EXPECT_EQ(sin.get_if<zelv::node::Sin>()->init_phase, fixed[inst]);
    }
    for (uint8_t inst = 3; inst < 10; ++inst) {
        auto sin = std::move(zelv::node_factory(NodeId(NodeType::Sin, inst))->second);
        const float p = sin.get_if<zelv::node::Sin>()->phase;
        EXPECT_GE(p, 0.0f);
        EXPECT_LE(p, 0.25f);
    }
    // BOsc and VOsc keep the drawn phase as their initial phase, but run from 0.
    auto bosc = std::move(zelv::node_factory(NodeId(NodeType::BOsc, 1))->second);
    EXPECT_EQ(bosc.get_if<zelv::node::BOsc>()->osc.init_phase(), 0.05f);
    EXPECT_EQ(bosc.get_if<zelv::node::BOsc>()->osc.phase(), 0.0f);
    auto vosc = std::move(zelv::node_factory(NodeId(NodeType::VOsc, 2))->second);
    EXPECT_EQ(vosc.get_if<zelv::node::VOsc>()->osc.init_phase(), 0.1f);
    EXPECT_EQ(vosc.get_if<zelv::node::VOsc>()->osc.phase(), 0.0f);
}

// Two rigs of the same instance have to agree sample for sample and two instances have to differ,
// so the sequence may depend on the instance number but not on time or on how many nodes were made
// before.
TEST(NodeFactory, NoiseAndRandomWalkSequencesFollowTheInstance) {
    for (NodeType t : {NodeType::Noise, NodeType::RndWk}) {
        auto render = [t](uint8_t inst) {
            NodeRig r(NodeId(t, inst));
            if (t == NodeType::RndWk) {
                // Four frames low, four high: one rising edge every 8 frames, 16 in a block of
                // 128. Without edges on trig the walk would have nothing to step on.
                for (size_t i = 0; i < zelv::kBlockLen; ++i) r.input("trig")[i] = (i / 4) % 2;
                r.set("slew", 0.0f);
            }
            return r.render("sig", 512);
        };
        EXPECT_EQ(render(1), render(1));
        EXPECT_NE(render(1), render(2));
    }
}

TEST(NodeSampleRate, RetunesTheStatesThatDependOnIt) {
    NodeRig vosc(NodeId(NodeType::VOsc), 48000.0f);
    // The factor 4 means the time step is that of a fourfold rate: 1 / 192000 at 48 kHz. The
    // product is exact in float, so equality can be asked for.
    EXPECT_EQ(vosc.node().get_if<zelv::node::VOsc>()->israte, 1.0f / (4.0f * 48000.0f));
    // Both expected poles fit 0.75 - 4410 / rate: 4410 / 48000 is 0.091875 and 4410 / 44100 is
    // 0.1. The tolerance leaves room for float rounding.
    EXPECT_NEAR(zelv::node::BowedString::string_pole(48000.0f), 0.658125f, 1e-7f);
    EXPECT_NEAR(zelv::node::BowedString::string_pole(44100.0f), 0.65f, 1e-7f);
    NodeRig ad(NodeId(NodeType::Ad), 48000.0f);
    EXPECT_EQ(ad.node().get_if<zelv::node::Ad>()->samples_per_ms, 48.0);
    NodeRig rnd(NodeId(NodeType::RndWk), 48000.0f);
    EXPECT_EQ(rnd.node().get_if<zelv::node::RndWk>()->ms_per_sample, 1000.0 / 48000.0);
}

TEST(NodeSampleRate, NodesWithoutRateDependenceRenderTheSameAtAnyRate) {
    for (NodeType t : {NodeType::Amp, NodeType::Mix3, NodeType::Map, NodeType::Noise}) {
        NodeRig a(NodeId(t), 44100.0f);
        NodeRig b(NodeId(t), 96000.0f);
        EXPECT_EQ(a.render("sig", 300), b.render("sig", 300)) << NodeId(t).name();
    }
}

// Both trackers get a different value in the same cell, and the updates of both are drained with a
// frame run after each. The first tracker is written and drained last, so if it were still
// attached its value would be the one to show.
TEST(TSeqBackend, ASecondBackendReplacesTheFirst) {
    zelv::Tracker first;
    zelv::Tracker second;
    NodeRig rig{NodeId(NodeType::TSeq)};
    auto* tseq = rig.node().get_if<zelv::node::TSeq>();
    tseq->set_backend(first.get_backend());
    tseq->set_backend(second.get_backend());
    {
        // The braces limit the lock to the edit, so the mutex is free again when the updates are
        // sent.
        std::lock_guard lock(second.data()->mutex);
        second.data()->data.set_col_step_type(0);
        second.data()->data.set_cell_value(0, 0, 0xFFF);
    }
    {
        std::lock_guard lock(first.data()->mutex);
        first.data()->data.set_col_step_type(0);
        first.data()->data.set_cell_value(0, 0, 0x800);
    }
    while (second.send_one_update()) rig.run(1);
    while (first.send_one_update()) rig.run(1);
    rig.set_setting("cmode", 2).set("clock", 0.0f);
    rig.run(4);
    // 0xFFF is full scale and reads as 1.0; the first tracker's 0x800 would give about 0.5.
    EXPECT_EQ(rig.out("trk1")[0], 1.0f);
}

// Every output of every node type, frames 1 .. 127 of a one-frame block stay as they were.
TEST(NodeProcess, AOneFrameBlockWritesFrameZeroOfEveryOutputOnly) {
    for (NodeId id : zelv::node_type_list()) {
        LiveRig live(id);
        NodeRig& rig = live.rig;
        const auto& outs = zelv::node_type_def(id.type()).outputs;
        // 7.5 is a marker: a changed frame was written, an unchanged one was left alone.
        for (auto name : outs) std::fill_n(rig.out_buffer(name).begin(), zelv::kBlockLen, 7.5f);
        rig.set_led(7.5f);
        rig.run(1);
        for (auto name : outs) {
            const auto buf = rig.out_buffer(name);
            EXPECT_NE(buf[0], 7.5f) << id.name() << " " << name;
            // ASSERT stops at the first frame touched, which spares up to 127 reports of the same
            // overrun.
            for (size_t i = 1; i < zelv::kBlockLen; ++i) ASSERT_EQ(buf[i], 7.5f) << id.name();
        }
        // These show something else than their first output on the LED.
        constexpr NodeType kOwnLed[] = {NodeType::SMap, NodeType::Map,   NodeType::Quant,
                                        NodeType::CQnt, NodeType::MidiP, NodeType::MidiCC,
                                        NodeType::Ad,   NodeType::PVerb, NodeType::Test};
        // The emptiness test comes first because outs[0] must exist for the comparison. With a
        // block of one frame, the LED and frame 0 can be compared exactly.
        if (!outs.empty() && std::ranges::find(kOwnLed, id.type()) == std::end(kOwnLed)) {
            EXPECT_EQ(rig.led(), rig.out(outs[0])[0]) << id.name();
        }
    }
}

// Block size is a matter of scheduling: with inputs held, 1, 37 or 128 frames at a time give
// the same signal.
TEST(NodeProcess, BlocksOfAnySizeRenderTheSameSignal) {
    for (NodeId id : zelv::node_type_list()) {
        const auto& outs = zelv::node_type_def(id.type()).outputs;
        if (outs.empty()) continue;
        std::vector<std::vector<float>> by_size;
        for (size_t block : {size_t{128}, size_t{37}, size_t{1}}) {
            // A new rig for every block size, so that each run starts from the same state. 700 is
            // no multiple of 128 or 37: the runs end in partial blocks of 60 and 34 frames.
            LiveRig live(id);
            by_size.push_back(live.rig.render(outs[0], 700, block));
        }
        // Vector equality is exact, and a NaN anywhere fails it too, as NaN is unequal to itself.
        EXPECT_EQ(by_size[0], by_size[1]) << id.name();
        EXPECT_EQ(by_size[0], by_size[2]) << id.name();
    }
}

TEST(NodeProcess, NopWritesNothing) {
    zelv::Node nop;
    zelv::OwnedProcBuf out;
    out.handle().fill(3.0f);
    zelv::ProcBuf outs[] = {out.handle()};
    zelv::NodeExecContext ectx;
    sorvix::AtomicFloat led(5.0f);
    sorvix::AtomicFloat phase(6.0f);
    // Empty slices are fine here, since Nop has no ports or settings to look up. Any write to the
    // output, the LED or the phase would replace its marker value.
    nop.process(64, {}, ectx, {}, {}, {}, outs, {led, phase});
    EXPECT_EQ(out.handle().read(0), 3.0f);
    EXPECT_EQ(out.handle().read(127), 3.0f);
    EXPECT_EQ(led.get(), 5.0f);
    EXPECT_EQ(phase.get(), 6.0f);
}

// Each call breaks one rule and keeps the others: one frame too many, two inputs where Amp has
// three, no setting where it has one. The death checks run in a child process, so the same node
// can serve all three.
TEST(NodeProcessDeathTest, BlocksBeyond128FramesAndShortSlicesStopTheProgram) {
    auto amp = std::move(zelv::node_factory(NodeId(NodeType::Amp))->second);
    zelv::OwnedProcBuf b0, b1, b2, b3;
    zelv::ProcBuf ins[] = {b0.handle(), b1.handle(), b2.handle()};
    zelv::ProcBuf outs[] = {b3.handle()};
    const zelv::SAtom atoms[] = {zelv::SAtom::setting(1)};
    zelv::NodeExecContext ectx;
    sorvix::AtomicFloat led, phase;
    EXPECT_DEATH(amp.process(129, {}, ectx, {}, atoms, ins, outs, {led, phase}), "128 frames");
    EXPECT_DEATH(amp.process(8, {}, ectx, {}, atoms, std::span(ins).first(2), outs, {led, phase}),
                 "shorter");
    EXPECT_DEATH(amp.process(8, {}, ectx, {}, {}, ins, outs, {led, phase}), "shorter");
}

TEST(ProcBufDeathTest, CopiesAtMostOneBlock) {
    zelv::OwnedProcBuf b;
    b.handle().fill(0.25f);
    std::vector<float> dst(128);
    b.handle().copy_to(128, dst);
    EXPECT_EQ(dst, std::vector<float>(128, 0.25f));
    // The destination has room for 129 values, so it is the block length that stops the copy and
    // not the size of the vector.
    std::vector<float> more(129);
    EXPECT_DEATH(b.handle().copy_to(129, more), "copy_to");
    EXPECT_DEATH((void)b.handle().read(128), "out of the block");
}

// A value a patch file may hold beyond a selector's range acts as the nearest end of the range,
// for every selector setting of every node type.
TEST(NodeSettings, OutOfRangeSelectorsActAsTheNearestEnd) {
    for (NodeId id : zelv::node_type_list()) {
        const auto& def = zelv::node_type_def(id.type());
        if (def.outputs.empty()) continue;
        for (const auto& s : def.settings) {
            // Only Mode settings are selectors. Key masks follow another rule, checked in the next
            // test.
            if (s.ui != zelv::AtomUi::Mode) continue;
            // For a selector with the range 0..3 the pairs are 1003 acting as 3 and -7 acting as
            // 0.
            for (auto [stored, acts_as] : {std::pair{s.max + 1000, s.max}, {s.min - 7, s.min}}) {
                LiveRig a(id);
                LiveRig b(id);
                a.rig.set_setting(s.name, stored);
                b.rig.set_setting(s.name, acts_as);
                EXPECT_EQ(a.rig.render(def.outputs[0], 300), b.rig.render(def.outputs[0], 300))
                    << id.name() << " " << s.name << " " << stored;
            }
        }
    }
}

TEST(NodeSettings, KeyMasksKeepTwelveBitsAndAnEmptyMaskSelectsEveryKey) {
    for (NodeType t : {NodeType::Quant, NodeType::CQnt}) {
        const std::string_view in = t == NodeType::Quant ? "freq" : "inp";
        auto render = [&](int64_t keys) {
            NodeRig r{NodeId(t)};
            for (size_t i = 0; i < zelv::kBlockLen; ++i) {
                // A ramp from 0 to 127/256, just under 0.5. At 0.1 per octave that sweeps almost
                // five octaves for Quant, so many different notes come up.
                r.input(in)[i] = static_cast<float>(i) / 256.0f;
            }
            r.set_setting("keys", keys);
            return r.render("sig", 128);
        };
        // 0x1000 is bit 12 alone. Cut to bits 0 to 11 it is empty, and has to act like 0.
        EXPECT_EQ(render(0x1000), render(0)) << NodeId(t).name();
        EXPECT_EQ(render(0x7000 | 0x2b5), render(0x2b5)) << NodeId(t).name();
        // 0x2b5 selects six keys (bits 0, 2, 4, 5, 7 and 9). This check shows that the mask
        // matters at all; without it, a node that ignored keys would pass the two above.
        EXPECT_NE(render(0x2b5), render(0)) << NodeId(t).name();
    }
}

}  // namespace
