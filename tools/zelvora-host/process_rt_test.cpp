// The process callback of both built modules neither allocates nor locks, with no events and
// with the largest number of note and controller events a chunk takes.
#include <gtest/gtest.h>

#include "plugin/host/module.h"
#include "testkit/rt_probe.h"
#include "tools/zelvora-host/testing/test_support.h"

namespace zelvora::host {
namespace {

using testing::InTempDir;
using testing::module_path;
using K = HostEvent::Kind;

class ZelvoraProcess : public InTempDir {};

std::vector<HostEvent> fullest_block(const std::vector<ParamDesc>& params) {
    std::vector<HostEvent> events;
    for (uint32_t k = 0; k < 512; ++k)
        events.push_back(
            {k % 2 ? K::NoteOff : K::NoteOn, k / 4, uint8_t(k % 16), uint8_t(k % 128), 0.5});
    for (uint32_t k = 0; k < 1024; ++k)
        events.push_back({K::MidiCC, k / 8, uint8_t(k % 16), uint8_t(k % 128), 0.25});
    for (size_t k = 0; k < params.size() && k < 18; ++k)
        events.push_back({K::Param, uint32_t(k), 0, 0, 0.5, params[k].id});
    return events;
}

TEST_P(ZelvoraProcess, NeitherAllocatesNorLocks) {
    auto module = Module::open(module_path(GetParam()));
    ASSERT_TRUE(module.has_value()) << module.error();
    auto created = (*module)->create();
    ASSERT_TRUE(created.has_value()) << created.error();
    HostedPlugin& p = **created;
    ASSERT_TRUE(p.activate(48000.0, 4096).has_value());

    struct Block {
        const char* what;
        uint32_t frames;
        std::vector<HostEvent> events;
    } blocks[] = {
        // The first block installs the patch built at construction. This thread built the
        // instance, so the engine finds its log in place and registers none.
        {"first block", 128, {}},
        {"empty block of 128", 128, {}},
        {"one frame", 1, {{K::NoteOn, 0, 0, 60, 1.0}}},
        {"4096 frames", 4096, {{K::NoteOn, 4000, 0, 60, 1.0}, {K::Choke, 4095, 0, 60, 0.0}}},
        {"512 notes and 1024 controllers", 128, fullest_block(p.params())},
    };
    for (const Block& b : blocks) {
        p.prepare(b.frames, b.events);
        bool ok = false;
        testkit::RtCounts counts;
        {
            testkit::RtProbe probe;
            ok = p.process_prepared();
            counts = probe.counts();
        }
        EXPECT_TRUE(ok) << b.what;
        EXPECT_TRUE(counts.clean()) << b.what << ": " << counts.text();
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ZelvoraProcess, ::testing::Values(Format::Clap, Format::Vst3),
                         testing::format_name);

}  // namespace
}  // namespace zelvora::host
