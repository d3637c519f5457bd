// Wrapper overhead per 128-frame block in both formats, with no events and with 512 note plus
// 1024 controller events (the most one engine chunk takes):
//   BM_ClapBlock, BM_Vst3Block        the framework's process path around a plug-in whose own
//                                     process only drains its events (and which, like Zelvora's,
//                                     reads the host's inputs where they are);
//   BM_ZelvoraClap, BM_ZelvoraVst3    the whole process callback of Zelvora's instance playing the
//                                     starter patch, with the host's thread in flush-to-zero mode
//                                     or not;
//   BM_StarterPatchEngine             the engine's own part of that block (graph updates and one
//                                     128-frame chunk of the executor);
//   BM_OverheadClap, BM_OverheadVst3  the wrapper's overhead: the callback minus the engine's own
//                                     part, measured on the same instance, playing the starter
//                                     patch (patch:0) or the typical 15-node patch of
//                                     bench/typical_patch.h (patch:1);
//   BM_OverheadFloor                  the same for the least a callback can be (see there).
// The overhead's goal is at most 0.5 % of the typical patch's engine cost (overhead_pct with
// patch:1). Run it from a directory without "init.zvy".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <vector>

#include "bench/typical_patch.h"
#include "plugin/clap/clap_wrapper.h"
#include "plugin/framework/ftz.h"
#include "plugin/framework/testing/testing_plugin.h"
#include "plugin/host/clap_hosted.h"
#include "plugin/host/vst3_hosted.h"
#include "plugin/vst3/vst3_wrapper.h"
#include "tools/zelvora-render/render.h"
#include "zelvdsp/engine.h"
#include "zelvora/plug/identity.h"
#include "zelvora/plug/zelvora_plug.h"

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
    // As Zelvora's instance: the framework leaves the inputs where the host has them.
    uint32_t direct_inputs() const override { return 2; }
    ProcessStatus process(const AudioBuffer& buffer, ProcessContext& context) override {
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

// The host's audio thread with flush-to-zero on (as most hosts run it) or off, for one benchmark.
class HostFtz {
public:
    explicit HostFtz(bool on) : saved_(_mm_getcsr()) {
        _mm_setcsr(on ? saved_ | ScopedFtz::kFtzBit : saved_ & ~ScopedFtz::kFtzBit);
    }
    ~HostFtz() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
};

void run_zelvora_blocks(benchmark::State& state, host::HostedPlugin& p) {
    HostFtz ftz(state.range(1) != 0);
    run_blocks(state, p);
}

void BM_ZelvoraClap(benchmark::State& state) {
    ClapFactory factory(&zelvora_info(), &ZelvoraPlug::create);
    auto p = host::ClapHosted::create(factory.get(), zelvora_info().clap_id);
    run_zelvora_blocks(state, **p);
}
BENCHMARK(BM_ZelvoraClap)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"events", "ftz"});

void BM_ZelvoraVst3(benchmark::State& state) {
    vst3::IPluginFactory* factory = make_vst3_factory(&zelvora_info(), &ZelvoraPlug::create);
    {
        auto p = host::Vst3Hosted::create(factory, zelvora_info().vst3_class_id.data());
        run_zelvora_blocks(state, **p);
    }
    factory->release();
}
BENCHMARK(BM_ZelvoraVst3)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"events", "ftz"});

// The starter patch's engine alone, as the instance runs it for one 128-frame host block: its own
// executor, or that of a plug-in instance.
struct EngineBlock {
    explicit EngineBlock(zelv::NodeExecutor& e) : exec(e) {
        io.nframes = 128;
        io.output = {std::span<float>(out[0]), std::span<float>(out[1])};
        io.input = {std::span<const float>(in[0]), std::span<const float>(in[1])};
    }
    void block() {
        exec.process_graph_updates();
        exec.process(io);
        benchmark::DoNotOptimize(out[0].data());
    }
    // Drops the events a plug-in's block left in the engine's lists.
    void clear_events() {
        exec.exec_ctx().midi_notes.clear();
        exec.exec_ctx().midi_ccs.clear();
    }

    zelv::NodeExecutor& exec;
    std::array<float, 128> out[2]{};
    std::array<float, 128> in[2]{};
    zelv::AudioIoContext io;
};

struct BareEngine {
    BareEngine() : engine(zelv::init_zelvora()), run(engine.node_exec) {
        engine.node_exec.set_sample_rate(48000.0f);
        block();  // installs the patch; the first chunk registers the thread's log
    }
    void block() { run.block(); }

    zelv::ZelvoraEngine engine;
    EngineBlock run;
};

void BM_StarterPatchEngine(benchmark::State& state) {
    HostFtz ftz(true);
    BareEngine bare;
    for (auto _ : state) bare.block();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StarterPatchEngine);

// The instance the factories of the overhead benchmarks made last.
ZelvoraPlug* g_last_plug = nullptr;
std::unique_ptr<Plugin> create_noted() {
    auto plug = std::make_unique<ZelvoraPlug>();
    g_last_plug = plug.get();
    return plug;
}

