// A voice in "init.zvy" played by the host's notes through both modules, and the same patch
// carried to a fresh instance by the saved state.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "testkit/signal.h"
#include "tools/zelvora-host/run.h"
#include "tools/zelvora-host/testing/test_support.h"
#include "zelvora/plug/testing/test_patches.h"

namespace zelvora::host {
namespace {

using testing::InTempDir;
using testing::module_path;
using K = HostEvent::Kind;

constexpr double kRate = 48000.0;

size_t first_sound(const std::vector<float>& s, size_t from) {
    while (from < s.size() && s[from] == 0.0f) ++from;
    return from;
}

class ZelvoraVoice : public InTempDir {};

TEST_P(ZelvoraVoice, NotesSoundAtTheirFrameAndPitch) {
    std::ofstream("init.zvy") << plug::testing::patch_text(plug::testing::place_midi_voice) << "\n";
    auto module = Module::open(module_path(GetParam()));
    ASSERT_TRUE(module.has_value()) << module.error();

    RunOptions options;
    options.sample_rate = kRate;
    // Blocks start at frames 0, 1, 128, 256, 385 and 685; the notes fall inside blocks.
    options.events = {
        {300, {K::NoteOn, 0, 0, 69, 1.0}},
        {2000, {K::NoteOff, 0, 0, 69, 0.0}},
        {3000, {K::NoteOn, 0, 0, 81, 1.0}},
    };
    auto report = run_session(**module, options);
    ASSERT_TRUE(report.has_value()) << report.error();
    EXPECT_TRUE(report->problems.empty()) << report->problems.front();
    const std::vector<float>& left = report->left;
    ASSERT_EQ(left.size(), 4781u);

    const size_t onset = first_sound(left, 0);
    EXPECT_GE(onset, 300u);
    EXPECT_LE(onset, 302u);  // the sine starts at phase 0
    EXPECT_NEAR(testkit::rising_crossing_hz(left, kRate, 400, 2000), 440.0, 0.5);
    // Silent from shortly after the note off until the next note.
    EXPECT_EQ(first_sound(left, 2010), first_sound(left, 3000));
    EXPECT_LE(first_sound(left, 3000), 3002u);
    EXPECT_NEAR(testkit::rising_crossing_hz(left, kRate, 3100, left.size()), 880.0, 1.0);
    EXPECT_EQ(report->right, std::vector<float>(left.size(), 0.0f));
    EXPECT_EQ(report->restored_state, report->state);

    // The saved state brings the voice to an instance that started with the starter patch.
    std::filesystem::remove("init.zvy");
    auto created = (*module)->create();
    ASSERT_TRUE(created.has_value()) << created.error();
    HostedPlugin& p = **created;
    ASSERT_TRUE(p.activate(kRate, 1024).has_value());
    ASSERT_TRUE(p.load_state(report->state).has_value());
    const std::vector<HostEvent> note = {{K::NoteOn, 100, 0, 69, 1.0}};
    ASSERT_TRUE(p.process(1024, note));
    std::vector<float> out(p.output(0), p.output(0) + 1024);
    EXPECT_GE(first_sound(out, 0), 100u);
    EXPECT_LE(first_sound(out, 0), 102u);
    EXPECT_NEAR(testkit::rising_crossing_hz(out, kRate, 150, 1024), 440.0, 2.0);
}

// Tracker patterns of a loaded patch reach the engine without an editor to hand them over.
TEST_P(ZelvoraVoice, PatternsOfTheInitPatchPlayWithoutTheEditor) {
    std::ofstream("init.zvy") << plug::testing::patch_text(plug::testing::place_sequencer_gate)
                              << "\n";
    auto module = Module::open(module_path(GetParam()));
    ASSERT_TRUE(module.has_value()) << module.error();
    auto created = (*module)->create();
    ASSERT_TRUE(created.has_value()) << created.error();
    HostedPlugin& p = **created;
    ASSERT_TRUE(p.activate(kRate, 4096).has_value());
    float peak = 0.0f;
    for (int block = 0; block < 6; ++block) {
        ASSERT_TRUE(p.process(4096, {}));
        for (size_t i = 0; i < 4096; ++i) peak = std::max(peak, p.output(0)[i]);
    }
    EXPECT_EQ(peak, 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Formats, ZelvoraVoice, ::testing::Values(Format::Clap, Format::Vst3),
                         testing::format_name);

}  // namespace
}  // namespace zelvora::host
