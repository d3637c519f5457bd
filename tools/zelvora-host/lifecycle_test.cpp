// Twenty load, process, destroy and unload cycles in one process: every module is really
// unloaded and no thread outlives its instance or its module.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "plugin/host/module.h"
#include "tools/zelvora-host/testing/test_support.h"

namespace zelvora::host {
namespace {

using testing::InTempDir;
using testing::module_path;
using K = HostEvent::Kind;

size_t thread_count() {
    size_t n = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)e;
        ++n;
    }
    return n;
}

// The thread count once it is back at `want`, or what it still is after a few seconds. A joined
// thread can stay listed for a moment: the kernel wakes the joiner before it removes the task.
size_t thread_count_settled(size_t want) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    size_t n = thread_count();
    while (n != want && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        n = thread_count();
    }
    return n;
}

class ZelvoraLifecycle : public InTempDir {};

TEST_P(ZelvoraLifecycle, TwentyCyclesLeaveNothingBehind) {
    const size_t threads = thread_count();
    std::string library;
    for (int cycle = 0; cycle < 20; ++cycle) {
        auto module = Module::open(module_path(GetParam()));
        ASSERT_TRUE(module.has_value()) << module.error();
        library = (*module)->library_path();
        {
            auto created = (*module)->create();
            ASSERT_TRUE(created.has_value()) << created.error();
            HostedPlugin& p = **created;
            ASSERT_TRUE(p.activate(44100.0, 300).has_value());
            const std::vector<HostEvent> events = {{K::NoteOn, 3, 0, 60, 0.8},
                                                   {K::MidiCC, 10, 0, 1, 0.5},
                                                   {K::NoteOff, 250, 0, 60, 0.0}};
            for (uint32_t frames : {1u, 127u, 300u}) ASSERT_TRUE(p.process(frames, events));
            auto state = p.save_state();
            ASSERT_TRUE(state.has_value());
            ASSERT_TRUE(p.load_state(*state).has_value());
            p.deactivate();
        }
        void* again = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(again, nullptr);  // loaded while open
        dlclose(again);
        module->reset();
        EXPECT_EQ(dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr)
            << "cycle " << cycle << ": the module stayed loaded";
        EXPECT_EQ(thread_count_settled(threads), threads) << "cycle " << cycle;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ZelvoraLifecycle, ::testing::Values(Format::Clap, Format::Vst3),
                         testing::format_name);

}  // namespace
}  // namespace zelvora::host
