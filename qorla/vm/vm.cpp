// The dispatch loop of the virtual machine: operand fetch and result store per ResPos kind,
// the run's entry and exit protocol, loops and their exits, calls, and every op's behaviour.
#include "qorla/vm/vm.h"

#include <pthread.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>

#include <fmt/format.h>

#include "common/sat_cast.h"
#include "qorla/core/user_data.h"
#include "qorla/core/vval_fun.h"
#include "qorla/runtime/call.h"
#include "qorla/runtime/iter.h"
#include "qorla/runtime/vm_arith.h"

// Error paths: kept out of the dispatch loop's way.
#define QV_COLD [[gnu::cold, gnu::noinline]]
// The helpers that take the frame registers (Regs, below) and the small ones of the hot ops are
// built into the dispatch loop: called out of line, the registers are passed by reference and
// live in memory. Measured with bench/qorla_lang_bench.py's programs (GCC 12): left to the
// compiler's choice, the while loop ran 2.5 and fib 1.2 times as long.
#define QV_IN_LOOP [[gnu::always_inline]] inline
// The general operand fetch and store, out of line: the inlined fast paths call them from some
// seventy places.
#define QV_OUT_OF_LOOP [[gnu::noinline]]
#if (defined(__GNUC__) || defined(__clang__)) && !defined(QORLA_VM_SWITCH_DISPATCH)
#define QV_LABELS_AS_VALUES 1
#else
#define QV_LABELS_AS_VALUES 0
#endif

namespace qorla {

namespace {

// A helper's answer "leave the run": its action is pending.
constexpr size_t kLeave = SIZE_MAX;
// A helper's answer "go on with the op after mine", from a helper not given its op's index.
constexpr size_t kNext = SIZE_MAX - 1;

// The state of the running run. A script call that the dispatch loop enters replaces the
// program and the entry state with the callee's, the caller's kept in a VmCall meanwhile.
struct Run {
    const Prog* prog;
    Env& env;
    // The program's data values: a running program is never changed.
    const VVal* data;
    size_t data_count;
    bool has_data(size_t i) const { return i < data_count; }
    // The unwind length at entry. The innermost loop's record (Env::cur_loop) is left as the
    // caller had it: a loop of this run starts its body above this length, a caller's at or
    // below it, and the run's loops put the caller's record back as they are unwound.
    size_t entry_uw;
    // The outcome, where the caller keeps it: its value is the result register, so that leaving
    // with a value moves nothing. It becomes the action when the run leaves with one.
    VResult& out;
    VVal& ret() { return *out; }
    // The action the run leaves with, once an op has set one.
    std::optional<StackAction> pending;
    size_t entry_sp;
    // Twice the calls this vm_into runs in its loop (each kept in a VmCall), plus one when the
    // run is deep enough that its Calls of compiled functions run in its loop: one field to set.
    size_t in_loop;
    bool deep() const { return (in_loop & 1) != 0; }
    bool runs_calls() const { return in_loop > 1; }

    bool runs_loop(const LoopInfo& li) const { return li.uw_depth > entry_uw; }

