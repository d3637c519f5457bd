/*
 * Drives the CLAP wrapper as a host would, through the C function tables of an instance made by
 * ClapFactory, and checks what arrives at the RecordingPlugin behind it. A typical test activates
 * the instance, sends a block through `h`, and compares the returned status with what `rec` logged
 * in `calls` and `events`. Those logs grow over the life of an instance, so tests look at the last
 * entry or at a change in size. Parameters, state, ports and the editor are reached through
 * extensions, and the closing tests use the factory without the fixture.
 */
#include "plugin/clap/clap_wrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>

#include "plugin/framework/testing/testing_plugin.h"
#include "plugin/host/clap_hosted.h"

namespace zelvora::plug {
namespace {

using testing::RecordingPlugin;
using Kind = NoteEvent::Kind;

class ClapWrapper : public ::testing::Test {
protected:
    void SetUp() override { make(&RecordingPlugin::create); }

    // Replaces the whole instance, so a test that needs another kind of plug-in calls this again
    // with another create function. Extension tables and plug-in pointers taken before that belong
    // to the old instance and must be fetched anew.
    void make(PluginFactoryFn fn) {
        // The old instance has to go before the next line destroys the factory that made it.
        h.reset();
        factory = std::make_unique<ClapFactory>(&testing::test_info(), fn);
        auto r = host::ClapHosted::create(factory->get(), "test.plugin");
        ASSERT_TRUE(r.has_value()) << r.error();
        h = std::move(*r);
        // Read right after creation, so that it is the plug-in behind the new `h` and not one made
        // earlier.
        rec = RecordingPlugin::last();
        ASSERT_NE(rec, nullptr);
    }

    // A failed ASSERT in here leaves only this helper, but the test is still marked as failed.
    void activate(bool with_input = true, double rate = 48000.0) {
        auto r = h->activate(rate, 4096, with_input);
        ASSERT_TRUE(r.has_value()) << r.error();
    }

    // One block whose input events are added by `add`.
    clap::ProcessStatus block(uint32_t frames,
                              const std::function<void(host::ClapEventList&)>& add) {
        // The order matters: the call is prepared, then `add` fills its event list, then it is
        // processed. Tests that expect exactly one event rely on none being left over from an
        // earlier block.
        h->prepare(frames, {});
        add(h->events());
        return h->plugin()->process(h->plugin(), &h->prepared());
    }

    const clap::PluginParams* params() {
        return h->extension<clap::PluginParams>(clap::kExtParams);
    }
    const clap::PluginState* state() { return h->extension<clap::PluginState>(clap::kExtState); }

