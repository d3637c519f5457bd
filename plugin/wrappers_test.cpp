// What the CLAP and VST3 wrappers do alike, through the test host's format-independent interface:
// each test runs once per format on the framework's recording plug-in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plugin/clap/clap_wrapper.h"
#include "plugin/framework/testing/testing_plugin.h"
#include "plugin/host/clap_hosted.h"
#include "plugin/host/vst3_hosted.h"
#include "plugin/vst3/vst3_wrapper.h"
#include "testkit/rt_probe.h"

namespace zelvora::plug {
namespace {

using host::Format;
using testing::RecordingPlugin;

// Runs each test against a freshly hosted instance of one format. Tests drive the host side
// through h and then read through rec what the recording plug-in saw, so one test body states the
// behaviour both wrappers must share.
class Wrappers : public ::testing::TestWithParam<Format> {
protected:
    // A failed ASSERT in here makes the framework skip the test body, which is why the tests use h
    // and rec without checking them.
    void SetUp() override {
        const PluginInfo& info = testing::test_info();
        if (GetParam() == Format::Clap) {
            clap_factory_ = std::make_unique<ClapFactory>(&info, &RecordingPlugin::create);
            auto r = host::ClapHosted::create(clap_factory_->get(), info.clap_id);
            ASSERT_TRUE(r.has_value()) << r.error();
            h = std::move(*r);
        } else {
            vst3_factory_ = make_vst3_factory(&info, &RecordingPlugin::create);
            auto r = host::Vst3Hosted::create(vst3_factory_, info.vst3_class_id.data());
            ASSERT_TRUE(r.has_value()) << r.error();
            h = std::move(*r);
        }
        // Has to come after the host has created its instance through the factory, as that is what
        // makes the plug-in last() gives.
        rec = RecordingPlugin::last();
        ASSERT_NE(rec, nullptr);
    }
    void TearDown() override {
        // The hosted instance goes first, while its factory still exists. Left to the destructor,
        // the order would be reversed: clap_factory_ is declared after h and so would be destroyed
        // before it.
        h.reset();
        // Null in the CLAP runs, where no VST3 factory was made.
        if (vst3_factory_) vst3_factory_->release();
    }

    void activate(double rate = 48000.0) {
        // Allows blocks of up to 4096 frames, the size the restore test expects back as
        // max_buffer_size.
        auto r = h->activate(rate, 4096, true);
        ASSERT_TRUE(r.has_value()) << r.error();
    }
    // The format's state stream for a framework state text.
    std::string state_bytes(const std::string& json) const {
        // The VST3 side takes the JSON text as it is; CLAP needs it put into its own stream form
        // first.
        return GetParam() == Format::Clap ? host::clap_state_bytes(json) : json;
    }