    std::optional<SynPos> pos(size_t pc) const {
        const SynPos* p = prog->debug_pos(pc);
        return p ? std::optional<SynPos>(*p) : std::nullopt;
    }
    size_t leave_with(StackAction a) {
        pending.emplace(std::move(a));
        return kLeave;
    }
};

// --- Internal errors: malformed programs -------------------------------------------------------

QV_COLD [[noreturn]] void malformed(const std::string& what) {
    const std::string msg = "Malformed program: " + what;
    fatal(msg.c_str());
}

QV_COLD [[noreturn]] void bad_data_index(size_t i, size_t n) {
    malformed(fmt::format("data index {} out of range ({} entries)", i, n));
}
QV_COLD [[noreturn]] void bad_local(size_t slot, size_t n) {
    malformed(fmt::format("local slot {} beyond the value stack ({} slots)", slot, n));
}
QV_COLD [[noreturn]] void bad_target(size_t target, size_t n) {
    malformed(fmt::format("continues at op {} of {}", static_cast<int64_t>(target), n));
}

// --- The native stack and the run depth --------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kStackReserve = 1024 * 1024;
#else
constexpr size_t kStackReserve = 256 * 1024;
#endif

// The calling thread's runs, in one block so that a run finds it once.
struct ThreadRuns {
    size_t depth = 0;
    // The runs among them that nest on the native stack (each its own vm_into).
    size_t native = 0;
    // Below this address the native stack is too close to its end for another run; the
    // highest address while not known yet (so that the first run finds it), 1 when it could not
    // be found (then only the depth limit holds).
    uintptr_t stack_floor = UINTPTR_MAX;
};
// The general-dynamic model: the library is also loaded with dlopen (inside the plug-in).
thread_local ThreadRuns t_runs;

QV_COLD uintptr_t find_stack_floor() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 1;
    void* lo = nullptr;
    size_t size = 0;
    const int rc = pthread_attr_getstack(&attr, &lo, &size);
    pthread_attr_destroy(&attr);
    if (rc != 0 || lo == nullptr) return 1;
    return reinterpret_cast<uintptr_t>(lo) + std::min(kStackReserve, size / 4);
}

// A run found its frame below the floor: whether it really is (the floor is found first).
QV_COLD bool stack_floor_reached(ThreadRuns& runs, uintptr_t here) {
    if (runs.stack_floor == UINTPTR_MAX) runs.stack_floor = find_stack_floor();
    return here < runs.stack_floor;
}

QV_COLD StackAction too_deep(bool by_stack) {
    if (by_stack) {
        return StackAction::panic_msg(
            "Call depth limit exceeded: the native stack is nearly used up by nested calls");
    }
    return StackAction::panic_msg(
        fmt::format("Call depth limit exceeded: more than {} nested calls", kMaxRunDepth));
}

QV_COLD StackAction too_many_native_runs() {
    return StackAction::panic_msg(
        fmt::format("Call depth limit exceeded: more than {} calls nested on the native stack",
                    kMaxNativeRuns));
}

// --- Refusals and panics -----------------------------------------------------------------------

// "Error value in <role>: <text>", at the error's own position, with its content as argument.
QV_COLD StackAction refuse(std::string_view role, const VVal& err) {
    const ErrBox& e = err.err_box();
    std::string msg = "Error value in ";
    msg += role;
    msg += ": ";
    msg += e.v.s();
    return StackAction::panic_str(msg, e.pos, e.v);
}

QV_COLD bool dropped_error(Run& run, const VVal& err) {
    const ErrBox& e = err.err_box();
    run.pending.emplace(StackAction::panic_str("Dropped error value: " + e.v.s(), e.pos, e.v));
    return false;
}

// --- Frame registers ---------------------------------------------------------------------------

// The frame registers as the dispatch loop sees them: the stack's buffer, its length and sp
// copied into locals, so that the hot ops do not read them back from the Env after every value
// store (a store may alias Env's fields as far as the compiler knows). The one rule: anything that
// may grow the stack, move the frame or look at the Env runs inside synced(), which writes sp back
// first and reads both copies again afterwards. bp and the argument count change only in calls,
// which run inside synced() as well, and are read from the Env at each use.
class Regs {
public:
    explicit Regs(const Run& run) : run_(run), env_(run.env) { load(); }
    // Runs f (which may read or change the Env) with sp written back, then reads them again.
    template <class F>
    QV_IN_LOOP auto synced(F f) {
        write_back();
        auto res = f();
        load();
        return res;
    }
    // The two halves of synced() for an op that works on the Env from start to end: sp written
    // back on entry, the copies read again where it continues.
    QV_IN_LOOP void write_back() { env_.sp = sp_; }
    QV_IN_LOOP void load() {
        stk_ = env_.stack.data();
        cap_ = env_.stack.size();
        sp_ = env_.sp;
    }
    VVal* stk() const { return stk_; }
    size_t cap() const { return cap_; }
    size_t& sp() { return sp_; }
    size_t sp() const { return sp_; }
    size_t bp() const { return env_.bp; }
    size_t argc() const { return env_.arg_count; }
    const VVal* data() const { return run_.data; }
    bool has_data(size_t i) const { return run_.has_data(i); }

private:
    const Run& run_;
    Env& env_;
    VVal* stk_;
    size_t cap_;
    size_t sp_;
};

// The same registers read straight from the Env, for the helpers outside the dispatch loop
// (they run inside synced()).
class EnvRegs {
public:
    explicit EnvRegs(const Run& run) : run_(run), env_(run.env) {}
    template <class F>
    QV_IN_LOOP auto synced(F f) {
        return f();
    }
    VVal* stk() const { return env_.stack.data(); }
    size_t cap() const { return env_.stack.size(); }
    size_t& sp() { return env_.sp; }
    size_t sp() const { return env_.sp; }
    size_t bp() const { return env_.bp; }
    size_t argc() const { return env_.arg_count; }
    const VVal* data() const { return run_.data; }
    bool has_data(size_t i) const { return run_.has_data(i); }

private:
    const Run& run_;
    Env& env_;
};

// --- Operand fetch and result store ------------------------------------------------------------

QV_IN_LOOP const VVal& data_at(const Run& run, uint16_t i) {
    if (!run.has_data(i)) [[unlikely]]
        bad_data_index(i, run.data_count);
    return run.data[i];
}

QV_IN_LOOP const VVal& local_at(const Env& e, uint16_t i) {
    const size_t s = e.bp + i;
    if (s >= e.stack.size()) [[unlikely]]
        bad_local(s, e.stack.size());
    return e.stack[s];
}

QV_IN_LOOP VVal read_through_href(const VVal& v) {
    if (v.tag() == VTag::HRef) return v.ref_box().v;
    return v;
}

QV_IN_LOOP VVal global_content(const VVal& cell) {
    if (cell.tag() == VTag::Ref || cell.tag() == VTag::HRef) return cell.ref_box().v;
    return cell.deref();
}

// The running function's upvalue i read in place (a hidden reference's content); null where the
// slow fetch has to look (a weak reference, no such upvalue).
QV_IN_LOOP const VVal* up_in_place(const Env& e, uint16_t i) {
    if (!e.running_fun) return nullptr;
    const auto& ups = e.running_fun->upvalues;
    if (i >= ups.size()) return nullptr;
    const VVal& u = ups[i];
    // A local is promoted to a hidden reference when a closure captures it: the usual upvalue.
    if (u.tag() == VTag::HRef) [[likely]]
        return &u.ref_box().v;
    return u.tag() == VTag::WWRef ? nullptr : &u;
}

QV_OUT_OF_LOOP VVal fetch_slow(Run& run, ResPos p) {
    Env& e = run.env;
    switch (p.kind) {
        case ResKind::LocalRef: return read_through_href(local_at(e, p.idx)).deref();
        case ResKind::Up: return e.get_up(p.idx);
        case ResKind::UpRef: return e.get_up(p.idx).deref();
        case ResKind::Global: return global_content(data_at(run, p.idx));
        case ResKind::GlobalRef: return data_at(run, p.idx).deref().deref();
        case ResKind::Stack: return e.pop();
        case ResKind::Value:
            switch (p.val) {
                case ResValue::None: return VVal();
                case ResValue::OptNone: return VVal::opt_none();
                case ResValue::Ret: return run.ret().take();
                case ResValue::AccumVal: return e.accumulator_value;
                case ResValue::AccumFun: return e.accumulator_fn;
                case ResValue::SelfObj: return e.self_value;
                case ResValue::SelfData: return e.self_value.proto_data();
            }
            break;
        default: break;
    }
    malformed("operand " + p.to_string());
}

template <class R>
QV_IN_LOOP VVal fetch(Run& run, R& r, ResPos p) {
    switch (p.kind) {
        case ResKind::Local: {
            const size_t s = r.bp() + p.idx;
            if (s >= r.cap()) [[unlikely]]
                bad_local(s, r.cap());
            return read_through_href(r.stk()[s]);
        }
        case ResKind::Arg:
            if (p.idx < r.argc()) return r.stk()[r.bp() - r.argc() + p.idx];
            return VVal();
        case ResKind::Up:
            if (const VVal* u = up_in_place(run.env, p.idx)) return *u;
            break;
        case ResKind::Global: return global_content(data_at(run, p.idx));
        case ResKind::Data: return data_at(run, p.idx);
        case ResKind::Stack:
            if (r.sp() == 0) [[unlikely]]
                break;
            --r.sp();
            return r.stk()[r.sp()].take();
        case ResKind::Value:
            if (p.val == ResValue::Ret) return run.ret().take();
            if (p.val == ResValue::None) return VVal();
            // A method's $data: found from $self alone, so sp needs no write-back.
            if (p.val == ResValue::SelfData) return run.env.self_value.proto_data();
            break;
        default: break;
    }
    return r.synced([&] { return fetch_slow(run, p); });
}

QV_IN_LOOP VVal fetch(Run& run, ResPos p) {
    EnvRegs r(run);
    return fetch(run, r, p);
}

QV_OUT_OF_LOOP bool store_slow(Run& run, ResPos p, VVal&& v) {
    Env& e = run.env;
    switch (p.kind) {
        case ResKind::Local: e.set_consume(p.idx, std::move(v)); return true;
        case ResKind::LocalRef: {
            const size_t s = e.bp + p.idx;
            if (s >= e.stack.size()) bad_local(s, e.stack.size());
            e.stack[s].assign_ref(std::move(v));
            return true;
        }
        case ResKind::Arg: return true;
        case ResKind::Up: e.set_up(p.idx, std::move(v)); return true;
        case ResKind::UpRef: e.assign_ref_up(p.idx, std::move(v)); return true;
        case ResKind::Global:
        case ResKind::Data: {
            VVal old = data_at(run, p.idx).set_ref(std::move(v));
            return true;
        }
        case ResKind::GlobalRef: {
            VVal old = data_at(run, p.idx).deref().set_ref(std::move(v));
            return true;
        }
        case ResKind::Stack: e.push(std::move(v)); return true;
        case ResKind::Value:
            if (p.val == ResValue::Ret) {
                run.ret() = std::move(v);
            } else if (p.val == ResValue::None && v.is_err()) {
                return dropped_error(run, v);
            }
            return true;
    }
    malformed("destination " + p.to_string());
}

// False when the store raised the dropped-error panic (now pending).
// The value is swapped in: the old content is dropped when the caller's value goes.
template <class R>
QV_IN_LOOP bool store(Run& run, R& r, ResPos p, VVal&& v) {
    switch (p.kind) {
        case ResKind::Local: {
            const size_t s = r.bp() + p.idx;
            if (s < r.cap()) [[likely]] {
                VVal& slot = r.stk()[s];
                if (slot.tag() != VTag::HRef) {
                    slot.swap(v);
                    return true;
                }
            }
            break;
        }
        case ResKind::Stack:
            if (r.sp() < r.cap()) [[likely]] {
                r.stk()[r.sp()].swap(v);
                ++r.sp();
                return true;
            }
            break;
        case ResKind::Value:
            if (p.val == ResValue::Ret) {
                run.ret().swap(v);
                return true;
            }
            if (!v.is_err()) [[likely]]
                return true;
            break;
        default: break;
    }
    return r.synced([&] { return store_slow(run, p, std::move(v)); });
}

QV_IN_LOOP bool store(Run& run, ResPos p, VVal&& v) {
    EnvRegs r(run);
    return store(run, r, p, std::move(v));
}

// --- In-place fast paths ----------------------------------------------------------------------

// Data entry i of the running program, null where it has fewer.
template <class R>
QV_IN_LOOP const VVal* data_in_place(const R& r, uint16_t i) {
    return r.has_data(i) ? r.data() + i : nullptr;
}

// Local i of the running frame, null where it holds a hidden reference (or lies beyond the
// stack).
template <class R>
QV_IN_LOOP const VVal* local_in_place(const R& r, uint16_t i) {
    const size_t s = r.bp() + i;
    if (s >= r.cap()) [[unlikely]]
        return nullptr;
    const VVal* v = r.stk() + s;
    return v->tag() == VTag::HRef ? nullptr : v;
}

// Argument i of the running frame, null where the call passed fewer.
template <class R>
QV_IN_LOOP const VVal* arg_in_place(const R& r, uint16_t i) {
    const size_t argc = r.argc();
    if (i >= argc) return nullptr;
    return r.stk() + (r.bp() - argc + i);
}

// Where a fast path may read an operand in place instead of fetching a copy: a local without a
// hidden reference, an argument, a data value, or the stack slot `depth` below the top (depth
// counts the stack operands read in place before this one). Null where only a fetch will do.
template <class R>
QV_IN_LOOP const VVal* peek(const R& r, ResPos p, size_t& depth) {
    if (p.kind == ResKind::Local) return local_in_place(r, p.idx);
    if (p.kind == ResKind::Stack) {
        if (r.sp() <= depth) [[unlikely]]
            return nullptr;
        return r.stk() + (r.sp() - 1 - depth++);
    }
    if (p.kind == ResKind::Data) return data_in_place(r, p.idx);
    if (p.kind == ResKind::Arg) return arg_in_place(r, p.idx);
    return nullptr;
}

// A map operand read in place: a local without a hidden reference, an argument, a data value, or
// the $data of a map $self. Null where the operand needs a fetch or is not a map.
template <class R>
QV_IN_LOOP const VVal* map_in_place(const Run& run, const R& r, ResPos p) {
    const VVal* v = nullptr;
    if (p.is_value(ResValue::SelfData)) {
        const VVal& self = run.env.self_value;
        if (self.is_map()) v = self.map_box().m.get(pinned_box(PinnedSym::Data));
    } else if (p.kind != ResKind::Stack) {
        size_t depth = 0;
        v = peek(r, p, depth);
    }
    return v && v->is_map() ? v : nullptr;
}

// An operand read in place: a local without a hidden reference, an argument, a data value or a
// captured variable. Null where the operand needs a fetch.
template <class R>
QV_IN_LOOP const VVal* in_place_of(const Run& run, const R& r, ResPos p) {
    if (p.kind == ResKind::Up) return up_in_place(run.env, p.idx);
    if (p.kind == ResKind::Stack) return nullptr;
    size_t depth = 0;
    return peek(r, p, depth);
}

// A vector operand read in place; null where it needs a fetch or is not a vector.
template <class R>
QV_IN_LOOP const VVal* vec_in_place(const Run& run, const R& r, ResPos p) {
    const VVal* v = in_place_of(run, r, p);
    return v && v->is_vec() ? v : nullptr;
}

// Pops the stack operands a fast path read in place; they hold trivial values.
template <class R>
QV_IN_LOOP void pop_peeked(R& r, size_t depth) {
    if (depth == 0) return;
    VVal* top = r.stk() + r.sp();
    for (size_t k = 1; k <= depth; ++k) top[-static_cast<ptrdiff_t>(k)].replace_trivial_none();
    r.sp() -= depth;
}

// Stores a trivial value where nothing has to be dropped or looked through: a local holding a
// trivial value, a free stack slot, the result register holding a trivial value, or nowhere.
// write(slot) puts the value into a slot holding a trivial value. False where the general store
// is needed.
template <class R, class W>
QV_IN_LOOP bool store_trivial_with(Run& run, R& r, ResPos p, W write) {
    if (p.kind == ResKind::Local) {
        const size_t s = r.bp() + p.idx;
        if (s >= r.cap()) [[unlikely]]
            return false;
        VVal& slot = r.stk()[s];
        if (!is_trivial(slot)) return false;
        write(slot);
        return true;
    }
    if (p.kind == ResKind::Stack) {
        if (r.sp() >= r.cap()) [[unlikely]]
            return false;
        VVal& slot = r.stk()[r.sp()];
        if (!is_trivial(slot)) return false;
        write(slot);
        ++r.sp();
        return true;
    }
    // The result register before nowhere: a function's last value goes there, while a
    // statement's value is rarely one that this store takes.
    if (p.is_value(ResValue::Ret)) {
        if (!is_trivial(run.ret())) return false;
        write(run.ret());
        return true;
    }
    return p.is_value(ResValue::None);
}

template <class R>
QV_IN_LOOP bool store_trivial(Run& run, R& r, ResPos p, const VVal& v) {
    return store_trivial_with(run, r, p, [&v](VVal& slot) { slot.replace_trivial(v); });
}

// Pops the operands read in place and stores the integer result. A number never fails a store.
template <class R>
QV_IN_LOOP void store_int_result(Run& run, R& r, ResPos dst, size_t depth, int64_t x) {
    pop_peeked(r, depth);
    if (!store_trivial_with(run, r, dst, [x](VVal& s) { s.replace_trivial_int(x); })) {
        store(run, r, dst, VVal::new_int(x));
    }
}

// Any integer divisor: what Add, Sub and Mul take.
constexpr auto kAnyDivisor = [](int64_t) { return true; };
constexpr auto kNonZero = [](int64_t d) { return d != 0; };

// Add, Sub, Mul, Div and Mod on two numbers read in place, the left one's kind deciding as in
// vm_arith (a float on the right of an integer counts as its integer part). int_ok tells the
// integer right operands the op takes here (a zero divisor's panic is the general path's).
// False, with nothing fetched, when the operands are of other kinds or need a fetch.
template <class R, class IntOp, class FltOp, class IntOk = decltype(kAnyDivisor)>
QV_IN_LOOP bool num_binop_fast(Run& run, R& r, const Op& op, IntOp int_op, FltOp flt_op,
                               IntOk int_ok = kAnyDivisor) {
    size_t depth = 0;
    // Two integers on top of the stack (`(f a) + (f b)`), tested for after a local (which peek
    // tests first) and read without peek's count of the slots. Pushed, the result takes the
    // left one's slot, as popping both and pushing would leave them.
    if (op.r[0].kind != ResKind::Local && op.r[0].is_stack() && op.r[1].is_stack() && r.sp() >= 2) {
        VVal* const top = r.stk() + r.sp();
        if (top[-2].is_int() && top[-1].is_int() && int_ok(top[-1].int_val())) {
            const int64_t x = int_op(top[-2].int_val(), top[-1].int_val());
            // A recursion's last value (`(f a) + (f b)`) into a result register without counts.
            if (op.r[2].is_value(ResValue::Ret) && is_trivial(run.ret())) {
                pop_peeked(r, 2);
                run.ret().replace_trivial_int(x);
                return true;
            }
            if (!op.r[2].is_stack()) {
                store_int_result(run, r, op.r[2], 2, x);
                return true;
            }
            top[-1].replace_trivial_none();
            top[-2].replace_trivial_int(x);
            --r.sp();
            return true;
        }
    }
    const VVal* rv = peek(r, op.r[0], depth);
    if (!rv) return false;
    const VVal* lv = peek(r, op.r[1], depth);
    if (!lv) return false;
    if (lv->is_int() && (rv->is_int() || rv->is_flt())) {
        const int64_t d = rv->is_int() ? rv->int_val() : zv::sat_cast<int64_t>(rv->flt());
        if (!int_ok(d)) return false;
        store_int_result(run, r, op.r[2], depth, int_op(lv->int_val(), d));
        return true;
    }
    if (lv->is_flt() && (rv->is_flt() || rv->is_int())) {
        const double x =
            flt_op(lv->flt(), rv->is_flt() ? rv->flt() : static_cast<double>(rv->int_val()));
        pop_peeked(r, depth);
        if (!store_trivial_with(run, r, op.r[2], [x](VVal& s) { s.replace_trivial_flt(x); })) {
            store(run, r, op.r[2], VVal::new_flt(x));
        }
        return true;
    }
    return false;
}

// The ordering of an op's two operands read in place, both integers or both floats, with the
// operands popped: 1 or 0, or -1, with nothing popped, where the general compare has to run.
template <class R, class Cmp>
QV_IN_LOOP int order_in_place(R& r, const Op& op, Cmp cmp) {
    size_t depth = 0;
    const VVal* rv = peek(r, op.r[0], depth);
    if (!rv) return -1;
    const VVal* lv = peek(r, op.r[1], depth);
    if (!lv) return -1;
    bool b;
    if (lv->is_int() && rv->is_int()) {
        b = cmp(lv->int_val(), rv->int_val());
    } else if (lv->is_flt() && rv->is_flt()) {
        b = cmp(lv->flt(), rv->flt());
    } else {
        return -1;
    }
    pop_peeked(r, depth);
    return b ? 1 : 0;
}

// An ordering read in place, its result stored; false, with nothing fetched, where the general
// compare has to run.
template <class R, class Cmp>
QV_IN_LOOP bool cmp_fast(Run& run, R& r, const Op& op, Cmp cmp) {
    const int order = order_in_place(r, op, cmp);
    if (order < 0) return false;
    const bool b = order == 1;
    if (!store_trivial_with(run, r, op.r[2], [b](VVal& s) { s.replace_trivial_bol(b); })) {
        store(run, r, op.r[2], VVal::new_bol(b));
    }
    return true;
}

// The four orderings, for integers and floats.
constexpr auto kLe = [](auto a, auto b) { return a <= b; };
constexpr auto kLt = [](auto a, auto b) { return a < b; };
constexpr auto kGe = [](auto a, auto b) { return a >= b; };
constexpr auto kGt = [](auto a, auto b) { return a > b; };

// What an ordering_jmp_if_n op read in place decided.
enum class CmpJump : uint8_t { No, Stored, Jump, Fall };

// LeJmpIfN .. GtJmpIfN read in place: with the JmpIfN(Stack) after it, the jump is decided
// without the result pushed and popped (Jump or Fall); without it, the result is pushed
// (Stored). No, with nothing fetched, where the general compare has to run.
template <class R, class Cmp>
QV_IN_LOOP CmpJump cmp_jmp_fast(Run& run, R& r, const Op* ip, Cmp cmp) {
    const int order = order_in_place(r, *ip, cmp);
    if (order < 0) return CmpJump::No;
    const bool b = order == 1;
    // The op is not End, so the one after it exists. The slot above the stack top is left none,
    // as the push and the JmpIfN's pop would leave it.
    const Op& next = ip[1];
    if (next.tag == OpTag::JmpIfN && next.r[0].is_stack() && r.sp() < r.cap() &&
        is_trivial(r.stk()[r.sp()])) {
        r.stk()[r.sp()].replace_trivial_none();
        return b ? CmpJump::Fall : CmpJump::Jump;
    }
    if (!store_trivial_with(run, r, ResPos::stack(), [b](VVal& s) { s.replace_trivial_bol(b); })) {
        store(run, r, ResPos::stack(), VVal::new_bol(b));
    }
    return CmpJump::Stored;
}

QV_IN_LOOP bool truthy(const VVal& v) {
    switch (v.tag()) {
        case VTag::None: return false;
        case VTag::Bol: return v.bol();
        case VTag::Int: return v.int_val() != 0;
        default: return v.b();
    }
}

// --- Sequencing --------------------------------------------------------------------------------

// The op after `at` + off in the ops [ops, end). The target is checked as an address, so that a
// jump takes no division by the op's size; it cannot wrap round into the ops (|off| < 2^31).
QV_IN_LOOP const Op* jump_target(const Op* ops, const Op* end, const Op* at, int32_t off) {
    const ptrdiff_t step = static_cast<ptrdiff_t>(off) + 1;
    const uintptr_t to =
        reinterpret_cast<uintptr_t>(at) + static_cast<uintptr_t>(step) * sizeof(Op);
    if (to < reinterpret_cast<uintptr_t>(ops) || to >= reinterpret_cast<uintptr_t>(end))
        [[unlikely]]
        bad_target(static_cast<size_t>((at - ops) + step), static_cast<size_t>(end - ops));
    return at + step;
}

QV_IN_LOOP size_t resume_at(size_t target, size_t n) {
    const size_t next = target + 1;
    if (next >= n) [[unlikely]]
        bad_target(next, n);
    return next;
}

// Break (with v) or next: ends or resumes the innermost loop of this run, or leaves the run
// when none runs here. Gives the op to continue after, or kLeave.
size_t loop_exit(Run& run, bool is_break, VVal v) {
    Env& e = run.env;
    if (!run.runs_loop(e.cur_loop)) {
        e.unwind_to(run.entry_uw);
        return run.leave_with(is_break ? StackAction::brk(std::move(v)) : StackAction::next());
    }
    const LoopInfo li = e.cur_loop;
    while (e.sp > li.sp) {
        VVal dropped = e.pop();
    }
    e.unwind_to(li.uw_depth);
    return is_break ? li.break_pc : li.pc;
}

// What a Call or method call does with a callee's non-local exit; n slots are popped, the top
// argc of them being the arguments.
size_t call_failed(Run& run, size_t pc, StackAction a, size_t n, size_t argc) {
    Env& e = run.env;
    switch (a.kind()) {
        case StackAction::Kind::Break: e.popn(n); return loop_exit(run, true, a.take_value());
        case StackAction::Kind::Next: e.popn(n); return loop_exit(run, false, VVal());
        case StackAction::Kind::Return:
            e.popn(n);
            e.unwind_to(run.entry_uw);
            return run.leave_with(std::move(a));
        case StackAction::Kind::Panic: break;
    }
    VVal args = e.stk2vec(argc);
    e.popn(n);
    e.unwind_to(run.entry_uw);
    return run.leave_with(StackAction::wrap_panic(std::move(a), run.pos(pc), std::move(args)));
}

// A non-local exit of a value called for the op's own purposes (a key function): every kind
// leaves the run, a panic with the running call's arguments.
size_t inner_call_failed(Run& run, size_t pc, StackAction a) {
    Env& e = run.env;
    VVal args = e.argv();
    e.unwind_to(run.entry_uw);
    return run.leave_with(StackAction::wrap_panic(std::move(a), run.pos(pc), std::move(args)));
}

// --- Ops outside the hot paths -----------------------------------------------------------------

// The index of an op of the running program, for a helper that was not given it.
QV_IN_LOOP size_t pc_of(const Run& run, const Op& op) {
    return static_cast<size_t>(&op - run.prog->ops.data());
}

// The integer range that an integer vector `$i(from, to[, step])` walks, as its iterator would;
// step 0 for other shapes and a step of 0, whose iterator never ends.
IntRange int_range_of(const IVecData& r) {
    if (r.kind == IVecData::Vec2) return IntRange{r.x, r.y, 1};
    if (r.kind == IVecData::Vec3) return IntRange{r.x, r.y, r.z};
    return IntRange{};
}

// The same for any value: an integer vector or a pair `from => to`.
IntRange int_range_of(const VVal& v) {
    if (v.tag() == VTag::IVec) return int_range_of(v.ivec());
    if (v.is_pair() && v.pair_box().a.is_int()) {
        return IntRange{v.pair_box().a.int_val(), v.pair_box().b.i(), 1};
    }
    return IntRange{};
}

// Starts the iteration loop of the IterInit or IterRange op at pc: over range where its step is
// not 0, counted through in place without an iterator value, else over the iterator it. One unwind
// entry keeps what the loop replaces.
void start_iteration(Env& e, size_t pc, const Op& op, VVal* it, const IntRange& range, size_t first,
                     size_t end) {
    e.push_unwind(UnwindAction::IterLoopRestore{e.cur_loop, e.cur_range, std::move(e.cur_iter),
                                                static_cast<uint32_t>(first),
                                                static_cast<uint32_t>(end)});
    if (it) e.cur_iter.swap(*it);
    e.cur_range = range;
    e.cur_loop = LoopInfo{pc, e.unwind_actions.size(), e.sp,
                          pc + static_cast<size_t>(static_cast<int64_t>(op.offset()))};
}

// The same over v (an IterInit's or IterRange's value): counted through where it is an integer
// range, else walked by its iterator.
void start_iteration_over(Run& run, size_t pc, const Op& op, VVal v, size_t first, size_t end) {
    const IntRange range = int_range_of(v);
    if (range.step != 0) return start_iteration(run.env, pc, op, nullptr, range, first, end);
    VVal it = v.is_iter() ? std::move(v) : VVal::new_iter(iter_env(v, run.env));
    start_iteration(run.env, pc, op, &it, range, first, end);
}

void op_iter_init(Run& run, size_t pc, const Op& op) {
    start_iteration_over(run, pc, op, fetch(run, op.r[0]), 0, 0);
}

// Fetches the components of an integer or float vector, the last one first as they were pushed;
// false, with the refusal pending, when one is an error value.
bool nvec_components(Run& run, const std::array<ResPos, 4>& pos, int dims, VVal (&c)[4]) {
    static constexpr std::string_view kRoles[] = {"x nvector component", "y nvector component",
                                                  "z nvector component", "w nvector component"};
    for (int i = dims - 1; i >= 0; --i) c[i] = fetch(run, pos[static_cast<size_t>(i)]);
    for (int i = 0; i < dims; ++i) {
        if (c[i].is_err()) {
            run.pending.emplace(refuse(kRoles[i], c[i]));
            return false;
        }
    }
    return true;
}

IVecData ivec_of(const VVal (&c)[4], int dims, int shape) {
    IVecData v{static_cast<IVecData::Kind>(shape), c[0].i(), c[1].i(), 0, 0};
    if (dims > 2) v.z = c[2].i();
    if (dims > 3) v.w = c[3].i();
    return v;
}

size_t op_new_nvec(Run& run, const Op& op) {
    const NVecPos& nv = op.nvec();
    const int dims = nv.dims();
    VVal c[4];
    if (!nvec_components(run, nv.pos, dims, c)) return kLeave;
    const int shape = static_cast<int>(nv.kind) % 3;
    if (nv.is_float()) {
        FVecData v{static_cast<FVecData::Kind>(shape), c[0].f(), c[1].f(), 0.0, 0.0};
        if (dims > 2) v.z = c[2].f();
        if (dims > 3) v.w = c[3].f();
        return store(run, op.r[0], VVal::new_fvec(v)) ? kNext : kLeave;
    }
    return store(run, op.r[0], VVal::new_ivec(ivec_of(c, dims, shape))) ? kNext : kLeave;
}

// An IterRange operand read in place as an integer; false where it is of another kind or needs
// a fetch. depth counts the stack operands read before it, as for peek.
template <class R>
QV_IN_LOOP bool int_in_place(const Run& run, const R& r, ResPos p, size_t& depth, int64_t& out) {
    const VVal* v = p.kind == ResKind::Up ? up_in_place(run.env, p.idx) : peek(r, p, depth);
    if (!v || !v->is_int()) return false;
    out = v->int_val();
    return true;
}

// An IterRange whose operands are not all integers (or whose step is 0): the value its form
// builds, walked as IterInit walks it.
size_t iter_range_value(Run& run, size_t pc, const Op& op) {
    VVal v;
    if (op.range_form() == RangeForm::Pair) {
        VVal second = fetch(run, op.r[1]);
        VVal first = fetch(run, op.r[0]);
        if (first.is_err()) return run.leave_with(refuse("first pair element", first));
        if (second.is_err()) return run.leave_with(refuse("second pair element", second));
        v = VVal::new_pair(std::move(first), std::move(second));
    } else {
        const int dims = op.range_form() == RangeForm::IVec2 ? 2 : 3;
        VVal c[4];
        if (!nvec_components(run, {op.r[0], op.r[1], op.r[2], {}}, dims, c)) return kLeave;
        v = VVal::new_ivec(ivec_of(c, dims, dims - 2));
    }
    start_iteration_over(run, pc, op, std::move(v), op.count, op.locals_end());
    return kNext;
}

size_t op_iter_range(Run& run, const Op& op) {
    EnvRegs regs(run);
    const size_t pc = pc_of(run, op);
    int64_t from = 0;
    int64_t to = 0;
    int64_t step = 1;
    // The operands pushed last lie on top.
    size_t depth = 0;
    const bool ints =
        (op.range_form() != RangeForm::IVec3 || int_in_place(run, regs, op.r[2], depth, step)) &&
        int_in_place(run, regs, op.r[1], depth, to) &&
        int_in_place(run, regs, op.r[0], depth, from);
    if (!ints || step == 0) [[unlikely]]
        return iter_range_value(run, pc, op);
    pop_peeked(regs, depth);
    start_iteration(run.env, pc, op, nullptr, IntRange{from, to, step}, op.count, op.locals_end());
    return kNext;
}

// NewNVec and IterRange share one entry of the dispatch loop and this helper out of line: an
// entry of IterRange's own, or the helpers inlined, cost the loop its registers.
QV_OUT_OF_LOOP size_t op_new_nvec_or_iter_range(Run& run, const Op& op) {
    return op.tag == OpTag::IterRange ? op_iter_range(run, op) : op_new_nvec(run, op);
}

VVal op_to_ref(Run& run, const Op& op) {
    Env& e = run.env;
    const ResPos src = op.r[0];
    switch (op.to_ref_kind()) {
        case ToRefKind::CaptureRef:
            switch (src.kind) {
                case ResKind::Local: return e.get_local_captured_ref(src.idx);
                case ResKind::Up: return e.get_up_captured_ref(src.idx);
                case ResKind::Global: return data_at(run, src.idx);
                default: return fetch(run, src).to_ref();
            }
        case ToRefKind::ToRef: return fetch(run, src).to_ref();
        case ToRefKind::Deref: return fetch(run, src).deref();
        case ToRefKind::Hidden: return VVal::new_href(fetch(run, src));
        case ToRefKind::Weak: return fetch(run, src).downgrade();
    }
    malformed("ToRef kind");
}

VVal new_accumulation(AccumType t) {
    switch (t) {
        case AccumType::String: return VVal::new_str(std::string());
        case AccumType::Bytes: return VVal::new_byt(Bytes());
        case AccumType::Float: return VVal::new_flt(0.0);
        case AccumType::Int: return VVal::new_int(0);
        case AccumType::Map: return VVal::map();
        case AccumType::Vec: return VVal::vec();
    }
    malformed("Accumulator kind");
}

QV_COLD StackAction iterator_busy(Run& run, size_t pc, const VVal& it) {
    return StackAction::wrap_panic(StackAction::panic_borrow(it), run.pos(pc), VVal());
}

// MapSetKey's constant key, the usual field name, read in place; null for any other key.
template <class R>
QV_IN_LOOP const VVal* set_key_in_place(const R& r, const Op& op) {
    const ResPos kp = op.r[1];
    return kp.kind == ResKind::Data ? data_in_place(r, kp.idx) : nullptr;
}

// The entry that MapSetKey's constant key names in a map read in place, or a vector's element
// by a constant index within it, where nothing borrows the vector; m is set to the container.
// Null where the entry is not there yet or the container needs a fetch.
template <class R>
QV_IN_LOOP VVal* entry_in_place(const Run& run, const R& r, const Op& op, const VVal& key,
                                const VVal*& m) {
    m = map_in_place(run, r, op.r[2]);
    if (m) return m->sym_entry_in_place(key);
    if (!key.is_int()) return nullptr;
    const VVal* l = vec_in_place(run, r, op.r[2]);
    if (!l || l->head()->borrow != 0) return nullptr;
    auto& elems = l->lst_box().v;
    const auto idx = static_cast<uint64_t>(key.int_val());
    if (idx >= elems.size()) return nullptr;
    m = l;
    return &elems[idx];
}

// MapSetKey past its fast path for values without counts. A value with counts (`t.1 = insert
// t.1 key`) over an entry of a map or vector read in place, by a constant key, takes the entry's
// place the same way; the value it replaces is dropped once the op is done, since dropping it
// can run a script. False when the op leaves the run (its action pending).
QV_OUT_OF_LOOP bool op_map_set_key(Run& run, const Op& op) {
    EnvRegs r(run);
    const VVal* const key_data = set_key_in_place(r, op);
    if (key_data) {
        const VVal* m = nullptr;
        VVal* const entry = entry_in_place(run, r, op, *key_data, m);
        size_t depth = 0;
        const VVal* nv = entry ? peek(r, op.r[0], depth) : nullptr;
        if (nv && !nv->is_err()) {
            VVal replaced;
            replaced.swap(*entry);
            if (depth != 0) {
                entry->swap(r.stk()[--r.sp()]);
            } else {
                VVal copy = *nv;
                entry->swap(copy);
            }
            return op.r3().is_value(ResValue::None) || store(run, r, op.r3(), VVal(*m));
        }
    }
    VVal v = fetch(run, r, op.r[0]);
    VVal key_fetched = key_data ? VVal() : fetch(run, r, op.r[1]);
    const VVal& key = key_data ? *key_data : key_fetched;
    VVal map = fetch(run, r, op.r[2]);
    std::optional<StackAction> refused;
    if (v.is_err()) {
        refused = refuse("map value", v);
    } else if (key.is_err()) {
        refused = refuse("map key", key);
    } else if (map.set_sym_in_place(key, v)) [[likely]] {
        VVal replaced = v.take();
    } else if (auto st = map.set_key_general(key, std::move(v)); !st) {
        refused = std::move(st.error());
    }
    if (refused) {
        run.pending = std::move(refused);
        return false;
    }
    return store(run, r, op.r3(), std::move(map));
}

bool op_list_splice(Run& run, size_t pc, const Op& op) {
    VVal src = fetch(run, op.r[0]);
    VVal vec = fetch(run, op.r[1]);
    if (src.is_iter()) {
        auto guard = BorrowGuard::try_exclusive(src.head());
        if (!guard) {
            run.pending.emplace(iterator_busy(run, pc, src));
            return false;
        }
        ValueIter& gen = src.iter_box().it;
        while (auto item = gen.next()) vec.push(std::move(item->value));
    } else {
        ValueIter gen = iter_env(src, run.env);
        while (auto item = gen.next()) vec.push(std::move(item->value));
    }
    return store(run, op.r[2], std::move(vec));
}

bool op_map_splice(Run& run, size_t pc, const Op& op) {
    VVal src = fetch(run, op.r[0]);
    VVal map = fetch(run, op.r[1]);
    std::optional<StackAction> failed;
    auto put = [&](const VVal& key, VVal v, VVal bt_arg) {
        if (auto st = map.set_key(key, std::move(v)); !st) {
            failed.emplace(StackAction::panic_str("map set key error: " + st.error().to_string(),
                                                  run.pos(pc), std::move(bt_arg)));
        }
    };
    if (src.is_iter()) {
        auto guard = BorrowGuard::try_exclusive(src.head());
        if (!guard) {
            run.pending.emplace(iterator_busy(run, pc, src));
            return false;
        }
        ValueIter& gen = src.iter_box().it;
        while (auto item = gen.next()) {
            if (!item->key) continue;
            put(*item->key, std::move(item->value), *item->key);
        }
    } else {
        ValueIter gen = iter_env(src, run.env);
        while (auto item = gen.next()) {
            put(item->key ? *item->key : VVal(), std::move(item->value), VVal());
        }
    }
    if (failed) {
        run.pending = std::move(failed);
        return false;
    }
    return store(run, op.r[2], std::move(map));
}

// A host object's method: a native frame without locals around VValUserData::call_method.
size_t call_usr_method(Run& run, size_t pc, const VVal& obj, std::string_view name, size_t argc,
                       ResPos dst) {
    Env& e = run.env;
    VResult r;
    {
        ValueFrame frame(e, argc);
        r = obj.usr().call_method(name, e);
    }
    if (!r) return call_failed(run, pc, std::move(r.error()), argc, argc);
    e.popn(argc);
    return store(run, dst, std::move(*r)) ? pc : kLeave;
}

// What a method call that returned leaves: the argc arguments popped, the caller's $self back
// and the result stored; false when the store failed.
QV_IN_LOOP bool method_done(Run& run, VVal& result, size_t argc, ResPos dst) {
    Env& e = run.env;
    // Most methods take no arguments: nothing to pop, without popn's tests.
    if (argc != 0) e.popn(argc);
    e.restore_self();
    // A call as a statement drops its result here, as the store would (an error is refused).
    if (dst.is_value(ResValue::None) && !result.is_err()) return true;
    return store(run, dst, std::move(result));
}

size_t method_returned(Run& run, size_t pc, VResult& r, size_t argc, ResPos dst) {
    if (!r) return call_failed(run, pc, std::move(r.error()), argc, argc);
    return method_done(run, *r, argc, dst) ? pc : kLeave;
}

// Calls the method with the argc arguments on top of the stack and obj (left none) as $self;
// call(e) makes the call.
template <class Call>
size_t invoke_method_with(Run& run, size_t pc, VVal& obj, size_t argc, ResPos dst, Call call) {
    run.env.enter_self(obj);
    VResult r = call(run.env);
    return method_returned(run, pc, r, argc, dst);
}

size_t invoke_method(Run& run, size_t pc, VVal& obj, const VVal& method, size_t argc, ResPos dst) {
    return invoke_method_with(run, pc, obj, argc, dst,
                              [&](Env& e) { return method.call_internal(e, argc); });
}

size_t op_call_method_key(Run& run, size_t pc, const Op& op) {
    Env& e = run.env;
    VVal key = fetch(run, op.r[1]);
    VVal obj = fetch(run, op.r[0]);
    if (obj.is_err()) return run.leave_with(refuse("field idx/key", obj));
    if (key.is_err()) return run.leave_with(refuse("map/list", key));
    const size_t argc = op.count;
    if (obj.is_usr()) return call_usr_method(run, pc, obj, key.s_raw(), argc, op.r[2]);
    VVal method;
    switch (key.tag()) {
        case VTag::Str: method = obj.proto_lookup(key.str()).value_or(VVal()); break;
        case VTag::Sym: method = obj.proto_lookup(key.sym()).value_or(VVal()); break;
        case VTag::Int:
            method =
                obj.at(static_cast<size_t>(static_cast<uint64_t>(key.int_val()))).value_or(VVal());
            break;
        case VTag::Bol: method = obj.at(key.bol() ? 1 : 0).value_or(VVal()); break;
        default: {
            e.push(obj);
            VResult r = key.call_internal(e, 1);
            e.popn(1);
            if (!r) return inner_call_failed(run, pc, std::move(r.error()));
            method = std::move(*r);
            break;
        }
    }
    return invoke_method(run, pc, obj, method, argc, op.r[2]);
}

// The rest of a method call by symbol: an object that is not a map read in place, or a method
// that is not a function found along its plain maps.
size_t call_method_sym_rest(Run& run, size_t pc, const Op& op, const VVal* in_place) {
    const MethodCall& m = op.method();
    VVal obj = in_place ? *in_place : fetch(run, op.r[0]);
    if (obj.is_err()) return run.leave_with(refuse("field idx/key", obj));
    if (obj.is_usr()) return call_usr_method(run, pc, obj, m.name, m.argc, op.r[1]);
    const VVal::ProtoStep found = obj.proto_step(m.sym);
    // A function is called where it lies (see op_call_method_sym); other values are read all
    // through their call and are copied.
    if (found.found && found.found->is_fun()) {
        VValFun& f = found.found->fun();
        return invoke_method_with(run, pc, obj, m.argc, op.r[1],
                                  [&](Env& e) { return call_function(f, e, m.argc); });
    }
    VVal method;
    if (found.found) {
        method = *found.found;
    } else if (found.rest) {
        method = obj.proto_lookup(m.sym).value_or(VVal());
    }
    return invoke_method(run, pc, obj, method, m.argc, op.r[1]);
}

// Gives kNext, kLeave or the op to continue after: the usual call needs no op index.
size_t op_call_method_sym(Run& run, const Op& op) {
    // The object, usually a variable (of this function or captured), is read where it lies
    // rather than through the fetch.
    size_t depth = 0;
    const EnvRegs regs(run);
    const VVal* in_place = op.r[0].is_stack() ? nullptr : peek(regs, op.r[0], depth);
    if (!in_place && op.r[0].kind == ResKind::Up) in_place = up_in_place(run.env, op.r[0].idx);
    if (!in_place || !in_place->is_map()) [[unlikely]]
        return call_method_sym_rest(run, pc_of(run, op), op, in_place);
    const MethodCall& m = op.method();
    const VVal::ProtoStep found = m.cache.lookup(*in_place, m.sym);
    // The usual method, a function in a plain map of the chain, is called where it lies: its
    // frame holds it from entry on and the call reads nothing of the entry after that, so a body
    // that replaces the entry, or grows the map and moves it, does not pull it away.
    if (!found.found || !found.found->is_fun()) [[unlikely]]
        return call_method_sym_rest(run, pc_of(run, op), op, in_place);
    VValFun& f = found.found->fun();
    Env& e = run.env;
    // Nothing ran since the peek, so the object is still there to be copied.
    e.enter_self_copy(*in_place);
    VResult r = call_function(f, e, m.argc);
    if (!r) [[unlikely]]
        return call_failed(run, pc_of(run, op), std::move(r.error()), m.argc, m.argc);
    return method_done(run, *r, m.argc, op.r[1]) ? kNext : kLeave;
}

// --- Script calls inside the dispatch loop ----------------------------------------------------
//
// Past kNestedRuns nested runs, a Call of a compiled function no longer nests a run on the
// native stack: the op keeps its run in a VmCall on Env::vm_calls and the loop goes on with the
// callee's program; the callee's exit protocol, run by the same loop, hands the outcome back to
// the op. Each step is what the nested run does, in the same order, so results, backtraces and
// the depth limit are the same either way. Below that depth calls nest: the nested run's entry
// is cheaper than keeping the caller's run aside.

// Makes prog the running program, its run starting now.
QV_IN_LOOP void begin_run(Run& run, const Prog& prog) {
    const Op* const ops = prog.ops.data();
    const Op* const ops_end = std::to_address(prog.ops.end());
    if (ops == ops_end || ops_end[-1].tag != OpTag::End) malformed("the last op is not End");
    run.prog = &prog;
    run.data = prog.data.data();
    run.data_count = prog.data.size();
    run.entry_uw = run.env.unwind_actions.size();
    run.entry_sp = run.env.sp;
}

// Enters f, called by the op at ip with its argc arguments (which f accepts) on top of the stack:
// the caller's run is kept and the callee's starts.
QV_OUT_OF_LOOP void enter_call(Run& run, VValFun& f, const Op* ip, size_t argc) {
    Env& e = run.env;
    e.enter_function(f, argc);
    e.vm_calls.push_back(VmCall{run.prog, ip, run.entry_uw, run.entry_sp, run.ret().take()});
    begin_run(run, *f.prog);
    ++t_runs.depth;
    ++e.vm_depth;
    run.in_loop += 2;
}

// Drops a Call's callee and its argc arguments above it, deepest first as popn would; kept as for
// run_in_frame_into. A drop function runs in an Env of its own, so the frame registers stay
// valid.
QV_IN_LOOP void drop_call_slots(VVal* callee_slot, size_t argc, VValFun* kept) {
    if (kept && callee_slot->is_fun() && &callee_slot->fun() == kept) [[likely]] {
        // The slot still holds the function called: its count and the frame's go at once, the
        // last of them through the slot's drop.
        if ((kept->strong -= 2) == 0) [[unlikely]] {
            kept->strong = 1;
            drop_slot(*callee_slot);
        } else {
            // Its count is gone: the slot is emptied without a drop.
            std::construct_at(callee_slot);
        }
    } else {
        if (kept) rc_release(kept);
        drop_slot(*callee_slot);
    }
    // One argument, the most common count, without the loop's counting.
    if (argc == 1) {
        drop_slot(callee_slot[1]);
    } else {
        VVal* const top = callee_slot + argc + 1;
        for (VVal* slot = callee_slot + 1; slot != top; ++slot) drop_slot(*slot);
    }
}

// What a Call does with its callee's outcome r, once the callee's frame is left: the callee and
// the arguments popped and the result stored, or the non-local exit handled. kept as for
// run_in_frame_into. Gives the op to continue after, or kLeave.
size_t call_returned(Run& run, size_t pc, const Op& op, VResult& r, VValFun* kept) {
    Env& e = run.env;
    const size_t argc = op.count;
    if (!r) return call_failed(run, pc, std::move(r.error()), argc + 1, argc);
    VVal* const callee_slot = e.stack.data() + e.sp - (argc + 1);
    drop_call_slots(callee_slot, argc, kept);
    e.sp -= argc + 1;
    if (op.r[0].is_stack()) {
        std::construct_at(callee_slot, std::move(*r));
        ++e.sp;
        return pc;
    }
    return store(run, op.r[0], std::move(*r)) ? pc : kLeave;
}

// The running run has left (its exit protocol done) and was a call entered in the loop: the
// caller's run goes on with the call's outcome, as after a nested run. Gives the op of the
// caller's to continue after, or kLeave.
QV_OUT_OF_LOOP size_t return_from_call(Run& run) {
    Env& e = run.env;
    VResult r(std::in_place);
    if (run.pending) {
        r = std::unexpected(std::move(*run.pending));
        run.pending.reset();
        VVal dropped = run.ret().take();
    } else {
        r->swap(run.ret());
    }
    const Op* call_op;
    {
        VmCall& c = e.vm_calls.back();
        run.ret() = std::move(c.ret);
        call_op = c.call_op;
        const Prog& prog = *c.prog;
        run.prog = &prog;
        run.data = prog.data.data();
        run.data_count = prog.data.size();
        run.entry_uw = c.entry_uw;
        run.entry_sp = c.entry_sp;
        e.vm_calls.pop_back();
        run.in_loop -= 2;
    }
    // The callee's frame, as run_in_frame_into leaves it.
    VValFun* kept = nullptr;
    if (!r) {
        finish_failed_call(*e.running_fun.get(), e, r.error(), r);
        e.leave_function();
    } else {
        kept = e.leave_function_keeping();
    }
    return call_returned(run, pc_of(run, *call_op), *call_op, r, kept);
}

size_t op_apply(Run& run, size_t pc, const Op& op) {
    Env& e = run.env;
    VVal args = fetch(run, op.r[0]);
    VVal fun = fetch(run, op.r[1]);
    if (!args.is_vec()) {
        VVal one = VVal::vec();
        one.push(std::move(args));
        args = std::move(one);
    }
    const size_t len = args.lst_box().v.size();
    for (size_t i = 0; i < len; ++i) {
        const auto& elems = args.lst_box().v;
        e.push(i < elems.size() ? elems[i] : VVal());
    }
    VResult r = fun.call_internal(e, len);
    if (r) {
        e.popn(len);
        return store(run, op.r[2], std::move(*r)) ? pc : kLeave;
    }
    if (r.error().kind() == StackAction::Kind::Return) {
        e.popn(len);
        e.unwind_to(run.entry_uw);
        return run.leave_with(std::move(r.error()));
    }
    VVal argv = e.argv();
    e.popn(len);
    e.unwind_to(run.entry_uw);
    return run.leave_with(StackAction::wrap_panic(std::move(r.error()), run.pos(pc), argv));
}

// GetKey past its fast paths in the dispatch loop.
size_t op_get_key(Run& run, size_t pc, const Op& op) {
    Env& e = run.env;
    VVal key = fetch(run, op.r[1]);
    VVal cont = fetch(run, op.r[0]);
    if (cont.is_err()) return run.leave_with(refuse("field idx/key", cont));
    if (key.is_err()) return run.leave_with(refuse("map/list", key));
    VVal res;
    switch (key.tag()) {
        case VTag::Bol: res = cont.at(key.bol() ? 1 : 0).value_or(VVal()); break;
        case VTag::Int:
            res =
                cont.at(static_cast<size_t>(static_cast<uint64_t>(key.int_val()))).value_or(VVal());
            break;
        case VTag::Sym: res = cont.get_key(key.sym_text()).value_or(VVal()); break;
        case VTag::Str: res = cont.get_key(key.str()).value_or(VVal()); break;
        default: {
            e.push(cont);
            VResult r = key.call_internal(e, 1);
            e.popn(1);
            if (!r) return inner_call_failed(run, pc, std::move(r.error()));
            res = std::move(*r);
            break;
        }
    }
    return store(run, op.r[2], std::move(res)) ? pc : kLeave;
}

void path_key_any(VVal& v, const Symbol& k) { v = v.get_key_sym(k).value_or(VVal()); }

// One step of a path by key, its result assigned over the value it came from (the copy is made
// before the container is released). A map's entry is copied straight out.
QV_IN_LOOP void path_key(VVal& v, const Symbol& k) {
    if (!v.is_map()) [[unlikely]]
        return path_key_any(v, k);
    const VVal* found = v.map_box().m.get(k);
    v = found ? *found : VVal();
}

// Follows the op's indices or keys from v; false (with the refusal pending) when v is an error.
bool get_path(Run& run, const Op& op, VVal& v) {
    if (v.is_err()) {
        run.pending.emplace(refuse("map/list", v));
        return false;
    }
    auto idx = [](const VVal& x, uint32_t i) { return x.at(i).value_or(VVal()); };
    switch (op.tag) {
        case OpTag::GetIdx: v = idx(v, op.index()); break;
        case OpTag::GetIdx2:
            v = idx(v, op.idx2()[0]);
            v = idx(v, op.idx2()[1]);
            break;
        case OpTag::GetIdx3:
            v = idx(v, op.idx3()[0]);
            v = idx(v, op.idx3()[1]);
            v = idx(v, op.idx3()[2]);
            break;
        case OpTag::GetSym: path_key(v, op.sym()); break;
        case OpTag::GetSym2:
            path_key(v, op.sym2()[0]);
            path_key(v, op.sym2()[1]);
            break;
        default:
            path_key(v, op.sym3()[0]);
            path_key(v, op.sym3()[1]);
            path_key(v, op.sym3()[2]);
            break;
    }
    return true;
}

void write_stdout(const std::string& s) { std::fwrite(s.data(), 1, s.size(), stdout); }

void op_dump_vm(Run& run, size_t pc, const Op& op) {
    const Env& e = run.env;
    const Prog& prog = *run.prog;
    write_stdout("DUMPPROG@" + op.dump_pos().to_string() + "\n");
    for (size_t k = 0; k < prog.ops.size(); ++k) {
        std::string line = fmt::format(
            "{}OP[{:<2} {:>3}]: {:<40}      | sp: {:>3}, bp: {:>3}, "
            "uws: {:>3} | ",
            k == pc ? ">" : " ", e.vm_depth, k, prog.ops[k].to_string(), e.sp, e.bp,
            e.unwind_actions.size());
        if (k >= prog.debug.size()) malformed("fewer debug positions than ops");
        if (const SynPos* p = prog.debug_pos(k)) {
            fmt::format_to(std::back_inserter(line), "({}[{}:{}])", syntax_name(p->syn()),
                           p->line(), p->col());
        }
        line += '\n';
        write_stdout(line);
        if (k == pc) e.dump_stack();
    }
}

size_t op_builtin(Run& run, size_t pc, const Op& op) {
    Env& e = run.env;
    switch (op.builtin_kind()) {
        case BuiltinKind::Export: {
            VVal v = fetch(run, op.r[0]);
            e.exports_map.insert_or_assign(s2sym(op.export_name()), std::move(v));
            break;
        }
        case BuiltinKind::DumpStack:
            write_stdout("DUMPSTACK@" + op.dump_pos().to_string() + "\n");
            e.dump_stack();
            break;
        case BuiltinKind::DumpVM: op_dump_vm(run, pc, op); break;
    }
    return pc;
}

bool op_iter_next(Run& run, size_t pc, const Op& op, bool& ended) {
    Env& e = run.env;
    if (!e.cur_iter.is_iter()) malformed("IterNext without a running iteration");
    const VVal it = e.cur_iter;
    std::optional<IterItem> item;
    {
        auto guard = BorrowGuard::try_exclusive(it.head());
        if (!guard) {
            run.pending.emplace(iterator_busy(run, pc, it));
            return false;
        }
        item = it.iter_box().it.next();
    }
    ended = !item;
    if (!item) return store(run, op.r[0], VVal());
    if (item->key) return store(run, op.r[0], VVal::new_pair(std::move(item->value), *item->key));
    return store(run, op.r[0], std::move(item->value));
}

// OrJmp's test: whether the value passes, and what is stored then.
QV_IN_LOOP bool or_test(OrMode m, VVal& v) {
    auto content_if_opt = [&v] {
        if (v.is_opt()) {
            VVal inner = v.opt_box()->v;
            v = std::move(inner);
        }
    };
    switch (m) {
        case OrMode::Bool: return truthy(v);
        case OrMode::SomeOp:
            if (v.is_none()) return false;
            content_if_opt();
            return true;
        case OrMode::ExtSomeOp:
            if (v.is_none() || v.is_err()) return false;
            content_if_opt();
            return true;
        case OrMode::NoneOp: return v.tag() != VTag::None;
        case OrMode::ErrOp: return !v.is_err();
        case OrMode::OptOp:
            if (v.is_opt() && !v.opt_box()) return false;
            content_if_opt();
            return true;
    }
    return false;
}

}  // namespace