    // Declared before `h` because members are destroyed in reverse order: the instance goes first,
    // then its factory.
    std::unique_ptr<ClapFactory> factory;
    std::unique_ptr<host::ClapHosted> h;
    // Not owned: it points at the plug-in inside `h` and is valid only as long as that instance.
    RecordingPlugin* rec = nullptr;
};

// Builds a well-formed note event for the cases that then spoil one header field and add the raw
// bytes, which `add_note` gives no way to do.
clap::EventNote note(uint16_t type, uint32_t time, int16_t channel, int16_t key, double velocity,
                     int16_t port = 0) {
    clap::EventNote e{};
    e.header = {sizeof e, time, clap::kCoreEventSpaceId, type, 0};
    // In CLAP, -1 stands for no particular note id.
    e.note_id = -1;
    e.port_index = port;
    e.channel = channel;
    e.key = key;
    e.velocity = velocity;
    return e;
}

// Each case sends one event in a block of 256 frames. `want` lists kind, channel, number, time and
// value, and an empty `want` means the event is dropped while the block still runs. For MIDI the
// status byte gives kind and channel: 0x93 is a note on for channel 3, and velocity 127 becomes
// 127/127 = 1.0. Time 999 is pulled back to the last frame, 255, and velocities are brought into 0
// to 1, with NaN becoming 0. Wildcards are accepted for the port but not for channel or key.
TEST_F(ClapWrapper, NoteAndMidiEventsAreCheckedAndConverted) {
    activate();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        std::function<void(host::ClapEventList&)> add;
        std::optional<NoteEvent> want;
    } cases[] = {
        {"note on", [](auto& l) { l.add_note(clap::kEventNoteOn, 10, 1, 60, 0.5); },
         NoteEvent{Kind::NoteOn, 1, 60, 10, 0.5f}},
        {"note off", [](auto& l) { l.add_note(clap::kEventNoteOff, 20, 15, 127, 0.25); },
         NoteEvent{Kind::NoteOff, 15, 127, 20, 0.25f}},
        {"choke", [](auto& l) { l.add_note(clap::kEventNoteChoke, 30, 2, 0, 0.9); },
         NoteEvent{Kind::Choke, 2, 0, 30, 0.0f}},
        {"any port", [](auto& l) { l.add_note(clap::kEventNoteOn, 0, 0, 60, 1.0, -1); },
         NoteEvent{Kind::NoteOn, 0, 60, 0, 1.0f}},
        {"velocity above 1", [](auto& l) { l.add_note(clap::kEventNoteOn, 0, 0, 60, 1.5); },
         NoteEvent{Kind::NoteOn, 0, 60, 0, 1.0f}},
        {"velocity NaN", [&](auto& l) { l.add_note(clap::kEventNoteOn, 0, 0, 60, nan); },
         NoteEvent{Kind::NoteOn, 0, 60, 0, 0.0f}},
        {"time beyond the block", [](auto& l) { l.add_note(clap::kEventNoteOn, 999, 0, 60, 1.0); },
         NoteEvent{Kind::NoteOn, 0, 60, 255, 1.0f}},
        {"midi note on", [](auto& l) { l.add_midi(7, 0x93, 60, 127); },
         NoteEvent{Kind::NoteOn, 3, 60, 7, 1.0f}},
        {"midi note on, velocity 0", [](auto& l) { l.add_midi(7, 0x93, 60, 0); },
         NoteEvent{Kind::NoteOff, 3, 60, 7, 0.0f}},
        {"midi note off", [](auto& l) { l.add_midi(8, 0x8F, 1, 127); },
         NoteEvent{Kind::NoteOff, 15, 1, 8, 1.0f}},
        {"midi controller", [](auto& l) { l.add_midi(9, 0xB5, 7, 0); },
         NoteEvent{Kind::MidiCC, 5, 7, 9, 0.0f}},
        {"other port", [](auto& l) { l.add_note(clap::kEventNoteOn, 0, 0, 60, 1.0, 1); }, {}},
        {"wildcard channel", [](auto& l) { l.add_note(clap::kEventNoteOff, 0, -1, 60, 0.0); }, {}},
        {"wildcard key", [](auto& l) { l.add_note(clap::kEventNoteChoke, 0, 0, -1, 0.0); }, {}},
        {"channel 16", [](auto& l) { l.add_note(clap::kEventNoteOn, 0, 16, 60, 1.0); }, {}},
        {"key 128", [](auto& l) { l.add_note(clap::kEventNoteOn, 0, 0, 128, 1.0); }, {}},
        {"negative key", [](auto& l) { l.add_note(clap::kEventNoteOn, 0, 0, -7, 1.0); }, {}},
        {"note end", [](auto& l) { l.add_note(clap::kEventNoteEnd, 0, 0, 60, 1.0); }, {}},
        {"midi pitch bend", [](auto& l) { l.add_midi(0, 0xE0, 0, 64); }, {}},
        {"midi program change", [](auto& l) { l.add_midi(0, 0xC0, 5, 0); }, {}},
        {"midi channel pressure", [](auto& l) { l.add_midi(0, 0xD0, 5, 0); }, {}},
        {"midi data byte above 127", [](auto& l) { l.add_midi(0, 0xB0, 200, 1); }, {}},
        {"midi other port", [](auto& l) { l.add_midi(0, 0x90, 60, 100, 1); }, {}},
        {"another event space",
         [](auto& l) {
             // Everything but the space id is valid, so the id alone must get the event dropped:
             // types have a meaning only within their own event space.
             auto e = note(clap::kEventNoteOn, 0, 0, 60, 1.0);
             e.header.space_id = 7;
             l.add_raw(&e, sizeof e);
         },
         {}},
        {"shorter than a note event",
         [](auto& l) {
             // All bytes of the note are there, but the header declares only its own size. The
             // declared size is what counts, because fields beyond it may not exist in a real
             // host's event.
             auto e = note(clap::kEventNoteOn, 0, 0, 60, 1.0);
             e.header.size = sizeof(clap::EventHeader);
             l.add_raw(&e, sizeof e);
         },
         {}},
        {"note expression",
         [](auto& l) {
             // Key, channel and port would all pass for a note, so this event can be dropped only
             // because of its type.
             clap::EventNoteExpression e{};
             e.header = {sizeof e, 0, 0, clap::kEventNoteExpression, 0};
             e.key = 60;
             l.add_raw(&e, sizeof e);
         },
         {}},
    };
    for (const Case& c : cases) {
        // The cases share one instance, so the number of calls is taken before each block. It must
        // grow by exactly one, also when the event is dropped.
        const size_t before = rec->calls.size();
        EXPECT_EQ(block(256, c.add), clap::kProcessContinue) << c.what;
        ASSERT_EQ(rec->calls.size(), before + 1) << c.what;
        const testing::ProcessCall& call = rec->calls.back();
        // `events` holds the events of all blocks so far; the two indexes mark the part that came
        // with this call.
        const size_t got = call.events_end - call.events_begin;
        if (c.want) {
            ASSERT_EQ(got, 1u) << c.what;
            EXPECT_EQ(rec->events[call.events_begin], *c.want) << c.what;
        } else {
            EXPECT_EQ(got, 0u) << c.what;
        }
    }
}

// The note or controller number serves as a label for each event. Numbers 1, 2, 3, 4 are sent at
// times 50, 10, 10, 0 and must arrive as 4, 2, 3, 1. The two at time 10 keep the order they were
// sent in, even though one is a CLAP note and the other a MIDI message.
TEST_F(ClapWrapper, EventsReachThePluginInTimeOrder) {
    activate();
    block(128, [](auto& l) {
        l.add_note(clap::kEventNoteOn, 50, 0, 1, 1.0);
        l.add_note(clap::kEventNoteOn, 10, 0, 2, 1.0);
        l.add_midi(10, 0xB0, 3, 1);
        l.add_note(clap::kEventNoteOff, 0, 0, 4, 1.0);
    });
    const auto& call = rec->calls.back();
    ASSERT_EQ(call.events_end - call.events_begin, 4u);
    const uint8_t want[] = {4, 2, 3, 1};
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(rec->events[call.events_begin + k].number, want[k]);
}

// Values are brought into the parameter's range and onto its steps before the plug-in sees them:
// 0.337 becomes 0.34, 7.0 becomes 1.0 and -1.0 becomes 0.0. NaN ends as 0.0, not as the default of
// 0.5.
TEST_F(ClapWrapper, ParameterChangesApplyBeforeTheBlock) {
    activate();
    const uint32_t gain = param_hash("gain");
    struct Case {
        double value;
        float want;
    } cases[] = {{0.337, 0.34f},
                 {7.0, 1.0f},
                 {-1.0, 0.0f},
                 {std::numeric_limits<double>::quiet_NaN(), 0.0f}};
    for (const Case& c : cases) {
        block(64, [&](auto& l) {
            // Frame 63 is the last of the 64, yet the plug-in must already see the new value when
            // the block starts: changes are not split by time within a block.
            l.add_param(63, gain, c.value);
            l.add_param(0, 12345, 0.9);  // no such parameter
        });
        EXPECT_EQ(rec->calls.back().gain, c.want) << c.value;
        // Parameter changes are used up by the wrapper and do not show up among the plug-in's note
        // events.
        EXPECT_EQ(rec->calls.back().events_end, rec->calls.back().events_begin);
    }
    // flush applies them without a block.
    const size_t calls = rec->calls.size();
    // The output list passed to flush is null, which must be accepted.
    host::ClapEventList list;
    list.add_param(0, gain, 0.5);
    params()->flush(h->plugin(), list.get(), nullptr);
    EXPECT_EQ(rec->test_params().gain.value(), 0.5f);
    EXPECT_EQ(rec->calls.size(), calls);
}

// The common placement is in plugin/wrappers_test.cpp; these are CLAP's own buffer forms.
TEST_F(ClapWrapper, NullAndInPlaceInputBuffers) {
    activate();
    h->input(0)[0] = 0.5f;

    // A null input channel reads as silence.
    h->prepare(16, {});
    // The local arrays stand in for the host's own buffers and are read during `process`, so they
    // have to live until it returns.
    float* inputs[2] = {h->input(0), nullptr};
    clap::AudioBuffer in{inputs, nullptr, 2, 0, 0};
    h->prepared().audio_inputs = &in;
    // The stale 9 shows whether silence is really written for the null channel or the old output
    // is read instead.
    h->output_buffer(1)[0] = 9.0f;
    EXPECT_EQ(h->plugin()->process(h->plugin(), &h->prepared()), clap::kProcessContinue);
    EXPECT_EQ(rec->calls.back().first_samples[0], 0.5f);
    EXPECT_EQ(rec->calls.back().first_samples[1], 0.0f);

    // In place: inputs and outputs are the same buffers.
    h->prepare(16, {});
    h->output_buffer(0)[0] = 0.75f;
    // Copying the struct copies its `data32` pointer, not the samples, so input and output end up
    // with the same channel pointers.
    clap::AudioBuffer same = h->prepared().audio_outputs[0];
    h->prepared().audio_inputs = &same;
    EXPECT_EQ(h->plugin()->process(h->plugin(), &h->prepared()), clap::kProcessContinue);
    EXPECT_EQ(rec->calls.back().first_samples[0], 0.75f);
}

// A direct plug-in gets the host's own input pointers instead of copies placed in the outputs. The
// test therefore compares addresses as well as samples.
TEST_F(ClapWrapper, ADirectPlugInReadsTheInputsWhereTheHostHasThem) {
    make(&RecordingPlugin::create_direct);
    activate();
    h->prepare(16, {});
    h->input(0)[0] = 0.5f;
    h->input(1)[0] = -0.5f;
    EXPECT_EQ(h->plugin()->process(h->plugin(), &h->prepared()), clap::kProcessContinue);
    // Equal addresses prove that nothing was copied; equal samples alone would not.
    EXPECT_EQ(rec->calls.back().inputs[0], h->input(0));
    EXPECT_EQ(rec->calls.back().inputs[1], h->input(1));
    EXPECT_EQ(rec->calls.back().first_samples[1], -0.5f);
    EXPECT_EQ(h->input(0)[15], 0.0f);  // the host's input is left as it was

    // In place, the inputs are the outputs.
    h->prepare(16, {});
    h->output_buffer(0)[0] = 0.75f;
    clap::AudioBuffer same = h->prepared().audio_outputs[0];
    h->prepared().audio_inputs = &same;
    EXPECT_EQ(h->plugin()->process(h->plugin(), &h->prepared()), clap::kProcessContinue);
    EXPECT_EQ(rec->calls.back().inputs[0], h->output(0));
    EXPECT_EQ(rec->calls.back().first_samples[0], 0.75f);

    // Without an input port there is none to read.
    h->prepare(16, {});
    // The instance was activated with an input, but this call brings none. The plug-in then gets
    // null pointers, which stand for silence, and the block still succeeds.
    h->prepared().audio_inputs = nullptr;
    h->prepared().audio_inputs_count = 0;
    EXPECT_EQ(h->plugin()->process(h->plugin(), &h->prepared()), clap::kProcessContinue);
    EXPECT_EQ(rec->calls.back().inputs[0], nullptr);
    EXPECT_EQ(rec->calls.back().inputs[1], nullptr);
}

TEST_F(ClapWrapper, WithoutInputsTheOutputsStartSilent) {
    activate(/*with_input=*/false);
    // Makes sure the layout without inputs is in use, since the zeros expected below would
    // otherwise prove nothing about it.
    ASSERT_EQ(rec->layouts.back(), (AudioLayout{0, 2}));
    // Old output samples must not reach the plug-in as if they were input.
    h->output_buffer(0)[0] = 9.0f;
    h->output_buffer(1)[0] = 9.0f;
    EXPECT_EQ(block(8, [](auto&) {}), clap::kProcessContinue);
    EXPECT_EQ(rec->calls.back().first_samples[0], 0.0f);
    EXPECT_EQ(rec->calls.back().first_samples[1], 0.0f);
}

// Each case damages one thing about the outputs of a stereo layout. The wrapper must return an
// error without calling the plug-in, which relies on its channel pointers never being null.
TEST_F(ClapWrapper, UnusableOutputBuffersAreRefused) {
    activate();
    // These arrays live outside the cases because the lambdas only store pointers to them, which
    // `process` reads later.
    float* one[1] = {nullptr};
    float* null_second[2] = {nullptr, nullptr};
    struct Case {
        const char* what;
        std::function<void(clap::Process&)> spoil;
    } cases[] = {
        {"no output port", [](clap::Process& p) { p.audio_outputs_count = 0; }},
        {"no output array", [](clap::Process& p) { p.audio_outputs = nullptr; }},
        {"one channel", [](clap::Process& p) { p.audio_outputs[0].channel_count = 1; }},
        {"no 32-bit data", [](clap::Process& p) { p.audio_outputs[0].data32 = nullptr; }},
        {"null channel",
         [&](clap::Process& p) {
             // The first channel stays valid, so a check of only the first pointer would let this
             // case through.
             null_second[0] = p.audio_outputs[0].data32[0];
             p.audio_outputs[0].data32 = null_second;
         }},
        {"null only channel",
         [&](clap::Process& p) {
             p.audio_outputs[0].data32 = one;
             p.audio_outputs[0].channel_count = 1;
         }},
    };
    for (const Case& c : cases) {
        // The same buffers just went through, so nothing about them may be taken as known.
        h->prepare(32, {});
        ASSERT_EQ(h->plugin()->process(h->plugin(), &h->prepared()), clap::kProcessContinue);
        const size_t calls = rec->calls.size();
        // The damage is done to a copy of the output struct, so the hosted instance's own one
        // stays intact. `prepared()` then points at this local, and the next `prepare` must
        // replace that pointer before the call is used again.
        clap::AudioBuffer out = h->prepared().audio_outputs[0];
        h->prepared().audio_outputs = &out;
        c.spoil(h->prepared());
        EXPECT_EQ(h->plugin()->process(h->plugin(), &h->prepared()), clap::kProcessError) << c.what;
        EXPECT_EQ(rec->calls.size(), calls) << c.what;
    }
    // A null process struct is refused before any field is read.
    EXPECT_EQ(h->plugin()->process(h->plugin(), nullptr), clap::kProcessError);

    // An empty block needs no buffers: the plug-in still runs, with no channels.
    h->prepare(0, {});
    h->prepared().audio_outputs = nullptr;
    h->prepared().audio_outputs_count = 0;
    EXPECT_EQ(h->plugin()->process(h->plugin(), &h->prepared()), clap::kProcessContinue);
    EXPECT_EQ(rec->calls.back().channels, 0u);
    EXPECT_EQ(rec->calls.back().frames, 0u);
}

// Index 0 is "gain" and index 1 is "mix". Lookups by index fail past the end, lookups by id fail
// for unknown ids, and null pointers are refused.
TEST_F(ClapWrapper, ParameterInfoAndTexts) {
    const auto* p = params();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->count(h->plugin()), 2u);
    clap::ParamInfo info{};
    ASSERT_TRUE(p->get_info(h->plugin(), 0, &info));
    EXPECT_EQ(info.id, param_hash("gain"));
    EXPECT_STREQ(info.name, "Gain");
    EXPECT_STREQ(info.module, "");
    EXPECT_EQ(info.flags, clap::kParamIsAutomatable);
    EXPECT_EQ(info.cookie, nullptr);
    EXPECT_EQ(info.min_value, 0.0);
    EXPECT_EQ(info.max_value, 1.0);
    EXPECT_EQ(info.default_value, 0.5);
    ASSERT_TRUE(p->get_info(h->plugin(), 1, &info));
    EXPECT_STREQ(info.module, "group");
    EXPECT_FALSE(p->get_info(h->plugin(), 2, &info));
    EXPECT_FALSE(p->get_info(h->plugin(), 0, nullptr));

