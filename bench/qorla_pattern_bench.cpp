// Search throughput of text patterns over 1 MiB of mixed UTF-8 text against RE2 on the same
// expressions: a literal word, a class repetition and a case-insensitive word, each found once
// near the end. Goal: at most three times RE2's time on each.
#include <benchmark/benchmark.h>
#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "qorla/pattern/pattern_fun.h"

namespace {

using namespace qorla;

// Both benchmarks search the same text, built once on first use, whose filler words are followed
// by a tail holding the only matches. A table pairs each expression in the two syntaxes with the
// text it must find, and the benchmark argument picks the row. Each benchmark compiles its
// pattern, checks one search against the expected text and aborts on a mismatch, and only then
// starts timing, so a fast but wrong search yields no figure.
const std::string& text() {
    static const std::string t = [] {
        const char* const words[] = {"Klang", "größe",     "écho", "фильтр", "音色",  "filter",
                                     "gain",  "Hüllkurve", "mix",  "délai",  "voice", "tempo"};
        std::string s;
        // The fixed seed makes the text the same in every run. It must not be zero, since the
        // shifts and xors below would then give zero forever.
        uint64_t x = 0x2545F4914F6CDD1DULL;
        while (s.size() < (size_t{1} << 20)) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            s += words[x % std::size(words)];
            // Uses higher bits than the word choice does; about one separator in nine is a comma.
            s += (x >> 8) % 9 == 0 ? ", " : " ";
        }
        // No filler word contains a digit or "osci" in any case, so every search has to cross the
        // whole filler first. The mixed case means that a lower-case pattern matches only when
        // case is ignored.
        s += "OsciLLator 4711 end";
        return s;
    }();
    return t;
}

struct Case {
    const char* ours;
    const char* re2;
    const char* found;
};
const Case kCases[] = {
    {"Osci", "Osci", "Osci"},
    {"$+[0-9]", "[0-9]+", "4711"},
    {"$&Loscillator", "(?i)oscillator", "OsciLLator"},
};

void BM_Pattern(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    auto m = pattern::parse_and_compile_regex(c.ours);
    if (!m) std::abort();
    const std::string& t = text();
    {
        pattern::SelectorState st;
        st.set_text(t);
        const pattern::PatResult r = (*m)->run(pattern::RxBuf::over(t), st);
        // The offset and length are used as byte positions in the text, and only after a match is
        // confirmed. For the digits case the slice must be "4711".
        if (!r.matched || t.substr(r.offs, r.len) != c.found) {
            std::fprintf(stderr, "%s found the wrong text\n", c.ours);
            std::abort();
        }
    }
    for (auto _ : state) {
        // The state is made anew for each search, so setting it up is part of the measured time.
        pattern::SelectorState st;
        st.set_text(t);
        pattern::PatResult r = (*m)->run(pattern::RxBuf::over(t), st);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
    state.SetLabel(c.ours);
}
// Both ends of the range are included, so it has to follow the number of rows in kCases.
BENCHMARK(BM_Pattern)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_Re2(benchmark::State& state) {
    const Case& c = kCases[state.range(0)];
    const RE2 re(c.re2);
    const std::string& t = text();
    re2::StringPiece found;
    // Asking for one submatch makes RE2 locate the whole match, not merely report that there is
    // one. The piece it fills points into the text and owns nothing.
    if (!re.Match(t, 0, t.size(), RE2::UNANCHORED, &found, 1) || found != c.found) std::abort();
    for (auto _ : state) {
        bool hit = re.Match(t, 0, t.size(), RE2::UNANCHORED, &found, 1);
        benchmark::DoNotOptimize(hit);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
    state.SetLabel(c.re2);
}
BENCHMARK(BM_Re2)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
