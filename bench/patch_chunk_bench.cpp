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

#include "tools/zelvora-render/render.h"
#include "zelvdsp/matrix.h"
#include "zelvdsp/nodes/block_runner.h"
#include "zelvdsp/nodes/external_params.h"
#include "zelvdsp/testing/test_engine.h"

namespace {

using std::nullopt;
using zelv::Cell;
using zelv::NodeId;
using zelv::NodeType;
using zelv::SAtom;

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

void set_value(zelv::Matrix& m, NodeId id, std::string_view name, float denormalised) {
    const zelv::ParamId p = *id.inp_param(name);
    m.set_param(p, SAtom::param(p.norm(denormalised)));
}

void set_setting(zelv::Matrix& m, NodeId id, std::string_view name, int64_t v) {
    m.set_param(*id.inp_param(name), SAtom::setting(v));
}

// A MIDI voice (VOsc four times oversampled, without distortion; a filter swept by an LFO; an
// envelope) and a sequenced voice (six tracker columns, a sine, a Code node, a scope), mixed into
// a delay and the plate reverb; the filter's cell is monitored.
void place_typical_patch(zelv::Matrix& m) {
    const NodeId midi(NodeType::MidiP);
    const NodeId osc(NodeType::VOsc);
    const NodeId lfo(NodeType::TsLFO, 0);
    const NodeId clock(NodeType::TsLFO, 1);
    const NodeId flt(NodeType::SFilter);
    const NodeId env(NodeType::Ad);
    const NodeId seq(NodeType::TSeq);
    const NodeId sin(NodeType::Sin);
    const NodeId code(NodeType::Code);
    const NodeId scope(NodeType::Scope);
    const NodeId mix(NodeType::Mix3);
    const NodeId amp(NodeType::Amp);
    const NodeId delay(NodeType::Delay);
    const NodeId verb(NodeType::PVerb);
    const NodeId out(NodeType::Out);

    m.place(1, 0, Cell::empty(midi).out(nullopt, nullopt, 0));  // freq
    m.place(0, 3, Cell::empty(midi).out(nullopt, 1, nullopt));  // gate, a linked copy
    m.place(1, 1, Cell::empty(osc).input(0, nullopt, nullopt).out(nullopt, nullopt, 0));
    m.place(0, 2, Cell::empty(lfo).out(nullopt, 0, nullopt));
    m.place(1, 2, Cell::empty(flt).input(0, 1, nullopt).out(nullopt, nullopt, 0));
    m.place(1, 3, Cell::empty(env).input(0, 1, nullopt).out(nullopt, 0, nullopt));
    m.place(2, 0, Cell::empty(clock).out(nullopt, nullopt, 0));
    m.place(2, 1, Cell::empty(seq).input(0, nullopt, nullopt).out(nullopt, nullopt, 0));
    m.place(2, 2, Cell::empty(sin).input(0, nullopt, nullopt).out(nullopt, nullopt, 0));
    m.place(2, 3, Cell::empty(code).input(0, nullopt, nullopt).out(0, nullopt, 0));
    m.place(3, 2, Cell::empty(scope).input(nullopt, nullopt, 0));
    m.place(2, 4, Cell::empty(mix).input(1, 0, nullopt).out(nullopt, nullopt, 0));
    m.place(2, 5, Cell::empty(amp).input(0, nullopt, nullopt).out(nullopt, nullopt, 0));
    m.place(2, 6, Cell::empty(delay).input(0, nullopt, nullopt).out(nullopt, nullopt, 0));
    m.place(2, 7, Cell::empty(verb).input(0, nullopt, nullopt).out(nullopt, nullopt, 0));
    m.place(2, 8, Cell::empty(out).input(0, nullopt, nullopt));

    set_setting(m, osc, "ovrsmpl", 1);
    set_value(m, lfo, "time", 2000.0f);
    set_value(m, flt, "freq", 800.0f);
    (void)m.set_param_modamt(*flt.inp_param("freq"), 0.1f);
    set_value(m, env, "dcy", 300.0f);
    set_value(m, clock, "time", 4000.0f);
    set_value(m, clock, "rev", 1.0f);
    set_setting(m, seq, "cmode", 2);
    set_value(m, delay, "fb", 0.3f);
    set_value(m, delay, "mix", 0.3f);
    set_setting(m, out, "mono", 1);
    {
        auto pd = m.get_pattern_data(0);
        std::lock_guard lock(pd->mutex);
        auto& p = pd->data;
        p.set_rows(16);
        p.set_col_note_type(0);
        p.set_col_step_type(1);
        p.set_col_value_type(2);
        p.set_col_gate_type(3);
        p.set_col_note_type(4);
        p.set_col_gate_type(5);
        for (size_t row = 0; row < 16; ++row) {
            p.set_cell_value(row, 0, static_cast<uint16_t>(48 + (row * 5) % 24));
            p.set_cell_value(row, 1, static_cast<uint16_t>(row * 250));
            if (row % 4 == 0) p.set_cell_value(row, 2, static_cast<uint16_t>(4095 - row * 200));
            p.set_cell_value(row, 3, row % 2 ? 0xF80 : 0xFF7);
            p.set_cell_value(row, 4, static_cast<uint16_t>(60 + row));
            p.set_cell_value(row, 5, 0x7C3);
        }
    }
    {
        // sin(3 * in1) * 0.5: a small program of arithmetic and a function call.
        auto fun = m.get_block_function(0);
        std::lock_guard lock(fun->mutex);
        auto& f = fun->fun;
        (void)f.instanciate_at(0, 0, 0, "get", "in1");
        (void)f.instanciate_at(0, 0, 1, "value", "3");
        (void)f.instanciate_at(0, 1, 0, "*", nullopt);
        (void)f.instanciate_at(0, 2, 0, "sin", nullopt);
        (void)f.instanciate_at(0, 2, 1, "value", "0.5");
        (void)f.instanciate_at(0, 3, 0, "*", nullopt);
    }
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

    void monitor(size_t x, size_t y) { e.matrix.monitor_cell(*e.matrix.get_copy(x, y)); }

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
    PatchRun run(place_typical_patch);
    if (run.e.matrix.edges().size() != 15) std::abort();
    run.monitor(1, 2);
    time_chunks(state, run);
}
BENCHMARK(BM_TypicalPatchChunk)->Iterations(kChunksPerRun);

}  // namespace

BENCHMARK_MAIN();