    double v = 0.0;
    EXPECT_TRUE(p->get_value(h->plugin(), param_hash("gain"), &v));
    EXPECT_EQ(v, 0.5);
    EXPECT_FALSE(p->get_value(h->plugin(), 1, &v));

    char text[16];
    ASSERT_TRUE(p->value_to_text(h->plugin(), param_hash("gain"), 0.5, text, sizeof text));
    EXPECT_STREQ(text, "0.50");
    // Room for two characters and the terminator: "0.50" is cut to "0." and the call still
    // succeeds. A size of 0 leaves no room even for the terminator, so that fails.
    char tiny[3];
    ASSERT_TRUE(p->value_to_text(h->plugin(), param_hash("gain"), 0.5, tiny, sizeof tiny));
    EXPECT_STREQ(tiny, "0.");
    EXPECT_FALSE(p->value_to_text(h->plugin(), param_hash("gain"), 0.5, text, 0));
    EXPECT_FALSE(p->value_to_text(h->plugin(), 99, 0.5, text, sizeof text));
    ASSERT_TRUE(p->text_to_value(h->plugin(), param_hash("mix"), " 0.3", &v));
    // The text has to be parsed as a double: 0.3 widened from a float is about 0.300000012 and
    // would fail this comparison.
    EXPECT_DOUBLE_EQ(v, 0.3);
    EXPECT_FALSE(p->text_to_value(h->plugin(), param_hash("mix"), "loud", &v));
    EXPECT_FALSE(p->text_to_value(h->plugin(), param_hash("mix"), nullptr, &v));
}

