// Speed of the virtual machine on hand-built programs of the shapes the language comparison
// uses: recursive fib, a counting loop, vector building, method calls and map inserts.
#include <benchmark/benchmark.h>

#include "qorla/core/prog.h"
#include "qorla/core/vval_fun.h"
#include "qorla/runtime/env.h"
#include "qorla/vm/vm.h"

namespace {

using namespace qorla;

ResPos L(size_t i) { return ResPos::local(i); }
ResPos A(size_t i) { return ResPos::arg(i); }
constexpr ResPos S = ResPos::stack();
constexpr ResPos RET = ResPos::value(ResValue::Ret);
constexpr ResPos NONE = ResPos::value(ResValue::None);

// Jump distances count from the op after the jump, hence the - 1: off(3, 11) is 7, and going back
// from op 6 to op 2 gives -5.
int32_t off(size_t from, size_t to) {
    return static_cast<int32_t>(static_cast<int64_t>(to) - static_cast<int64_t>(from) - 1);
}

// Adds the closing end op itself, so a program may jump to the index just past its own last op.
// The locals count must cover the highest local used: 2 where a loop also works on L(1).
VVal fun_of(Prog p, size_t locals) {
    p.push_op(Op::end());
    return VValFun::new_prog(Rc<Prog>::make(std::move(p)), {}, locals, {}, {}, false, {},
                             Rc<UpvalueList>::make(), VVal());
}

// while i < n { body(i); i = i + 1 }; local 0 is i, n is argument 0.
template <class Body>
void counting_loop(Prog& p, Body body) {
    const ResPos zero = ResPos::data(p.data_push(VVal::new_int(0)));
    const ResPos one = ResPos::data(p.data_push(VVal::new_int(1)));
    p.push_op(Op::mov(zero, L(0)));
    const size_t head = p.op_count();
    // This op and the test need distances that depend on the body's length, so both go in with 0
    // and are overwritten below. With a body of one op and the loop starting at op 0, head is 1,
    // test 3 and back 6: the loop info gets 5, the test 3.
    p.push_op(Op::push_loop_info(0));
    const size_t cond = p.op_count();
    // The right operand comes first: this is L(0) < A(0), just as Sub with one and A(0) is n - 1.
    p.push_op(Op::binop(OpTag::Lt, A(0), L(0), S));
    const size_t test = p.op_count();
    p.push_op(Op::jmp_if_n(S, 0));
    body(p);
    p.push_op(Op::binop(OpTag::Add, one, L(0), L(0)));
    const size_t back = p.op_count();
    // Goes back to the condition, not to head, so the loop info is pushed once per loop; a failing
    // test lands on the unwind at back + 1.
    p.push_op(Op::jmp(off(back, cond)));
    p.push_op(Op::unwind());
    p.set_op(head, Op::push_loop_info(back - head));
    p.set_op(test, Op::jmp_if_n(S, off(test, back + 1)));
}

void run(benchmark::State& state, const VVal& f, int64_t n) {
    Env env(Rc<GlobalEnv>::make());
    for (auto _ : state) {
        VResult r = f.call(env, {VVal::new_int(n)});
        if (!r) state.SkipWithError(r.error().to_string().c_str());
        benchmark::DoNotOptimize(r);
    }
}

void BM_Fib(benchmark::State& state) {
    // fib(n) = n < 2 ? n : fib(n - 1) + fib(n - 2), calling itself through a global cell.
    const VVal cell = VVal::new_ref(VVal());
    Prog p;
    const ResPos fib = ResPos::global(p.data_push(cell));
    const ResPos one = ResPos::data(p.data_push(VVal::new_int(1)));
    const ResPos two = ResPos::data(p.data_push(VVal::new_int(2)));
    p.push_op(Op::binop(OpTag::Lt, two, A(0), S));
    // From op 1 a distance of 2 leads to op 4, past the n < 2 branch. That branch ends by jumping
    // to op 11, the end op.
    p.push_op(Op::jmp_if_n(S, 2));
    p.push_op(Op::mov(A(0), RET));
    p.push_op(Op::jmp(off(3, 11)));
    // The function is pushed before its argument. The first call's result waits on the stack
    // beneath the second call until the final Add takes both.
    p.push_op(Op::mov(fib, S));
    p.push_op(Op::binop(OpTag::Sub, one, A(0), S));
    p.push_op(Op::call(1, S));
    p.push_op(Op::mov(fib, S));
    p.push_op(Op::binop(OpTag::Sub, two, A(0), S));
    p.push_op(Op::call(1, S));
    p.push_op(Op::binop(OpTag::Add, S, S, RET));
    const VVal f = fun_of(std::move(p), 0);
    // The cell can be filled only now, as the function is made from a program that already refers
    // to it. Emptying it after the run breaks this ring.
    VVal old = cell.set_ref(f);
    run(state, f, state.range(0));
    old = cell.set_ref(VVal());
}
BENCHMARK(BM_Fib)->Arg(25)->Unit(benchmark::kMillisecond);

void BM_CountingLoop(benchmark::State& state) {
    Prog p;
    counting_loop(p, [](Prog& p) { p.push_op(Op::binop(OpTag::Add, L(0), L(1), L(1))); });
    const VVal f = fun_of(std::move(p), 2);
    run(state, f, state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CountingLoop)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_VectorBuilding(benchmark::State& state) {
    Prog p;
    // Runs on each call, so every iteration fills a new list. The loop's jumps are relative and
    // still fit with this op in front.
    p.push_op(Op::new_list(L(1)));
    counting_loop(p, [](Prog& p) { p.push_op(Op::list_push(L(0), L(1), NONE)); });
    p.push_op(Op::mov(L(1), RET));
    const VVal f = fun_of(std::move(p), 2);
    run(state, f, state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_VectorBuilding)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_MethodCalls(benchmark::State& state) {
    // obj = { _proto = { inc = { $data.n = $data.n + 1 } }, _data = { n = 0 } }; obj.inc() n times
    Prog m;
    const ResPos data = ResPos::value(ResValue::SelfData);
    const ResPos one = ResPos::data(m.data_push(VVal::new_int(1)));
    m.push_op(Op::get_sym(data, s2sym("n"), S));
    m.push_op(Op::binop(OpTag::Add, one, S, S));
    // The data map goes on top of n + 1, the order in which map_set_key takes its map and value
    // from the stack.
    m.push_op(Op::mov(data, S));
    m.push_op(Op::map_set_key(S, ResPos::data(m.data_push(VVal::new_sym("n"))), S, NONE));
    const VVal inc = fun_of(std::move(m), 0);
    const VVal cls = VVal::map();
    (void)cls.set_key_str("inc", inc);
    const VVal obj =
        VVal::map2("_proto", cls, "_data", VVal::map2("n", VVal::new_int(0), "x", VVal()));
    Prog p;
    const ResPos o = ResPos::data(p.data_push(obj));
    counting_loop(p, [&](Prog& p) { p.push_op(Op::call_method_sym(o, "inc", 0, NONE)); });
    const VVal f = fun_of(std::move(p), 1);
    run(state, f, state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MethodCalls)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_MapInserts(benchmark::State& state) {
    // m = {}; m.(i) = i for i < n, integer keys interned as symbols.
    Prog p;
    p.push_op(Op::new_map(L(1)));
    counting_loop(p, [](Prog& p) { p.push_op(Op::map_set_key(L(0), L(0), L(1), NONE)); });
    p.push_op(Op::mov(L(1), RET));
    const VVal f = fun_of(std::move(p), 2);
    run(state, f, state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapInserts)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
