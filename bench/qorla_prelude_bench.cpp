// Speed of the core builtins called as function values: a two-argument `+` (argument checks
// plus body), and the loops map, filter and range over 10,000 steps with a native function.
#include <benchmark/benchmark.h>

#include "qorla/builtins/prelude.h"
#include "qorla/core/vval_fun.h"
#include "qorla/runtime/env.h"

namespace {

using namespace qorla;

// Builtins are fetched by name from the core map and called directly as values, with no script
// parsed or compiled around them. The lookups, the input vector and the shared increment function
// are prepared before timing starts. The addition case measures a single call, while the loop
// cases measure one builtin call that covers 10,000 steps and report steps per second.
VVal core(std::string_view name) { return core_builtin_map().at(s2sym(name)); }

VVal ints(int64_t n) {
    std::vector<VVal> v;
    for (int64_t i = 0; i < n; ++i) v.push_back(VVal::new_int(i));
    return VVal::new_lst(std::move(v));
}

VVal plus_one() {
    return VValFun::new_fun(
        [](Env& e, size_t) -> VResult { return VVal::new_int(e.arg(0).i() + 1); }, 1, 1, false);
}

void BM_AddTwoIntegers(benchmark::State& state) {
    Env env(Rc<GlobalEnv>::make());
    const VVal add = core("+");
    const VVal args[] = {VVal::new_int(3), VVal::new_int(4)};
    for (auto _ : state) {
        VResult r = add.call(env, args);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_AddTwoIntegers);

void BM_Loop(benchmark::State& state) {
    // The order matters: the benchmark argument indexes this list, and the call below treats index
    // 2 as the loop that takes its data first.
    static const char* kLoops[] = {"map", "filter", "for"};
    const char* name = kLoops[state.range(0)];
    state.SetLabel(name);
    Env env(Rc<GlobalEnv>::make());
    const VVal loop = core(name);
    const VVal f = plus_one();
    const VVal data = ints(10000);
    for (auto _ : state) {
        // "for" takes the data and then the function, "map" and "filter" the other way round.
        VResult r = state.range(0) == 2 ? loop.call(env, {data, f}) : loop.call(env, {f, data});
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Loop)->DenseRange(0, 2);

void BM_Range(benchmark::State& state) {
    Env env(Rc<GlobalEnv>::make());
    const VVal range = core("range");
    const VVal f = plus_one();
    for (auto _ : state) {
        // Counting from 1 to 10000 by 1 makes 10,000 steps only with the end value included, and
        // the item count below relies on that.
        VResult r = range.call(env, {VVal::new_int(1), VVal::new_int(10000), VVal::new_int(1), f});
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_Range);

}  // namespace

BENCHMARK_MAIN();