TEST_F(ClapWrapper, StateIsTheJsonBehindItsLength) {
    auto saved = h->save_state();
    ASSERT_TRUE(saved.has_value());
    // Compared byte for byte, so the order of the keys and the way numbers are written are part of
    // what is fixed here.
    const std::string json = R"({"params":{"gain":{"f32":0.5},"mix":{"f32":0.0}},)"
                             R"("fields":{"text":"initial"}})";
    EXPECT_EQ(*saved, host::clap_state_bytes(json));

    // Streams that move a few bytes at a time.
    host::ClapOStream out(3);
    ASSERT_TRUE(state()->save(h->plugin(), out.get()));
    EXPECT_EQ(out.data, *saved);
    // "mix" is absent from this state and must read 0.0 after the load.
    host::ClapIStream in(
        host::clap_state_bytes(R"({"params":{"gain":{"f32":0.25}},"fields":{"text":"new"}})"), 5);
    ASSERT_TRUE(state()->load(h->plugin(), in.get()));
    EXPECT_EQ(rec->test_params().gain.value(), 0.25f);
    EXPECT_EQ(rec->test_params().mix.value(), 0.0f);
    EXPECT_EQ(rec->test_params().text, "new");
    // One load asks the host once to read the values again, however many parameters the state
    // holds.
    EXPECT_EQ(h->host().param_rescans, 1);
    EXPECT_EQ(h->host().last_rescan_flags, clap::kParamRescanValues);
}

