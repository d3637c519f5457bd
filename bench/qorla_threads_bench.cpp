// Speed of what crosses threads: messages per second through a channel between two script
// threads, and the AVal round trip (copy out, build anew) of a vector of 100,000 small maps in
// bytes per second of its compact JSON text. bench/qorla_channel_bench.py sets the channel
// against Python 3's queue.Queue.
#include <benchmark/benchmark.h>

#include <string>

#include "qorla/compiler/eval_context.h"
#include "qorla/core/global_env.h"
#include "qorla/threads/aval.h"

namespace {

using namespace qorla;

// One script thread sends n integers, the script's own thread receives them.
void BM_ChannelBetweenScriptThreads(benchmark::State& state) {
    const int64_t n = state.range(0);
    EvalContext ctx = EvalContext::create(GlobalEnv::new_default());
    const std::string code =
        "!n = " + std::to_string(n) +
        "; !c = std:sync:mpsc:new[]; "
        "!p = std:thread:spawn \"!c = THREAD_ARG0; !i = 0; "
        "while { i < THREAD_ARG1 } { c.send i; .i = i + 1 }; 0\" $[c, n]; "
        "!sum = 0; !i = 0; while { i < n } { .sum = sum + c.recv[]; .i = i + 1 }; p.join[]; sum";
    for (auto _ : state) {
        auto r = ctx.eval_string(code, "bench.qo");
        if (!r || r->i() != n * (n - 1) / 2) state.SkipWithError("wrong sum");
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ChannelBetweenScriptThreads)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

VVal small_maps(size_t n) {
    std::vector<VVal> maps;
    maps.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        maps.push_back(VVal::map3("id", VVal::new_int(static_cast<int64_t>(i)), "name",
                                  VVal::new_str("item"), "w", VVal::new_flt(0.5)));
    }
    return VVal::new_lst(std::move(maps));
}

void BM_AValRoundTripOfSmallMaps(benchmark::State& state) {
    const VVal v = small_maps(static_cast<size_t>(state.range(0)));
    const size_t json_bytes = v.to_json(true).value().size();
    for (auto _ : state) {
        auto a = AVal::from_vval(v);
        VVal back = a->to_vval();
        benchmark::DoNotOptimize(back);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json_bytes));
}
BENCHMARK(BM_AValRoundTripOfSmallMaps)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
