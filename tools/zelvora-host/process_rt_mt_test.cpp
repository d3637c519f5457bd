// The process callback on an audio thread of its own, as hosts run it: its first block registers
// the engine's log for that thread (the one lock the audio path takes, once); every later block,
// including one with the most note and controller events a chunk takes, neither allocates nor
// locks.
#include <gtest/gtest.h>

#include <thread>

#include "plugin/host/module.h"
#include "testkit/rt_probe.h"
#include "tools/zelvora-host/testing/test_support.h"

namespace zelvora::host {
namespace {

using testing::InTempDir;
using testing::module_path;
using K = HostEvent::Kind;

class ZelvoraAudioThread : public InTempDir {};

TEST_P(ZelvoraAudioThread, OnlyTheFirstBlockRegistersAndNothingElseAllocatesOrLocks) {
    auto module = Module::open(module_path(GetParam()));
    ASSERT_TRUE(module.has_value()) << module.error();
    auto created = (*module)->create();
    ASSERT_TRUE(created.has_value()) << created.error();
    HostedPlugin& p = **created;
    ASSERT_TRUE(p.activate(44100.0, 512).has_value());

    std::vector<HostEvent> fullest;
    for (uint32_t k = 0; k < 512; ++k)
        fullest.push_back({k % 2 ? K::NoteOff : K::NoteOn, k / 4, 0, uint8_t(k % 128), 0.5});
    for (uint32_t k = 0; k < 1024; ++k)
        fullest.push_back({K::MidiCC, k / 8, uint8_t(k % 16), uint8_t(k % 128), 0.25});
    const std::vector<HostEvent> blocks[] = {{}, {}, {{K::NoteOn, 5, 0, 60, 1.0}}, fullest, {}};

    std::vector<testkit::RtCounts> counts;
    bool all_ok = true;
    std::thread audio([&] {
        for (const auto& events : blocks) {
            p.prepare(128, events);
            testkit::RtProbe probe;
            all_ok = p.process_prepared() && all_ok;
            counts.push_back(probe.counts());
        }
    });
    audio.join();
    EXPECT_TRUE(all_ok);
    ASSERT_EQ(counts.size(), std::size(blocks));
    EXPECT_EQ(counts[0].locks, 1u) << "the first block registers the thread's log";
    for (size_t k = 1; k < counts.size(); ++k) {
        EXPECT_TRUE(counts[k].clean()) << "block " << k << ": " << counts[k].text();
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ZelvoraAudioThread, ::testing::Values(Format::Clap, Format::Vst3),
                         testing::format_name);

}  // namespace
}  // namespace zelvora::host