// The label table of a deep run: a run's table with the entries of Call and End replaced.
struct DeepLabels {
    const void* table[256];
    DeepLabels(const void* const (&base)[256], const void* call, const void* end) {
        std::copy(std::begin(base), std::end(base), std::begin(table));
        table[static_cast<uint8_t>(OpTag::Call)] = call;
        table[static_cast<uint8_t>(OpTag::End)] = end;
    }
};

size_t vm_run_depth() { return t_runs.depth; }
void vm_reset_run_depth(size_t depth) { t_runs.depth = depth; }
size_t vm_native_runs() { return t_runs.native; }
void vm_reset_native_runs(size_t runs) { t_runs.native = runs; }

// Threaded dispatch: every op ends by jumping to the one indirect jump below, which the compiler
// copies back into each op (so each op predicts its own successor). Ops leave through a plain goto,
// not the indirect jump itself: only a plain goto runs the destructors of the op's values. The
// label table is generated from the op table; its spare entries catch a tag outside the set.
// A compiler without labels as values (or a build defining QORLA_VM_SWITCH_DISPATCH, which the
// sanitizer build does so that every test also runs through it) dispatches by a plain switch.
//
// The hot ops work on the frame registers (QV_R_*); at dispatch the registers hold the frame and
// Env's sp may be stale. Every other op writes sp back on entry, works on the Env, and has the
// registers read again when it continues (QV_NEXT, QV_JUMP, QV_RESUME go through reload).
#define QV_R_OP(name) L_##name:
#define QV_R_NEXT() \
    ++ip;           \
    goto dispatch
