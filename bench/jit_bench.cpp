// Compiled block code against the test's tree interpreter and against the same expression as
// plain C++, per sample; and the time to compile one function.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "common/sat_cast.h"
#include "sorvix_dsp_jit/testing/jit_test_support.h"
#include "sorvix_dsp_jit/testing/tree_interpreter.h"

namespace {

using namespace sorvix::jit;
using namespace sorvix::jit::testing;
using Op = ASTBinOp;

// Each timed iteration of the three voice benchmarks must run exactly this many samples, because
// per_sample divides by it.
constexpr int kBlock = 128;
constexpr double kSrate = 44100.0;

// A small voice of about twenty operations: a phase accumulator, two sines and a wavetable read
// from buffer 0.
ASTNodePtr voice() {
    // Steps run in order and the last one gives the value of the whole, matching the return of
    // plain_voice. Keep the two in step, or the timings no longer compare equal work.
    return seq(
        set("*ph", bin(Op::Add, var("*ph"), bin(Op::Mul, var("in1"), var("$israte")))),
        if_(bin(Op::Ge, var("*ph"), lit(1.0)), set("*ph", bin(Op::Sub, var("*ph"), lit(1.0)))),
        set("x", bin(Op::Mul, call("sin", 1, bin(Op::Mul, var("*ph"), var("TAU"))), var("alpha"))),
        set("y", buf(ASTBufOp::Kind::Read, 0, bin(Op::Mul, var("*ph"), lit(16.0)))),
        set("&sig1", bin(Op::Add, var("x"), bin(Op::Mul, var("y"), var("beta")))),
        bin(Op::Add, bin(Op::Mul, var("x"), lit(0.5)),
            bin(Op::Mul, call("sin", 2, bin(Op::Add, var("y"), var("gamma"))), lit(0.25))));
}

// ph carries over from call to call. table must not be empty, since its size is the divisor of the
// index.
struct PlainVoice {
    double ph = 0.0;
    std::vector<double> table;
};

// The same computation written by hand.
__attribute__((noinline)) double plain_voice(PlainVoice& s, double in1, double alpha, double beta,
                                             double gamma, double israte, double& sig1) {
    s.ph = s.ph + in1 * israte;
    // One subtraction is enough while the step stays below 1: the largest here is 567 / 44100,
    // about 0.013, so ph stays in [0, 1).
    if (s.ph >= 1.0) s.ph = s.ph - 1.0;
    const double x = std::sin(s.ph * 6.283185307179586) * alpha;
    const double p = s.ph * 16.0;
    // With 16 entries, ph = 0.53 gives p = 8.48 and reads entry 8.
    const double y = s.table[zv::sat_cast<uint64_t>(std::floor(p)) % s.table.size()];
    sig1 = x + y * beta;
    return x * 0.5 + std::sin(y + gamma) * 0.25;
}

// The 16 entries match the factor 16.0 in both voices, so one turn of the phase crosses the table
// once.
std::vector<double> wavetable() {
    std::vector<double> t(16);
    for (size_t i = 0; i < t.size(); ++i) t[i] = std::sin(double(i) * 0.39);
    return t;
}

// Seconds per sample (printed with an SI prefix: 20n is 20 ns).
void per_sample(benchmark::State& state) {
    // The inverted rate is time / (iterations * kBlock): an iteration of 2560 ns shows as 20n.
    state.counters["per_sample"] = benchmark::Counter(
        kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CompiledVoice(benchmark::State& state) {
    JitRunner r;
    if (!r.compile(voice(), kSrate)) state.SkipWithError("compile failed");
    r.state().buffers.data[0] = wavetable();
    // Taken after the assignment above, which can replace the vector's storage.
    r.state().buffers.pointers[0] = r.state().buffers.data[0].data();
    double sum = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) sum += r.run({440.0 + i, 0, 0.8, 0.3, 0, 0.1});
        benchmark::DoNotOptimize(sum);
    }
    per_sample(state);
}
BENCHMARK(BM_CompiledVoice);

void BM_InterpretedVoice(benchmark::State& state) {
    TreeInterpreter interp;
    interp.srate = kSrate;
    interp.buffers[0] = wavetable();
    // Built once outside the loop, so only evaluation is timed.
    const auto tree = voice();
    double sum = 0.0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            sum += interp.run(*tree, {440.0 + i, 0, 0.8, 0.3, 0, 0.1}, false);
        }
        benchmark::DoNotOptimize(sum);
    }
    per_sample(state);
}
BENCHMARK(BM_InterpretedVoice);

void BM_PlainCppVoice(benchmark::State& state) {
    PlainVoice v{0.0, wavetable()};
    double sum = 0.0, sig1 = 0.0;
    const double israte = 1.0 / kSrate;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            // Adding sig1 makes the second output part of the result that is kept.
            sum += plain_voice(v, 440.0 + i, 0.8, 0.3, 0.1, israte, sig1) + sig1;
        }
        benchmark::DoNotOptimize(sum);
    }
    per_sample(state);
}
BENCHMARK(BM_PlainCppVoice);

void BM_CompileVoice(benchmark::State& state) {
    auto lib = get_standard_library();
    auto ctx = DSPNodeContext::new_ref();
    for (auto _ : state) {
        // The tree is rebuilt for every compile, so building it counts in the time.
        auto f = JIT(lib, ctx).compile(ASTFun(voice()));
        benchmark::DoNotOptimize(f);
    }
    // Runs after the loop, when every f is already destroyed, and stays out of the timing.
    ctx.borrow_mut()->free();
}
BENCHMARK(BM_CompileVoice)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
