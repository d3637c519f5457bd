// Nodes that meet the outside: MIDI gate timing, controller slew, host parameters, the audio
// outputs, feedback pairs, the scope's handle writes and the test node.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "zelvdsp/testing/fake_external_params.h"
#include "zelvdsp/testing/node_rig.h"

namespace {

using zelv::NodeId;
using zelv::NodeRig;
using zelv::NodeType;
using zelv::ZvTimedEvent;

void give_notes(NodeRig& rig, std::initializer_list<ZvTimedEvent> events) {
    // The event list outlives a run, so the old events are cleared first; they would play again in
    // the next block.
    rig.ectx().midi_notes.clear();
    // The assertion returns from its function on failure, which is possible here because the
    // helper returns nothing.
    for (const auto& e : events) ASSERT_TRUE(rig.ectx().midi_notes.push(e));
}

std::vector<float> gate_of(NodeRig& rig, size_t n = 128) {
    rig.run(n);
    return {rig.out("gate").begin(), rig.out("gate").end()};
}

TEST(MidiPNode, GateFollowsNotesAndANewNoteMakesAOneFrameGap) {
    NodeRig rig{NodeId(NodeType::MidiP)};
    give_notes(rig, {ZvTimedEvent::note_on(10, 0, 60, 0.8f), ZvTimedEvent::note_on(20, 0, 64, 0.5f),
                     ZvTimedEvent::note_off(30, 0, 60), ZvTimedEvent::note_off(50, 0, 64)});
    const auto gate = gate_of(rig);
    for (size_t i = 0; i < 128; ++i) {
        // The second note arrives while the gate is open and closes it for frame 20 alone. The
        // release at 50 takes effect one frame later, so 50 is still on.
        const bool on = i >= 10 && i <= 50 && i != 20;
        EXPECT_EQ(gate[i], on ? 1.0f : 0.0f) << i;
    }
    // The note off for the earlier note is ignored; freq and velocity follow the newest note.
    EXPECT_FLOAT_EQ(rig.out("freq")[15], (60.0f - 69.0f) / 120.0f);
    // The pitch already belongs to the new note in the gap frame.
    EXPECT_FLOAT_EQ(rig.out("freq")[20], (64.0f - 69.0f) / 120.0f);
    EXPECT_EQ(rig.out("vel")[15], 0.8f);
    EXPECT_EQ(rig.out("vel")[127], 0.5f);
    EXPECT_EQ(rig.led(), 0.0f);
}

TEST(MidiPNode, HeldNotesSurviveTheBlockAndDetuneAdds) {
    NodeRig rig{NodeId(NodeType::MidiP)};
    rig.set("det", 0.01f);
    // The note starts in the last frame of the block, so the next block has to open its gate from
    // stored state alone.
    give_notes(rig, {ZvTimedEvent::note_on(127, 0, 81, 1.0f)});
    rig.run(128);
    // An empty list makes sure that no new note-on keeps the gate open.
    give_notes(rig, {});
    const auto gate = gate_of(rig);
    EXPECT_TRUE(std::ranges::all_of(gate, [](float g) { return g == 1.0f; }));
    // Note 81 lies an octave above note 69, which is 0.1, and the detune is added to it.
    EXPECT_FLOAT_EQ(rig.out("freq")[0], 0.1f + 0.01f);
    EXPECT_EQ(rig.led(), 1.0f);
}

TEST(MidiPNode, ListensToItsChannelOnly) {
    NodeRig rig{NodeId(NodeType::MidiP)};
    rig.set_setting("chan", 3);
    give_notes(rig, {ZvTimedEvent::note_on(0, 0, 60, 1.0f), ZvTimedEvent::note_on(5, 3, 62, 1.0f)});
    const auto gate = gate_of(rig, 10);
    // The note at frame 0 is on channel 0 and must leave no trace before the one on channel 3 at
    // frame 5.
    EXPECT_EQ(gate[4], 0.0f);
    EXPECT_EQ(gate[5], 1.0f);
    // A setting of 16 keeps the low four bits: channel 0.
    NodeRig wide{NodeId(NodeType::MidiP)};
    wide.set_setting("chan", 16);
    give_notes(wide, {ZvTimedEvent::note_on(2, 0, 60, 1.0f)});
    EXPECT_EQ(gate_of(wide, 4)[2], 1.0f);
}

TEST(MidiPNode, TriggerModeGivesATwoMillisecondPulse) {
    for (float srate : {44100.0f, 48000.0f}) {
        NodeRig rig(NodeId(NodeType::MidiP), srate);
        rig.set_setting("gmode", 1);
        give_notes(rig, {ZvTimedEvent::note_on(3, 0, 60, 1.0f)});
        const auto gate = gate_of(rig);
        // Two milliseconds are 88.2 frames at 44.1 kHz, rounded up to 89, and exactly 96 at 48
        // kHz.
        const size_t len = srate == 44100.0f ? 89 : 96;
        for (size_t i = 0; i < 128; ++i) EXPECT_EQ(gate[i], i >= 3 && i < 3 + len) << i;
    }
}

TEST(MidiPNode, GateLengthModeHoldsTheGateForTheSetTime) {
    NodeRig rig{NodeId(NodeType::MidiP)};
    rig.set_setting("gmode", 2);
    // glen u: 0.1 (1 - u⁶) + 300000 u⁶ ms; 1 ms.
    rig.set("glen", std::pow(0.9f / 299999.9f, 1.0f / 6.0f));
    give_notes(rig, {ZvTimedEvent::note_on(2, 0, 60, 1.0f)});
    const auto gate = gate_of(rig);
    const auto on = std::count(gate.begin(), gate.end(), 1.0f);
    // No note-off is sent, so the length alone ends the gate. 1 ms is 44.1 frames, and a count of
    // 45 or 46 is accepted.
    EXPECT_NEAR(static_cast<double>(on), 44.1 + 1.0, 1.0);
    EXPECT_EQ(gate[2], 1.0f);
    // A note while the gate is open closes it for one frame, then it opens anew.
    give_notes(rig,
               {ZvTimedEvent::note_on(0, 0, 60, 1.0f), ZvTimedEvent::note_on(10, 0, 62, 1.0f)});
    const auto again = gate_of(rig);
    // The first gate has run out long before this block, so its first note opens without a gap and
    // the second makes one.
    EXPECT_EQ(again[9], 1.0f);
    EXPECT_EQ(again[10], 0.0f);
    EXPECT_EQ(again[11], 1.0f);
}

TEST(MidiCCNode, FollowsItsControllersAtOnceOrSlewed) {
    NodeRig rig{NodeId(NodeType::MidiCC)};
    // The first two outputs share controller 7 on purpose, and with no slew the values arrive in
    // the frame of their event.
    rig.set_setting("cc1", 7).set_setting("cc2", 7).set_setting("cc3", 10).set("slew", 0.0f);
    rig.ectx().midi_ccs.clear();
    ASSERT_TRUE(rig.ectx().midi_ccs.push(ZvTimedEvent::cc(4, 0, 7, 0.5f)));
    ASSERT_TRUE(rig.ectx().midi_ccs.push(ZvTimedEvent::cc(6, 0, 10, 0.25f)));
    ASSERT_TRUE(rig.ectx().midi_ccs.push(ZvTimedEvent::cc(8, 1, 10, 0.9f)));
    rig.run(16);
    EXPECT_EQ(rig.out("sig1")[3], 0.0f);
    EXPECT_EQ(rig.out("sig1")[4], 0.5f);
    // With two equal settings only the first follows.
    EXPECT_EQ(rig.out("sig2")[15], 0.0f);
    EXPECT_EQ(rig.out("sig3")[6], 0.25f);
    // The event at frame 8 has the right controller but channel 1, so the value stays.
    EXPECT_EQ(rig.out("sig3")[15], 0.25f);
    EXPECT_EQ(rig.led(), 1.0f);
    // With the list emptied no controller arrives in the next block and the light has to go out.
    rig.ectx().midi_ccs.clear();
    rig.run(16);
    EXPECT_EQ(rig.led(), 0.0f);

    // slew 1.0: 5 seconds from 0 to 1 at any rate.
    for (float srate : {44100.0f, 96000.0f}) {
        NodeRig slow(NodeId(NodeType::MidiCC), srate);
        slow.set("slew", 1.0f);
        // Nothing is set besides the slew, so this relies on the default channel and first
        // controller both being 0.
        ASSERT_TRUE(slow.ectx().midi_ccs.push(ZvTimedEvent::cc(0, 0, 0, 1.0f)));
        slow.run(1);
        slow.ectx().midi_ccs.clear();
        const auto s = slow.render("sig1", static_cast<size_t>(srate) - 1);
        // One frame plus the rest make one second in all, a fifth of the way: 0.2 at both rates.
        EXPECT_NEAR(s.back(), 0.2f, 1e-3f) << srate;
    }
}

TEST(ExtNodes, FollowTheirThreeHostParametersScaledByTheirAttenuverters) {
    const NodeType types[] = {NodeType::ExtA, NodeType::ExtB, NodeType::ExtC,
                              NodeType::ExtD, NodeType::ExtE, NodeType::ExtF};
    auto params = std::make_shared<zelv::FakeExternalParams>();
    // The 18 values all differ, so a wrong index would show. Steps of 1/32 are exact in a float,
    // which allows exact comparison.
    for (size_t k = 0; k < 18; ++k) params->set(k, static_cast<float>(k + 1) / 32.0f);
    for (size_t n = 0; n < 6; ++n) {
        NodeRig rig{NodeId(types[n])};
        rig.ectx().ext_param = params;
        rig.set("slew", 0.0f).set("atv2", -0.5f);
        rig.run(4);
        EXPECT_EQ(rig.out("sig1")[3], static_cast<float>(3 * n + 1) / 32.0f);
        // For ExtB, where n is 1, this is parameter 4 with the value 5/32, halved and inverted to
        // -0.078125.
        EXPECT_EQ(rig.out("sig2")[3], -0.5f * static_cast<float>(3 * n + 2) / 32.0f);
        EXPECT_EQ(rig.out("sig3")[3], static_cast<float>(3 * n + 3) / 32.0f);
        EXPECT_EQ(rig.led(), rig.out("sig1")[3]);
    }
}

TEST(ExtNodes, SlewTowardsAParameterAndAreSilentWithoutTheHost) {
    NodeRig rig{NodeId(NodeType::ExtB)};
    auto params = std::make_shared<zelv::FakeExternalParams>();
    // Parameter 3 is the first of the three that ExtB reads.
    params->set(3, 1.0f);
    rig.ectx().ext_param = params;
    // slew 0.1: 50 ms from 0 to 1.
    rig.set("slew", 0.1f);
    const auto s = rig.render("sig1", 2205);
    // After 1102 of 2205 steps the value is 0.4998.
    EXPECT_NEAR(s[1101], 0.5f, 1e-3f);
    EXPECT_NEAR(s.back(), 1.0f, 1e-3f);

    NodeRig lone{NodeId(NodeType::ExtA)};
    // The buffer starts out dirty, so the zeros below must have been written by the node.
    std::fill_n(lone.out_buffer("sig2").begin(), 128, 3.0f);
    lone.run(32);
    EXPECT_TRUE(std::ranges::all_of(lone.out("sig2"), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(lone.led(), 0.0f);
}

TEST(OutNode, WritesTheHostOutputsWithLinearGain) {
    struct Case {
        int64_t mono;
        float gain, l, r;
    };
    // A gain knob of 0.5 passes the input unchanged and 1.0 doubles it, as 0.3 becomes 0.6. The
    // mono case sends channel 1 to both sides.
    for (Case c : {Case{0, 0.5f, 0.3f, -0.2f}, Case{1, 0.5f, 0.3f, 0.3f},
                   Case{0, 1.0f, 0.6f, -0.4f}, Case{0, 0.0f, 0.0f, 0.0f}}) {
        NodeRig rig{NodeId(NodeType::Out)};
        rig.set("ch1", 0.3f).set("ch2", -0.2f).set("gain", c.gain).set_setting("mono", c.mono);
        rig.run(16);
        EXPECT_EQ(rig.host_out(0)[15], c.l);
        EXPECT_EQ(rig.host_out(1)[15], c.r);
        // The light shows the input before the gain, so it is 0.3 even in the case with gain 0.
        EXPECT_EQ(rig.led(), 0.3f);
    }
}

TEST(FeedbackNodes, APairDelaysByTheContextsFeedbackDelay) {
    NodeRig wr(NodeId(NodeType::FbWr, 5));
    NodeRig rd(NodeId(NodeType::FbRd, 5));
    // This reader has another instance number and must hear nothing of the pair.
    NodeRig other(NodeId(NodeType::FbRd, 6));
    // Both rigs share one context, as the nodes of one program do.
    auto& ctx = wr.ectx();
    rd.set("atv", 0.5f);
    std::vector<float> read;
    std::vector<float> silent;
    for (size_t block = 0; block < 4; ++block) {
        for (size_t i = 0; i < 128; ++i) wr.input("inp")[i] = static_cast<float>(block * 128 + i);
        wr.run(128);
        // Each rig owns a context, so the writer's buffers are passed on to the reader, then to
        // the other reader and back. The third swap has to bring them home before they are
        // advanced.
        std::swap(rd.ectx().feedback_delay_buffers, ctx.feedback_delay_buffers);
        rd.run(128);
        std::swap(other.ectx().feedback_delay_buffers, rd.ectx().feedback_delay_buffers);
        other.run(128);
        std::swap(ctx.feedback_delay_buffers, other.ectx().feedback_delay_buffers);
        // Advancing comes last, after all three nodes have run: they address the same block by
        // frame numbers from its start.
        ctx.advance_feedback(128);
        read.insert(read.end(), rd.out("sig").begin(), rd.out("sig").end());
        silent.insert(silent.end(), other.out("sig").begin(), other.out("sig").end());
    }
    const size_t delay = zelv::feedback_delay_frames(44100.0f);
    ASSERT_EQ(delay, 138u);
    for (size_t i = 0; i < delay; ++i) EXPECT_EQ(read[i], 0.0f) << i;
    for (size_t i = delay; i < read.size(); ++i) {
        // The delay of 138 frames is longer than a block of 128, so a read reaches back to earlier
        // blocks. Frame 138 gives input 0 and frame 140 gives input 2, halved to 1.
        ASSERT_EQ(read[i], 0.5f * static_cast<float>(i - delay)) << i;
    }
    EXPECT_TRUE(std::ranges::all_of(silent, [](float v) { return v == 0.0f; }));
    EXPECT_EQ(wr.led(), 511.0f);
    EXPECT_EQ(rd.led(), read.back());
}

NodeRig scope(int64_t tsrc, float time_ms) {
    NodeRig rig{NodeId(NodeType::Scope)};
    rig.set_setting("tsrc", tsrc);
    // The time map is solved for the knob, as for the gate length. The time must not be below 0.1
    // ms, or the root of a negative number gives NaN.
    rig.set("time", std::pow((time_ms - 0.1f) / 299999.9f, 1.0f / 6.0f));
    rig.set("gain1", 0.5f).set("off2", 0.25f).set("thrsh", 0.5f);
    return rig;
}

TEST(ScopeNode, ShowsItsDisplaySettingsInTheHandle) {
    NodeRig rig = scope(1, 100.0f);
    auto handle = zelv::ScopeHandle::new_shared();
    // The node writes to the handle given here, so the test can read the same one back.
    rig.node().get_if<zelv::node::Scope>()->set_handle(handle);
    rig.connect("in1").connect("in3").run(8);
    EXPECT_TRUE(handle->is_active(0));
    // Input 2 is left unconnected, so it is marked inactive though its offset and gain are still
    // passed on.
    EXPECT_FALSE(handle->is_active(1));
    EXPECT_TRUE(handle->is_active(2));
    EXPECT_EQ(handle->get_offs_gain(0), std::pair(0.0f, 2.5f));
    // Channel 2 keeps its default gain of 1.
    EXPECT_EQ(handle->get_offs_gain(1).first, 0.25f);
    EXPECT_NEAR(handle->get_offs_gain(1).second, 1.0f, 1e-6f);
    EXPECT_EQ(handle->get_threshold(), std::optional(0.5f));
    // The handle learns of the new setting during a run; free running shows no threshold.
    rig.set_setting("tsrc", 0).run(8);
    EXPECT_EQ(handle->get_threshold(), std::nullopt);
}

TEST(ScopeNode, FoldsSeveralSamplesIntoEachPixel) {
    // 512 pixels over 116.1 ms: 10 samples per pixel at 44.1 kHz.
    NodeRig rig = scope(0, 116.1f);
    auto handle = rig.node().get_if<zelv::node::Scope>()->handle;
    // Forty blocks are 5120 samples, about one full view, so pixel 1 is not drawn a second time.
    for (size_t block = 0; block < 40; ++block) {
        for (size_t i = 0; i < 128; ++i) {
            const auto f = static_cast<float>(block * 128 + i);
            rig.input("in1")[i] = f;
            rig.input("in2")[i] = -f;
            rig.input("in3")[i] = 0.5f;
        }
        rig.run(128);
    }
    // Pixel 1 holds the second run of about ten samples.
    const auto [hi, lo] = handle->read(0, 1);
    EXPECT_GT(hi, lo);
    // Ten neighbouring samples of a ramp with step 1 span 9; the tolerance lets a pixel take one
    // sample more or less.
    EXPECT_NEAR(hi - lo, 9.0f, 1.0f);
    const auto [hi2, lo2] = handle->read(1, 1);
    // The second input mirrors the first, so the maximum of one is the negated minimum of the
    // other.
    EXPECT_EQ(hi2, -lo);
    EXPECT_EQ(lo2, -hi);
    // The first two inputs cancel in the sum, which leaves 0.5.
    EXPECT_EQ(rig.led(), 0.5f);
}

TEST(ScopeNode, SpreadsEachSampleOverSeveralPixelsOfAShortView) {
    // 512 pixels over 2.58 ms = 113.8 samples: four whole pixels per sample.
    NodeRig rig = scope(0, 2.58f);
    auto handle = rig.node().get_if<zelv::node::Scope>()->handle;
    for (size_t i = 0; i < 128; ++i) rig.input("in3")[i] = static_cast<float>(i);
    rig.run(128);
    // Sample i covers the pixels 4i to 4i + 3, with equal maximum and minimum. The 128 samples
    // fill the 512 pixels exactly.
    for (size_t p = 0; p < 512; ++p) {
        ASSERT_EQ(handle->read(2, p),
                  std::pair(static_cast<float>(p / 4), static_cast<float>(p / 4)))
            << p;
    }
}

TEST(ScopeNode, AnInternalTriggerHoldsAFullViewUntilTheSignalRises) {
    NodeRig rig = scope(1, 2.58f);
    auto handle = rig.node().get_if<zelv::node::Scope>()->handle;
    for (size_t i = 0; i < 128; ++i) rig.input("in1")[i] = 0.2f;
    // The first block fills the view completely; the second finds it full and stays below the
    // threshold of 0.5.
    rig.run(128);
    rig.run(128);
    // The view is full; low signal keeps it.
    for (size_t i = 0; i < 128; ++i) rig.input("in1")[i] = 0.3f;
    rig.run(128);
    // The blocks at 0.3 did not reach the trigger level, so none of their samples was drawn.
    EXPECT_EQ(handle->read(0, 300).first, 0.2f);
    // Rising above 0.5001 restarts the view, which then takes the new samples.
    rig.input("in1")[0] = 0.9f;
    rig.run(128);
    // The 0.9 fires the trigger but is not drawn. The 127 samples after it cover 508 pixels, so
    // pixels 4 and 300 both hold the new level.
    EXPECT_EQ(handle->read(0, 4).first, 0.3f);
    EXPECT_EQ(handle->read(0, 300).first, 0.3f);
}

TEST(TestNode, ReportsItsPortsAndPulsesOnce) {
    NodeRig rig{NodeId(NodeType::Test)};
    rig.set_atom("p", zelv::SAtom::param(0.625f)).set_atom("trig", zelv::SAtom::param(1.0f));
    // The lowest bit drives out2, while outc shows the whole mask as 3.
    rig.ports().out_connected = 0b11;
    rig.connect("f");
    rig.run(128);
    EXPECT_EQ(rig.out("sig")[64], 0.625f);
    EXPECT_EQ(rig.out("out2")[0], 1.0f);
    EXPECT_EQ(rig.out("out3")[0], 1.0f);
    EXPECT_EQ(rig.out("outc")[0], 3.0f);
    EXPECT_EQ(rig.out("out4")[0], 0.0f);
    // The pulse lasts 2 ms, or 88.2 frames rounded up to 89.
    EXPECT_EQ(std::count(rig.out("tsig").begin(), rig.out("tsig").end(), 1.0f), 89);
    EXPECT_EQ(rig.out("tsig")[0], 1.0f);
    rig.run(128);
    // The trigger atom is still 1 here, so the silence shows that the pulse does not repeat.
    EXPECT_TRUE(std::ranges::all_of(rig.out("tsig"), [](float v) { return v == 0.0f; }));
    // Removing the connections must show in the next run, even one of a single frame.
    rig.ports() = {};
    rig.run(1);
    EXPECT_EQ(rig.out("out2")[0], 0.0f);
    EXPECT_EQ(rig.out("out3")[0], 0.0f);
    EXPECT_EQ(rig.out("outc")[0], 0.0f);
}

}  // namespace
