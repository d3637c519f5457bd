/*
 * Plays the host against the wrapper and checks two sides of it: the result codes of the interface
 * calls, and what a recording plug-in behind them saw. The fixture makes a factory, creates the
 * hosted object from it and keeps a pointer to the recorder of that object. Audio tests activate
 * first, then prepare a block, fill its event and parameter lists or alter its buffers, and call
 * process(). What arrived is read back from the recorder: one entry in `calls` per processed
 * block, holding the range of its events in a single `events` list that grows over the test.
 */
#include "plugin/vst3/vst3_wrapper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <optional>

#include "plugin/abi/abi_strings.h"
#include "plugin/framework/testing/testing_plugin.h"
#include "plugin/host/vst3_hosted.h"

namespace zelvora::plug {
namespace {

using testing::RecordingPlugin;
using Kind = NoteEvent::Kind;

// Holds one factory and one hosted object at a time. Both may be replaced in the middle of a test
// by make(), after which pointers taken from the earlier object must not be used.
class Vst3Wrapper : public ::testing::Test {
protected:
    void SetUp() override { make(&RecordingPlugin::create); }
    // The hosted object goes before the test's factory reference, the reverse of the order they
    // were made in. The null check covers a setup that failed before there was a factory.
    void TearDown() override {
        h.reset();
        if (factory) factory->release();
    }

    // Runs once from SetUp() with the plain plug-in; a test that needs another kind calls it
    // again, and the earlier object and factory are dropped first. A failed ASSERT leaves just
    // this function: during SetUp() the framework then skips the test body, but after a call from
    // a test body the test carries on.
    void make(PluginFactoryFn fn) {
        h.reset();
        if (factory) factory->release();
        factory = make_vst3_factory(&testing::test_info(), fn);
        auto r = host::Vst3Hosted::create(factory, testing::test_info().vst3_class_id.data());
        ASSERT_TRUE(r.has_value()) << r.error();
        h = std::move(*r);
        // Read after create(), because the plug-in this test should watch does not exist before
        // it. A second make() has to fetch it anew for the same reason.
        rec = RecordingPlugin::last();
        ASSERT_NE(rec, nullptr);
    }

    // The 4096 frames are the largest block announced to the plug-in; the blocks in these tests
    // have 100 frames at most. As in make(), a failure here ends the helper and not the calling
    // test.
    void activate(bool with_input = true, double rate = 48000.0) {
        auto r = h->activate(rate, 4096, with_input);
        ASSERT_TRUE(r.has_value()) << r.error();
    }

    // One block: `add` fills the host's lists after prepare().
    vst3::tresult block(uint32_t frames, const std::function<void(host::Vst3Hosted&)>& add) {
        h->prepare(frames, {});
        add(*h);
        // The result goes back unchecked, so a test can look at the code itself or ignore it and
        // go by the recorder.
        return h->processor()->process(h->prepared());
    }

