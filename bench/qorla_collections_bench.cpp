// Speed of the collection-level value operations: a full pass of a map iterator (linear in the
// entries), applying a function to a vector, splitting and replacing large texts, and writing and
// reading JSON, MessagePack and TOML.
#include <benchmark/benchmark.h>

#include "qorla/core/iter.h"
#include "qorla/core/vval_fun.h"
#include "qorla/runtime/env.h"

namespace {

using namespace qorla;

// Each benchmark prepares its input before the timed loop, so only the operation under test is on
// the clock, and passes the result to DoNotOptimize so that the work can't be dropped. Small
// builders supply the inputs from loop counters alone, which makes them identical in every run.
// The map, vector and text cases report items or bytes per second. The three document cases share
// one nested value and time a write followed by a read of what was written.
VVal big_map(int64_t n) {
    VVal m = VVal::map();
    for (int64_t i = 0; i < n; ++i) (void)m.set_key_str("k" + std::to_string(i), VVal::new_int(i));
    return m;
}

void BM_MapIteratorFullPass(benchmark::State& state) {
    VVal m = big_map(state.range(0));
    for (auto _ : state) {
        // A new iterator is needed for each pass, because next() uses it up and ends the loop with
        // an empty item.
        ValueIter it = m.iter();
        // Summing makes the pass read every value, not just step over it; 1000 entries add up to
        // 499500.
        int64_t n = 0;
        while (auto item = it.next()) n += item->value.int_val();
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapIteratorFullPass)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_VectorCalledWithAFunction(benchmark::State& state) {
    Env env(Rc<GlobalEnv>::make());
    std::vector<VVal> e;
    for (int64_t i = 0; i < 10000; ++i) e.push_back(VVal::new_int(i));
    VVal vec = VVal::new_lst(std::move(e));
    // The function hands its first argument straight back, so its body adds little to the cost of
    // calling it. The lambda's own env parameter hides the outer one.
    VVal f =
        VValFun::new_fun([](Env& env, size_t) -> VResult { return env.arg(0); }, {}, {}, false);
    for (auto _ : state) benchmark::DoNotOptimize(vec.call(env, {f}));
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_VectorCalledWithAFunction);

std::string big_text() {
    std::string s;
    // Suffixes run from 0 to 96 and every word is followed by a comma, the last one too, so the
    // text holds 100,000 commas in 689,690 bytes.
    for (int i = 0; i < 100000; ++i) s += "word" + std::to_string(i % 97) + ",";
    return s;
}

void BM_SplitText(benchmark::State& state) {
    VVal text = VVal::new_str(big_text());
    VVal comma = VVal::new_str(",");
    for (auto _ : state) benchmark::DoNotOptimize(VVal::split(text, comma, 0, false));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.str().size()));
}
BENCHMARK(BM_SplitText);

void BM_BytesReplace(benchmark::State& state) {
    const std::string t = big_text();
    VVal bytes = VVal::new_byt(Bytes(t.begin(), t.end()));
    VVal comma = VVal::new_str(",");
    // The replacement is one byte longer than the comma, so the result has to grow: 689,690 bytes
    // in, 789,690 out. The throughput below counts input bytes only.
    VVal repl = VVal::new_str(";;");
    for (auto _ : state) benchmark::DoNotOptimize(VVal::bytes_replace(bytes, comma, repl));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(t.size()));
}
BENCHMARK(BM_BytesReplace);

VVal document() {
    std::vector<VVal> rows;
    for (int64_t i = 0; i < 2000; ++i) {
        rows.push_back(VVal::map3("id", VVal::new_int(i), "name",
                                  VVal::new_str("row " + std::to_string(i)), "pos",
                                  VVal::vec2(VVal::new_flt(i * 0.5), VVal::new_flt(-1.25))));
    }
    // The rows sit inside a map because a TOML document is a table at its top level and couldn't
    // be a bare list.
    return VVal::map2("rows", VVal::new_lst(std::move(rows)), "title", VVal::new_str("bench"));
}

void BM_JsonWriteAndRead(benchmark::State& state) {
    VVal doc = document();
    for (auto _ : state) {
        auto text = doc.to_json(true);
        benchmark::DoNotOptimize(VVal::from_json(*text));
    }
}
BENCHMARK(BM_JsonWriteAndRead);

void BM_MsgpackWriteAndRead(benchmark::State& state) {
    VVal doc = document();
    for (auto _ : state) {
        auto bytes = doc.to_msgpack();
        benchmark::DoNotOptimize(VVal::from_msgpack(*bytes));
    }
}
BENCHMARK(BM_MsgpackWriteAndRead);

void BM_TomlWriteAndRead(benchmark::State& state) {
    VVal doc = document();
    for (auto _ : state) {
        auto text = doc.to_toml(true);
        benchmark::DoNotOptimize(VVal::from_toml(*text));
    }
}
BENCHMARK(BM_TomlWriteAndRead);

}  // namespace

BENCHMARK_MAIN();
