// The engine script API under load: a script fills the 16 x 16 matrix cell by cell through the
// matrix handle and syncs; another reads every cell and every parameter of the patch back.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "qorla/compiler/eval_context.h"
#include "zelvdsp/shared_matrix.h"
#include "zelvdsp/testing/test_engine.h"
#include "zelvora/qoapi/bindings/zv_module.h"

namespace {

using namespace qorla;

// Columns of amps, each feeding the one below it (B into T); instance x * 16 + y.
constexpr const char* kFill = R"(
!@import zv;
!m = zv:get_main_matrix_handle[];
!:global fill = {
    iter x 0 => 16 {
        iter y 0 => 16 {
            m.set $i(x, y) ${
                node_id = $p(:amp, x * 16 + y),
                ports = $[$n, $n, :sig, $n, $n, :inp],
            };
        };
    };
    m.sync[]
};
)";

constexpr const char* kRead = R"(
!@import zv;
!@import node_id;
!m = zv:get_main_matrix_handle[];
!:global read = {
    !n = 0;
    iter x 0 => 16 {
        iter y 0 => 16 {
            !c = m.get $i(x, y);
            !pl = node_id:param_list c.node_id;
            iter p pl.inputs { m.get_param p; .n = n + 1; };
            iter p pl.atoms { m.get_param p; .n = n + 1; };
        };
    };
    n
};
)";

// A context over an empty engine matrix with the engine's modules and the two scripts' functions.
struct ScriptRig {
    ScriptRig()
        : matrix(std::make_shared<zelv::SharedMatrix>(zelv::test::new_matrix())),
          global(GlobalEnv::new_default()),
          ctx((zelvora::qoapi::register_engine_modules(*global, matrix),
               EvalContext::create(global))) {
        for (const char* code : {kFill, kRead}) {
            if (!ctx.eval_string(code, "bench.qo")) std::abort();
        }
    }
    VResult call(const char* name) { return ctx.call(*ctx.get_global_var(name), {}); }

    zelv::MatrixRef matrix;
    Rc<GlobalEnv> global;
    EvalContext ctx;
};

void BM_FillMatrixCellByCellAndSync(benchmark::State& state) {
    zelv::test::FpModeGuard fp;
    ScriptRig rig;
    for (auto _ : state) {
        state.PauseTiming();
        {
            std::lock_guard lock(rig.matrix->mutex);
            rig.matrix->matrix.clear();
        }
        state.ResumeTiming();
        auto r = rig.call("fill");
        if (!r || !r->b()) {
            state.SkipWithError(r ? r->s().c_str() : r.error().to_string().c_str());
            break;
        }
    }
}
BENCHMARK(BM_FillMatrixCellByCellAndSync)->Unit(benchmark::kMillisecond);

void BM_ReadEveryCellAndParameter(benchmark::State& state) {
    zelv::test::FpModeGuard fp;
    ScriptRig rig;
    if (auto r = rig.call("fill"); !r || !r->b()) std::abort();
    int64_t params = 0;
    for (auto _ : state) {
        auto r = rig.call("read");
        if (!r) state.SkipWithError("read failed");
        params = r->i();
    }
    state.counters["params"] = static_cast<double>(params);
}
BENCHMARK(BM_ReadEveryCellAndParameter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
