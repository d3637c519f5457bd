#include "plugin/framework/audio_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

namespace zelvora::plug {
namespace {

constexpr uint32_t kFrames = 8;

template <typename Channels>
bool is_a_channel(const float* p, const Channels& channels) {
    return p && std::find(channels.begin(), channels.end(), p) != channels.end();
}

// One arena, so that channels can be laid out to overlap: output channels hold 9 before the call,
// and the first sample of input channel c is c + 1.
struct Bus {
    std::array<float, 8 * kFrames> arena{};
    std::vector<float*> outs;
    std::vector<const float*> ins;
};

TEST(MainBus, InputsStayApartUnlessTheyWouldBeOverwritten) {
    struct Case {
        const char* what;
        std::vector<int> ins;   // arena offsets, -1 for a null channel
        std::vector<int> outs;  // arena offsets
        uint32_t direct;
        std::vector<bool> stays;       // per direct channel: read where the host has it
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
    // The remembered stereo bus the wrappers use must agree with the general placement everywhere.
    const struct {
        const char* name;
        AudioBuffer (*build)(const float* const*, uint32_t, float* const*, uint32_t, uint32_t,
                             uint32_t);
    } builders[] = {
        {"main_bus", &main_bus},
        // One memo per direct count across the cases, each with buffers of its own.
        {"MainBusMemo", +[](const float* const* ins, uint32_t in_count, float* const* outs,
                            uint32_t out_count, uint32_t frames, uint32_t direct) {
             static MainBusMemo memos[] = {MainBusMemo(0), MainBusMemo(1), MainBusMemo(2)};
             const AudioBuffer* bus = memos[direct].bus(ins, in_count, outs, out_count, frames);
             return bus ? *bus : AudioBuffer();
         }}};
    for (const auto& builder : builders)
        for (const Case& c : cases) {
            SCOPED_TRACE(builder.name);
            Bus b;
            for (size_t k = 0; k < c.ins.size(); ++k) {
                float* p = c.ins[k] < 0 ? nullptr : b.arena.data() + c.ins[k];
                b.ins.push_back(p);
            }
            for (int o : c.outs) {
                b.outs.push_back(b.arena.data() + o);
                std::fill_n(b.outs.back(), kFrames, 9.0f);
            }
            for (size_t k = 0; k < b.ins.size(); ++k) {
                // Partial overlaps share the arena: the input's own value goes at its first sample.
                if (b.ins[k]) b.arena[size_t(c.ins[k])] = float(k + 1);
            }
            const AudioBuffer bus =
                builder.build(b.ins.empty() ? nullptr : b.ins.data(), uint32_t(b.ins.size()),
                              b.outs.data(), uint32_t(b.outs.size()), kFrames, c.direct);
            ASSERT_EQ(bus.channels(), b.outs.size()) << c.what;
            ASSERT_EQ(bus.frames(), kFrames) << c.what;
            for (uint32_t k = 0; k < AudioBuffer::kDirectInputs; ++k) {
                const float* host_in = k < b.ins.size() ? b.ins[k] : nullptr;
                if (c.stays[k]) {
                    EXPECT_EQ(bus.input(k), host_in) << c.what << " input " << k;
                } else {
                    EXPECT_EQ(bus.input(k), bus.channel(k)) << c.what << " input " << k;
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

// A memo that remembered one block's buffers must decide afresh as soon as anything differs.
TEST(MainBusMemo, ABlockWithOtherBuffersIsDecidedAfresh) {
    struct Block {
        const char* what;
        std::vector<int> ins;   // arena offsets, -1 for a null channel
        std::vector<int> outs;  // arena offsets, -1 for a null channel
        uint32_t frames;
        uint32_t direct;
        std::vector<bool> stays;  // per direct channel; empty: refused (a null output)
    } blocks[] = {
        {"separate buffers", {0, 16}, {24, 40}, 8, 2, {true, true}},
        {"the same again", {0, 16}, {24, 40}, 8, 2, {true, true}},
        {"an input moved onto its output", {28, 16}, {24, 40}, 8, 2, {false, true}},
        {"back apart", {0, 16}, {24, 40}, 8, 2, {true, true}},
        {"an output moved onto an input", {0, 16}, {2, 40}, 8, 2, {false, true}},
        {"apart at half the length", {0, 16}, {5, 40}, 4, 2, {true, true}},
        {"the same pointers overlap at full length", {0, 16}, {5, 40}, 8, 2, {false, true}},
        {"apart again", {0, 16}, {24, 40}, 8, 2, {true, true}},
        {"a plug-in that reads none itself", {0, 16}, {24, 40}, 8, 0, {false, false}},
        {"apart again", {0, 16}, {24, 40}, 8, 2, {true, true}},
        {"a null output after the same ones", {0, 16}, {24, -1}, 8, 2, {}},
        {"an input gone", {0}, {24, 40}, 8, 2, {true, true}},
        {"apart again", {0, 16}, {24, 40}, 8, 2, {true, true}},
        {"a third output", {0, 16}, {24, 40, 48}, 8, 2, {true, true}},
        {"a null third output", {0, 16}, {24, 40, -1}, 8, 2, {}},
    };
    // A plug-in's direct count is fixed, so another count is another plug-in's memo.
    MainBusMemo memos[] = {MainBusMemo(0), MainBusMemo(1), MainBusMemo(2)};
    std::array<float, 8 * kFrames> arena{};
    for (const Block& b : blocks) {
        MainBusMemo& memo = memos[b.direct];
        SCOPED_TRACE(b.what);
        auto at = [&](int offset) { return offset < 0 ? nullptr : arena.data() + offset; };
        std::vector<const float*> ins;
        std::vector<float*> outs;
        for (int o : b.outs) {
            outs.push_back(at(o));
            if (outs.back()) std::fill_n(outs.back(), b.frames, 9.0f);
        }
        for (size_t k = 0; k < b.ins.size(); ++k) {
            ins.push_back(at(b.ins[k]));
            if (ins.back()) arena[size_t(b.ins[k])] = float(k + 1);
        }
        const AudioBuffer* found = memo.bus(ins.data(), uint32_t(ins.size()), outs.data(),
                                            uint32_t(outs.size()), b.frames);
        if (b.stays.empty()) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        const AudioBuffer& bus = *found;
        ASSERT_EQ(bus.channels(), outs.size());
        EXPECT_EQ(bus.frames(), b.frames);
        for (uint32_t k = 0; k < AudioBuffer::kDirectInputs; ++k) {
            const float* host_in = k < ins.size() ? ins[k] : nullptr;
            if (b.stays[k]) {
                EXPECT_EQ(bus.input(k), host_in) << "input " << k;
            } else {
                ASSERT_EQ(bus.input(k), bus.channel(k)) << "input " << k;
                EXPECT_EQ(bus.input(k)[0], host_in ? float(k + 1) : 0.0f) << "input " << k;
            }
            EXPECT_EQ(bus.input_in_place(k), is_a_channel(bus.input(k), outs)) << "input " << k;
        }
        EXPECT_EQ(bus.any_input_in_place(),
                  is_a_channel(bus.input(0), outs) || is_a_channel(bus.input(1), outs));
    }
}

// A host may hand the same channel pointers in another array: the remembered bus reads this
// call's array, never the last one's.
TEST(MainBusMemo, ARememberedBusReadsTheCallsOwnArray) {
    std::array<float, 4 * kFrames> arena{};
    const float* ins[2] = {arena.data(), arena.data() + kFrames};
    float* outs[2] = {arena.data() + 2 * kFrames, arena.data() + 3 * kFrames};
    float* again[2] = {outs[0], outs[1]};
    MainBusMemo memo(2);
    ASSERT_NE(memo.bus(ins, 2, outs, 2, kFrames), nullptr);
    const AudioBuffer* bus = memo.bus(ins, 2, again, 2, kFrames);
    ASSERT_NE(bus, nullptr);
    // The first array is gone; a bus still reading it would find these.
    outs[0] = outs[1] = nullptr;
    EXPECT_EQ(bus->channel(0), arena.data() + 2 * kFrames);
    EXPECT_EQ(bus->channel(1), arena.data() + 3 * kFrames);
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
    EXPECT_EQ(one.input(1), nullptr);
}

}  // namespace
}  // namespace zelvora::plug