    // An owned reference, given back by make() and TearDown().
    vst3::IPluginFactory* factory = nullptr;
    std::unique_ptr<host::Vst3Hosted> h;
    // Not owned: it is never deleted here and is replaced whenever make() builds a new object.
    RecordingPlugin* rec = nullptr;
};

// Covers both answers of queryInterface: an implemented interface gives a pointer with a reference
// added, a refused one gives kNoInterface and a null pointer.
TEST_F(Vst3Wrapper, EveryInterfaceAHostMayAskForAnswers) {
    vst3::IComponent* c = h->component();
    struct Case {
        const vst3::Uid& iid;
        bool implemented;
        const char* what;
    } cases[] = {
        {vst3::FUnknown::iid, true, "FUnknown"},
        {vst3::IPluginBase::iid, true, "IPluginBase"},
        {vst3::IComponent::iid, true, "IComponent"},
        {vst3::IAudioProcessor::iid, true, "IAudioProcessor"},
        {vst3::IEditController::iid, true, "IEditController"},
        {vst3::IMidiMapping::iid, true, "IMidiMapping"},
        {vst3::IProcessContextRequirements::iid, true, "IProcessContextRequirements"},
        {vst3::other_iid::kEditController2, false, "IEditController2"},
        {vst3::other_iid::kConnectionPoint, false, "IConnectionPoint"},
        {vst3::other_iid::kUnitInfo, false, "IUnitInfo"},
        {vst3::IPlugView::iid, false, "IPlugView"},
        {vst3::IPluginFactory::iid, false, "IPluginFactory"},
    };
    for (const Case& k : cases) {
        // Starts as a non-null junk value, so a refusal that forgot to clear the pointer would be
        // noticed.
        void* obj = reinterpret_cast<void*>(1);
        const vst3::tresult r = c->queryInterface(k.iid.data(), &obj);
        if (k.implemented) {
            EXPECT_EQ(r, vst3::kResultOk) << k.what;
            ASSERT_NE(obj, nullptr) << k.what;
            // A successful query adds a reference, which has to be given back here or the object
            // would outlive the test. The cast holds for all of the interfaces because each begins
            // with FUnknown.
            static_cast<vst3::FUnknown*>(obj)->release();
        } else {
            EXPECT_EQ(r, vst3::kNoInterface) << k.what;
            EXPECT_EQ(obj, nullptr) << k.what;
        }
    }
    EXPECT_EQ(c->queryInterface(vst3::IComponent::iid.data(), nullptr), vst3::kInvalidArgument);

    // Every interface leads back to the same object.
    void* a = nullptr;
    void* b = nullptr;
    // COM identity: asking any interface of an object for FUnknown has to give the same address,
    // which is how a host tells whether two pointers mean one object.
    ASSERT_EQ(h->processor()->queryInterface(vst3::FUnknown::iid.data(), &a), vst3::kResultOk);
    ASSERT_EQ(h->controller()->queryInterface(vst3::FUnknown::iid.data(), &b), vst3::kResultOk);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, static_cast<void*>(c));
    // Both references count on one shared counter, so the second release must return exactly one
    // less than the first. With a count of 3 before them, the results are 2 and then 1. The
    // comparison is relative because the hosted object holds references of its own.
    const uint32_t after_first = static_cast<vst3::FUnknown*>(a)->release();
    EXPECT_EQ(static_cast<vst3::FUnknown*>(b)->release(), after_first - 1);
}

TEST_F(Vst3Wrapper, FactoryChecksItsArguments) {
    EXPECT_EQ(factory->countClasses(), 1);
    vst3::PClassInfo info{};
    // With one class the valid index is 0, so 1 is the first index past the end and -1 the first
    // before the start.
    EXPECT_EQ(factory->getClassInfo(1, &info), vst3::kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo(-1, &info), vst3::kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo(0, nullptr), vst3::kInvalidArgument);
    EXPECT_EQ(factory->getFactoryInfo(nullptr), vst3::kInvalidArgument);

    // Exactly 16 characters with no terminating zero: a class id is 16 raw bytes, not a C string.
    const char other[16] = {'N', 'o', 't', 'T', 'h', 'e', 'C', 'l',
                            'a', 's', 's', '.', '.', '.', '.', '.'};
    const char* ours = testing::test_info().vst3_class_id.data();
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(factory->createInstance(other, vst3::IComponent::iid.data(), &obj),
              vst3::kNoInterface);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(factory->createInstance(nullptr, vst3::IComponent::iid.data(), &obj),
              vst3::kInvalidArgument);
    EXPECT_EQ(factory->createInstance(ours, nullptr, &obj), vst3::kInvalidArgument);
    EXPECT_EQ(factory->createInstance(ours, vst3::IComponent::iid.data(), nullptr),
              vst3::kInvalidArgument);
    // The class id is right but the class has no such interface, so the answer is the same as for
    // an unknown class.
    EXPECT_EQ(factory->createInstance(ours, vst3::IPlugView::iid.data(), &obj), vst3::kNoInterface);
    EXPECT_EQ(obj, nullptr);
    // An instance asked for by its processor interface works too.
    ASSERT_EQ(factory->createInstance(ours, vst3::IAudioProcessor::iid.data(), &obj),
              vst3::kResultOk);
    // A result of 0 shows that createInstance handed over the sole reference: the query for the
    // requested interface left no extra one behind.
    EXPECT_EQ(static_cast<vst3::IAudioProcessor*>(obj)->release(), 0u);
}

TEST_F(Vst3Wrapper, BusesAndArrangements) {
    vst3::IComponent* c = h->component();
    EXPECT_EQ(c->getBusCount(vst3::kAudio, vst3::kInput), 1);
    EXPECT_EQ(c->getBusCount(vst3::kAudio, vst3::kOutput), 1);
    EXPECT_EQ(c->getBusCount(vst3::kEvent, vst3::kInput), 1);
    EXPECT_EQ(c->getBusCount(vst3::kEvent, vst3::kOutput), 0);
    // An unknown media type counts as having no buses; it is not reported as an error.
    EXPECT_EQ(c->getBusCount(7, vst3::kInput), 0);
    vst3::BusInfo bus{};
    ASSERT_EQ(c->getBusInfo(vst3::kEvent, vst3::kInput, 0, bus), vst3::kResultOk);
    EXPECT_EQ(utf16_to_utf8(bus.name, 128), "Notes");
    EXPECT_EQ(bus.channelCount, 16);
    EXPECT_EQ(bus.busType, vst3::kMain);
    EXPECT_EQ(bus.flags, vst3::kDefaultActive);
    EXPECT_EQ(c->getBusInfo(vst3::kAudio, vst3::kInput, 1, bus), vst3::kInvalidArgument);
    EXPECT_EQ(c->getBusInfo(vst3::kEvent, vst3::kOutput, 0, bus), vst3::kInvalidArgument);
    EXPECT_EQ(c->activateBus(vst3::kAudio, vst3::kInput, 0, 0), vst3::kResultOk);
    EXPECT_EQ(c->activateBus(vst3::kAudio, vst3::kInput, 3, 1), vst3::kInvalidArgument);

    vst3::IAudioProcessor* p = h->processor();
    using vst3::SpeakerArrangement;
    const SpeakerArrangement stereo = vst3::kArrStereo, mono = vst3::kArrMono;
    // An arrangement is a bit mask with one bit per speaker, and 0x3F is 111111 in binary.
    const SpeakerArrangement surround = 0x3F;  // six speakers
    struct Case {
        std::vector<SpeakerArrangement> ins;
        std::vector<SpeakerArrangement> outs;
        vst3::tresult want;
        const char* what;
    } cases[] = {
        {{stereo}, {mono}, vst3::kResultFalse, "mono output"},
        {{mono}, {stereo}, vst3::kResultTrue, "mono input, stereo output"},
        {{}, {stereo}, vst3::kResultTrue, "no input, stereo output"},
        {{stereo}, {surround}, vst3::kResultTrue, "six outputs"},
        {{stereo}, {}, vst3::kResultFalse, "no output"},
        {{stereo}, {stereo, stereo}, vst3::kResultFalse, "two output buses"},
        {{stereo, stereo}, {stereo}, vst3::kResultFalse, "two input buses"},
        {{stereo}, {stereo}, vst3::kResultTrue, "stereo"},
    };
    // The cases run in order on one object, so an accepted arrangement is the starting point of
    // the next case. After "six outputs" is accepted, "no output" and the two cases after it are
    // refused and must still report 0x3F; the last case then returns the output to stereo.
    for (Case& k : cases) {
        SpeakerArrangement before = 0;
        p->getBusArrangement(vst3::kOutput, 0, before);
        EXPECT_EQ(p->setBusArrangements(k.ins.data(), int32_t(k.ins.size()), k.outs.data(),
                                        int32_t(k.outs.size())),
                  k.want)
            << k.what;
        SpeakerArrangement out = 0;
        ASSERT_EQ(p->getBusArrangement(vst3::kOutput, 0, out), vst3::kResultOk);
        // outs[0] is read for accepted cases alone, so the case with an empty output list never
        // indexes it.
        EXPECT_EQ(out, k.want == vst3::kResultTrue ? k.outs[0] : before) << k.what;
    }
    SpeakerArrangement in = 0;
    EXPECT_EQ(p->getBusArrangement(vst3::kInput, 1, in), vst3::kInvalidArgument);
    // A count of 1 with a null array is a bad argument, unlike the "no input" case above, where
    // the count is 0 and there is nothing to read.
    EXPECT_EQ(p->setBusArrangements(nullptr, 1, nullptr, 1), vst3::kInvalidArgument);

    // Activated without an input, the plug-in must be told of 0 input and 2 output channels.
    // Arrangements are fixed from here until deactivation, so even plain stereo, accepted a moment
    // ago, is refused.
    activate(/*with_input=*/false);
    EXPECT_EQ(rec->layouts.back(), (AudioLayout{0, 2}));
    SpeakerArrangement s = stereo;
    EXPECT_EQ(p->setBusArrangements(&s, 1, &s, 1), vst3::kResultFalse);  // while active
}

TEST_F(Vst3Wrapper, NoteEventsAreCheckedAndConverted) {
    activate();
    // Each helper returns a function that copies its arguments, since the function is stored in
    // the table and runs long after the helper has returned.
    auto on = [](int32_t offset, int16_t ch, int16_t pitch, float vel, int32_t bus = 0) {
        return [=](host::Vst3Hosted& h) { h.events().add_note_on(offset, ch, pitch, vel, bus); };
    };
    auto off = [](int32_t offset, int16_t ch, int16_t pitch, float vel) {
        return [=](host::Vst3Hosted& h) { h.events().add_note_off(offset, ch, pitch, vel); };
    };
    auto other = [](uint16_t type) {
        return [=](host::Vst3Hosted& h) {
            vst3::Event e{};
            e.type = type;
            // The channel, pitch and bus are all in range, so the event type is the one thing that
            // can cause the event to be skipped.
            e.polyPressure = {0, 60, 0.5f, -1};
            h.events().add(e);
        };
    };
    struct Case {
        const char* what;
        std::function<void(host::Vst3Hosted&)> add;
        // Empty when the event must be dropped.
        std::optional<NoteEvent> want;
    } cases[] = {
        {"note on", on(5, 3, 64, 0.5f), NoteEvent{Kind::NoteOn, 3, 64, 5, 0.5f}},
        {"note off", off(6, 15, 127, 0.25f), NoteEvent{Kind::NoteOff, 15, 127, 6, 0.25f}},
        {"velocity above 1", on(0, 0, 0, 2.0f), NoteEvent{Kind::NoteOn, 0, 0, 0, 1.0f}},
        {"offset before the block", on(-5, 0, 1, 1.0f), NoteEvent{Kind::NoteOn, 0, 1, 0, 1.0f}},
        {"offset beyond the block", on(5000, 0, 1, 1.0f), NoteEvent{Kind::NoteOn, 0, 1, 99, 1.0f}},
        {"other bus", on(0, 0, 60, 1.0f, 1), {}},
        {"channel 16", on(0, 16, 60, 1.0f), {}},
        {"negative channel", off(0, -1, 60, 0.0f), {}},
        {"pitch 128", on(0, 0, 128, 1.0f), {}},
        {"negative pitch", off(0, 0, -1, 0.0f), {}},
        {"poly pressure", other(vst3::kPolyPressureEvent), {}},
        {"data event", other(vst3::kDataEvent), {}},
        {"note expression", other(vst3::kNoteExpressionValueEvent), {}},
    };
    for (const Case& c : cases) {
        // With 100 frames the valid offsets are 0 to 99: offset -5 moves to 0 and 5000 to 99, and
        // velocity 2.0 becomes 1.0. Timing and velocity are clamped, while a wrong bus, channel or
        // pitch drops the event. The block succeeds either way.
        EXPECT_EQ(block(100, c.add), vst3::kResultOk) << c.what;
        const testing::ProcessCall& call = rec->calls.back();
        if (c.want) {
            // `events` holds the notes of all blocks so far, so the count for this block is the
            // difference of its two positions.
            ASSERT_EQ(call.events_end - call.events_begin, 1u) << c.what;
            EXPECT_EQ(rec->events[call.events_begin], *c.want) << c.what;
        } else {
            EXPECT_EQ(call.events_end, call.events_begin) << c.what;
        }
    }
}

TEST_F(Vst3Wrapper, ControllersArriveThroughTheControllerMapping) {
    vst3::IMidiMapping* m = h->midi_mapping();
    ASSERT_NE(m, nullptr);
    vst3::ParamID id = 0;
    struct Case {
        int32_t bus;
        int16_t channel;
        int16_t controller;
        bool mapped;
    } cases[] = {{0, 0, 0, true},   {0, 15, 127, true}, {0, 3, 128, true},
                 {0, 3, 129, true}, {0, 0, 130, false}, {0, 16, 1, false},
                 {0, -1, 1, false}, {1, 0, 1, false},   {0, 0, -1, false}};
    // Controllers 128 and 129 are mapped although their changes are not delivered later.
    // Controller 130 must be refused: by the id formula, channel 0 with controller 130 would get
    // the same id as channel 1 with controller 0.
    for (const Case& c : cases) {
        const vst3::tresult r = m->getMidiControllerAssignment(c.bus, c.channel, c.controller, id);
        EXPECT_EQ(r, c.mapped ? vst3::kResultTrue : vst3::kResultFalse)
            << c.channel << " " << c.controller;
        if (c.mapped) {
            EXPECT_EQ(id, midi_param_id(uint32_t(c.channel), uint32_t(c.controller)));
        }
    }

    activate();
    // The note is added first and the queues are not in time order, so the expected list can come
    // only from merging by frame. Both points of a controller queue become events, not just the
    // last. The point at frame 100 with value 2.0 lands on frame 63, the last of 64, with value
    // 1.0. Pitch bend and channel pressure at frame 4 leave nothing behind.
    block(64, [](host::Vst3Hosted& h) {
        h.events().add_note_on(10, 0, 60, 1.0f);
        h.param_changes().add(midi_param_id(2, 7), 3, 0.5);
        h.param_changes().add(midi_param_id(2, 7), 20, 1.0);
        h.param_changes().add(midi_param_id(0, vst3::kPitchBend), 4, 0.75);
        h.param_changes().add(midi_param_id(0, vst3::kAfterTouch), 4, 0.75);
        h.param_changes().add(midi_param_id(15, 1), 10, 0.25);
        h.param_changes().add(midi_param_id(15, 1), 100, 2.0);
    });
    const auto& call = rec->calls.back();
    // At the same frame, controllers come before notes.
    const NoteEvent want[] = {{Kind::MidiCC, 2, 7, 3, 0.5f},
                              {Kind::MidiCC, 15, 1, 10, 0.25f},
                              {Kind::NoteOn, 0, 60, 10, 1.0f},
                              {Kind::MidiCC, 2, 7, 20, 1.0f},
                              {Kind::MidiCC, 15, 1, 63, 1.0f}};
    ASSERT_EQ(call.events_end - call.events_begin, std::size(want));
    for (size_t k = 0; k < std::size(want); ++k)
        EXPECT_EQ(rec->events[call.events_begin + k], want[k]) << k;
}

TEST_F(Vst3Wrapper, ParameterChangesAndValues) {
    vst3::IEditController* c = h->controller();
    // Parameter ids are hashes of the parameter names, so a test can compute them without asking
    // the controller.
    const uint32_t gain = param_hash("gain");
    activate();
    block(64, [&](host::Vst3Hosted& h) {
        h.param_changes().add(gain, 0, 0.1);
        h.param_changes().add(gain, 60, 0.337);  // the last point stays
        h.param_changes().add(12345, 0, 1.0);    // no such parameter
    });
    // Gain moves in steps of 0.01, so 0.337 is rounded to 0.34 before the plug-in sees it. The
    // unknown id 12345 is ignored and does not fail the block.
    EXPECT_EQ(rec->calls.back().gain, 0.34f);
    // The value is kept as a float. Widened to double, 0.34f differs from 0.34 at about the ninth
    // decimal, which is more than this comparison allows.
    EXPECT_DOUBLE_EQ(c->getParamNormalized(gain), double{0.34f});
    EXPECT_EQ(c->setParamNormalized(gain, 0.75), vst3::kResultOk);
    EXPECT_EQ(rec->test_params().gain.value(), 0.75f);
    EXPECT_EQ(c->setParamNormalized(99, 0.75), vst3::kInvalidArgument);
    // A controller parameter is listed to the host, so setting it has to succeed even though no
    // plug-in parameter stands behind it; the unlisted id 99 is refused.
    EXPECT_EQ(c->setParamNormalized(midi_param_id(0, 1), 0.75), vst3::kResultOk);
    // Gain runs from 0 to 1, so plain and normalized values are equal. The exact comparison also
    // shows that the double does not pass through a float, which would change 0.3.
    EXPECT_EQ(c->normalizedParamToPlain(gain, 0.3), 0.3);
    EXPECT_EQ(c->plainParamToNormalized(gain, 0.3), 0.3);

    char16_t text[128];
    ASSERT_EQ(c->getParamStringByValue(gain, 0.5, text), vst3::kResultOk);
    EXPECT_EQ(utf16_to_utf8(text, 128), "0.50");
    EXPECT_EQ(c->getParamStringByValue(99, 0.5, text), vst3::kInvalidArgument);
    EXPECT_EQ(c->getParamStringByValue(gain, 0.5, nullptr), vst3::kInvalidArgument);
    // A writable array, because the interface takes a non-const pointer. The leading space must
    // not stop the number from being read.
    char16_t input[] = u" 0.3";
    double v = 0.0;
    ASSERT_EQ(c->getParamValueByString(gain, input, v), vst3::kResultOk);
    EXPECT_DOUBLE_EQ(v, 0.3);
    char16_t word[] = u"loud";
    EXPECT_EQ(c->getParamValueByString(gain, word, v), vst3::kResultFalse);
}

TEST_F(Vst3Wrapper, ParameterInfoListsTheHiddenControllerParametersLast) {
    vst3::IEditController* c = h->controller();
    // The plug-in's own two parameters, then 16 * 130 = 2080 controller parameters, 2082 in all.
    ASSERT_EQ(c->getParameterCount(), 2 + 16 * 130);
    vst3::ParameterInfo info{};
    ASSERT_EQ(c->getParameterInfo(0, info), vst3::kResultOk);
    EXPECT_EQ(info.id, param_hash("gain"));
    EXPECT_EQ(utf16_to_utf8(info.title, 128), "Gain");
    EXPECT_EQ(utf16_to_utf8(info.shortTitle, 128), "Gain");
    EXPECT_EQ(utf16_to_utf8(info.units, 128), "");
    // The step count is the number of moves between neighbouring values, so 100 steps mean 101
    // values.
    EXPECT_EQ(info.stepCount, 100);  // 0 .. 1 in steps of 0.01
    EXPECT_EQ(info.defaultNormalizedValue, 0.5);
    EXPECT_EQ(info.unitId, 0);
    EXPECT_EQ(info.flags, vst3::kCanAutomate);
    // Index 2 is the first after the plug-in's own parameters. The hidden ones do not carry the
    // automation flag.
    ASSERT_EQ(c->getParameterInfo(2, info), vst3::kResultOk);
    EXPECT_EQ(info.id, midi_param_id(0, 0));
    EXPECT_EQ(info.flags, vst3::kIsReadOnly | vst3::kIsHidden);
    // The last index is 2081. Less the two own parameters that is 2079 = 15 * 130 + 129, hence
    // channel 15, controller 129. The title counts channels from 0 as well.
    ASSERT_EQ(c->getParameterInfo(2 + 16 * 130 - 1, info), vst3::kResultOk);
    EXPECT_EQ(info.id, midi_param_id(15, 129));
    EXPECT_EQ(utf16_to_utf8(info.title, 128), "MIDI CC 15|129");
    EXPECT_EQ(c->getParameterInfo(2 + 16 * 130, info), vst3::kInvalidArgument);
    EXPECT_EQ(c->getParameterInfo(-1, info), vst3::kInvalidArgument);
}

TEST_F(Vst3Wrapper, UnusableBuffersAreRefused) {
    activate();
    float* null_channels[2] = {nullptr, nullptr};
    float* null_second[2] = {nullptr, nullptr};
    struct Case {
        const char* what;
        // Damages the block through either the process data or a copy of its output bus.
        std::function<void(vst3::ProcessData&, vst3::AudioBusBuffers&)> spoil;
    } cases[] = {
        {"no output bus", [](auto& d, auto&) { d.numOutputs = 0; }},
        {"no output array", [](auto& d, auto&) { d.outputs = nullptr; }},
        {"one channel", [](auto&, auto& out) { out.numChannels = 1; }},
        {"no channel array", [](auto&, auto& out) { out.channelBuffers32 = nullptr; }},
        {"null channels", [&](auto&, auto& out) { out.channelBuffers32 = null_channels; }},
        {"null second channel",
         [&](auto&, auto& out) {
             // The first channel stays usable and the second is null, so checking the first
             // pointer alone would not catch this case.
             null_second[0] = out.channelBuffers32[0];
             out.channelBuffers32 = null_second;
         }},
        {"64-bit samples", [](auto& d, auto&) { d.symbolicSampleSize = vst3::kSample64; }},
        {"negative length", [](auto& d, auto&) { d.numSamples = -1; }},
    };
    for (const Case& c : cases) {
        // The same buffers just went through, so nothing about them may be taken as known.
        h->prepare(32, {});
        ASSERT_EQ(h->processor()->process(h->prepared()), vst3::kResultOk);
        const size_t calls = rec->calls.size();
        // A copy, so the damage does not reach the host's own bus description. It has to be hooked
        // in before spoil() runs: the other way round would overwrite the null pointer of the "no
        // output array" case. The next round relies on prepare() to replace the pointer to this
        // local.
        vst3::AudioBusBuffers out = h->prepared().outputs[0];
        h->prepared().outputs = &out;
        c.spoil(h->prepared(), out);
        EXPECT_EQ(h->processor()->process(h->prepared()), vst3::kInvalidArgument) << c.what;
        // An unchanged count shows that the block was refused before the plug-in ran.
        EXPECT_EQ(rec->calls.size(), calls) << c.what;
    }

    // A call without samples or buses only delivers parameter changes; the plug-in still runs.
    h->prepare(0, {});
    // Missing outputs are accepted here because there are 0 frames; the same lack with 32 frames
    // was refused above.
    h->prepared().numInputs = h->prepared().numOutputs = 0;
    h->prepared().inputs = h->prepared().outputs = nullptr;
    h->param_changes().add(param_hash("mix"), 0, 0.5);
    EXPECT_EQ(h->processor()->process(h->prepared()), vst3::kResultOk);
    EXPECT_EQ(rec->calls.back().channels, 0u);
    EXPECT_EQ(rec->test_params().mix.value(), 0.5f);
}

// The common placement is in plugin/wrappers_test.cpp.
TEST_F(Vst3Wrapper, AnInactiveInputBusReadsAsSilence) {
    activate();
    // An inactive input bus may come with null pointers: its channels read as silence.
    h->prepare(8, {});
    float* none[2] = {nullptr, nullptr};
    // Two channels with no silence flag set and null channel pointers, so the null pointers are
    // the only sign that there is no input.
    vst3::AudioBusBuffers in{2, 0, {none}};
    h->prepared().inputs = &in;
    EXPECT_EQ(h->processor()->process(h->prepared()), vst3::kResultOk);
    EXPECT_EQ(rec->calls.back().first_samples[0], 0.0f);
    EXPECT_EQ(rec->calls.back().first_samples[1], 0.0f);
}

// Unlike the plain plug-in, this one must get the host's own input pointers and no copy, so the
// test compares addresses as well as samples.
TEST_F(Vst3Wrapper, ADirectPlugInReadsTheInputsWhereTheHostHasThem) {
    make(&RecordingPlugin::create_direct);
    activate();
    h->prepare(8, {});
    h->input(0)[0] = 0.5f;
    h->input(1)[0] = -0.5f;
    ASSERT_EQ(h->processor()->process(h->prepared()), vst3::kResultOk);
    EXPECT_EQ(rec->calls.back().inputs[0], h->input(0));
    EXPECT_EQ(rec->calls.back().inputs[1], h->input(1));
    EXPECT_EQ(rec->calls.back().first_samples[0], 0.5f);

    // In place, the inputs are the outputs.
    h->prepare(8, {});
    h->output_buffer(1)[0] = 0.75f;
    // The copied bus still refers to the same channel pointers, so input and output share memory:
    // the 0.75 written to output channel 1 is what the plug-in reads as input.
    vst3::AudioBusBuffers same = h->prepared().outputs[0];
    h->prepared().inputs = &same;
    ASSERT_EQ(h->processor()->process(h->prepared()), vst3::kResultOk);
    EXPECT_EQ(rec->calls.back().inputs[1], h->output(1));
    EXPECT_EQ(rec->calls.back().first_samples[1], 0.75f);

    // An inactive input bus with null pointers has none to read.
    h->prepare(8, {});
    float* none[2] = {nullptr, nullptr};
    vst3::AudioBusBuffers in{2, 0, {none}};
    h->prepared().inputs = &in;
    ASSERT_EQ(h->processor()->process(h->prepared()), vst3::kResultOk);
    // The plain plug-in reads silence in this situation; a direct one gets the null pointers and
    // has to check for them itself.
    EXPECT_EQ(rec->calls.back().inputs[0], nullptr);
    EXPECT_EQ(rec->calls.back().inputs[1], nullptr);
}

TEST_F(Vst3Wrapper, StateIsThePlainJson) {
    auto saved = h->save_state();
    ASSERT_TRUE(saved.has_value());
    // Compared as exact text, so a change of key order, number format or spacing fails here. The
    // values are the defaults of a new instance.
    EXPECT_EQ(*saved, R"({"params":{"gain":{"f32":0.5},"mix":{"f32":0.0}},)"
                      R"("fields":{"text":"initial"}})");

    host::Vst3MemoryStream in(R"({"params":{"gain":{"f32":9},"mix":{"f32":0.25}},)"
                              R"("fields":{"text":"new"}})",
                              7);
    EXPECT_EQ(h->component()->setState(&in), vst3::kResultOk);
    // A gain of 9 is outside 0 to 1 and is clamped to 1.0; it does not make the load fail.
    EXPECT_EQ(rec->test_params().gain.value(), 1.0f);
    EXPECT_EQ(rec->test_params().mix.value(), 0.25f);
    EXPECT_EQ(rec->test_params().text, "new");

    // Loading is all or nothing. The last text is well-formed and has a valid gain of 0.1, but its
    // field is refused, so the gain must stay at 1.0 from the load before. The others are empty,
    // cut short, and an array in place of an object.
    for (const char* bad :
         {"", "{\"params\"", "[]", R"({"params":{"gain":{"f32":0.1}},"fields":{"text":"bad"}})"}) {
        host::Vst3MemoryStream s(bad);
        EXPECT_EQ(h->component()->setState(&s), vst3::kResultFalse) << bad;
        EXPECT_EQ(rec->test_params().gain.value(), 1.0f) << bad;
        EXPECT_EQ(rec->test_params().text, "new") << bad;
    }
    EXPECT_EQ(h->component()->setState(nullptr), vst3::kInvalidArgument);
    EXPECT_EQ(h->component()->getState(nullptr), vst3::kInvalidArgument);
    host::Vst3MemoryStream broken;
    broken.fail = true;
    EXPECT_EQ(h->component()->getState(&broken), vst3::kResultFalse);
    host::Vst3MemoryStream chunked("", 5);
    EXPECT_EQ(h->component()->getState(&chunked), vst3::kResultOk);
    // The stream must hold the complete state, byte for byte the same as a direct save.
    EXPECT_EQ(chunked.data, *h->save_state());

    // Comes last because saving fails from here on. The exception must not cross the interface: it
    // turns into kInternalError, which differs from the kResultFalse of a failing stream.
    rec->test_params().throw_on_save = true;
    host::Vst3MemoryStream out;
    EXPECT_EQ(h->component()->getState(&out), vst3::kInternalError);
}

TEST_F(Vst3Wrapper, SetupAndActivation) {
    vst3::IAudioProcessor* p = h->processor();
    // Activation needs an accepted setupProcessing() first. This test calls the interfaces
    // directly, since the fixture's activate() would do the setup itself.
    EXPECT_EQ(h->component()->setActive(1), vst3::kNotInitialized);
    EXPECT_EQ(p->canProcessSampleSize(vst3::kSample32), vst3::kResultTrue);
    EXPECT_EQ(p->canProcessSampleSize(vst3::kSample64), vst3::kResultFalse);
    vst3::ProcessSetup setup{vst3::kRealtime, vst3::kSample64, 512, 44100.0};
    EXPECT_EQ(p->setupProcessing(setup), vst3::kResultFalse);
    setup = {vst3::kRealtime, vst3::kSample32, 512, 0.0};
    EXPECT_EQ(p->setupProcessing(setup), vst3::kInvalidArgument);
    setup = {vst3::kOffline, vst3::kSample32, 512, 44100.0};
    EXPECT_EQ(p->setupProcessing(setup), vst3::kResultOk);
    EXPECT_EQ(h->component()->setActive(1), vst3::kResultOk);
    // One configuration in total: neither the early activation nor the two refused setups reached
    // the plug-in. The recorded one carries the rate, the block size of 512 and the offline mode
    // of the setup that was accepted.
    ASSERT_EQ(rec->configs.size(), 1u);
    EXPECT_EQ(rec->configs[0], (BufferConfig{44100.0f, 0, 512, ProcessMode::Offline}));
    EXPECT_EQ(p->setupProcessing(setup), vst3::kResultFalse);  // while active
    EXPECT_EQ(p->getLatencySamples(), 0u);
    EXPECT_EQ(p->getTailSamples(), vst3::kNoTail);

    EXPECT_EQ(h->component()->setActive(0), vst3::kResultOk);
}

// The name is the right one, so the null result comes from the plain plug-in having no editor.
TEST_F(Vst3Wrapper, NoEditorNoView) { EXPECT_EQ(h->controller()->createView("editor"), nullptr); }

TEST_F(Vst3Wrapper, EditorViewOpensInTheHostsWindow) {
    make(&RecordingPlugin::create_with_editor);
    EXPECT_EQ(h->controller()->createView("other"), nullptr);
    EXPECT_EQ(h->controller()->createView(nullptr), nullptr);
    // Comes with one reference that the test owns and gives back by hand at the end.
    vst3::IPlugView* view = h->controller()->createView("editor");
    ASSERT_NE(view, nullptr);
    // The expected window type is that of X11, so this test fits builds for that platform.
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), vst3::kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("HWND"), vst3::kResultFalse);
    vst3::ViewRect r{};
    ASSERT_EQ(view->getSize(&r), vst3::kResultTrue);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 1400);
    EXPECT_EQ(r.bottom, 800);
    EXPECT_EQ(view->canResize(), vst3::kResultFalse);
    // The request is 490 by 480 (500 - 10 and 500 - 20). The editor has a fixed size, so the
    // rectangle is changed to 1400 by 800 and the call still succeeds.
    vst3::ViewRect asked{10, 20, 500, 500};
    EXPECT_EQ(view->checkSizeConstraint(&asked), vst3::kResultTrue);
    EXPECT_EQ(asked.right - asked.left, 1400);
    EXPECT_EQ(asked.bottom - asked.top, 800);

    void* scale = nullptr;
    // The scale interface belongs to the view and shares its count. Its reference is released
    // below; otherwise the last release of the view would not return 0.
    ASSERT_EQ(view->queryInterface(vst3::IPlugViewContentScaleSupport::iid.data(), &scale),
              vst3::kResultOk);
    EXPECT_EQ(static_cast<vst3::IPlugViewContentScaleSupport*>(scale)->setContentScaleFactor(2.0f),
              vst3::kResultOk);
    EXPECT_EQ(rec->editor_seen->last_scale, 2.0f);
    static_cast<vst3::IPlugViewContentScaleSupport*>(scale)->release();

    // The wrong window type is refused before anything opens, which is why the next attach brings
    // the count to 1 and not 2.
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(0x1234), "HWND"), vst3::kInvalidArgument);
    // An X11 window id is a number carried in a pointer, so a made-up value will do and comes back
    // as the parent unchanged.
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(0x1234), "X11EmbedWindowID"), vst3::kResultOk);
    EXPECT_EQ(rec->open_windows.load(), 1);
    EXPECT_EQ(rec->editor_seen->last_parent, 0x1234u);
    EXPECT_EQ(view->removed(), vst3::kResultOk);
    EXPECT_EQ(rec->open_windows.load(), 0);
    // A view can be attached again after removed(). This time removed() is left out, so the
    // release has to do the closing.
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(0x99), "X11EmbedWindowID"), vst3::kResultOk);
    EXPECT_EQ(view->release(), 0u);  // dropping the view closes its window
    EXPECT_EQ(rec->open_windows.load(), 0);
}

}  // namespace
}  // namespace zelvora::plug