#define QV_R_STORE(dst, value)                         \
    if (!store(run, reg, (dst), (value))) [[unlikely]] \
    goto leave_r
#define QV_R_JUMP(off)                         \
    ip = jump_target(ops, ops_end, ip, (off)); \
    goto dispatch
#define QV_R_FAIL(action)            \
    {                                \
        run.pending.emplace(action); \
        goto leave_r;                \
    }
#define QV_OP(name) L_##name : reg.write_back();
#define QV_NEXT() \
    ++ip;         \
    goto reload
#define QV_STORE(dst, value)                      \
    if (!store(run, (dst), (value))) [[unlikely]] \
    goto leave
#define QV_JUMP(off)                           \
    ip = jump_target(ops, ops_end, ip, (off)); \
    goto reload
// Continue after the op a helper names, or leave when it says so.
#define QV_RESUME(expr)                                                \
    {                                                                  \
        const size_t to_ = (expr);                                     \
        if (to_ == kLeave) goto leave;                                 \
        ip = ops + resume_at(to_, static_cast<size_t>(ops_end - ops)); \
        goto reload;                                                   \
    }
// The same for a helper whose usual answer is `usual`, which means the op after this one: it
// needs no target check.
#define QV_RESUME_IF(expr, usual)          \
    {                                      \
        const size_t next_ = (expr);       \
        if (next_ == (usual)) [[likely]] { \
            ++ip;                          \
            goto reload;                   \
        }                                  \
        QV_RESUME(next_);                  \
    }
