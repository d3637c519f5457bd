/*
 * Checks the configurator from the GUI side, mostly by reading the messages it leaves for the
 * audio thread instead of running an executor. Conf holds both ends of the queue: a test changes
 * nodes, values or programs through config, then takes the resulting messages out with drain().
 * Draining first discards the setup messages, so that a later count covers one action only. Tests
 * about free instances and rebuilds go through a Matrix, whose sync builds the program from the
 * placed cells. The last two tests fill the queue on purpose to reach the backlog and its folding
 * rules.
 */
#include "zelvdsp/nodes/node_configurator.h"

#include <gtest/gtest.h>

#include <array>

#include "zelvdsp/testing/test_engine.h"

namespace {

using zelv::GraphMessage;
using zelv::NodeConfigurator;
using zelv::NodeId;
using zelv::NodeType;
using zelv::ParamId;
using zelv::SAtom;

const NodeId kSin(NodeType::Sin);
const NodeId kAmp(NodeType::Amp);

// A configurator with the executor's ends left to the test, so that its queue can be read.
struct Conf {
    // Delegates to the private constructor so that create() runs once and both halves of its pair
    // come from the same engine.
    Conf() : Conf(NodeConfigurator::create()) {}
    NodeConfigurator config;
    zelv::SharedNodeExec exec;

