/*
 * Runs whole plug-in instances as a host would: activate, then blocks of audio with events,
 * comparing the outputs and the executor's event lists with what the patch should give. Host feeds
 * process and takes the matrix mutex for edits; a patch placed there is picked up by the executor
 * at the next process call, even one of zero frames. Blocks are cut into chunks of at most 128
 * frames, so many tests choose lengths and event frames around that boundary. The last tests cover
 * patches that come from a saved state or from "init.zvy".
 */
#include "zelvora/plug/zelvora_plug.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <vector>

#include "common/json.h"
#include "plugin/framework/ftz.h"
#include "testkit/rt_probe.h"
#include "testkit/signal.h"
#include "testkit/temp_dir.h"
#include "testkit/watchdog.h"
#include "zelvdsp/engine.h"
#include "zelvdsp/starter_patch.h"
#include "zelvdsp/testing/test_engine.h"
#include "zelvora/plug/testing/test_patches.h"

namespace zelvora::plug {
namespace {

using zelv::ZvMidiEvent;
using zelv::ZvTimedEvent;
using K = NoteEvent::Kind;

// Shared by the activation in Host and the expected sines, which must agree on it.
constexpr float kRate = 48000.0f;

// Each test builds its instances in a fresh working directory, which holds no "init.zvy".
class ZelvoraPlugTest : public ::testing::Test {
protected:
    testkit::TempCwd cwd_{"zelvora-plug-test"};
};

// Host side of one instance: buffers holding a constant input, the block's events, and the
// framework's flush-to-zero around the call.
struct Host {
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function with a form
    // that a constructor does not allow.
    Host() { EXPECT_TRUE(plug.activate({}, {kRate, 1, 4096, ProcessMode::Realtime})); }

    // Passes no separate inputs, so the output buffers carry the input value into the call and
    // must be overwritten by it. With fewer than 2 channels, process takes its short branch and
    // does not run a block.
    ProcessStatus run(uint32_t frames, float input = 0.5f, uint32_t channels = 2) {
        left.assign(frames, input);
        right.assign(frames, input);
        float* ch[2] = {left.data(), right.data()};
        AudioBuffer buffer(ch, channels, frames);
        ProcessContext context(events);
        ScopedFtz ftz;
        const ProcessStatus s = plug.process(buffer, context);
        // Each run delivers only the events added since the one before it.
        events.clear();
        return s;
    }
    // The inputs are `in` unless `where` names other buffers; the outputs start at 9.
    enum class Inputs { InPlace, Apart, Crossed, None, LeftInPlace };
    // `in` must hold exactly `frames` samples, since left and right take over its size in the
    // in-place layouts.
    ProcessStatus run_with(Inputs where, uint32_t frames, std::vector<float>& in) {
        left.assign(frames, 9.0f);
        right.assign(frames, 9.0f);
        std::array<const float*, 2> inputs{in.data(), in.data()};
        if (where == Inputs::InPlace) {
            left = right = in;
            inputs = {left.data(), right.data()};
        } else if (where == Inputs::Crossed) {
            left = right = in;
            // The hard layout: the second input lies in the buffer of the first output, so writing
            // the left output before the right input has been read would destroy that input.
            inputs = {right.data(), left.data()};
        } else if (where == Inputs::None) {
            inputs = {nullptr, nullptr};
        } else if (where == Inputs::LeftInPlace) {
            // Only the first input shares memory with an output; the second is read from `in`
            // itself.
            left = in;
            inputs = {left.data(), in.data()};
        }
        float* ch[2] = {left.data(), right.data()};
        AudioBuffer buffer(ch, 2, frames, inputs);
        ProcessContext context(events);
        ScopedFtz ftz;
        // Created after the buffers are filled, so that the allocations made by the setup above
        // are not charged to process.
        testkit::RtProbe probe;
        const ProcessStatus s = plug.process(buffer, context);
        EXPECT_TRUE(probe.counts().clean());
        return s;
    }
    // The fatal assertion leaves only this helper; the test that called it goes on, though marked
    // as failed.
    void add(K kind, uint32_t timing, uint8_t number, float value = 0.8f, uint8_t channel = 0) {
        ASSERT_TRUE(events.push({kind, channel, number, timing, value}));
    }
    // Replaces the patch and syncs it, as the editor would.
    template <typename F>
    void patch(F&& place) {
        // Held over both the placing and the sync, so that no other holder of the mutex meets a
        // patch that is placed but not yet synced.
        std::lock_guard lock(plug.matrix()->mutex);
        place(plug.matrix()->matrix);
        ASSERT_TRUE(plug.matrix()->matrix.sync().has_value());
    }
    // The MIDI events echoed to the GUI side since the last call.
    std::vector<ZvMidiEvent> echoes() {
        std::vector<ZvMidiEvent> out;
        std::lock_guard lock(plug.matrix()->mutex);
        // Expects nothing but MIDI echoes in the queue: std::get throws on any other kind of graph
        // event. Draining empties the queue, so a second call returns only later echoes.
        plug.matrix()->matrix.config().drain_graph_events([&](const zelv::GraphEvent& ev) {
            out.push_back(std::get<zelv::GraphEvent::MidiInput>(ev.ev).event);
        });
        return out;
    }
    // What the executor's list holds after a run, which is the list of the last chunk only. The
    // events are copied because the next run changes the list.
    std::vector<ZvTimedEvent> notes() {
        auto e = plug.node_exec().exec_ctx().midi_notes.events();
        return {e.begin(), e.end()};
    }
    // Controllers are kept in a list apart from the notes, again for the last chunk only.
    std::vector<ZvTimedEvent> ccs() {
        auto e = plug.node_exec().exec_ctx().midi_ccs.events();
        return {e.begin(), e.end()};
    }

