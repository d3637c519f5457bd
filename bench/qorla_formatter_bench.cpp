// Speed of a formatter call with four placeholders (a string, an integer with width, a float
// with precision, a vector) against fmt::format writing the same text. Goal: at most twice
// fmt's time per call.
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qorla/formatter/formatter.h"
#include "qorla/runtime/env.h"

namespace {

using namespace qorla;

const char* const kExpected = "osc1: note    60 gain 0.71 [1,2,3]";

void BM_FormatterCall(benchmark::State& state) {
    Env env(Rc<GlobalEnv>::make());
    const VVal f = *create_formatter_fun(VVal::new_str("{}: note {:5!i} gain {:.2} {}"));
    const VVal vec = VVal::new_lst({VVal::new_int(1), VVal::new_int(2), VVal::new_int(3)});
    const VVal args[] = {VVal::new_str("osc1"), VVal::new_int(60), VVal::new_flt(0.70710678), vec};
    VResult check = f.call(env, args);
    if (!check || !check->is_str() || check->str() != kExpected) {
        std::fprintf(stderr, "formatter wrote %s\n", check ? check->s().c_str() : "a panic");
        std::abort();
    }
    for (auto _ : state) {
        VResult r = f.call(env, args);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_FormatterCall);

void BM_FmtFormat(benchmark::State& state) {
    const std::string name = "osc1";
    const std::vector<int64_t> vec = {1, 2, 3};
    if (fmt::format("{}: note {:5} gain {:.2f} [{}]", name, 60, 0.70710678, fmt::join(vec, ",")) !=
        kExpected) {
        std::abort();
    }
    for (auto _ : state) {
        std::string s = fmt::format("{}: note {:5} gain {:.2f} [{}]", name, 60, 0.70710678,
                                    fmt::join(vec, ","));
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_FmtFormat);

}  // namespace

BENCHMARK_MAIN();
