// The std library's sorting, JSON and regular-expression builtins in process, without the script
// around them: std:sort of 10^6 integers in the default order and by a script comparator,
// writing and reading a JSON document of about 10 MiB, and std:re:map of a word pattern over
// 1 MiB with a script callback, and nested repetition over 1 MiB. qorla_lang_bench.py --set std2
// runs the same against Python 3.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "qorla/compiler/eval_context.h"
#include "qorla/core/global_env.h"

namespace {

using namespace qorla;

struct Bench {
    EvalContext ctx = EvalContext::create(GlobalEnv::new_default());

    VVal eval(std::string_view code) {
        auto r = ctx.eval_string(code, "bench.qo");
        if (!r) std::abort();
        return *r;
    }
    VVal std_fun(std::string_view name) { return eval(name); }
};

std::vector<VVal> lcg_ints(size_t n) {
    std::vector<VVal> v;
    v.reserve(n);
    int64_t x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = (x * 1103515245 + 12345) % 2147483648;
        v.push_back(VVal::new_int(x));
    }
    return v;
}

void BM_SortIntegers(benchmark::State& state) {
    Bench b;
    const bool with_cmp = state.range(0) == 1;
    state.SetLabel(with_cmp ? "script comparator" : "default order");
    const VVal sort = b.std_fun("std:sort");
    const VVal cmp = b.eval("{|2| _1 - _ }");
    const std::vector<VVal> data = lcg_ints(1000000);
    for (auto _ : state) {
        state.PauseTiming();
        VVal v = VVal::new_lst(data);
        state.ResumeTiming();
        VResult r = with_cmp ? sort.call(b.ctx.env(), {cmp, v}) : sort.call(b.ctx.env(), {v});
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
BENCHMARK(BM_SortIntegers)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// 140,000 records of five fields: about 11 MB of compact JSON.
constexpr const char* kDocument =
    "!v = $[]; !i = 0; while { i < 140000 } { v +> ${id = i, name = \"item\" (str i), "
    "tags = $[\"red\", \"green\"], value = 0.5 * i, ok = $true}; .i = i + 1 }; v";

void BM_JsonWrite(benchmark::State& state) {
    Bench b;
    const VVal doc = b.eval(kDocument);
    size_t bytes = 0;
    for (auto _ : state) {
        auto text = doc.to_json(true);
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_JsonWrite)->Unit(benchmark::kMillisecond);

void BM_JsonRead(benchmark::State& state) {
    Bench b;
    const std::string text = *b.eval(kDocument).to_json(true);
    for (auto _ : state) {
        auto v = VVal::from_json(text);
        benchmark::DoNotOptimize(v);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonRead)->Unit(benchmark::kMillisecond);

void BM_ReMapWords(benchmark::State& state) {
    Bench b;
    const VVal re_map = b.std_fun("std:re:map");
    const VVal text = b.eval(
        "std:str:pad_end 1048576 \"lorem ipsum dolor sit amet, consectetur 42 adipiscing elit; \" "
        "\"\"");
    const VVal count = b.eval("{|| len _.0 }");
    const VVal pattern = VVal::new_str("[a-z]+");
    for (auto _ : state) {
        VResult r = re_map.call(b.ctx.env(), {pattern, count, text});
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 1048576));
}
BENCHMARK(BM_ReMapWords)->Unit(benchmark::kMillisecond);

// Nested repetition that a backtracking matcher takes exponential time over: RE2 stays linear,
// with no match in 1 MiB of "a" and with the whole subject as the match once a "b" ends it.
void BM_ReNestedRepetition(benchmark::State& state) {
    Bench b;
    const bool ends_in_b = state.range(0) == 1;
    state.SetLabel(ends_in_b ? "one match" : "no match");
    const VVal re_match = b.std_fun("std:re:match");
    const VVal subject = VVal::new_str(std::string(1048576, 'a') + (ends_in_b ? "b" : ""));
    const VVal length = b.eval("{|| len _.0 }");
    const VVal pattern = VVal::new_str("(a*)*b");
    for (auto _ : state) {
        VResult r = re_match.call(b.ctx.env(), {pattern, subject, length});
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 1048576));
}
BENCHMARK(BM_ReNestedRepetition)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
