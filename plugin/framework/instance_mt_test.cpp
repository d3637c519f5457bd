#include "plugin/framework/instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "plugin/framework/testing/testing_plugin.h"

namespace zelvora::plug {
namespace {

using testing::RecordingPlugin;
using namespace std::chrono_literals;

// An audio thread that keeps calling process until stopped.
class AudioThread {
public:
    explicit AudioThread(Instance& instance) : instance_(instance) {
        thread_ = std::thread([this] {
            std::vector<float> left(64), right(64);
            float* channels[2] = {left.data(), right.data()};
            EventBuffer events(16);
            while (!stop_.load()) {
                AudioBuffer buffer(channels, 2, 64);
                ProcessContext context(events);
                instance_.process(buffer, context);
                blocks_.fetch_add(1);
                std::this_thread::sleep_for(200us);
            }
        });
        while (blocks_.load() == 0) std::this_thread::yield();
    }
    ~AudioThread() {
        stop_.store(true);
        thread_.join();
    }
    std::thread::id id() const { return thread_.get_id(); }
    // Returns once `n` more blocks have been processed.
    void wait_for_blocks(int n) {
        const int target = blocks_.load() + n;
        while (blocks_.load() < target) std::this_thread::yield();
    }

private:
    Instance& instance_;
    std::atomic<bool> stop_{false};
    std::atomic<int> blocks_{0};
    std::thread thread_;
};

const BufferConfig kConfig{48000.0f, 1, 64, ProcessMode::Realtime};

TEST(InstanceHandOver, RestoreWhileProcessingRunsOnTheAudioThread) {
    Instance instance(std::make_unique<RecordingPlugin>());
    RecordingPlugin* rec = RecordingPlugin::last();
    ASSERT_TRUE(instance.activate({2, 2}, kConfig));
    instance.set_processing(true);
    std::thread::id audio;
    {
        AudioThread thread(instance);
        audio = thread.id();
        auto r = instance.load_state(R"({"params":{"gain":{"f32":0.25}},"fields":{"text":"a"}})");
        ASSERT_TRUE(r.has_value()) << r.error().diagnostic();
        // A failing restore is reported from the audio thread too, and changes nothing.
        auto bad =
            instance.load_state(R"({"params":{"gain":{"f32":0.75}},"fields":{"text":"bad"}})");
        EXPECT_FALSE(bad.has_value());
    }
    EXPECT_EQ(rec->test_params().loaded_on, audio);
    EXPECT_EQ(rec->test_params().text, "a");
    EXPECT_EQ(rec->test_params().gain.value(), 0.25f);
    // The activation step ran again after the good restore, on the audio thread.
    ASSERT_EQ(rec->configs.size(), 2u);
    EXPECT_EQ(rec->configs[1], kConfig);
    EXPECT_EQ(rec->activated_on, audio);
}

TEST(InstanceHandOver, AHostThatStopsProcessingDoesNotHangTheRestore) {
    Instance instance(std::make_unique<RecordingPlugin>());
    RecordingPlugin* rec = RecordingPlugin::last();
    ASSERT_TRUE(instance.activate({2, 2}, kConfig));
    {
        AudioThread thread(instance);  // processed for a while, then the host stopped
    }
    instance.set_processing(true);  // ... without saying so
    instance.set_handover_timeout(50ms);
    const auto start = std::chrono::steady_clock::now();
    auto r = instance.load_state(R"({"fields":{"text":"late"}})");
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r.has_value());
    EXPECT_GE(waited, 50ms);
    EXPECT_LT(waited, 5s);
    EXPECT_EQ(rec->test_params().loaded_on, std::this_thread::get_id());
    EXPECT_EQ(rec->test_params().text, "late");
    EXPECT_EQ(rec->configs.size(), 2u);
}

TEST(InstanceHandOver, RestoresRacingTheDeadlineAllLand) {
    Instance instance(std::make_unique<RecordingPlugin>());
    RecordingPlugin* rec = RecordingPlugin::last();
    ASSERT_TRUE(instance.activate({2, 2}, kConfig));
    instance.set_processing(true);
    // With no wait at all, the audio thread and the restoring thread race for every offer.
    instance.set_handover_timeout(0ms);
    {
        AudioThread thread(instance);
        for (int k = 0; k < 200; ++k) {
            const std::string text = "t" + std::to_string(k);
            auto r = instance.load_state(R"({"fields":{"text":")" + text + R"("}})");
            ASSERT_TRUE(r.has_value());
            ASSERT_EQ(rec->test_params().text, text);
        }
    }
    EXPECT_EQ(rec->test_params().loads, 200);
    EXPECT_EQ(rec->configs.size(), 201u);
}

// Counts process calls that an activation step ran inside of.
class OverlapPlugin final : public Plugin {
public:
    std::shared_ptr<Params> params() const override { return params_; }
    std::unique_ptr<Editor> editor() override { return nullptr; }
    bool activate(const AudioLayout&, const BufferConfig&) override {
        if (inside_.load()) overlaps.fetch_add(1);
        ++activations;  // not atomic: an overlap is a race the thread checker sees too
        std::this_thread::sleep_for(20us);
        if (inside_.load()) overlaps.fetch_add(1);
        return true;
    }
    ProcessStatus process(const AudioBuffer&, ProcessContext&) override {
        inside_.store(true);
        ++blocks;
        std::this_thread::sleep_for(100us);  // long enough for an activation to land inside
        inside_.store(false);
        return ProcessStatus::Normal;
    }

    std::atomic<int> overlaps{0};
    int activations = 0;
    int blocks = 0;

private:
    std::shared_ptr<Params> params_ = std::make_shared<testing::TestParams>();
    std::atomic<bool> inside_{false};
};

TEST(InstanceHold, ActivationNeverRunsInsideAProcessCall) {
    auto owned = std::make_unique<OverlapPlugin>();
    OverlapPlugin* plugin = owned.get();
    Instance instance(std::move(owned));
    {
        AudioThread thread(instance);
        // Apart, so that the audio thread is let in between them and they land at any point of
        // its blocks.
        for (int k = 0; k < 300; ++k) {
            ASSERT_TRUE(instance.activate({2, 2}, kConfig));
            std::this_thread::sleep_for(150us);
        }
    }
    EXPECT_EQ(plugin->overlaps.load(), 0);
    EXPECT_EQ(plugin->activations, 300);
    EXPECT_GT(plugin->blocks, 0);
}

TEST(InstanceParams, HostChangesWhileProcessing) {
    Instance instance(std::make_unique<RecordingPlugin>());
    RecordingPlugin* rec = RecordingPlugin::last();
    ASSERT_TRUE(instance.activate({2, 2}, kConfig));
    instance.set_processing(true);
    {
        AudioThread thread(instance);
        for (int k = 0; k <= 100; ++k) instance.set_param_from_host(param_hash("gain"), k / 100.0);
        const std::string saved = instance.save_state();
        EXPECT_NE(saved.find(R"("gain":{"f32":1.0})"), std::string::npos) << saved;
        thread.wait_for_blocks(2);
    }
    EXPECT_EQ(rec->calls.back().gain, 1.0f);
}

}  // namespace
}  // namespace zelvora::plug
