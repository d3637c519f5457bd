// The renderer and the plug-in instance run one block operation: for the same patch, events and
// host block size their samples agree to the bit.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <vector>

#include "plugin/framework/audio_buffer.h"
#include "plugin/framework/note_event.h"
#include "testkit/temp_dir.h"
#include "tools/zelvora-render/render.h"
#include "zelvora/plug/testing/test_patches.h"
#include "zelvora/plug/zelvora_plug.h"

namespace {

using zelvora::plug::NoteEvent;
using zelvora::render::CcSpec;
using zelvora::render::NoteSpec;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kBlock = 300;  // two full chunks and a short one
constexpr uint32_t kFrames = 6000;

// The plug-in's host: blocks of kBlock frames, each with the options' events that fall into it,
// the injected events sent before the first one.
std::vector<float> play_instance(const zelvora::render::Options& o) {
    zelvora::plug::ZelvoraPlug plug;  // reads "init.zvy" from the working directory
    EXPECT_TRUE(plug.activate({}, {float(kRate), 1, kBlock, zelvora::plug::ProcessMode::Offline}));
    {
        std::lock_guard lock(plug.matrix()->mutex);
        for (const auto& ev : o.injected) plug.matrix()->matrix.inject_midi_event(ev);
    }
    struct Timed {
        uint64_t frame;
        NoteEvent ev;
    };
    std::vector<Timed> all;  // in the renderer's order: notes (on, then off), then controllers
    for (const NoteSpec& n : o.notes) {
        all.push_back({n.frame, {NoteEvent::Kind::NoteOn, 0, n.note, 0, n.velocity}});
        all.push_back({n.frame + n.length, {NoteEvent::Kind::NoteOff, 0, n.note, 0, 0.0f}});
    }
    for (const CcSpec& c : o.ccs)
        all.push_back({c.frame, {NoteEvent::Kind::MidiCC, 0, c.cc, 0, c.value}});

    std::vector<float> left(kFrames, 0.0f);
    std::vector<float> right(kFrames, 0.0f);
    zelvora::plug::EventBuffer events;
    for (uint32_t pos = 0; pos < kFrames; pos += kBlock) {
        events.clear();
        for (const Timed& t : all) {
            if (t.frame < pos || t.frame >= pos + kBlock) continue;
            NoteEvent e = t.ev;
            e.timing = static_cast<uint32_t>(t.frame - pos);
            (void)events.push(e);
        }
        events.sort_by_time();
        float* ch[2] = {left.data() + pos, right.data() + pos};
        const zelvora::plug::AudioBuffer buffer(ch, 2, kBlock, {nullptr, nullptr});
        zelvora::plug::ProcessContext context(events);
        (void)plug.process(buffer, context);
    }
    return left;
}

TEST(PluginParity, RendererAndInstanceGiveTheSameSamples) {
    testkit::TempCwd cwd("zelvora-parity");
    const std::string patch =
        zelvora::plug::testing::patch_text(zelvora::plug::testing::place_midi_voice);
    std::ofstream("init.zvy") << patch;

    zelvora::render::Options o;
    o.patch = "init.zvy";
    o.rate = kRate;
    o.seconds = double(kFrames) / kRate;
    o.block = kBlock;
    // Notes inside a chunk, on a chunk's edge and across a block's end; controllers between them;
    // two injected notes, which sound from the first frame in the order they were sent.
    o.notes = {{40, 60, 0.8f, 500}, {256, 64, 0.5f, 700}, {1190, 67, 1.0f, 1500}};
    o.ccs = {{100, 1, 0.25f}, {256, 7, 1.0f}, {2999, 1, 0.75f}};
    o.injected = {zelv::ZvMidiEvent{zelv::ZvMidiEvent::NoteOn{0, 48, 0.9f}},
                  zelv::ZvMidiEvent{zelv::ZvMidiEvent::NoteOff{0, 48}},
                  zelv::ZvMidiEvent{zelv::ZvMidiEvent::NoteOn{0, 55, 0.7f}}};

    const auto rendered = zelvora::render::render(o);
    ASSERT_TRUE(rendered.has_value()) << rendered.error();
    const std::vector<float> plugged = play_instance(o);
    ASSERT_EQ(rendered->left.size(), plugged.size());
    size_t sounding = 0;
    for (size_t i = 0; i < plugged.size(); ++i) {
        // Bit for bit: the same floats, NaN or not.
        ASSERT_EQ(std::bit_cast<uint32_t>(rendered->left[i]), std::bit_cast<uint32_t>(plugged[i]))
            << "frame " << i;
        sounding += plugged[i] != 0.0f;
    }
    // The voice played: the comparison is not one of two silences.
    EXPECT_GT(sounding, kFrames / 4);
}

}  // namespace