    // Plays the audio thread's part and empties the ring. It does not flush the configurator, so
    // messages in the backlog show up only after flush_pending() or another send.
    std::vector<GraphMessage> drain() {
        std::vector<GraphMessage> out;
        while (auto m = exec.graph_update_con->pop()) out.push_back(std::move(*m));
        return out;
    }

private:
    explicit Conf(std::pair<NodeConfigurator, zelv::SharedNodeExec> p)
        : config(std::move(p.first)), exec(std::move(p.second)) {}
};

// Position of the kind in the message variant. The tests rely on 0 for InstallNode, 1 for
// InstallProg, 2 for ClearGraph and 6 for InjectMidiEvent, so reordering the variant breaks them.
size_t tag(const GraphMessage& m) { return m.msg.index(); }

// Reads for an unknown node give zeros instead of failing. The resource checks pin the table sizes
// from both sides: the last valid index has an object, and the next one gives null.
TEST(NodeConfigurator, FreshEngineKnowsNoNode) {
    Conf c;
    EXPECT_EQ(c.config.led_value_for(kSin), 0.0f);
    EXPECT_EQ(c.config.phase_value_for(kSin), 0.0f);
    EXPECT_EQ(c.config.filtered_out_fb_for(kSin, 0), (std::pair{0.0f, 0.0f}));
    EXPECT_EQ(c.config.filtered_led_for(kSin), (std::pair{0.0f, 0.0f}));
    // All six ports are asked for, yet nothing is queued, because the node has no instance in a
    // program.
    c.config.monitor(kSin, {0, 0, 0}, {0, 0, 0});
    EXPECT_TRUE(c.drain().empty());
    EXPECT_EQ(c.config.resources().get_pattern_data(128), nullptr);
    EXPECT_NE(c.config.resources().get_pattern_data(127), nullptr);
    EXPECT_EQ(c.config.resources().get_scope_handle(8), nullptr);
    EXPECT_NE(c.config.resources().get_scope_handle(7), nullptr);
    EXPECT_EQ(c.config.resources().get_block_function(32), nullptr);
    EXPECT_NE(c.config.resources().get_block_function(31), nullptr);
}

// The repeated Sin gets slot 0 again and Nop gets none. Neither sends anything, so four calls
// leave two messages, and msgs[1] is the install of Amp in slot 1.
TEST(NodeConfigurator, CreatingANodeTwiceSendsOneInstall) {
    Conf c;
    EXPECT_EQ(c.config.create_node(kSin), 0u);
    EXPECT_EQ(c.config.create_node(kAmp), 1u);
    EXPECT_EQ(c.config.create_node(kSin), 0u);
    EXPECT_EQ(c.config.create_node(NodeId::nop()), std::nullopt);
    const auto msgs = c.drain();
    ASSERT_EQ(msgs.size(), 2u);
    const auto& install = std::get<GraphMessage::InstallNode>(msgs[1].msg);
    EXPECT_EQ(install.index, 1);
    EXPECT_EQ(install.node.to_id(0), kAmp);
    EXPECT_EQ(c.config.program().node_info(kAmp)->label, "Amp");
}

// Amp instances 0 to 255 take the slots in order. A Sin then finds no room, while the existing Amp
// 9 still resolves to slot 9, since the lookup comes before the search for a free slot.
TEST(NodeConfigurator, NodeTableHas256Slots) {
    Conf c;
    for (size_t i = 0; i < 256; ++i) {
        ASSERT_EQ(c.config.create_node(NodeId(NodeType::Amp, uint8_t(i))), i);
    }
    EXPECT_EQ(c.config.create_node(kSin), std::nullopt);
    EXPECT_EQ(c.config.create_node(NodeId(NodeType::Amp, 9)), 9u);
}

// Amp 0 to 3 are in the first program, and the second sync runs without Amp 3. That instance is
// then the free one, whether the search is asked from Amp 0 or Amp 1. No Sin is in use, so the Sin
// asked about is returned itself.
TEST(NodeConfigurator, UnusedInstanceSkipsTheNodesInTheLastProgram) {
    zelv::Matrix m = zelv::test::new_matrix();
    for (uint8_t i = 0; i < 4; ++i) m.place(i, 5, zelv::Cell::empty(NodeId(NodeType::Amp, i)));
    ASSERT_TRUE(m.sync());
    m.place(3, 5, zelv::Cell::empty(NodeId::nop()));
    ASSERT_TRUE(m.sync());
    EXPECT_EQ(m.get_unused_instance_node_id(kAmp), NodeId(NodeType::Amp, 3));
    EXPECT_EQ(m.get_unused_instance_node_id(NodeId(NodeType::Amp, 1)), NodeId(NodeType::Amp, 3));
    EXPECT_EQ(m.get_unused_instance_node_id(kSin), kSin);
}

// With only instance 255 in use, the search goes on past the end to instance 0.
TEST(NodeConfigurator, UnusedInstanceWrapsAndCanRunOut) {
    zelv::Matrix m = zelv::test::new_matrix();
    m.place(0, 0, zelv::Cell::empty(NodeId(NodeType::Sin, 255)));
    ASSERT_TRUE(m.sync());
    EXPECT_EQ(m.get_unused_instance_node_id(NodeId(NodeType::Sin, 255)), NodeId(NodeType::Sin, 0));
    // Every instance shown: none is free.
    for (size_t i = 0; i < 255; ++i) {
        // The cells are shifted by one because (0, 0) already holds instance 255. Instance 0 goes
        // to (0, 1) and instance 254 to (15, 15), so all 256 instances are placed.
        m.place((i + 1) / 16, (i + 1) % 16, zelv::Cell::empty(NodeId(NodeType::Sin, uint8_t(i))));
    }
    ASSERT_TRUE(m.sync());
    EXPECT_EQ(m.get_unused_instance_node_id(NodeId(NodeType::Sin, 17)), std::nullopt);
}

// No sync runs between the calls, so the answers follow the stored amount and not the last built
// program: setting 0.5 adds a step, 0.25 only changes it, clearing removes it and 0.1 adds it
// again. The last call names a setting, which gets no modulation step.
TEST(NodeConfigurator, ModulationAmountsAskForARebuildOnlyWhenAStepComesOrGoes) {
    zelv::Matrix m = zelv::test::new_matrix();
    m.place(0, 0, zelv::Cell::empty(kAmp));
    ASSERT_TRUE(m.sync());
    auto& c = m.config();
    const ParamId gain = *kAmp.inp_param("gain");
    EXPECT_TRUE(c.set_param_modamt(gain, 0.5f));
    EXPECT_FALSE(c.set_param_modamt(gain, 0.25f));
    EXPECT_TRUE(c.set_param_modamt(gain, std::nullopt));
    EXPECT_TRUE(c.set_param_modamt(gain, 0.1f));
    EXPECT_FALSE(c.set_param_modamt(*NodeId(NodeType::Out).inp_param("mono"), 0.5f));
}

// The amount is set before the upload, so the program is built with the step in it. After the
// drain, a second amount needs no rebuild and arrives as one message for step 0.
TEST(NodeConfigurator, SecondAmountOnABuiltStepIsSent) {
    Conf c;
    c.config.create_node(kAmp);
    const ParamId gain = *kAmp.inp_param("gain");
    c.config.set_param_modamt(gain, 0.5f);
    c.config.upload_graph(std::array{kAmp}, {});
    c.drain();
    EXPECT_FALSE(c.config.set_param_modamt(gain, 0.75f));
    const auto msgs = c.drain();
    ASSERT_EQ(msgs.size(), 1u);
    const auto& set = std::get<GraphMessage::SetModAmount>(msgs[0].msg);
    EXPECT_EQ(set.mod_idx, 0u);
    EXPECT_EQ(set.amount, 0.75f);
}

// The gain is set before its node exists: nothing is sent, but the value is kept and turns up in
// the uploaded program. Once the node is in the program, the next change is sent at once,
// addressed by the node's first input slot plus the input number.
TEST(NodeConfigurator, ValuesForNodesOutsideTheProgramWaitForTheNextBuild) {
    Conf c;
    const ParamId gain = *kAmp.inp_param("gain");
    c.config.set_param(gain, SAtom::param(0.3f));
    EXPECT_TRUE(c.drain().empty());
    c.config.create_node(kAmp);
    c.config.upload_graph(std::array{kAmp}, {});
    auto msgs = c.drain();
    ASSERT_EQ(msgs.size(), 2u);
    const auto& install = std::get<GraphMessage::InstallProg>(msgs[1].msg);
    const auto* inst = c.config.program().node_instance(kAmp);
    EXPECT_EQ(install.prog.params[inst->in.start + gain.inp()], 0.3f);
    // Defaults for everything else.
    const ParamId inp = *kAmp.inp_param("inp");
    EXPECT_EQ(install.prog.params[inst->in.start + inp.inp()], inp.norm_def());

    c.config.set_param(gain, SAtom::param(0.4f));
    msgs = c.drain();
    ASSERT_EQ(msgs.size(), 1u);
    const auto& set = std::get<GraphMessage::SetParam>(msgs[0].msg);
    EXPECT_EQ(set.input_idx, inst->in.start + gain.inp());
    EXPECT_EQ(set.value, 0.4f);
}

// The error can be taken once and is then gone. The setting keeps the path although the load
// failed, so a dump of the values still names the file.
TEST(NodeConfigurator, MissingSampleFileIsReportedAndTheSettingKept) {
    Conf c;
    const ParamId sample = *NodeId(NodeType::Sampl).inp_param("sample");
    c.config.set_param(sample, SAtom::audio_unloaded("/nonexistent/x.wav"));
    EXPECT_TRUE(c.config.resources().pop_error().has_value());
    EXPECT_EQ(c.config.resources().pop_error(), std::nullopt);
    EXPECT_EQ(c.config.params().atom_value(sample), SAtom::audio_unloaded("/nonexistent/x.wav"));
}

// The same dump is read in both ways. With normalize set, 880 is stored as freq.norm(880) and
// dumped as 880 again; without it, 0.25 is stored unchanged.
TEST(NodeConfigurator, DumpedValuesLoadNormalisedOrAsStored) {
    const NodeId sin(NodeType::Sin);
    const ParamId freq = *sin.inp_param("freq");
    const ParamId mono = *NodeId(NodeType::Out).inp_param("mono");
    zelv::DumpedParams dump;
    dump.inputs.push_back({freq, 880.0f, 0.5f});
    dump.settings.push_back({mono, SAtom::setting(1)});

    Conf a;
    a.config.load_dumped_param_values(dump, true);
    EXPECT_EQ(a.config.params().param_value(freq), freq.norm(880.0f));
    EXPECT_EQ(a.config.params().param_modamt(freq), 0.5f);
    EXPECT_EQ(a.config.params().atom_value(mono), SAtom::setting(1));
    const auto back = a.config.dump_param_values();
    ASSERT_EQ(back.inputs.size(), 1u);
    EXPECT_EQ(back.inputs[0].value, 880.0f);
    EXPECT_EQ(back.inputs[0].modamt, 0.5f);
    ASSERT_EQ(back.settings.size(), 1u);

    // Patches before version 2 hold normalised values.
    dump.inputs[0].value = 0.25f;
    Conf b;
    b.config.load_dumped_param_values(dump, false);
    EXPECT_EQ(b.config.params().param_value(freq), 0.25f);
}

// After the delete, the table, the stored gain and the slot numbering start over, so the next node
// gets slot 0. The audio thread is told with a single message that carries an empty program.
TEST(NodeConfigurator, DeleteNodesForgetsEverything) {
    Conf c;
    c.config.create_node(kAmp);
    c.config.set_param(*kAmp.inp_param("gain"), SAtom::param(0.3f));
    c.drain();
    c.config.delete_nodes();
    EXPECT_FALSE(c.config.program().knows(kAmp));
    EXPECT_EQ(c.config.program().node_count(), 0u);
    EXPECT_EQ(c.config.params().param_value(*kAmp.inp_param("gain")), std::nullopt);
    const auto msgs = c.drain();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_TRUE(std::get<GraphMessage::ClearGraph>(msgs[0].msg).prog.prog.empty());
    EXPECT_EQ(c.config.create_node(kSin), 0u);
}

TEST(NodeConfigurator, FullQueueKeepsWhatDidNotFitAndSendsItFirst) {
    Conf c;
    // Something else fills the queue while the audio thread does not drain it.
    for (size_t i = 0; i < zelv::kEngineQueueCapacity; ++i) {
        // Filler goes in through the executor's end of the ring, so the configurator's own backlog
        // is still empty when the test begins.
        ASSERT_TRUE(
            c.exec.graph_update_con->push(GraphMessage{GraphMessage::SetParam{9999, 0.0f}}));
    }
    const ParamId gain = *kAmp.inp_param("gain");
    c.config.create_node(kSin);
    c.config.create_node(kAmp);
    for (int round = 0; round < 2; ++round) {
        // The second upload replaces the waiting first program and removes the waiting gain of
        // 0.1, because fill_prog has already put 0.1 into the new program. The gain of 0.2 that
        // follows is later replaced by 0.7.
        c.config.upload_graph(std::array{kSin, kAmp}, {});
        c.config.set_param(gain, SAtom::param(0.1f * float(round + 1)));
    }
    c.config.set_param(gain, SAtom::param(0.7f));
    c.config.inject_midi_event(zelv::ZvTimedEvent::note_on(0, 0, 60, 1.0f).kind);
    // Two installs, the newer program, the newest gain, the injected note.
    EXPECT_EQ(c.config.pending_count(), 5u);

    auto msgs = c.drain();
    // This drain yields just the filler: the five waiting messages enter the ring only with the
    // flush below.
    EXPECT_EQ(msgs.size(), zelv::kEngineQueueCapacity);
    c.config.flush_pending();
    EXPECT_EQ(c.config.pending_count(), 0u);
    msgs = c.drain();
    ASSERT_EQ(msgs.size(), 5u);
    EXPECT_EQ(tag(msgs[0]), 0u);
    EXPECT_EQ(tag(msgs[1]), 0u);
    EXPECT_EQ(tag(msgs[2]), 1u);
    const auto& prog = std::get<GraphMessage::InstallProg>(msgs[2].msg).prog;
    const auto* amp = c.config.program().node_instance(kAmp);
    // Built before the second round's value.
    EXPECT_EQ(prog.params[amp->in.start + gain.inp()], 0.1f);
    const auto& set = std::get<GraphMessage::SetParam>(msgs[3].msg);
    EXPECT_EQ(set.value, 0.7f);
    EXPECT_EQ(tag(msgs[4]), 6u);
}

// The delete removes the waiting Sin install but keeps the earlier note, so the order after the
// flush is note, clear, Amp install. The Amp survives because it was created after the delete.
TEST(NodeConfigurator, ClearingSupersedesEverythingWaiting) {
    Conf c;
    for (size_t i = 0; i < zelv::kEngineQueueCapacity; ++i) {
        ASSERT_TRUE(
            c.exec.graph_update_con->push(GraphMessage{GraphMessage::SetParam{9999, 0.0f}}));
    }
    c.config.create_node(kSin);
    c.config.inject_midi_event(zelv::ZvTimedEvent::note_off(0, 0, 60).kind);
    c.config.delete_nodes();
    c.config.create_node(kAmp);
    c.drain();
    c.config.flush_pending();
    const auto msgs = c.drain();
    ASSERT_EQ(msgs.size(), 3u);
    EXPECT_EQ(tag(msgs[0]), 6u);
    EXPECT_EQ(tag(msgs[1]), 2u);
    EXPECT_EQ(std::get<GraphMessage::InstallNode>(msgs[2].msg).node.to_id(0), kAmp);
}

}  // namespace