// A restore is all or nothing. The cases share one instance, and each can expect gain 0.5 and text
// "initial" only because the ones before it left nothing behind.
TEST_F(ClapWrapper, FailedRestoresChangeNothingAndReportFailure) {
    // Gain 0.9 and text "new" both differ from the initial values, so a partly applied state would
    // be noticed. In the "refused field" case the gain is valid, but the text is not, and the gain
    // must stay at 0.5 too.
    const std::string good = R"({"params":{"gain":{"f32":0.9}},"fields":{"text":"new"}})";
    // The length cases declare one byte more than there is, or the largest 64-bit number. The cut
    // length is built with an explicit size of 3, because its zero bytes would otherwise end the
    // string after the first.
    struct Case {
        const char* what;
        std::string bytes;
        bool read_error = false;
    } cases[] = {
        {"length larger than the stream", host::clap_state_bytes(good, good.size() + 1)},
        {"huge length", host::clap_state_bytes(good, ~uint64_t{0})},
        {"cut inside the length", std::string("\x05\x00\x00", 3)},
        {"empty stream", ""},
        {"read error", host::clap_state_bytes(good), true},
        {"not JSON", host::clap_state_bytes("{\"params\":")},
        {"not an object", host::clap_state_bytes("[1,2]")},
        {"refused field",
         host::clap_state_bytes(R"({"params":{"gain":{"f32":0.9}},"fields":{"text":"bad"}})")},
    };
    for (const Case& c : cases) {
        host::ClapIStream in(c.bytes);
        in.fail = c.read_error;
        EXPECT_FALSE(state()->load(h->plugin(), in.get())) << c.what;
        EXPECT_EQ(rec->test_params().gain.value(), 0.5f) << c.what;
        EXPECT_EQ(rec->test_params().text, "initial") << c.what;
    }
    // The host must not be told to read values again when none have changed.
    EXPECT_EQ(h->host().param_rescans, 0);
    EXPECT_FALSE(state()->load(h->plugin(), nullptr));
    EXPECT_FALSE(state()->save(h->plugin(), nullptr));
    host::ClapOStream broken;
    broken.fail = true;
    EXPECT_FALSE(state()->save(h->plugin(), broken.get()));

    // Bytes after the declared length are not part of the state.
    host::ClapIStream trailing(host::clap_state_bytes(good) + "garbage");
    EXPECT_TRUE(state()->load(h->plugin(), trailing.get()));
    EXPECT_EQ(rec->test_params().text, "new");
}