// Replaces the instance's patch with the typical one, as an editor would.
void install_typical_patch(ZelvoraPlug& plug) {
    SharedMatrix& shared = *plug.matrix();
    std::lock_guard lock(shared.mutex);
    shared.matrix.clear();
    bench::place_typical_patch(shared.matrix);
    if (!shared.matrix.sync()) std::abort();
    zelvora::render::send_patterns_and_code(shared.matrix, std::cerr);
    bench::monitor_typical_cell(shared.matrix);
}

// The overhead itself: runs of the whole callback alternate with runs of the same instance's
// engine called directly (same memory, so that the placement of two engines' buffers does not
// enter the difference), and a machine whose speed drifts affects both alike. Counters per block:
// engine_ns (the engine's own cost), overhead_ns (the callback minus that) and overhead_pct (of
// engine_ns). Each is the median over the pairs of runs: on a loaded machine a run that loses the
// processor now and then would otherwise swing the difference of two means by more than the
// overhead itself.
template <class Callback>
void measure_overhead(benchmark::State& state, Callback&& callback, zelv::NodeExecutor& exec) {
    using Clock = std::chrono::steady_clock;
    constexpr int kRun = 64;
    EngineBlock bare(exec);
    // Installing its patch turned flush-to-zero on for the thread, so the host's mode is set after
    // it; the bare engine then runs with flush-to-zero on, as the wrapper runs it.
    HostFtz ftz(state.range(1) != 0);
    const unsigned host_mode = _mm_getcsr();
    const unsigned engine_mode = host_mode | ScopedFtz::kFtzBit;
    std::vector<double> engine;
    std::vector<double> overhead;
    engine.reserve(state.max_iterations);
    overhead.reserve(state.max_iterations);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int k = 0; k < kRun; ++k) benchmark::DoNotOptimize(callback());
        const auto t1 = Clock::now();
        bare.clear_events();
        _mm_setcsr(engine_mode);
        const auto t2 = Clock::now();
        for (int k = 0; k < kRun; ++k) bare.block();
        const auto t3 = Clock::now();
        _mm_setcsr(host_mode);
        const double w = std::chrono::duration<double, std::nano>(t1 - t0).count() / kRun;
        const double e = std::chrono::duration<double, std::nano>(t3 - t2).count() / kRun;
        engine.push_back(e);
        overhead.push_back(w - e);
    }
    auto median = [](std::vector<double>& v) {
        if (v.empty()) return 0.0;
        std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    const double engine_ns = median(engine);
    const double overhead_ns = median(overhead);
    state.counters["engine_ns"] = engine_ns;
    state.counters["overhead_ns"] = overhead_ns;
    state.counters["overhead_pct"] = 100.0 * overhead_ns / engine_ns;
}

void measure_hosted(benchmark::State& state, host::HostedPlugin& p) {
    if (!p.activate(48000.0, 128)) {
        state.SkipWithError("activate failed");
        return;
    }
    if (state.range(2) != 0) install_typical_patch(*g_last_plug);
    p.prepare(128, events_for(state.range(0)));
    // The first blocks install the patch, its patterns and code.
    for (int k = 0; k < 400; ++k) p.process_prepared();
    measure_overhead(state, [&] { return p.process_prepared(); }, g_last_plug->node_exec());
}

void BM_OverheadClap(benchmark::State& state) {
    ClapFactory factory(&zelvora_info(), &create_noted);
    auto p = host::ClapHosted::create(factory.get(), zelvora_info().clap_id);
    measure_hosted(state, **p);
}
BENCHMARK(BM_OverheadClap)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->ArgNames({"events", "ftz", "patch"});

void BM_OverheadVst3(benchmark::State& state) {
    vst3::IPluginFactory* factory = make_vst3_factory(&zelvora_info(), &create_noted);
    {
        auto p = host::Vst3Hosted::create(factory, zelvora_info().vst3_class_id.data());
        measure_hosted(state, **p);
    }
    factory->release();
}
BENCHMARK(BM_OverheadVst3)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->ArgNames({"events", "ftz", "patch"});

// The least any process callback adds, for comparison: the host's indirect call and the
// flush-to-zero guard the framework must keep, around the same engine block and nothing else
// (no host data read, no events, no hold).
[[gnu::noinline]] bool floor_callback(EngineBlock* run) {
    ScopedFtz ftz;
    run->block();
    return true;
}
bool (*volatile g_floor_callback)(EngineBlock*) = &floor_callback;

void BM_OverheadFloor(benchmark::State& state) {
    BareEngine bare;
    measure_overhead(state, [&] { return g_floor_callback(&bare.run); }, bare.engine.node_exec);
}
BENCHMARK(BM_OverheadFloor)->ArgsProduct({{0}, {0, 1}})->ArgNames({"events", "ftz"});

}  // namespace
}  // namespace zelvora::plug

BENCHMARK_MAIN();
