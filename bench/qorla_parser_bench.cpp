// Speed of the parser: a script of typical editor code, and one long operator expression.
#include <benchmark/benchmark.h>

#include <string>

#include "qorla/parser/parser.h"

namespace {

// One function of the kind the GUI scripts are made of: definitions, calls, fields, operators,
// literals and nested blocks.
constexpr std::string_view kFunction = R"(
!make_panel = {|1<2| !(name, opts) = @;
    !panel = ${ name = name, w = 100, h = 40, children = $[] };
    iter i 0 => 10 {
        !lbl = std:str:cat "label " i;
        panel.children +> ${ text = lbl, x = i * 10, y = (i / 2) + 3 };
    };
    if opts.visible &and (opts.w > 0) {
        panel.w = opts.w; panel.h += 5;
    } { std:displayln "hidden" name };
    panel.children | std:sort { std:cmp:num:asc _.x _1.x } | std:take 5;
    $q/quoted text/ $b"\x00\xFF" 0xFF 1.25 'c' $i(1, 2) $f(0.5, 1.5, 2.5);
    panel
};
)";

void BM_ParseScript(benchmark::State& state) {
    std::string src;
    for (int i = 0; i < 100; ++i) src += kFunction;
    for (auto _ : state) {
        auto tree = qorla::parser::parse_tree(src, "bench.qo");
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_ParseScript);

void BM_ParseLongSum(benchmark::State& state) {
    std::string src = "x";
    for (int i = 0; i < 10000; ++i) src += " + 1 * y";
    for (auto _ : state) {
        auto tree = qorla::parser::parse_tree(src, "bench.qo");
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()));
}
BENCHMARK(BM_ParseLongSum);

}  // namespace

BENCHMARK_MAIN();