// A helper that mostly names its own op, and one that mostly answers kNext.
#define QV_RESUME_AFTER(expr) QV_RESUME_IF(expr, static_cast<size_t>(ip - ops))
#define QV_RESUME_NEXT(expr) QV_RESUME_IF(expr, kNext)
// An ordering: in place (fused with the JmpIfN that tests it), else the general compare.
#define QV_CMP(cmp)                    \
    if (cmp_fast(run, reg, op, cmp)) { \
        QV_R_NEXT();                   \
    }                                  \
    goto compare
// Add, Sub or Mul: integers and floats in place, anything else through the shared slow path.
#define QV_ARITH(int_op, flt_op)                        \
    if (num_binop_fast(run, reg, op, int_op, flt_op)) { \
        QV_R_NEXT();                                    \
    }                                                   \
    goto arith
// An ordering with the JmpIfN after it: in place, else the general compare pushing its result.
#define QV_CMP_JMP(cmp)                                                                            \
    switch (cmp_jmp_fast(run, reg, ip, cmp)) {                                                     \
        case CmpJump::Stored: QV_R_NEXT();                                                         \
        case CmpJump::Fall: ip += 2; goto dispatch;                                                \
        case CmpJump::Jump: ip = jump_target(ops, ops_end, ip + 1, ip[1].offset()); goto dispatch; \
        case CmpJump::No: goto compare;                                                            \
    }                                                                                              \
    goto compare
