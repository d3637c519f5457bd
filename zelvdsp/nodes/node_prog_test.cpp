/*
 * Builds small node programs by hand and checks which buffer each input reads after wiring.
 * append_edge records a connection in the masks of the nodes involved, and assign_outputs later
 * turns the recorded connections into the cur_inp pointers, so edges go in before that call. The
 * later tests hand signals from an old program to a new one and count what the installing calls
 * allocate.
 */
#include "zelvdsp/nodes/node_prog.h"

#include <gtest/gtest.h>

#include "testkit/rt_probe.h"

namespace {

using zelv::NodeOp;
using zelv::NodeProg;
using zelv::SlotRange;

NodeOp step(uint8_t idx, SlotRange out, SlotRange in, SlotRange mod = {}) {
    NodeOp op;
    op.idx = idx;
    op.out = out;
    op.in = in;
    op.mod = mod;
    return op;
}

// Two nodes: slot 0 with outputs 0..3 and inputs 0..3, slot 1 with outputs 3..5, inputs 3..8.
NodeProg two_node_prog(size_t mods = 0) {
    // The counts are outputs, inputs, settings and modulation steps, in that order; 5 and 8 are
    // the ends of the second node's ranges.
    NodeProg p(5, 8, 2, mods);
    p.prog.push_back(step(0, {0, 3}, {0, 3}));
    p.prog.push_back(step(1, {3, 5}, {3, 8}, {0, mods}));
    return p;
}

TEST(NodeProg, FreshProgramIsZeroedAndUnlocked) {
    NodeProg p(3, 4, 2, 1);
    EXPECT_EQ(p.inp.size(), 4u);
    EXPECT_EQ(p.out.size(), 3u);
    EXPECT_EQ(p.modops.size(), 1u);
    EXPECT_EQ(p.atoms, (std::vector<zelv::SAtom>(2, zelv::SAtom::setting(0))));
    EXPECT_FALSE(p.locked_buffers);
    EXPECT_TRUE(p.out_fb_cons.valid());
    for (const auto& b : p.cur_inp) EXPECT_TRUE(b.is_null());
    for (size_t i = 0; i < 128; ++i) ASSERT_EQ(p.out[2].read(i), 0.0f);
    EXPECT_TRUE(NodeProg::empty().prog.empty());
}

TEST(NodeProg, AssignOutputsWiresConnectionsAndOwnBuffers) {
    NodeProg p = two_node_prog();
    p.append_edge(p.prog[1], 5, 2, std::nullopt);
    p.assign_outputs();
    EXPECT_TRUE(p.locked_buffers);
    EXPECT_EQ(p.cur_inp[5], p.out[2]);
    for (size_t i = 0; i < 8; ++i) {
        if (i != 5) {
            EXPECT_EQ(p.cur_inp[i], p.inp[i]) << i;
        }
    }
    // Mask bits count from the start of the node's own range: input 5 in a range starting at 3 is
    // bit 2, and output 2 in a range starting at 0 is bit 2 as well.
    EXPECT_EQ(p.prog[1].in_connected, 1u << 2);
    EXPECT_EQ(p.prog[0].out_connected, 1u << 2);
    EXPECT_EQ(p.prog[1].out_connected, 0u);
}

TEST(NodeProg, ModulatedInputReadsTheModulationBuffer) {
    NodeProg p = two_node_prog(1);
    p.append_edge(p.prog[1], 5, 2, 0);
    p.assign_outputs();
    EXPECT_EQ(p.cur_inp[5], p.modops[0].modbuf);
    EXPECT_EQ(p.modops[0].inbuf, p.inp[5]);
    EXPECT_EQ(p.modops[0].outbuf, p.out[2]);

    p.params[5] = 0.25f;
    p.initialize_input_buffers();
    p.out[2].fill(0.5f);
    p.modops[0].set_amt(0.5f);
    p.modops[0].process(3);
    // 0.25 from the parameter plus the signal 0.5 times the amount 0.5 gives 0.5. Only frames 0 to
    // 2 were processed, so frame 3 still holds zero.
    EXPECT_EQ(p.modops[0].modbuf.read(0), 0.5f);
    EXPECT_EQ(p.modops[0].modbuf.read(2), 0.5f);
    EXPECT_EQ(p.modops[0].modbuf.read(3), 0.0f);
}

TEST(NodeProg, AppendEdgeSetsAnOutputBitOnceForTwoConnections) {
    NodeProg p = two_node_prog();
    p.append_edge(p.prog[1], 3, 1, std::nullopt);
    p.append_edge(p.prog[1], 4, 1, std::nullopt);
    EXPECT_EQ(p.prog[0].out_connected, 1u << 1);
    ASSERT_EQ(p.prog[1].inputs.size(), 2u);
    EXPECT_EQ(p.prog[1].in_connected, 0b11u);
    // A connection to a node without a step records only the output side.
    NodeOp other = step(7, {}, {});
    // Slot 7 has no step here, while output 3 is the first output of slot 1, which gives bit 0.
    p.append_edge(other, 0, 3, std::nullopt);
    EXPECT_EQ(p.prog[1].out_connected, 1u);
    EXPECT_EQ(p.prog[1].inputs.size(), 2u);
}

TEST(NodeProg, SwapPreviousOutputsMovesSignalsSlotBySlot) {
    NodeProg prev(3, 1, 0, 0);
    prev.prog.push_back(step(0, {0, 3}, {0, 1}));
    for (size_t k = 0; k < 3; ++k) prev.out[k].fill(float(k + 1));
    prev.assign_outputs();

    NodeProg next(5, 2, 0, 0);
    // Kept to show that an output slot beyond the old program's three keeps its own buffer.
    const auto fresh3 = next.out[3];
    next.swap_previous_outputs(prev);
    EXPECT_FALSE(prev.locked_buffers);
    for (const auto& b : prev.cur_inp) EXPECT_TRUE(b.is_null());
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(next.out[k].read(127), float(k + 1));
    EXPECT_EQ(next.out[3], fresh3);
    EXPECT_EQ(prev.out[0].read(0), 0.0f);
}

TEST(NodeProg, InstallingAllocatesNothing) {
    NodeProg p = two_node_prog(1);
    p.append_edge(p.prog[1], 5, 2, 0);
    NodeProg prev(2, 0, 0, 0);
    // The target of the move is built before the probe starts, so its construction is not counted.
    NodeProg moved;
    {
        testkit::RtProbe probe;
        p.initialize_input_buffers();
        p.swap_previous_outputs(prev);
        p.assign_outputs();
        moved = std::move(p);
        EXPECT_TRUE(probe.counts().clean());
    }
    EXPECT_TRUE(moved.locked_buffers);
}

}  // namespace
