// Wrapper overhead per 128-frame block in both formats: the framework's process path around a
// plug-in whose own process only drains its events, with no events and with 512 note plus 1024
// controller events (the most one engine chunk takes).
#include <benchmark/benchmark.h>

#include "plugin/clap_wrapper.h"
#include "plugin/testing_plugin.h"
#include "plugin/vst3_wrapper.h"
#include "tools/zelvora-host/clap_hosted.h"
#include "tools/zelvora-host/vst3_hosted.h"

namespace zelvora::plug {
namespace {

class NullParams final : public Params {
public:
    FloatParam value{"V", 0.0f, {0.0f, 1.0f}, 0.01};
    std::vector<ParamEntry> param_list() override { return {{"v", &value, ""}}; }
    FieldMap save_fields() override { return {}; }
    std::expected<void, StateError> load_fields(const FieldMap&) override { return {}; }
};

class NullPlugin final : public Plugin {
public:
    static std::unique_ptr<Plugin> create() { return std::make_unique<NullPlugin>(); }
    std::shared_ptr<Params> params() const override { return params_; }
    std::unique_ptr<Editor> editor() override { return nullptr; }
    bool activate(const AudioLayout&, const BufferConfig&) override { return true; }
    ProcessStatus process(AudioBuffer& buffer, ProcessContext& context) override {
        size_t n = 0;
        while (context.next_event()) ++n;
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buffer.channel(0));
        return ProcessStatus::Normal;
    }

private:
    std::shared_ptr<NullParams> params_ = std::make_shared<NullParams>();
};

std::vector<host::HostEvent> events_for(int64_t with_events) {
    std::vector<host::HostEvent> events;
    if (!with_events) return events;
    using K = host::HostEvent::Kind;
    for (uint32_t k = 0; k < 512; ++k)
        events.push_back({k % 2 ? K::NoteOff : K::NoteOn, k / 4, 0, uint8_t(k % 128), 0.5});
    for (uint32_t k = 0; k < 1024; ++k)
        events.push_back({K::MidiCC, k / 8, uint8_t(k % 16), uint8_t(k % 128), 0.5});
    return events;
}

void run_blocks(benchmark::State& state, host::HostedPlugin& p) {
    if (!p.activate(48000.0, 128)) {
        state.SkipWithError("activate failed");
        return;
    }
    p.prepare(128, events_for(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(p.process_prepared());
    state.SetItemsProcessed(state.iterations());
}

void BM_ClapBlock(benchmark::State& state) {
    ClapFactory factory(&testing::test_info(), &NullPlugin::create);
    auto p = host::ClapHosted::create(factory.get(), "test.plugin");
    run_blocks(state, **p);
}
BENCHMARK(BM_ClapBlock)->Arg(0)->Arg(1)->ArgName("events");

void BM_Vst3Block(benchmark::State& state) {
    vst3::IPluginFactory* factory = make_vst3_factory(&testing::test_info(), &NullPlugin::create);
    {
        auto p = host::Vst3Hosted::create(factory, testing::test_info().vst3_class_id.data());
        run_blocks(state, **p);
    }
    factory->release();
}
BENCHMARK(BM_Vst3Block)->Arg(0)->Arg(1)->ArgName("events");

}  // namespace
}  // namespace zelvora::plug

BENCHMARK_MAIN();
