// The node engine's own cost: one executor chunk of whole patches (the node program around the
// nodes: ramps, modulation, feedback, monitoring), a matrix sync on the editor side, and the WAV
// file of a render.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "zelvdsp/matrix.h"
#include "zelvdsp/testing/test_engine.h"
#include "zelvdsp/wav_writer.h"

namespace {

using zelv::Cell;
using zelv::NodeId;
using zelv::NodeType;

void run_chunks(benchmark::State& state, zelv::test::Engine& e) {
    e.exec.set_sample_rate(48000.0f);
    e.run(128);
    for (auto _ : state) {
        e.exec.process_graph_updates();
        e.chunk(128);
        benchmark::DoNotOptimize(e.out_l.data());
    }
    state.counters["per_frame"] =
        benchmark::Counter(double(state.iterations()) * 128.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_StarterPatchChunk(benchmark::State& state) {
    zelv::test::Engine e;
    zelv::place_starter_patch(e.matrix);
    (void)e.matrix.sync();
    e.matrix.monitor_cell(*e.matrix.get_copy(1, 0));
    run_chunks(state, e);
}
BENCHMARK(BM_StarterPatchChunk);

// 32 amplifiers fed by one sine, each input modulated: the cost of modulation steps and ramps.
void BM_ModulatedAmplifiersChunk(benchmark::State& state) {
    zelv::test::Engine e;
    const zelv::ParamId inp = *NodeId(NodeType::Amp).inp_param("inp");
    for (uint8_t i = 0; i < 32; ++i) {
        const size_t x = 2 * (i % 8);
        const size_t y = 2 * (i / 8);
        const NodeId sin(NodeType::Sin, i);
        const NodeId amp(NodeType::Amp, i);
        e.matrix.place(x, y, Cell::empty(sin).out(std::nullopt, std::nullopt, 0));
        e.matrix.place(x, y + 1, Cell::empty(amp).input(0, std::nullopt, std::nullopt));
        (void)e.matrix.set_param_modamt(zelv::ParamId(inp.name(), amp, inp.inp()), 0.5f);
    }
    (void)e.matrix.sync();
    run_chunks(state, e);
}
BENCHMARK(BM_ModulatedAmplifiersChunk);

void BM_EveryNodeTypeChunk(benchmark::State& state) {
    zelv::test::Engine e;
    zelv::test::place_every_node_type(e.matrix);
    (void)e.matrix.sync();
    run_chunks(state, e);
}
BENCHMARK(BM_EveryNodeTypeChunk);

// Editor side: one sync of a full grid (node program built and queued).
void BM_SyncFullGrid(benchmark::State& state) {
    zelv::test::Engine e;
    for (size_t x = 0; x < 16; ++x) {
        for (size_t y = 0; y < 16; ++y) {
            const NodeId id(NodeType::Amp, uint8_t(x * 16 + y));
            e.matrix.place(x, y,
                           Cell::empty(id)
                               .out(std::nullopt, std::nullopt, 0)
                               .input(0, std::nullopt, std::nullopt));
        }
    }
    (void)e.matrix.sync();
    for (auto _ : state) {
        benchmark::DoNotOptimize(e.matrix.sync());
        // The audio side takes the program, so the queue never fills.
        e.exec.process_graph_updates();
    }
}
BENCHMARK(BM_SyncFullGrid);

// Ten seconds of rendered stereo written to a file, per frame.
void BM_WriteWav(benchmark::State& state) {
    std::vector<float> left(480000);
    std::vector<float> right(left.size());
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] = std::sin(0.01f * static_cast<float>(i));
        right[i] = -left[i];
    }
    const auto path = std::filesystem::temp_directory_path() / "zelvora-bench-write.wav";
    for (auto _ : state) {
        if (!zelv::write_wav(path.string(), 48000, left, right)) state.SkipWithError("write");
    }
    std::filesystem::remove(path);
    state.counters["per_frame"] =
        benchmark::Counter(double(state.iterations()) * double(left.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WriteWav);

}  // namespace

BENCHMARK_MAIN();
