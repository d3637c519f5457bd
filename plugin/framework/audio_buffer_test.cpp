/*
 * Checks which inputs `main_bus` leaves where the host has them and which it copies into the
 * output channels. Each table case places inputs and outputs at offsets in one shared arena, marks
 * them with known samples, and compares the resulting pointers, flags and samples. A second test
 * covers the constructor that takes the channels themselves as inputs.
 */
#include "plugin/framework/audio_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace zelvora::plug {
namespace {

// The offsets in the table count on this length: channels 8 apart just touch, and those 4 apart
// share half their samples.
constexpr uint32_t kFrames = 8;

// Null is not a channel, so a silent input does not count as in place.
template <typename Channels>
bool is_a_channel(const float* p, const Channels& channels) {
    return p && std::find(channels.begin(), channels.end(), p) != channels.end();
}

// One arena, so that channels can be laid out to overlap: output channels hold 9 before the call,
// and the first sample of input channel c is c + 1.
struct Bus {
    // Room for 64 samples; the highest offset used, 40, ends at 48. The pointers below lead into
    // this array, so a Bus must not be copied once they are set.
    std::array<float, 8 * kFrames> arena{};
    std::vector<float*> outs;
    std::vector<const float*> ins;
};

// In the case placed after all, input 1 at 28 partly overlaps output 1 at 24 and has to be copied
// there. Input 0 is exactly that output, so it would be overwritten and is copied first, to 16.
// Crossed inputs that match outputs exactly can both stay, as nothing is written.
TEST(MainBus, InputsStayApartUnlessTheyWouldBeOverwritten) {
    struct Case {
        const char* what;
        std::vector<int> ins;   // arena offsets, -1 for a null channel
        std::vector<int> outs;  // arena offsets
        uint32_t direct;
        // Two entries even when `direct` is smaller, since the loop below checks `kDirectInputs`
        // inputs.
        std::vector<bool> stays;       // per direct channel: read where the host has it
        // A 9 means the channel was left alone for the plug-in to write.
        std::vector<float> outs_hold;  // first sample of each output after the call
    } cases[] = {
        {"separate buffers", {0, 8}, {16, 24}, 2, {true, true}, {9, 9}},
        {"a plug-in that reads none itself", {0, 8}, {16, 24}, 0, {false, false}, {1, 2}},
        {"one direct channel", {0, 8}, {16, 24}, 1, {true, false}, {9, 2}},
        {"in place", {16, 24}, {16, 24}, 2, {true, true}, {1, 2}},
        {"null inputs are silence", {-1, -1}, {16, 24}, 2, {true, true}, {9, 9}},
        {"no inputs", {}, {16, 24}, 2, {true, true}, {9, 9}},
        {"crossed in place", {24, 16}, {16, 24}, 2, {true, true}, {2, 1}},
        {"in place of a channel placed after all", {24, 28}, {16, 24}, 2, {false, false}, {1, 2}},
        {"overlapping its own output", {20, 8}, {16, 24}, 2, {false, true}, {1, 9}},
        {"a third output channel gets its input",
         {0, 8, 32},
         {16, 24, 40},
         2,
         {true, true},
         {9, 9, 3}},
        {"a third output channel without input is cleared",
         {0, 8},
         {16, 24, 40},
         2,
         {true, true},
         {9, 9, 0}},
    };
    for (const Case& c : cases) {
        Bus b;
        for (size_t k = 0; k < c.ins.size(); ++k) {
            float* p = c.ins[k] < 0 ? nullptr : b.arena.data() + c.ins[k];
            b.ins.push_back(p);
        }
        // Outputs are filled before the inputs are marked, because the 9s would wipe out the mark
        // of an input that shares their samples.
        for (int o : c.outs) {
            b.outs.push_back(b.arena.data() + o);
            std::fill_n(b.outs.back(), kFrames, 9.0f);
        }
        for (size_t k = 0; k < b.ins.size(); ++k) {
            // Partial overlaps share the arena: the input's own value goes at its first sample.
            if (b.ins[k]) b.arena[size_t(c.ins[k])] = float(k + 1);
        }
        const AudioBuffer bus =
            main_bus(b.ins.empty() ? nullptr : b.ins.data(), uint32_t(b.ins.size()), b.outs.data(),
                     uint32_t(b.outs.size()), kFrames, c.direct);
        ASSERT_EQ(bus.channels(), b.outs.size()) << c.what;
        ASSERT_EQ(bus.frames(), kFrames) << c.what;
        for (uint32_t k = 0; k < AudioBuffer::kDirectInputs; ++k) {
            const float* host_in = k < b.ins.size() ? b.ins[k] : nullptr;
            if (c.stays[k]) {
                EXPECT_EQ(bus.input(k), host_in) << c.what << " input " << k;
            } else {
                EXPECT_EQ(bus.input(k), bus.channel(k)) << c.what << " input " << k;
                // A placed input reads as the host's first sample, or as zero when there was none.
                EXPECT_EQ(bus.input(k)[0], host_in ? float(k + 1) : 0.0f) << c.what << " " << k;
            }
            EXPECT_EQ(bus.input_in_place(k), is_a_channel(bus.input(k), b.outs))
                << c.what << " input " << k;
        }
        EXPECT_EQ(bus.any_input_in_place(),
                  is_a_channel(bus.input(0), b.outs) || is_a_channel(bus.input(1), b.outs))
            << c.what;
        for (size_t k = 0; k < c.outs_hold.size(); ++k)
            EXPECT_EQ(b.outs[k][0], c.outs_hold[k]) << c.what << " output " << k;
    }
}

TEST(MainBus, TheDefaultBufferHoldsItsInputsInItsChannels) {
    float l[4] = {1, 1, 1, 1};
    float r[4] = {2, 2, 2, 2};
    float* ch[2] = {l, r};
    const AudioBuffer two(ch, 2, 4);
    EXPECT_EQ(two.input(0), l);
    EXPECT_EQ(two.input(1), r);
    const AudioBuffer one(ch, 1, 4);
    EXPECT_EQ(one.input(0), l);
    // The channel list has two pointers, but the count of 1 limits what is taken, so the second
    // input stays null.
    EXPECT_EQ(one.input(1), nullptr);
}

}  // namespace
}  // namespace zelvora::plug