    std::unique_ptr<host::HostedPlugin> h;
    // Not owned, and not to be used once h is reset.
    RecordingPlugin* rec = nullptr;

private:
    std::unique_ptr<ClapFactory> clap_factory_;
    // A counted interface held as a raw pointer, so TearDown releases it by hand.
    vst3::IPluginFactory* vst3_factory_ = nullptr;
};

TEST_P(Wrappers, InputsArePlacedInTheOutputs) {
    activate();
    for (uint32_t i = 0; i < 16; ++i) {
        h->input(0)[i] = 0.5f;
        h->input(1)[i] = -0.5f;
        // 9.0 is neither an input nor the expected result, so an output the wrapper failed to
        // write would show.
        h->output_buffer(0)[i] = 9.0f;
        h->output_buffer(1)[i] = 9.0f;
    }
    ASSERT_TRUE(h->process(16, {}));
    // The plug-in works in place: on entry its buffer already holds the host's input, one sign per
    // channel so that swapped channels are noticed.
    EXPECT_EQ(rec->calls.back().first_samples[0], 0.5f);
    EXPECT_EQ(rec->calls.back().first_samples[1], -0.5f);
    EXPECT_EQ(rec->calls.back().channels, 2u);
    EXPECT_EQ(rec->calls.back().frames, 16u);
    EXPECT_EQ(h->output(0)[15], 0.25f);  // what the plug-in wrote
    EXPECT_EQ(h->output(1)[15], 0.25f);
    EXPECT_EQ(h->input(0)[15], 0.5f);  // the host's input is left as it was
}

TEST_P(Wrappers, RestoredValuesAreClampedToTheirRange) {
    // gain 7.5 is cut to 1.0. mix -1e300 does not even fit a float and must still end at 0.0. The
    // unknown id "nope" must not fail the load.
    auto r = h->load_state(state_bytes(
        R"({"params":{"gain":{"f32":7.5},"mix":{"f32":-1e300},"nope":{"f32":0.5}},"fields":{}})"));
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(rec->test_params().gain.value(), 1.0f);
    EXPECT_EQ(rec->test_params().mix.value(), 0.0f);
    EXPECT_EQ(rec->test_params().text, "initial");  // no field: kept
}

TEST_P(Wrappers, RestoreRepeatsTheActivationOnceActivated) {
    const std::string state = state_bytes(R"({"params":{},"fields":{}})");
    ASSERT_TRUE(h->load_state(state).has_value());
    // Before any activation there is no configuration to repeat, so the restore must not activate
    // the plug-in by itself.
    EXPECT_TRUE(rec->configs.empty());

    // A rate other than the helper's default, so the repeated configuration is known to come from
    // this call.
    activate(44100.0);
    ASSERT_EQ(rec->configs.size(), 1u);
    EXPECT_EQ(rec->configs[0].sample_rate, 44100.0f);
    EXPECT_EQ(rec->configs[0].max_buffer_size, 4096u);
    // The host runs this thread's blocks, so the restore is applied here at once.
    ASSERT_TRUE(h->process(32, {}));
    ASSERT_TRUE(h->load_state(state).has_value());
    ASSERT_EQ(rec->configs.size(), 2u);
    EXPECT_EQ(rec->configs[1], rec->configs[0]);
    EXPECT_EQ(rec->layouts[1], (AudioLayout{2, 2}));
}

TEST_P(Wrappers, FailuresInsideThePluginDoNotReachTheHost) {
    // Makes the plug-in's save fail; the host must get an error value, not an exception.
    rec->test_params().throw_on_save = true;
    EXPECT_FALSE(h->save_state().has_value());
}

TEST_P(Wrappers, ProcessingTheFullestBlockBlocksOnNothing) {
    activate();
    std::vector<host::HostEvent> events;
    // Four notes a frame: k / 4 runs from 0 to 127 and so covers the whole 128-frame block.
    for (uint32_t k = 0; k < 512; ++k)
        events.push_back({host::HostEvent::Kind::NoteOn, k / 4, 0, uint8_t(k % 128), 0.5});
    // Eight controller changes a frame, over the same 128 frames.
    for (uint32_t k = 0; k < 1024; ++k)
        events.push_back(
            {host::HostEvent::Kind::MidiCC, k / 8, uint8_t(k % 16), uint8_t(k % 120), 0.5});
    events.push_back({host::HostEvent::Kind::Param, 5, 0, 0, 0.7, param_hash("gain")});
    // Done before the probe starts, so that the host's own setup is not counted against the
    // wrapper.
    h->prepare(128, events);
    bool ok = false;
    testkit::RtCounts counts;
    {
        // Only the process call lies in the probe's scope, and the counts are taken before it
        // ends; the checks come later because they may allocate.
        testkit::RtProbe probe;
        ok = h->process_prepared();
        counts = probe.counts();
    }
    EXPECT_TRUE(ok);
    EXPECT_TRUE(counts.clean()) << counts.text();
    const auto& call = rec->calls.back();
    // 512 notes and 1024 controller changes make 1536. The parameter change is not among them: it
    // shows up in gain instead.
    EXPECT_EQ(call.events_end - call.events_begin, 1536u);
    EXPECT_EQ(call.gain, 0.7f);
}

INSTANTIATE_TEST_SUITE_P(Formats, Wrappers, ::testing::Values(Format::Clap, Format::Vst3),
                         [](const ::testing::TestParamInfo<Format>& info) {
                             // Becomes the last part of the test's name, which may hold only
                             // letters, digits and underscores.
                             return info.param == Format::Clap ? "Clap" : "Vst3";
                         });

}  // namespace
}  // namespace zelvora::plug