#define QV_FAIL(action)              \
    {                                \
        run.pending.emplace(action); \
        goto leave;                  \
    }

VResult vm(const Prog& prog, Env& env) {
    VResult out(std::in_place);
    vm_into(out, prog, env);
    return out;
}

// The outcome is the caller's: its value is the run's result register, so that leaving with a
// value moves nothing.

bool vm_into(VResult& out, const Prog& prog, Env& env) {
    ThreadRuns& runs = t_runs;
    if (runs.depth >= kMaxRunDepth) [[unlikely]] {
        out = std::unexpected(too_deep(false));
        return false;
    }
    // Apart from the depth: where the stack's floor is not known, this bound alone keeps the
    // runs from overflowing the native stack.
    if (runs.native >= kMaxNativeRuns) [[unlikely]] {
        out = std::unexpected(too_many_native_runs());
        return false;
    }
    // Where this run's frame is on the native stack: the address of one of its locals.
    const char frame_probe = 0;
    if (const uintptr_t here = reinterpret_cast<uintptr_t>(&frame_probe); here < runs.stack_floor)
        [[unlikely]] {
        if (stack_floor_reached(runs, here)) {
            out = std::unexpected(too_deep(true));
            return false;
        }
    }
    const Op* ops = prog.ops.data();
    // The end of the ops, which jumps check against. Both are the callee's while a call entered
    // in the loop runs.
    const Op* ops_end = std::to_address(prog.ops.end());
    if (ops == ops_end || ops_end[-1].tag != OpTag::End) malformed("the last op is not End");

    // Read once: the Env's fields could alias it as far as the compiler knows.
    const size_t depth = runs.depth;
    runs.depth = depth + 1;
    ++runs.native;
    ++env.vm_depth;
    Run run{&prog, env,          prog.data.data(), prog.data.size(),    env.unwind_actions.size(),
            out,   std::nullopt, env.sp,           depth >= kNestedRuns};
    Env& e = env;
    // The running op; its index, for positions and jumps, is pc.
    const Op* ip = ops;
    Regs reg(run);

#if QV_LABELS_AS_VALUES
    // One entry per tag byte, so that dispatch needs no mask; the rest catch a malformed tag.
#define QV_LABEL(name, ...) &&L_##name,
#define QV_BAD4 &&L_Bad, &&L_Bad, &&L_Bad, &&L_Bad
#define QV_BAD16 QV_BAD4, QV_BAD4, QV_BAD4, QV_BAD4
#define QV_BAD64 QV_BAD16, QV_BAD16, QV_BAD16, QV_BAD16
    static const void* const kLabels[256] = {
        QORLA_OP_TABLE(QV_LABEL) QV_BAD64, QV_BAD64, QV_BAD64, QV_BAD4, &&L_Bad, &&L_Bad};
#undef QV_BAD64
#undef QV_BAD16
#undef QV_BAD4
#undef QV_LABEL
    static_assert(kOpCount + 3 * 64 + 4 + 2 == 256);
    // A deep run's table: its Call and End are those for calls that run in the loop.
    const void* const* labels = kLabels;
    if (run.deep()) [[unlikely]] {
        static const DeepLabels kDeep(kLabels, &&L_CallDeep, &&L_EndDeep);
        labels = kDeep.table;
    }
#endif
// The op at the program counter.
#define op (*ip)
#define pc (static_cast<size_t>(ip - ops))
dispatch:
#if QV_LABELS_AS_VALUES
    goto* labels[static_cast<uint8_t>(op.tag)];
#else
    switch (op.tag) {
#define QV_CASE(name, ...) \
    case OpTag::name: goto L_##name;
        QORLA_OP_TABLE(QV_CASE)
#undef QV_CASE
        default: goto L_Bad;
    }
#endif

    QV_R_OP(Mov) {
        // A captured value pushed (a recursive call pushes the function it reads from an upvalue)
        // is copied into the slot above the top when that holds none. Tested first: a call
        // starts with it, and peek would try every other kind before.
        if (op.r[0].kind == ResKind::Up && op.r[1].is_stack() && reg.sp() < reg.cap()) {
            VVal& slot = reg.stk()[reg.sp()];
            if (const VVal* u = up_in_place(e, op.r[0].idx); u && slot.tag() == VTag::None) {
                new (&slot) VVal(*u);
                ++reg.sp();
                QV_R_NEXT();
            }
        }
        size_t depth = 0;
        if (const VVal* src = peek(reg, op.r[0], depth); src && is_trivial(*src)) {
            if (depth == 0) {
                // Copied straight from its slot, which stays.
                auto copy = [src](VVal& slot) { slot.replace_trivial(*src); };
                if (!store_trivial_with(run, reg, op.r[1], copy)) {
                    store(run, reg, op.r[1], VVal(*src));
                }
                QV_R_NEXT();
            }
            VVal v = *src;
            pop_peeked(reg, depth);
            if (!store_trivial(run, reg, op.r[1], v)) store(run, reg, op.r[1], std::move(v));
            QV_R_NEXT();
        }
        VVal v = fetch(run, reg, op.r[0]);
        QV_R_STORE(op.r[1], std::move(v));
        QV_R_NEXT();
    }
    QV_R_OP(NewOpt) {
        VVal v = op.r[0].is_value(ResValue::OptNone) ? VVal::opt_none()
                                                     : VVal::new_opt(fetch(run, reg, op.r[0]));
        QV_R_STORE(op.r[1], std::move(v));
        QV_R_NEXT();
    }
    QV_OP(NewIter) {
        VVal v = fetch(run, op.r[0]);
        QV_STORE(op.r[1], VVal::new_iter(iter_env(v, e)));
        QV_NEXT();
    }
    QV_R_OP(NewPair) {
        VVal second = fetch(run, reg, op.r[0]);
        VVal first = fetch(run, reg, op.r[1]);
        if (first.is_err()) QV_R_FAIL(refuse("first pair element", first));
        if (second.is_err()) QV_R_FAIL(refuse("second pair element", second));
        QV_R_STORE(op.r[2], VVal::new_pair(std::move(first), std::move(second)));
        QV_R_NEXT();
    }
    // One entry for both: see op_new_nvec_or_iter_range.
L_IterRange:
    QV_OP(NewNVec) { QV_RESUME_NEXT(op_new_nvec_or_iter_range(run, op)); }
    QV_OP(Argv) {
        QV_STORE(op.r[0], e.argv());
        QV_NEXT();
    }
    QV_OP(ToRef) {
        QV_STORE(op.r[1], op_to_ref(run, op));
        QV_NEXT();
    }
    QV_OP(ClearLocals) {
        e.push_unwind(UnwindAction::ClearLocals{op.count, op.count_to()});
        QV_NEXT();
    }
    QV_OP(Accumulator) {
        e.setup_accumulator(new_accumulation(op.accum_type()));
        QV_NEXT();
    }
    QV_OP(PushLoopInfo) {
        e.push_unwind(UnwindAction::LoopInfoRestore{e.cur_loop});
        e.cur_loop = LoopInfo{pc, e.unwind_actions.size(), e.sp, pc + op.count};
        QV_NEXT();
    }
    QV_R_OP(Add) {
        QV_ARITH([](int64_t a, int64_t b) { return wrap_add(a, b); },
                 [](double a, double b) { return a + b; });
    }
    QV_R_OP(Sub) {
        QV_ARITH([](int64_t a, int64_t b) { return wrap_sub(a, b); },
                 [](double a, double b) { return a - b; });
    }
    QV_R_OP(Mul) {
        QV_ARITH([](int64_t a, int64_t b) { return wrap_mul(a, b); },
                 [](double a, double b) { return a * b; });
    }
// Add, Sub and Mul of operands the fast path does not take; they cannot fail.
arith: {
    VVal r = fetch(run, reg, op.r[0]);
    VVal l = fetch(run, reg, op.r[1]);
    QV_R_STORE(op.r[2], *vm_arith(op.tag, l, r, std::nullopt));
    QV_R_NEXT();
}
    QV_R_OP(Div) {
        if (num_binop_fast(
                run, reg, op, [](int64_t a, int64_t d) { return wrap_div(a, d); },
                [](double a, double b) { return a / b; }, kNonZero)) {
            QV_R_NEXT();
        }
        goto divide;
    }
    QV_R_OP(Mod) {
        if (num_binop_fast(
                run, reg, op, [](int64_t a, int64_t d) { return wrap_rem(a, d); },
                [](double a, double b) { return std::fmod(a, b); }, kNonZero)) {
            QV_R_NEXT();
        }
        goto divide;
    }
// Div and Mod of operands the fast path does not take, a zero divisor among them.
divide: {
    VVal r = fetch(run, reg, op.r[0]);
    VVal l = fetch(run, reg, op.r[1]);
    VResult res = vm_arith(op.tag, l, r, run.pos(pc));
    if (!res) QV_R_FAIL(std::move(res.error()));
    QV_R_STORE(op.r[2], std::move(*res));
    QV_R_NEXT();
}
    QV_R_OP(Le) { QV_CMP(kLe); }
    QV_R_OP(Lt) { QV_CMP(kLt); }
    QV_R_OP(Ge) { QV_CMP(kGe); }
    QV_R_OP(Gt) { QV_CMP(kGt); }
    QV_R_OP(LeJmpIfN) { QV_CMP_JMP(kLe); }
    QV_R_OP(LtJmpIfN) { QV_CMP_JMP(kLt); }
    QV_R_OP(GeJmpIfN) { QV_CMP_JMP(kGe); }
    QV_R_OP(GtJmpIfN) { QV_CMP_JMP(kGt); }
// The orderings on operands the fast paths do not take; an ordering_jmp_if_n op pushes its
// result for the JmpIfN after it.
compare: {
    VVal r = fetch(run, reg, op.r[0]);
    VVal l = fetch(run, reg, op.r[1]);
    const bool plain = op.tag <= OpTag::Gt;
    const bool b = vm_compare(plain ? op.tag : Op::ordering_of(op.tag), l, r);
    QV_R_STORE(plain ? op.r[2] : ResPos::stack(), VVal::new_bol(b));
    QV_R_NEXT();
}
    QV_R_OP(Eq) {
        // Two values without counts compared where they lie.
        size_t depth = 0;
        const VVal* rv = peek(reg, op.r[0], depth);
        const VVal* lv = rv && is_trivial(*rv) ? peek(reg, op.r[1], depth) : nullptr;
        if (lv && is_trivial(*lv)) {
            // Two integers, the usual loop test, without the call.
            const bool b =
                lv->is_int() && rv->is_int() ? lv->int_val() == rv->int_val() : lv->eqv(*rv);
            pop_peeked(reg, depth);
            if (!store_trivial_with(run, reg, op.r[2],
                                    [b](VVal& s) { s.replace_trivial_bol(b); })) {
                store(run, reg, op.r[2], VVal::new_bol(b));
            }
            QV_R_NEXT();
        }
        VVal r = fetch(run, reg, op.r[0]);
        VVal l = fetch(run, reg, op.r[1]);
        QV_R_STORE(op.r[2], VVal::new_bol(l.eqv(r)));
        QV_R_NEXT();
    }
    QV_R_OP(NewErr) {
        VVal v = fetch(run, reg, op.r[0]);
        // Read through the run: the parameter would be kept for it through the whole loop.
        const SynPos* p = run.prog->debug_pos(pc);
        QV_R_STORE(op.r[1], VVal::new_err(std::move(v), p ? *p : SynPos::empty()));
        QV_R_NEXT();
    }
    QV_R_OP(NewList) {
        QV_R_STORE(op.r[0], VVal::vec_reserved(op.count));
        QV_R_NEXT();
    }
    QV_R_OP(NewMap) {
        QV_R_STORE(op.r[0], VVal::map());
        QV_R_NEXT();
    }
    QV_R_OP(ListPush) {
        VVal item = fetch(run, reg, op.r[0]);
        if (item.is_err()) QV_R_FAIL(refuse("list element", item));
        // A vector pushed onto in place: one left on the stack, or one whose result is unused.
        if (op.r[1].is_stack() ? op.r[2].is_stack() : op.r[2].is_value(ResValue::None)) {
            size_t depth = 0;
            if (const VVal* v = peek(reg, op.r[1], depth); v && v->is_vec()) {
                v->lst_box().v.push_back(std::move(item));
                QV_R_NEXT();
            }
        }
        VVal vec = fetch(run, reg, op.r[1]);
        if (vec.is_vec()) {
            vec.lst_box().v.push_back(std::move(item));
        } else {
            vec.push(std::move(item));
        }
        QV_R_STORE(op.r[2], std::move(vec));
        QV_R_NEXT();
    }
    QV_OP(ListSplice) {
        if (!op_list_splice(run, pc, op)) goto leave;
        QV_NEXT();
    }
    QV_R_OP(MapSetKey) {
        // A value without counts over another in a map read in place: nothing is dropped, so
        // no code runs that could move the map or the entry.
        if (const VVal* const key_data = set_key_in_place(reg, op)) {
            const VVal* m = nullptr;
            if (VVal* const entry = entry_in_place(run, reg, op, *key_data, m)) {
                size_t depth = 0;
                if (const VVal* nv = peek(reg, op.r[0], depth); nv && is_trivial(*nv)) {
                    if (is_trivial(*entry)) {
                        entry->replace_trivial(*nv);
                        pop_peeked(reg, depth);
                        // The map as the result is built where it goes when nothing is there
                        // to drop (the copy forced inline: left alone it stays a call here).
                        if (!store_trivial_with(run, reg, op.r3(),
                                                [m](VVal& slot) { new (&slot) VVal(*m); })) {
                            QV_R_STORE(op.r3(), VVal(*m));
                        }
                        QV_R_NEXT();
                    }
                }
            }
        }
        reg.write_back();
        if (!op_map_set_key(run, op)) goto leave;
        QV_NEXT();
    }
    QV_OP(MapSplice) {
        if (!op_map_splice(run, pc, op)) goto leave;
        QV_NEXT();
    }
    QV_OP(NewClos) {
        VVal f = fetch(run, op.r[0]);
        QV_STORE(op.r[1], clone_and_rebind_upvalues(f, e));
        QV_NEXT();
    }
    QV_R_OP(GetSym) {
        // Only the entry is copied out of a map read in place, a captured one too.
        const VVal* m = map_in_place(run, reg, op.r[0]);
        if (!m && op.r[0].kind == ResKind::Up) {
            if (const VVal* u = up_in_place(e, op.r[0].idx); u && u->is_map()) m = u;
        }
        if (m) {
            const VVal* found = op.field().find(m->map_box().m);
            if (found && is_trivial(*found) && store_trivial(run, reg, op.r[1], *found)) {
                QV_R_NEXT();
            }
            VVal v = found ? *found : VVal();
            QV_R_STORE(op.r[1], std::move(v));
            QV_R_NEXT();
        }
        goto get_path;
    }
    QV_R_OP(GetIdx) {
        // A vector's element is copied straight out of a vector read in place.
        if (const VVal* l = vec_in_place(run, reg, op.r[0])) {
            const auto& elems = l->lst_box().v;
            if (op.index() < elems.size()) {
                const VVal& found = elems[op.index()];
                if (is_trivial(found) && store_trivial(run, reg, op.r[1], found)) {
                    QV_R_NEXT();
                }
                VVal v = found;
                QV_R_STORE(op.r[1], std::move(v));
                QV_R_NEXT();
            }
        }
        goto get_path;
    }
    QV_R_OP(GetIdx2) QV_R_OP(GetIdx3) QV_R_OP(GetSym2) QV_R_OP(GetSym3) get_path : {
        VVal v = fetch(run, reg, op.r[0]);
        if (!get_path(run, op, v)) goto leave_r;
        QV_R_STORE(op.r[1], std::move(v));
        QV_R_NEXT();
    }
    QV_R_OP(GetKey) {
        // A vector's element or a byte string's byte by an integer key, read in place.
        size_t depth = 0;
        if (const VVal* k = peek(reg, op.r[1], depth); k && k->is_int()) {
            if (const VVal* c = in_place_of(run, reg, op.r[0])) {
                const auto idx = static_cast<uint64_t>(k->int_val());
                if (c->is_vec()) {
                    const auto& elems = c->lst_box().v;
                    VVal v = idx < elems.size() ? elems[idx] : VVal();
                    pop_peeked(reg, depth);
                    QV_R_STORE(op.r[2], std::move(v));
                    QV_R_NEXT();
                }
                // The general path would copy the string's handle.
                if (c->is_byt()) {
                    const Bytes& bytes = c->byt();
                    const VVal v = idx < bytes.size() ? VVal::new_byte(bytes[idx]) : VVal();
                    pop_peeked(reg, depth);
                    if (!store_trivial(run, reg, op.r[2], v)) store(run, reg, op.r[2], VVal(v));
                    QV_R_NEXT();
                }
            }
        }
        reg.write_back();
        QV_RESUME_AFTER(op_get_key(run, pc, op));
    }
    QV_OP(Destr) {
        VVal v = fetch(run, op.r[0]);
        if (auto st = destructure(op.destr_info(), e, std::move(v)); !st) {
            QV_FAIL(StackAction::wrap_panic(std::move(st.error()), run.pos(pc), VVal()));
        }
        QV_NEXT();
    }
    // A Call in a deep run: the callee's run starts in this loop (unless a test installed a
    // virtual machine of its own); otherwise, and at the depth limit, whose refusal the nested
    // run gives, the Call nests a run. A deep run's dispatch comes here instead of to Call.
L_CallDeep: {
    const size_t argc = op.count;
    if (reg.sp() > argc && t_runs.depth < kMaxRunDepth && detail::g_run_vm_into == vm_into) {
        const VVal& callee = reg.stk()[reg.sp() - argc - 1];
        if (callee.is_fun() && callee.fun().prog &&
            call_args_pass(callee.fun(), e, argc, reg.sp())) {
            reg.write_back();
            enter_call(run, callee.fun(), ip, argc);
            ops = run.prog->ops.data();
            ops_end = std::to_address(run.prog->ops.end());
            ip = ops;
            goto reload;
        }
    }
    goto call_nested;
}
    QV_R_OP(Call) {
#if !QV_LABELS_AS_VALUES
        if (run.deep()) [[unlikely]]
            goto L_CallDeep;
#endif
    call_nested:
        const size_t argc = op.count;
        if (reg.sp() <= argc) malformed("Call without its callee on the stack");
        // synced() spelled out: the call is the usual op of a script, and its outcome is kept here
        // rather than passed back through a lambda.
        reg.write_back();
        const VVal& callee = reg.stk()[reg.sp() - argc - 1];
        // A function is held by its frame while it runs: no copy of the callee is needed. The
        // frame's count of it is handed over to `kept` when the call gives a value.
        VValFun* kept = nullptr;
        VResult r(std::in_place);
        if (callee.is_fun()) [[likely]] {
            call_function_into(r, callee.fun(), e, argc, &kept);
        } else {
            rebuild_outcome(r, [&] { return VVal(callee).call_internal(e, argc); });
        }
        reg.load();
        if (!r) [[unlikely]]
            QV_RESUME(call_failed(run, pc, std::move(r.error()), argc + 1, argc));
        // The callee and the arguments dropped. A pushed result takes the callee's slot.
        VVal* const callee_slot = reg.stk() + reg.sp() - (argc + 1);
        drop_call_slots(callee_slot, argc, kept);
        reg.sp() -= argc + 1;
        if (op.r[0].is_stack()) {
            // The slot holds none now: nothing to drop where the result moves in.
            std::construct_at(callee_slot, std::move(*r));
            ++reg.sp();
            QV_R_NEXT();
        }
        QV_R_STORE(op.r[0], std::move(*r));
        QV_R_NEXT();
    }
    QV_R_OP(CallDirect) {
        const DirectFun& d = op.direct();
        // A test of the value where it lies: no copy of it and no call of the closure.
        if (d.test) {
            size_t depth = 0;
            if (const VVal* a = peek(reg, d.arg, depth)) {
                const bool b = d.test(*a);
                // A pushed value is popped and dropped; its drop function runs in an Env of its
                // own.
                if (depth != 0) {
                    VVal popped = reg.stk()[--reg.sp()].take();
                }
                if (!store_trivial_with(run, reg, d.res,
                                        [b](VVal& s) { s.replace_trivial_bol(b); })) {
                    QV_R_STORE(d.res, VVal::new_bol(b));
                }
                QV_R_NEXT();
            }
        }
        VVal arg = fetch(run, reg, d.arg);
        VVal res = reg.synced([&] { return d.fun->f(std::move(arg), e); });
        QV_R_STORE(d.res, std::move(res));
        QV_R_NEXT();
    }
    QV_OP(CallMethodKey) { QV_RESUME_AFTER(op_call_method_key(run, pc, op)); }
    QV_OP(CallMethodSym) { QV_RESUME_NEXT(op_call_method_sym(run, op)); }
    QV_OP(Apply) { QV_RESUME(op_apply(run, pc, op)); }
    QV_R_OP(Jmp) { QV_R_JUMP(op.offset()); }
    QV_R_OP(JmpIfN) {
        size_t depth = 0;
        if (const VVal* c = peek(reg, op.r[0], depth); c && is_trivial(*c)) {
            const bool b = truthy(*c);
            pop_peeked(reg, depth);
            if (!b) {
                QV_R_JUMP(op.offset());
            }
            QV_R_NEXT();
        }
        const bool b = truthy(fetch(run, reg, op.r[0]));
        if (!b) {
            QV_R_JUMP(op.offset());
        }
        QV_R_NEXT();
    }
    QV_R_OP(OrJmp) {
        VVal v = fetch(run, reg, op.r[0]);
        if (or_test(op.or_mode(), v)) {
            QV_R_STORE(op.r[1], std::move(v));
            QV_R_JUMP(op.offset());
        }
        QV_R_NEXT();
    }
    QV_R_OP(AndJmp) {
        VVal v = fetch(run, reg, op.r[0]);
        if (!truthy(v)) {
            QV_R_STORE(op.r[1], std::move(v));
            QV_R_JUMP(op.offset());
        }
        QV_R_NEXT();
    }
    QV_R_OP(JmpTbl) {
        const int64_t k = fetch(run, reg, op.r[0]).i();
        const auto& offs = op.jmp_tbl();
        if (offs.empty()) malformed("JmpTbl without offsets");
        const size_t last = offs.size() - 1;
        const size_t sel = k < 0 || static_cast<uint64_t>(k) > last ? last : static_cast<size_t>(k);
        QV_R_JUMP(offs[sel]);
    }
    QV_OP(CtrlFlow) {
        if (op.ctrl_kind() == CtrlFlowKind::Next) QV_RESUME(loop_exit(run, false, VVal()));
        QV_RESUME(loop_exit(run, true, fetch(run, op.r[0])));
    }
    QV_OP(Builtin) { QV_RESUME(op_builtin(run, pc, op)); }
    QV_OP(IterInit) {
        op_iter_init(run, pc, op);
        QV_NEXT();
    }
    QV_R_OP(IterNext) {
        if (IntRange& range = e.cur_range; range.step != 0) {
            if (range.cur < range.end) [[likely]] {
                const int64_t i = range.cur;
                range.cur = static_cast<int64_t>(static_cast<uint64_t>(range.cur) +
                                                 static_cast<uint64_t>(range.step));
                store_int_result(run, reg, op.r[0], 0, i);
                QV_R_NEXT();
            }
            QV_R_STORE(op.r[0], VVal());
            reg.write_back();
            QV_RESUME(e.cur_loop.break_pc);
        }
        reg.write_back();
        bool ended = false;
        if (!op_iter_next(run, pc, op, ended)) goto leave;
        if (ended) QV_RESUME(e.cur_loop.break_pc);
        QV_NEXT();
    }
    QV_OP(Unwind) {
        e.unwind_one();
        QV_NEXT();
    }
    QV_R_OP(ColAdd) {
        VVal item = fetch(run, reg, op.r[0]);
        VVal vec = fetch(run, reg, op.r[1]);
        // A vector takes any item but an iterator (whose items are added one by one) as the
        // `+>` function would: pushed, the vector is the result.
        if (vec.is_vec() && !item.is_iter()) [[likely]] {
            vec.lst_box().v.push_back(std::move(item));
            QV_R_STORE(op.r[2], std::move(vec));
            QV_R_NEXT();
        }
        reg.write_back();
        e.push(std::move(vec));
        e.push(std::move(item));
        const VVal fun = fetch(run, op.r3());
        VResult r = fun.call_internal(e, 2);
        if (!r) QV_RESUME(call_failed(run, pc, std::move(r.error()), 2, 2));
        e.popn(2);
        QV_STORE(op.r[2], std::move(*r));
        QV_NEXT();
    }
    QV_R_OP(End) { goto leave_r; }
#if QV_LABELS_AS_VALUES
    // End in a deep run: a call that runs in this loop ends here, the caller's run going on.
L_EndDeep:
    if (!run.runs_calls()) goto leave_r;
    reg.write_back();
    if (e.sp > run.entry_sp) e.popn(e.sp - run.entry_sp);
    e.unwind_to(run.entry_uw);
    --e.vm_depth;
    --runs.depth;
    goto call_left;
#endif
L_Bad:
    malformed(fmt::format("op tag {}", static_cast<int>(op.tag)));
#undef pc
#undef op

reload:
    reg.load();
    goto dispatch;
    // The run ends: from a register op, sp is written back first.
leave_r:
    reg.write_back();
leave:
    if (e.sp > run.entry_sp) e.popn(e.sp - run.entry_sp);
    e.unwind_to(run.entry_uw);
    --e.vm_depth;
    --runs.depth;
    if (run.pending) {
        if (run.runs_calls()) [[unlikely]]
            goto call_left;
        --runs.native;
        out = std::unexpected(std::move(*run.pending));
        return false;
    }
#if !QV_LABELS_AS_VALUES
    if (run.runs_calls()) [[unlikely]]
        goto call_left;
#endif
    --runs.native;
    return true;
    // A call that ran in this loop has ended, its exit protocol done: its caller goes on.
call_left: {
    const size_t to = return_from_call(run);
    ops = run.prog->ops.data();
    ops_end = std::to_address(run.prog->ops.end());
    QV_RESUME(to);
}
}

VResult run_prog(const Prog& prog, Env& env) {
    VResult out(std::in_place);
    detail::g_run_vm_into(out, prog, env);
    return out;
}

namespace {

// Everything that makes or runs compiled code calls into this file, so the values and calls below
// reach the virtual machine through what this installs, not through a symbol bound at link time.
const bool g_vm_installed = (install_builtin_vm(vm_into), true);

}  // namespace

}  // namespace qorla
