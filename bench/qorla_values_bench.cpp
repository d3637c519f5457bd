// Speed of the value core: copying and dropping each variant, interning a known symbol,
// calling a two-argument native function through VVal::call, printing a large nested value,
// reading every character of a text by its position (which must grow linearly with the text).
#include <benchmark/benchmark.h>

#include "qorla/core/user_data.h"
#include "qorla/core/vval_fun.h"
#include "qorla/runtime/env.h"

namespace {

using namespace qorla;

struct BenchUsr : UserDataOf<BenchUsr> {};

VVal sample(int which) {
    switch (which) {
        case 0: return VVal();
        case 1: return VVal::new_int(42);
        case 2: return VVal::new_flt(1.5);
        case 3: return VVal::new_sym("bench");
        case 4: return VVal::new_str("some text");
        case 5: return VVal::vec2(VVal::new_int(1), VVal::new_int(2));
        case 6: return VVal::map2("a", VVal::new_int(1), "b", VVal::new_int(2));
        case 7: return VVal::new_pair(VVal::new_int(1), VVal::new_int(2));
        case 8: return VVal::new_opt(VVal::new_int(1));
        case 9: return VVal::new_ref(VVal::new_int(1));
        case 10: return VVal::new_ref(VVal::new_int(1)).downgrade();
        case 11: return VVal::new_fvec(FVecData::vec3(1, 2, 3));
        case 12: return VVal::new_usr(BenchUsr{});
        case 13:
            return VValFun::new_fun([](Env&, size_t) -> VResult { return VVal(); }, {}, {}, false);
        default: return VVal::new_char('x');
    }
}

const char* kNames[] = {"none",     "int",          "float",    "symbol",   "string",
                        "vector",   "map",          "pair",     "optional", "ref",
                        "weak_ref", "float_vector", "userdata", "function", "char"};

void BM_CopyAndDrop(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    // Keeps a weak reference's cell alive for the whole run.
    VVal keep = VVal::new_ref(VVal::new_int(1));
    VVal v = which == 10 ? VVal(keep).downgrade() : sample(which);
    state.SetLabel(kNames[which]);
    for (auto _ : state) {
        VVal c = v;
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_CopyAndDrop)->DenseRange(0, 14);

void BM_S2SymHit(benchmark::State& state) {
    Symbol held = s2sym("a_typical_field_name");
    for (auto _ : state) {
        Symbol s = s2sym("a_typical_field_name");
        benchmark::DoNotOptimize(s);
    }
}
BENCHMARK(BM_S2SymHit);

void BM_CallNativeTwoArgs(benchmark::State& state) {
    Env env(Rc<GlobalEnv>::make());
    VVal add = VValFun::new_fun(
        [](Env& e, size_t) -> VResult {
            return VVal::new_int(e.arg_ref(0)->int_val() + e.arg_ref(1)->int_val());
        },
        2, 2, false);
    const VVal args[2] = {VVal::new_int(1), VVal::new_int(2)};
    for (auto _ : state) {
        VResult r = add.call(env, args);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_CallNativeTwoArgs);

// 10,000 elements: 100 vectors of 100 mixed values, inside a map.
VVal nested_10k() {
    VVal outer = VVal::vec();
    for (int i = 0; i < 100; ++i) {
        VVal row = VVal::vec();
        for (int j = 0; j < 100; ++j) {
            switch (j % 4) {
                case 0: row.push(VVal::new_int(i * 100 + j)); break;
                case 1: row.push(VVal::new_flt(j * 0.25)); break;
                case 2: row.push(VVal::new_str("s" + std::to_string(j))); break;
                default: row.push(VVal::new_sym("k" + std::to_string(j % 10))); break;
            }
        }
        outer.push(row);
    }
    return VVal::map2("rows", outer, "n", VVal::new_int(10000));
}

void BM_PrintNested10k(benchmark::State& state) {
    VVal v = nested_10k();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string s = v.s();
        bytes += s.size();
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_PrintNested10k);

// A tokeniser's reads: every character of a fresh text by position, as `s.(i)` does. ASCII text,
// text with other scripts from its middle on, and the same reads of a byte string by index for
// comparison. The fitted complexity should be linear.
std::string char_text(int64_t n, bool mixed) {
    std::string s;
    for (int64_t i = 0; i < n; ++i) s += mixed && i >= n / 2 && i % 3 == 0 ? "\xc3\xa9" : "x";
    return s;
}

template <bool Mixed>
void BM_CharsByPosition(benchmark::State& state) {
    const int64_t n = state.range(0);
    const std::string text = char_text(n, Mixed);
    for (auto _ : state) {
        const VVal s = VVal::new_str(text);
        for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(s.at(static_cast<size_t>(i)));
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_CharsByPosition<false>)->Range(1 << 12, 1 << 18)->Complexity(benchmark::oN);
BENCHMARK(BM_CharsByPosition<true>)->Range(1 << 12, 1 << 18)->Complexity(benchmark::oN);

void BM_BytesByPosition(benchmark::State& state) {
    const int64_t n = state.range(0);
    const std::string text = char_text(n, false);
    for (auto _ : state) {
        const VVal b = VVal::new_byt(Bytes(text.begin(), text.end()));
        for (int64_t i = 0; i < n; ++i) benchmark::DoNotOptimize(b.at(static_cast<size_t>(i)));
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_BytesByPosition)->Range(1 << 12, 1 << 18)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
