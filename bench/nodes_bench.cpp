// Block processing cost of every node type: 128-frame blocks at 48 kHz, reported as time per
// frame ("per_frame"), with the audio inputs carrying a signal and the nodes of the typical patch
// at its settings. Node/<type> holds every other input at one value; Node/<type>/modulated moves
// every other input each frame (a slow sine around its value), as an edge from an LFO does.
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sorvix_dsp_jit/code_engine.h"
#include "sorvix_dsp_jit/testing/jit_test_support.h"
#include "zelvdsp/dsp/tracker.h"
#include "zelvdsp/testing/fake_external_params.h"
#include "zelvdsp/testing/node_rig.h"

namespace {

constexpr float kRate = 48000.0f;

bool is_audio_input(std::string_view name) {
    for (std::string_view a : {"inp", "in_l", "in_r", "ch1", "ch2", "ch3", "in1", "in2", "in3"}) {
        if (name == a) return true;
    }
    return name.starts_with("in_");
}

// The typical patch's values (bench/typical_patch.h) for its node types.
struct TypicalValue {
    zelv::NodeType type;
    std::string_view input;
    float value;  // in the input's own units
};
constexpr TypicalValue kTypicalValues[] = {
    {zelv::NodeType::TsLFO, "time", 2000.0f}, {zelv::NodeType::SFilter, "freq", 800.0f},
    {zelv::NodeType::Ad, "dcy", 300.0f},      {zelv::NodeType::Delay, "fb", 0.3f},
    {zelv::NodeType::Delay, "mix", 0.3f},
};

// `read`: the outputs the engine reports as read (all, as for a node whose outputs feed edges).
void node_block(benchmark::State& state, zelv::NodeId id, bool modulated, uint64_t read) {
    // As on the engine's audio thread: denormal results flush to zero.
    _mm_setcsr(_mm_getcsr() | 0x8000);
    zelv::Tracker tracker;
    auto engine = sorvix::jit::CodeEngine::new_stdlib();
    zelv::NodeRig rig(id, kRate);
    rig.ports().out_read = read;
    rig.ectx().ext_param = std::make_shared<zelv::FakeExternalParams>();
    if (auto* t = rig.node().get_if<zelv::node::TSeq>()) {
        {
            std::lock_guard lock(tracker.data()->mutex);
            auto& p = tracker.data()->data;
            p.set_rows(16);
            for (size_t col = 0; col < zelv::kPatternCols; ++col) {
                for (size_t row = 0; row < 16; row += 2) p.set_cell_value(row, col, 0x8F0);
            }
        }
        t->set_backend(tracker.get_backend());
        while (tracker.send_one_update()) rig.run(1);
    }
    if (auto* c = rig.node().get_if<zelv::node::Code>()) {
        // An oscillator shaped by the input: a typical small block program.
        using namespace sorvix::jit::testing;
        c->set_backend(engine.get_backend());
        rig.set_sample_rate(kRate);
        (void)engine.upload(
            bin(sorvix::jit::ASTBinOp::Mul, call("phase", 1, lit(220), lit(0)), var("in1")));
        rig.run(1);
    }
    if (id.type() == zelv::NodeType::Sampl) {
        std::vector<float> wav = {kRate};
        for (int i = 0; i < 48000; ++i) wav.push_back(std::sin(0.01f * static_cast<float>(i)));
        rig.set_atom("sample",
                     zelv::SAtom::audio("b.wav", std::make_shared<const std::vector<float>>(wav)));
    }
    if (id.type() == zelv::NodeType::VOsc) rig.set_setting("ovrsmpl", 1);
    for (const TypicalValue& v : kTypicalValues) {
        if (v.type == id.type()) rig.set(v.input, id.inp_param(v.input)->norm(v.value));
    }
    for (const auto& in : zelv::node_type_def(id.type()).inputs) {
        if (!is_audio_input(in.name)) {
            if (!modulated) continue;
            const auto buf = rig.input(in.name);
            const float at = buf[0];
            for (size_t i = 0; i < zelv::kBlockLen; ++i) {
                buf[i] = at + 0.02f * std::sin(0.01f * static_cast<float>(i));
            }
            rig.connect(in.name);
            continue;
        }
        for (size_t i = 0; i < zelv::kBlockLen; ++i) {
            rig.input(in.name)[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
        }
        rig.connect(in.name);
    }
    // As the engine says of inputs without an edge: they hold their value.
    rig.ports().in_held = ~rig.ports().in_connected;
    for (auto _ : state) {
        rig.run(zelv::kBlockLen);
        benchmark::ClobberMemory();
    }
    state.counters["per_frame"] = benchmark::Counter(
        static_cast<double>(zelv::kBlockLen),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
    for (zelv::NodeId id : zelv::node_type_list()) {
        const std::string name = "Node/" + std::string(id.label());
        benchmark::RegisterBenchmark(name.c_str(), node_block, id, false, ~uint64_t{0});
        benchmark::RegisterBenchmark((name + "/modulated").c_str(), node_block, id, true,
                                     ~uint64_t{0});
    }
    // The sequencer with no output connected or monitored.
    benchmark::RegisterBenchmark("Node/TSeq/unread", node_block, zelv::NodeId(zelv::NodeType::TSeq),
                                 false, uint64_t{0});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