// Calls the C function directly to see its return value. A rate that is zero, negative, NaN or
// infinite is refused before the plug-in is configured, as the empty `configs` shows.
TEST_F(ClapWrapper, ActivationChecksItsArguments) {
    const clap::Plugin* p = h->plugin();
    EXPECT_FALSE(p->activate(p, 0.0, 1, 512));
    EXPECT_FALSE(p->activate(p, -44100.0, 1, 512));
    EXPECT_FALSE(p->activate(p, std::numeric_limits<double>::quiet_NaN(), 1, 512));
    EXPECT_FALSE(p->activate(p, std::numeric_limits<double>::infinity(), 1, 512));
    EXPECT_TRUE(rec->configs.empty());
    EXPECT_TRUE(p->activate(p, 96000.0, 1, 512));
    EXPECT_FALSE(p->activate(p, 96000.0, 1, 512));  // already active
    EXPECT_EQ(rec->configs.size(), 1u);
    // CLAP requires a plug-in to be deactivated before it is destroyed, and this test activated it
    // by hand.
    p->deactivate(p);
}

// Configuration 0 has no input port and configuration 1 has one, which is also the state at the
// start. Index 2 does not exist and is refused. Once active, `select` fails and the port count
// stays as it was.
TEST_F(ClapWrapper, LayoutsAreChosenOnlyWhileInactive) {
    const auto* cfg = h->extension<clap::PluginAudioPortsConfig>(clap::kExtAudioPortsConfig);
    const auto* ports = h->extension<clap::PluginAudioPorts>(clap::kExtAudioPorts);
    ASSERT_TRUE(cfg && ports);
    EXPECT_EQ(ports->count(h->plugin(), true), 1u);
    EXPECT_TRUE(cfg->select(h->plugin(), 0));
    EXPECT_EQ(ports->count(h->plugin(), true), 0u);
    EXPECT_EQ(ports->count(h->plugin(), false), 1u);
    EXPECT_FALSE(cfg->select(h->plugin(), 2));
    EXPECT_TRUE(cfg->select(h->plugin(), 1));
    activate();
    EXPECT_FALSE(cfg->select(h->plugin(), 0));
    EXPECT_EQ(ports->count(h->plugin(), true), 1u);
    clap::AudioPortInfo info{};
    EXPECT_FALSE(ports->get(h->plugin(), 1, false, &info));
    EXPECT_FALSE(ports->get(h->plugin(), 0, false, nullptr));
}

