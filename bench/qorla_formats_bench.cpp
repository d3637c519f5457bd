// Speed of the XML and CSV readers over a 10 MiB document: the pull reader alone (references
// resolved, attributes read), std:xml:read_sax handing every event to a native callback, and
// std:deser:csv building the table. bench/qorla_formats_bench.py runs the same reading in
// scripts against Python 3.
#include <benchmark/benchmark.h>

#include <string>

#include "qorla/core/global_env.h"
#include "qorla/core/vval_fun.h"
#include "qorla/formats/csv.h"
#include "qorla/formats/xml_reader.h"
#include "qorla/runtime/env.h"

namespace {

using namespace qorla;

// Two synthetic documents are filled up to this many bytes, 10,485,760, and each benchmark reads
// one of them whole per iteration. The documents live in function-local statics, so each is built
// on first use, ahead of the timed loop, and then shared. One XML case drives the reader by hand
// and resolves text and attribute values itself; the other goes through the script-level function
// and counts callbacks. All three report bytes of input per second.
constexpr size_t kSize = 10 << 20;

// Appends whole units only while the closing text still fits, so the markup is never cut in the
// middle. The XML unit has 58 bytes and the root tags 13, which gives 180,788 items and 10,485,717
// bytes, 43 short of the limit. The unit must not be empty, or the size would never grow and the
// loop never end.
std::string repeated(std::string_view unit, std::string_view open = {},
                     std::string_view close = {}) {
    std::string s(open);
    while (s.size() + unit.size() + close.size() <= kSize) s += unit;
    s += close;
    return s;
}

const std::string& xml_doc() {
    static const std::string d = repeated(
        "<item id=\"17\" name=\"a &amp; b\">some text &lt; here</item>\n", "<root>", "</root>");
    return d;
}

const std::string& csv_doc() {
    // The record covers the quoting cases: a comma inside quotes, and doubled quotes that stand
    // for single ones, so the fifth field reads say "hi". It ends in the same "\r\n" that
    // BM_CsvRead passes as row separator.
    static const std::string d =
        repeated("12345,hello world,\"quoted, field\",3.25,\"say \"\"hi\"\"\",abc\r\n");
    return d;
}

void BM_XmlPullReader(benchmark::State& state) {
    const std::string& doc = xml_doc();
    std::string out;
    for (auto _ : state) {
        xml::Reader r(doc, true);
        size_t events = 0;
        for (;;) {
            auto e = r.next();
            // The failed result is tested first because kind can only be read from a successful
            // one. Both a failure and Eof end the pass.
            if (!e || e->kind == xml::EventKind::Eof) break;
            ++events;
            out.clear();
            if (e->kind == xml::EventKind::Start) {
                xml::AttrIter a(e->body, e->body_offset);
                // Two layers are checked here: the outer one is empty when the attributes run out,
                // the inner one when an attribute could not be read.
                while (auto attr = a.next()) {
                    if (!*attr) break;
                    (void)xml::resolve((*attr)->value, (*attr)->value_offset, true, out);
                }
            } else if (e->kind == xml::EventKind::Text) {
                (void)xml::resolve(e->body, e->body_offset, true, out);
            }
        }
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_XmlPullReader)->Unit(benchmark::kMillisecond);

void BM_XmlReadSax(benchmark::State& state) {
    Rc<GlobalEnv> g = GlobalEnv::new_default();
    Env env(g);
    const VVal read_sax = *g->get_var_ref("std:xml:read_sax");
    // The callback holds this by reference and it keeps counting across all iterations, which is
    // why the counter at the end divides by the iteration count to get events per document.
    int64_t events = 0;
    const VVal count = VValFun::new_fun(
        [&events](Env&, size_t) -> VResult { return VVal::new_int(++events); }, 1, 1, false);
    const VVal doc = VVal::new_str(xml_doc());
    for (auto _ : state) {
        VResult r = read_sax.call(env, {doc, count});
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml_doc().size()));
    state.counters["events"] =
        static_cast<double>(events) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_XmlReadSax)->Unit(benchmark::kMillisecond);

void BM_CsvRead(benchmark::State& state) {
    const std::string& doc = csv_doc();
    for (auto _ : state) {
        auto table = parse_csv(',', "\r\n", doc);
        benchmark::DoNotOptimize(table);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_CsvRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