    ZelvoraPlug plug;
    EventBuffer events;
    std::vector<float> left;
    std::vector<float> right;
};

TEST_F(ZelvoraPlugTest, StarterPatchPlaysItsSineOnTheLeftOutputOnly) {
    Host h;
    ASSERT_EQ(h.run(300), ProcessStatus::Normal);
    for (size_t i = 0; i < 300; ++i) {
        // A 440 Hz sine of amplitude 0.06 that starts at phase 0. Frame 27 is 440 * 27 / 48000 =
        // 0.2475 of a period, so close to the first peak.
        const double want = 0.06 * std::sin(2.0 * std::numbers::pi * 440.0 * double(i) / kRate);
        ASSERT_NEAR(h.left[i], want, 2e-4) << i;
        // The input was not silent, yet the outputs carry only what the engine wrote.
        ASSERT_EQ(h.right[i], 0.0f) << i;
    }
}

TEST_F(ZelvoraPlugTest, ChunksOfAHostBlockAreTheEnginesOwnChunks) {
    // The same patch run by the bare engine in chunks of 128, 128 and 44 frames.
    zelv::test::Engine ref;
    zelv::place_starter_patch(ref.matrix);
    ASSERT_TRUE(ref.matrix.sync().has_value());
    ref.exec.set_sample_rate(kRate);
    std::vector<float> want;
    {
        zelv::test::FpModeGuard fp;
        // Takes over the synced program once, before the first chunk; without it the chunks would
        // run without the starter patch.
        ref.exec.process_graph_updates();
        for (size_t n : {128u, 128u, 44u}) {
            ref.in_l.fill(0.5f);
            ref.in_r.fill(0.5f);
            ref.chunk(n);
            want.insert(want.end(), ref.out_l.begin(), ref.out_l.begin() + n);
        }
    }
    Host h;
    h.run(300);
    // The comparison is exact, which is why the reference uses the same chunk lengths and input
    // values and sets its own floating-point mode.
    EXPECT_EQ(h.left, want);
}

TEST_F(ZelvoraPlugTest, WhereverTheInputsAreTheOutputIsTheSame) {
    using In = Host::Inputs;
    // A block of several chunks, and one of a single short chunk.
    for (uint32_t n : {300u, 100u}) {
        SCOPED_TRACE(n);
        // Inputs and outputs share no memory here, so this run gives the reference for the
        // overlapping layouts.
        Host ref;
        std::vector<float> input(n, 0.5f);
        ASSERT_EQ(ref.run_with(In::Apart, n, input), ProcessStatus::Normal);
        EXPECT_EQ(input, std::vector<float>(n, 0.5f));  // the host's input is only read
        EXPECT_EQ(ref.right, std::vector<float>(n, 0.0f));
        for (In where : {In::InPlace, In::Crossed, In::None, In::LeftInPlace}) {
            // A new instance for each layout, so that its sine starts from the same phase as the
            // reference's.
            Host h;
            ASSERT_EQ(h.run_with(where, n, input), ProcessStatus::Normal);
            EXPECT_EQ(h.left, ref.left) << int(where);
            EXPECT_EQ(h.right, ref.right) << int(where);
        }
    }
}

TEST_F(ZelvoraPlugTest, HostEventsReachTheirChunkAtTheirFrame) {
    // Host frames count from the start of the block, engine frames from the start of the chunk.
    // Frame 130 of 256 lies in the second chunk at 130 - 128 = 2, and frame 299 of 300 in the
    // third at 299 - 256 = 43.
    struct Case {
        const char* what;
        uint32_t frames;
        NoteEvent event;
        ZvTimedEvent in_last_chunk;
    } cases[] = {
        {"note on in the second chunk",
         256,
         {K::NoteOn, 3, 60, 130, 0.75f},
         ZvTimedEvent::note_on(2, 3, 60, 0.75f)},
        {"note off", 64, {K::NoteOff, 15, 61, 63, 0.5f}, ZvTimedEvent::note_off(63, 15, 61)},
        {"a choke is a note off", 64, {K::Choke, 0, 62, 5, 0.0f}, ZvTimedEvent::note_off(5, 0, 62)},
        {"controller", 300, {K::MidiCC, 2, 7, 299, 0.25f}, ZvTimedEvent::cc(43, 2, 7, 0.25f)},
    };
    for (const Case& c : cases) {
        Host h;
        ASSERT_TRUE(h.events.push(c.event));
        h.run(c.frames);
        // The lists show the last chunk alone, so each case puts its event there; the other list
        // must stay empty.
        const auto list = c.in_last_chunk.is_cc() ? h.ccs() : h.notes();
        const auto other = c.in_last_chunk.is_cc() ? h.notes() : h.ccs();
        ASSERT_EQ(list.size(), 1u) << c.what;
        EXPECT_EQ(list[0], c.in_last_chunk) << c.what;
        EXPECT_TRUE(other.empty()) << c.what;
        // Echoes carry the event without its frame, hence the comparison with the kind alone.
        EXPECT_EQ(h.echoes(), std::vector{c.in_last_chunk.kind}) << c.what;
    }
}

TEST_F(ZelvoraPlugTest, EventsOfAnEarlierChunkAreNotCarriedIntoTheNext) {
    Host h;
    // Frame 127 is the last one of the first chunk. After 256 frames the lists belong to the
    // second chunk and must be empty, while the two echoes prove that both events were delivered.
    h.add(K::NoteOn, 127, 60);
    h.add(K::MidiCC, 100, 1, 0.5f);
    h.run(256);
    EXPECT_TRUE(h.notes().empty());
    EXPECT_TRUE(h.ccs().empty());
    EXPECT_EQ(h.echoes().size(), 2u);
}

TEST_F(ZelvoraPlugTest, FullListsHoldTheRestForTheNextChunk) {
    struct Case {
        const char* what;
        K kind;
        size_t count;  // events spread over the first 128 frames
        size_t room;   // what one chunk takes
    } cases[] = {
        {"notes", K::NoteOn, 600, 512},
        {"controllers", K::MidiCC, 1100, 1024},
    };
    for (const Case& c : cases) {
        auto fill = [&](Host& h) {
            // Spreads the events evenly over frames 0 to 127: of 600 notes, number 599 falls on
            // 599 * 128 / 600 = 127. The note or controller number wraps at 128 to stay in the
            // MIDI range and later identifies the event.
            for (size_t k = 0; k < c.count; ++k)
                h.add(c.kind, uint32_t(k * 128 / c.count), uint8_t(k % 128), 0.5f);
        };
        auto list = [&](Host& h) { return c.kind == K::MidiCC ? h.ccs() : h.notes(); };
        {
            // One chunk: the first `room` events are delivered at their frames, the others not.
            Host h;
            fill(h);
            h.run(128);
            const auto got = list(h);
            ASSERT_EQ(got.size(), c.room) << c.what;
            for (size_t k = 0; k < c.room; ++k) {
                ASSERT_EQ(got[k].timing, k * 128 / c.count) << c.what << " " << k;
                ASSERT_EQ(got[k].kind, ZvTimedEvent::new_timed(0, got[k].kind).kind);
            }
        }
        {
            // Two chunks: the held-back events come in the second, due at once, in order.
            Host h;
            fill(h);
            h.run(256);
            const auto got = list(h);
            // 600 - 512 = 88 notes, or 1100 - 1024 = 76 controllers, are left for the second
            // chunk.
            ASSERT_EQ(got.size(), c.count - c.room) << c.what;
            for (size_t k = 0; k < got.size(); ++k) {
                ASSERT_EQ(got[k].timing, 0u) << c.what;
                const auto* cc = std::get_if<ZvMidiEvent::CC>(&got[k].kind.v);
                const auto* on = std::get_if<ZvMidiEvent::NoteOn>(&got[k].kind.v);
                // Exactly one of the two pointers is set, depending on the case. Both 512 and 1024
                // are multiples of 128, so the first event held back has number 0 and the
                // following ones count up from there.
                ASSERT_EQ(cc ? cc->cc : on->note, (c.room + k) % 128) << c.what;
            }
            // Every delivered event is echoed while the queue to the GUI side has room.
            EXPECT_EQ(h.echoes().size(), std::min<size_t>(c.count, zelv::kEngineQueueCapacity))
                << c.what;
        }
    }
}

TEST_F(ZelvoraPlugTest, InjectedEventsComeFirstInTheOrderSent) {
    Host h;
    const ZvMidiEvent sent[] = {
        {ZvMidiEvent::NoteOn{0, 60, 1.0f}},
        {ZvMidiEvent::CC{1, 7, 0.5f}},
        {ZvMidiEvent::NoteOff{0, 60}},
    };
    {
        // Injection goes through the shared matrix, so it needs the same mutex as an edit; the
        // events wait there until the next run.
        std::lock_guard lock(h.plug.matrix()->mutex);
        for (const ZvMidiEvent& e : sent) h.plug.matrix()->matrix.inject_midi_event(e);
    }
    h.add(K::NoteOn, 3, 64);
    h.add(K::MidiCC, 4, 8, 0.25f);
    h.run(64);
    // Injected events are due at frame 0 and stand before the host's note at frame 3. The injected
    // controller is missing here because it goes to the other list.
    EXPECT_EQ(h.notes(),
              (std::vector{ZvTimedEvent::new_timed(0, sent[0]), ZvTimedEvent::new_timed(0, sent[2]),
                           ZvTimedEvent::note_on(3, 0, 64, 0.8f)}));
    EXPECT_EQ(h.ccs(),
              (std::vector{ZvTimedEvent::new_timed(0, sent[1]), ZvTimedEvent::cc(4, 0, 8, 0.25f)}));
    // Unlike the two lists, the echoes keep one common order, with the controller between the
    // injected note on and note off.
    EXPECT_EQ(h.echoes(),
              (std::vector{sent[0], sent[1], sent[2], ZvMidiEvent{ZvMidiEvent::NoteOn{0, 64, 0.8f}},
                           ZvMidiEvent{ZvMidiEvent::CC{0, 8, 0.25f}}}));
    // Delivered once: the next call has none of them.
    h.run(64);
    EXPECT_TRUE(h.notes().empty());
    EXPECT_TRUE(h.ccs().empty());
}

TEST_F(ZelvoraPlugTest, AnEmptyBlockStillTakesOverPendingUpdates) {
    // The two counts take different paths: with 0 channels process calls process_graph_updates
    // itself, with 2 it relies on run_block to do so although there are no frames to render.
    for (uint32_t channels : {0u, 2u}) {
        Host h;
        h.run(0, 0.5f, channels);
        // The starter patch compiles to three operations; after the clear below, the program must
        // be empty.
        EXPECT_EQ(h.plug.node_exec().prog().prog.size(), 3u);
        h.patch([](zelv::Matrix& m) { m.clear(); });
        h.run(0, 0.5f, channels);
        EXPECT_EQ(h.plug.node_exec().prog().prog.size(), 0u) << channels << " channels";
    }
}

TEST_F(ZelvoraPlugTest, WithoutAnOutNodeBothOutputsAreSilent) {
    // The host's outputs hold its inputs (in place) or anything else: nothing of it stays.
    const struct {
        const char* what;
        void (*place)(zelv::Matrix&);
    } cases[] = {
        {"empty", [](zelv::Matrix& m) { m.clear(); }},
        {"sine alone",
         [](zelv::Matrix& m) {
             m.clear();
             // A node that runs but is not connected to an output, so the program is not empty and
             // still nothing may be heard.
             m.place(0, 0, zelv::Cell::empty(zelv::NodeId(zelv::NodeType::Sin)));
         }},
    };
    for (const auto& c : cases) {
        Host h;
        h.patch(c.place);
        // In place, an output that was not cleared would still show 0.75; in the separate layout
        // below it would show the 9 it was filled with.
        h.run(300, 0.75f);
        EXPECT_EQ(h.left, std::vector<float>(300, 0.0f)) << c.what;
        EXPECT_EQ(h.right, std::vector<float>(300, 0.0f)) << c.what;
        std::vector<float> in(200, 0.25f);
        h.run_with(Host::Inputs::Apart, 200, in);
        EXPECT_EQ(h.left, std::vector<float>(200, 0.0f)) << c.what;
        EXPECT_EQ(h.right, std::vector<float>(200, 0.0f)) << c.what;
    }
}

TEST_F(ZelvoraPlugTest, ActivationPassesTheSampleRate) {
    Host h;
    EXPECT_EQ(h.plug.node_exec().sample_rate(), kRate);
    // Activated a second time without a new instance: the executor must take the new rate. Of the
    // configuration, activate passes on nothing but the sample rate.
    ASSERT_TRUE(h.plug.activate({}, {96000.0f, 1, 512, ProcessMode::Offline}));
    EXPECT_EQ(h.plug.node_exec().sample_rate(), 96000.0f);
}

TEST_F(ZelvoraPlugTest, ExtNodesPlayTheHostParametersAtOnce) {
    using zelv::NodeType;
    const NodeType ext[] = {NodeType::ExtA, NodeType::ExtB, NodeType::ExtC,
                            NodeType::ExtD, NodeType::ExtE, NodeType::ExtF};
    Host h;
    // The cast holds because ZelvoraPlug's params() returns its ZelvoraPlugParams. The reference
    // outlives the temporary pointer since the plug-in keeps its own.
    auto& params = static_cast<ZelvoraPlugParams&>(*h.plug.params());
    for (size_t slot = 0; slot < kZelvoraParamCount; ++slot) {
        // Three slots belong to each node: slot 7, "c2", gives 7 / 3 = 2 for ExtC and 7 % 3 = 1
        // for its second parameter.
        h.patch([&](zelv::Matrix& m) {
            testing::place_param_probe(m, ext[slot / 3], uint8_t(slot % 3));
        });
        // With all the others at 0, a probe that read the wrong slot would give 0 instead of 0.37.
        for (size_t k = 0; k < kZelvoraParamCount; ++k) params.param(k).set_value(0.0);
        params.param(slot).set_from_host(0.37);
        h.run(128);
        // The first sample already has the full value, so a parameter change is not smoothed in
        // from the 0 set before it.
        EXPECT_EQ(h.left.front(), 0.37f) << kZelvoraParamIds[slot];
        EXPECT_EQ(h.left.back(), 0.37f) << kZelvoraParamIds[slot];
    }
}

TEST_F(ZelvoraPlugTest, ANoteSoundsAtItsFrameAndPitch) {
    Host h;
    h.patch(testing::place_midi_voice);
    h.run(512);  // the voice is in place and quiet
    EXPECT_EQ(h.left, std::vector<float>(512, 0.0f));

    // Frame 130 is frame 2 of the second chunk, so the silence checked below also covers the two
    // frames of that chunk before the note. MIDI note 69 is 440 Hz.
    h.add(K::NoteOn, 130, 69, 1.0f);
    h.run(4096);
    for (size_t i = 0; i < 130; ++i) ASSERT_EQ(h.left[i], 0.0f) << i;
    // Searches for the first sample that is not zero. A sine starting at phase 0 can itself begin
    // with a zero, so the onset may come slightly after the note.
    size_t onset = 130;
    while (onset < h.left.size() && h.left[onset] == 0.0f) ++onset;
    EXPECT_LE(onset, 132u);  // the sine starts from phase 0
    // Measured from frame 200 on, past the onset.
    EXPECT_NEAR(testkit::rising_crossing_hz(h.left, kRate, 200, 4096), 440.0, 0.5);
    EXPECT_EQ(h.right, std::vector<float>(4096, 0.0f));

    // A note off silences it; an octave up sounds at twice the pitch.
    h.add(K::NoteOff, 0, 69, 0.0f);
    h.add(K::NoteOn, 1000, 81, 1.0f);
    h.run(4096);
    // The first 8 frames are left out, as the note off at frame 0 may take a few samples to reach
    // the output.
    for (size_t i = 8; i < 1000; ++i) ASSERT_EQ(h.left[i], 0.0f) << i;
    EXPECT_NEAR(testkit::rising_crossing_hz(h.left, kRate, 1100, 4096), 880.0, 1.0);
}

// The bare patch text, without the JSON string that save_fields wraps around it.
std::string saved_patch(ZelvoraPlug& plug) {
    return static_cast<ZelvoraPlugParams&>(*plug.params()).state().save_patch();
}

TEST_F(ZelvoraPlugTest, AStateWithOutOfRangeValuesPlaysInRange) {
    const std::string starter = testing::patch_text(zelv::place_starter_patch);
    // Fails when the text to replace is not found; otherwise a change in the saved format would
    // leave the patch unaltered and the test would pass without testing anything.
    const auto replaced = [](std::string text, std::string_view from, std::string_view to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    };
    // Out's gain (0..2, default 1) and the sine's pitch (default 440 Hz) are infinite as floats,
    // and so take their defaults.
    std::string hostile = replaced(starter, R"(["out",0,"gain",1.0])", R"(["out",0,"gain",1e308])");
    hostile = replaced(hostile, R"(["sin",0,"freq",440.0])", R"(["sin",0,"freq",1e39])");
    std::string field;
    zv::json::append_quoted(field, hostile);
    Host h;
    ASSERT_TRUE(h.plug.params()->load_fields({{"ZelSta", field}}));
    // The starter patch holds the defaults in both places, 1.0 and 440.0, so falling back to them
    // gives its text again.
    EXPECT_TRUE(saved_patch(h.plug) == starter);
    h.run(4096);
    float peak = 0.0f;
    for (float v : h.left) {
        ASSERT_TRUE(std::isfinite(v));
        peak = std::max(peak, std::fabs(v));
    }
    // 4096 frames hold about 37 periods of 48000 / 440 = 109 frames, enough for some sample to
    // fall very near a peak.
    EXPECT_NEAR(peak, 0.06f, 1e-4f);
}

TEST_F(ZelvoraPlugTest, InitPatchFileInTheWorkingDirectoryReplacesTheStarterPatch) {
    const std::string voice = testing::patch_text(testing::place_midi_voice);
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the instance reads it.
    std::ofstream("init.zvy") << voice << "\n";
    ::testing::internal::CaptureStdout();
    ZelvoraPlug plug;
    // Load errors are printed to standard output, so silence shows that the file was accepted.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(saved_patch(plug) == voice);
}

TEST_F(ZelvoraPlugTest, AnInitPatchFileThatDoesNotLoadLeavesTheStarterPatch) {
    const std::string starter = testing::patch_text(zelv::place_starter_patch);
    // Neither a FIFO nor a device may block or exhaust the instance's start.
    testkit::Watchdog watchdog(60);
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
    const auto fifo = [] { ASSERT_EQ(::mkfifo("init.zvy", 0600), 0); };
    // Reading this device never reaches an end, so a loader that read the whole file would not
    // stop.
    const auto zero = [] { std::filesystem::create_symlink("/dev/zero", "init.zvy"); };
    const auto dir = [] { std::filesystem::create_directory("init.zvy"); };
    const std::string not_regular = "Error loading init.zvy: IO(\"not a regular file\")\n";
    struct Case {
        const char* what;
        std::optional<std::string> file;
        // Compared as a prefix of the output, so a case can stop before the parser's own wording,
        // as "cut short" does after the bracket.
        std::string message;
        std::function<void()> make = {};
    } cases[] = {
        {"a FIFO", std::nullopt, not_regular, fifo},
        {"a link to /dev/zero", std::nullopt, not_regular, zero},
        {"a directory", std::nullopt, not_regular, dir},
        {"no file", std::nullopt, "Error loading init.zvy: IO(\"No such file or directory\")\n"},
        {"cut short", "{\"VERSION\":2,\"cells\":[", "Error loading init.zvy: Deserialization("},
        {"unknown node", R"({"cells":[["wobble",0,0,0,[-1,-1,-1],[-1,-1,-1]]]})",
         "Error loading init.zvy: UnknownNode(\"wobble\")\n"},
        {"a patch that does not run", testing::patch_text(testing::place_cycle),
         "Error loading init.zvy: MatrixError(CycleDetected)\n"},
    };
    for (const Case& c : cases) {
        // Clears away the entry of the previous case, whatever its type: a link is removed without
        // its target, an empty directory goes too, and a missing file is no error.
        std::filesystem::remove("init.zvy");
        if (c.file) std::ofstream("init.zvy") << *c.file;
        if (c.make) c.make();
        ::testing::internal::CaptureStdout();
        ZelvoraPlug plug;
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.substr(0, c.message.size()), c.message) << c.what;
        EXPECT_TRUE(saved_patch(plug) == starter) << c.what;
        // A second instance that meets the same "init.zvy" and must fall back in the same way.
        Host h;  // and it plays
        h.run(128);
        // Frame 20 is 440 * 20 / 48000 = 0.183 of a period, where the sine is about 0.055, so
        // silence would fail.
        EXPECT_NEAR(h.left[20], 0.06 * std::sin(2.0 * std::numbers::pi * 440.0 * 20.0 / kRate),
                    2e-4)
            << c.what;
    }
}

}  // namespace
}  // namespace zelvora::plug