// "clap.gui" is null here because the default recording plug-in has no editor; the test below gets
// the extension from one that has. "clap.params.x" shows that ids must match as a whole and not
// just by their beginning.
TEST_F(ClapWrapper, UnknownExtensionsAreNull) {
    const clap::Plugin* p = h->plugin();
    for (const char* id : {"clap.gui", "clap.render", "clap.thread-pool", "clap.params.x", ""})
        EXPECT_EQ(p->get_extension(p, id), nullptr) << id;
    EXPECT_EQ(p->get_extension(p, nullptr), nullptr);
}

TEST_F(ClapWrapper, EditorOpensInTheHostsWindow) {
    make(&RecordingPlugin::create_with_editor);
    const auto* gui = h->extension<clap::PluginGui>(clap::kExtGui);
    ASSERT_NE(gui, nullptr);
    const clap::Plugin* p = h->plugin();
    EXPECT_TRUE(gui->is_api_supported(p, "x11", false));
    EXPECT_FALSE(gui->is_api_supported(p, "x11", true));
    EXPECT_FALSE(gui->is_api_supported(p, "win32", false));
    EXPECT_FALSE(gui->is_api_supported(p, nullptr, false));
    // Both start with values that the call must replace, so a success that writes nothing is
    // caught.
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);

    // A refused `create` must leave nothing behind, or the valid one in the next line could fail.
    EXPECT_FALSE(gui->create(p, "cocoa", false));
    ASSERT_TRUE(gui->create(p, "x11", false));
    uint32_t w = 0, hgt = 0;
    ASSERT_TRUE(gui->get_size(p, &w, &hgt));
    EXPECT_EQ(w, 1400u);
    EXPECT_EQ(hgt, 800u);
    EXPECT_FALSE(gui->can_resize(p));
    // The editor has a fixed size, so only that exact size is accepted.
    EXPECT_TRUE(gui->set_size(p, 1400, 800));
    EXPECT_FALSE(gui->set_size(p, 800, 600));
    EXPECT_TRUE(gui->set_scale(p, 2.0));
    EXPECT_EQ(rec->editor_seen->last_scale, 2.0f);
    // A scale must be above zero; only the earlier 2.0 reached the editor.
    EXPECT_FALSE(gui->set_scale(p, 0.0));

    clap::Window window{};
    window.api = "x11";
    window.x11 = 0x1234;
    // After this call the editor's window is open inside the host's, with the X11 id passed on
    // unchanged.
    ASSERT_TRUE(gui->set_parent(p, &window));
    EXPECT_EQ(rec->open_windows.load(), 1);
    EXPECT_EQ(rec->editor_seen->last_parent, 0x1234u);
    EXPECT_TRUE(gui->hide(p));
    EXPECT_TRUE(gui->show(p));
    EXPECT_EQ(rec->editor_seen->shown_calls, (std::vector<bool>{false, true}));
    gui->destroy(p);
    EXPECT_FALSE(gui->hide(p)) << "no window to hide";
    EXPECT_EQ(rec->open_windows.load(), 0);
    // Open again, and let destroying the instance close it.
    ASSERT_TRUE(gui->create(p, "x11", false));
    ASSERT_TRUE(gui->set_parent(p, &window));
    EXPECT_EQ(rec->open_windows.load(), 1);

    // Restores tell the editor.
    ASSERT_TRUE(h->load_state(host::clap_state_bytes(R"({})")).has_value());
    EXPECT_EQ(rec->editor_seen->params_changed_calls, 1);
}

