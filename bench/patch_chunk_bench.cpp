// CPU time of one 128-frame chunk at 48 kHz for whole patches, as a host block of 128 frames runs
// it (graph updates, then the chunk): the starter patch and a typical patch of 15 nodes. Each
// chunk is timed on its own with the thread's CPU clock; the counters give the median and the
// 99th percentile over all chunks, in microseconds and as a share of the 2.667 ms budget.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

#include "bench/typical_patch.h"
#include "tools/zelvora-render/render.h"
#include "zelvdsp/dsp/external_params.h"
#include "zelvdsp/matrix.h"
#include "zelvdsp/nodes/block_runner.h"
#include "zelvdsp/testing/test_engine.h"

namespace {

constexpr float kRate = 48000.0f;
constexpr size_t kChunk = 128;
constexpr size_t kChunksPerRun = 12000;
constexpr double kBudgetNs = 1e9 * kChunk / kRate;

int64_t thread_cpu_ns() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// What reading the clock twice costs, taken off every sample.
int64_t clock_overhead_ns() {
    std::vector<int64_t> d(2001);
    for (auto& v : d) {
        const int64_t a = thread_cpu_ns();
        v = thread_cpu_ns() - a;
    }
    std::nth_element(d.begin(), d.begin() + d.size() / 2, d.end());
    return d[d.size() / 2];
}

class PatchRun {
public:
    explicit PatchRun(void (*place)(zelv::Matrix&)) {
        place(e.matrix);
        if (!e.matrix.sync()) std::abort();
        zelvora::render::send_patterns_and_code(e.matrix, std::cerr);
        e.exec.set_external_params(std::make_shared<zelv::FixedExternalParams>());
        e.exec.set_sample_rate(kRate);
    }

    // One host block of 128 frames; every quarter second a note starts, held for half of that.
    void chunk() {
        std::array<zelv::ZvTimedEvent, 1> ev;
        size_t count = 0;
        if (n_ % 94 == 0) {
            ev[count++] = zelv::ZvTimedEvent::note_on(17, 0, note(), 0.8f);
        } else if (n_ % 94 == 47) {
            ev[count++] = zelv::ZvTimedEvent::note_off(5, 0, note());
        }
        ++n_;
        zelv::SpanBlockEvents events{std::span<const zelv::ZvTimedEvent>(ev.data(), count)};
        // Not Engine::run: the thread keeps the flush-to-zero mode the engine set.
        e.out_l.fill(0.0f);
        e.out_r.fill(0.0f);
        zelv::run_block(e.exec,
                        zelv::PlanarBlock{{e.out_l.data(), e.out_r.data()},
                                          {e.in_l.data(), e.in_r.data()},
                                          static_cast<uint32_t>(kChunk)},
                        events);
    }

    zelv::test::Engine e;

private:
    uint8_t note() const { return static_cast<uint8_t>(48 + (n_ / 94) % 12); }
    size_t n_ = 0;
};

void report(benchmark::State& state, std::vector<int64_t>& samples, int64_t overhead) {
    for (auto& s : samples) s = std::max<int64_t>(s - overhead, 0);
    std::sort(samples.begin(), samples.end());
    const double median = static_cast<double>(samples[samples.size() / 2]);
    const double p99 = static_cast<double>(samples[samples.size() * 99 / 100]);
    state.counters["chunks"] = static_cast<double>(samples.size());
    state.counters["median_us"] = median / 1000.0;
    state.counters["p99_us"] = p99 / 1000.0;
    state.counters["median_pct"] = 100.0 * median / kBudgetNs;
    state.counters["p99_pct"] = 100.0 * p99 / kBudgetNs;
}

// Every iteration is one chunk; a run times at least kChunksPerRun of them.
void time_chunks(benchmark::State& state, PatchRun& run) {
    benchmark::DoNotOptimize(run.e.out_l.data());
    for (size_t i = 0; i < 400; ++i) run.chunk();  // patterns, code and ramps settle
    const int64_t overhead = clock_overhead_ns();
    std::vector<int64_t> samples;
    samples.reserve(static_cast<size_t>(state.max_iterations));
    for (auto _ : state) {
        const int64_t t0 = thread_cpu_ns();
        run.chunk();
        samples.push_back(thread_cpu_ns() - t0);
        benchmark::ClobberMemory();
    }
    report(state, samples, overhead);
}

void BM_StarterPatchChunk(benchmark::State& state) {
    PatchRun run(zelv::place_starter_patch);
    time_chunks(state, run);
}
BENCHMARK(BM_StarterPatchChunk)->Iterations(kChunksPerRun);

void BM_TypicalPatchChunk(benchmark::State& state) {
    PatchRun run(bench::place_typical_patch);
    if (run.e.matrix.edges().size() != 15) std::abort();
    bench::monitor_typical_cell(run.e.matrix);
    time_chunks(state, run);
}
BENCHMARK(BM_TypicalPatchChunk)->Iterations(kChunksPerRun);

}  // namespace

BENCHMARK_MAIN();