// The id must match exactly, and both the id and the host must be given. A created plug-in belongs
// to the caller, hence the explicit `destroy`, which runs while factory and host still exist.
TEST(ClapFactory, OffersOneClassByItsId) {
    ClapFactory factory(&testing::test_info(), &RecordingPlugin::create);
    const clap::PluginFactory* f = factory.get();
    host::ClapHost host;
    EXPECT_EQ(f->get_plugin_count(f), 1u);
    const clap::PluginDescriptor* d = f->get_plugin_descriptor(f, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->id, "test.plugin");
    EXPECT_STREQ(d->support_url, "https://example.invalid");
    EXPECT_EQ(f->get_plugin_descriptor(f, 1), nullptr);
    EXPECT_EQ(f->create_plugin(f, host.get(), "test.plugin.x"), nullptr);
    EXPECT_EQ(f->create_plugin(f, host.get(), nullptr), nullptr);
    EXPECT_EQ(f->create_plugin(f, nullptr, "test.plugin"), nullptr);
    const clap::Plugin* p = f->create_plugin(f, host.get(), "test.plugin");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->desc, d);
    p->destroy(p);
}

}  // namespace
}  // namespace zelvora::plug

namespace zelvora::plug {
namespace {

// Only the major version decides: 0 and 2 are refused, while 1.9.0 is accepted although its minor
// version is high.
TEST(ClapFactory, RefusesHostsOfAnotherMajorVersion) {
    ClapFactory factory(&testing::test_info(), &RecordingPlugin::create);
    const clap::PluginFactory* f = factory.get();
    host::ClapHost host;
    for (uint32_t major : {0u, 2u}) {
        clap::Host other = *host.get();
        other.clap_version = clap::Version{major, 0, 0};
        EXPECT_EQ(f->create_plugin(f, &other, "test.plugin"), nullptr) << major;
    }
    // The host struct is a local copy, so the plug-in made with it is destroyed before the copy
    // goes out of scope.
    clap::Host later = *host.get();
    later.clap_version = clap::Version{1, 9, 0};
    const clap::Plugin* p = f->create_plugin(f, &later, "test.plugin");
    ASSERT_NE(p, nullptr);
    p->destroy(p);
}

}  // namespace
}  // namespace zelvora::plug
