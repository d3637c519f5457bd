// Env: the execution state of one evaluation: value stack and frame registers, running
// functions, the unwind stack, self, accumulator, loop and iterator state, and the host handles
// (global environment, user data, standard input and output).
#pragma once

#include <algorithm>
#include <any>
#include <cstddef>
#include <expected>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "qorla/core/global_env.h"
#include "qorla/core/prog.h"
#include "qorla/core/vval.h"
#include "qorla/core/vval_fun.h"

namespace qorla {

// The helpers of the call path and of the stack's slots are forced inline (QORLA_IN_VM_LOOP):
// the virtual machine's dispatch loop (qorla/vm/vm.cpp) is one large function, and past the
// compiler's growth limit for inlining into it they are called out of line. Measured with
// bench/qorla_lang_bench.py's programs (GCC 12): without, fib and the while loop ran about 1.1
// and 1.3 times as long.
#define QORLA_IN_VM_LOOP [[gnu::always_inline]]

// Values without counts or boxes: copying is a bit copy and dropping does nothing.
constexpr uint32_t kTrivialTags = vtag_bit(VTag::None) | vtag_bit(VTag::Bol) | vtag_bit(VTag::Chr) |
                                  vtag_bit(VTag::Int) | vtag_bit(VTag::Flt);
QORLA_IN_VM_LOOP inline bool is_trivial(const VVal& v) {
    return ((kTrivialTags >> static_cast<unsigned>(v.tag())) & 1u) != 0;
}

// Empties a stack slot. Taken out and dropped: cheaper than assigning none, which swaps through a
// temporary. A value without counts or boxes is only cleared.
QORLA_IN_VM_LOOP inline void drop_slot(VVal& slot) {
    if (is_trivial(slot)) {
        slot.replace_trivial_none();
    } else {
        VVal dropped = slot.take();
    }
}

// The platform's text for an error number with the number itself, as the file and stream
// builtins report it: "No such file or directory (os error 2)".
std::string os_error_text(int err);

// The output handle of print builtins.
class StdWriter : public RcHead {
public:
    virtual ~StdWriter() = default;
    // False on an output error (callers that print ignore it).
    virtual bool write(std::string_view bytes) = 0;
    virtual bool flush() { return true; }
    // The description of the last failed write or flush, for the builtins that report it.
    virtual std::string error_text() const { return "output error"; }
};

// The input handle of read builtins: buffered lines.
class StdReader : public RcHead {
public:
    virtual ~StdReader() = default;
    // The next line with its line end, nothing at the end of input, or the description of a
    // read error.
    virtual std::expected<std::optional<std::string>, std::string> read_line() = 0;
};

// Collects everything written (for hosts and tests that capture output).
class StringWriter : public StdWriter {
public:
    bool write(std::string_view bytes) override {
        text.append(bytes);
        return true;
    }
    std::string text;
};

struct Stdio {
    Rc<StdWriter> write;
    Rc<StdReader> read;
    // The process's standard output, and standard input through an 8192-byte buffer.
    static Stdio new_process_std();
};

// A host object of any type, shared by the environments derived from one another.
struct EnvUserData : RcHead {
    explicit EnvUserData(std::any v) : value(std::move(v)) {}
    std::any value;
};

// The innermost loop's record.
struct LoopInfo {
    size_t pc = 0;        // the loop's head instruction
    size_t uw_depth = 0;  // unwind length the body starts at
    size_t sp = 0;        // value-stack pointer at loop entry
    size_t break_pc = 0;  // where a break continues
};

// The integer range an iteration loop counts through without an iterator value: from cur while
// below end, by step (0: the loop walks an iterator, or no loop runs).
struct IntRange {
    int64_t cur = 0;
    int64_t end = 0;
    int64_t step = 0;
};

// One entry of the unwind stack: the state an operation replaced, restored when undone. A
// tagged union rather than std::variant: every call pushes and pops a CallFrame, and the
// variant's reset is an out-of-line visit, where here dropping a frame entry is one tag test.
class UnwindAction {
public:
    struct AccumRestore {
        VVal fn;
        VVal value;
    };
    struct ClearLocals {
        size_t first;
        size_t end;  // exclusive
    };
    struct SelfRestore {
        VVal self;
    };
    struct LoopInfoRestore {
        LoopInfo info;
    };
    // What an iteration loop replaced, in one entry: the loop record, the iteration state, and
    // the local slots [first, end) that the loop's variable and body use, cleared when undone.
    struct IterLoopRestore {
        LoopInfo info;
        IntRange range;
        VVal iter;  // an iterator value, or none for no iterator
        uint32_t first;
        uint32_t end;  // exclusive
    };
    // The frame's local slot count is read from the function being left (the running one). The
    // registers in Env's order, so that they are saved and restored as one pair.
    struct CallFrame {
        size_t bp;
        size_t arg_count;
        // The caller's running function, restored when the frame is left, with the count the
        // caller held (null: none was running). An entry dropped without being left releases it.
        VValFun* caller_fun = nullptr;
    };
    enum class Kind : uint8_t {
        AccumRestore,
        ClearLocals,
        SelfRestore,
        LoopInfoRestore,
        CallFrame,
        IterLoopRestore
    };

    UnwindAction(AccumRestore a) : kind_(Kind::AccumRestore) {
        new (&accum_) AccumRestore(std::move(a));
    }
    constexpr UnwindAction(ClearLocals a) : kind_(Kind::ClearLocals), clear_(a) {}
    UnwindAction(SelfRestore&& a) : kind_(Kind::SelfRestore) {
        new (&self_) SelfRestore(std::move(a));
    }
    UnwindAction(LoopInfoRestore a) : kind_(Kind::LoopInfoRestore) {
        new (&loop_) LoopInfoRestore(a);
    }
    UnwindAction(CallFrame a) : kind_(Kind::CallFrame) { new (&frame_) CallFrame(a); }
    UnwindAction(IterLoopRestore&& a) : kind_(Kind::IterLoopRestore) {
        new (&iter_loop_) IterLoopRestore(std::move(a));
    }
    UnwindAction(UnwindAction&& o) noexcept : kind_(o.kind_) { move_from(o); }
    UnwindAction& operator=(UnwindAction&& o) noexcept {
        if (this != &o) {
            destroy();
            kind_ = o.kind_;
            move_from(o);
        }
        return *this;
    }
    UnwindAction(const UnwindAction&) = delete;
    UnwindAction& operator=(const UnwindAction&) = delete;
    ~UnwindAction() { destroy(); }

    Kind kind() const { return kind_; }
    // The entry when it is of that kind, else nullptr.
    CallFrame* call_frame() { return kind_ == Kind::CallFrame ? &frame_ : nullptr; }
    const CallFrame* call_frame() const { return kind_ == Kind::CallFrame ? &frame_ : nullptr; }
    SelfRestore* self_restore() { return kind_ == Kind::SelfRestore ? &self_ : nullptr; }
    // The saved value of a SelfRestore entry, to be moved out.
    VVal&& take_saved_self() { return std::move(self_.self); }
    AccumRestore& accum_restore() { return accum_; }
    ClearLocals& clear_locals() { return clear_; }
    LoopInfoRestore& loop_info_restore() { return loop_; }
    IterLoopRestore& iter_loop_restore() { return iter_loop_; }

private:
    // The kinds that hold values or counts, as bits of Kind.
    static constexpr unsigned kHoldsValues = (1u << static_cast<unsigned>(Kind::AccumRestore)) |
                                             (1u << static_cast<unsigned>(Kind::SelfRestore)) |
                                             (1u << static_cast<unsigned>(Kind::CallFrame)) |
                                             (1u << static_cast<unsigned>(Kind::IterLoopRestore));
    QORLA_IN_VM_LOOP void destroy() {
        // A frame entry its call has left holds no count any more (the general undo clears it;
        // leave_function pops it without this).
        if (kind_ == Kind::CallFrame) {
            if (frame_.caller_fun) [[unlikely]]
                destroy_values();
            return;
        }
        // Every method call pops one, its saved $self usually moved out already (restore_self).
        if (kind_ == Kind::SelfRestore) {
            self_.~SelfRestore();
            return;
        }
        if ((kHoldsValues >> static_cast<unsigned>(kind_)) & 1u) [[unlikely]]
            destroy_values();
    }
    void destroy_values();
    void move_from(UnwindAction& o);

    Kind kind_;
    union {
        AccumRestore accum_;
        ClearLocals clear_;
        SelfRestore self_;
        LoopInfoRestore loop_;
        CallFrame frame_;
        IterLoopRestore iter_loop_;
    };
};

// The unwind stack: UnwindAction entries in one growing buffer. Its own rather than
// std::vector: every call pushes and pops a frame entry, and the dispatch loop is past the
// compiler's inlining limit, so std::vector's emplace_back is called out of line there. Here the
// push is inline and only growing the buffer is a call. With std::vector, fib ran 5 to 7 % longer
// (bench/lang/fib.qo, and the same at fib(32); best of 15 interleaved runs beside this stack).
class UnwindStack {
public:
    UnwindStack() = default;
    UnwindStack(UnwindStack&& o) noexcept
        : data_(std::exchange(o.data_, nullptr)),
          top_(std::exchange(o.top_, nullptr)),
          cap_end_(std::exchange(o.cap_end_, nullptr)),
          size_(std::exchange(o.size_, 0)) {}
    UnwindStack& operator=(UnwindStack&& o) noexcept {
        if (this != &o) {
            release();
            data_ = std::exchange(o.data_, nullptr);
            top_ = std::exchange(o.top_, nullptr);
            cap_end_ = std::exchange(o.cap_end_, nullptr);
            size_ = std::exchange(o.size_, 0);
        }
        return *this;
    }
    UnwindStack(const UnwindStack&) = delete;
    UnwindStack& operator=(const UnwindStack&) = delete;
    ~UnwindStack() { release(); }

    template <class... A>
    QORLA_IN_VM_LOOP UnwindAction& emplace_back(A&&... a) {
        if (top_ == cap_end_) [[unlikely]]
            // Built before the buffer moves: the arguments may come from one of its entries.
            return grow_and_push(UnwindAction(std::forward<A>(a)...));
        UnwindAction* p = ::new (static_cast<void*>(top_)) UnwindAction(std::forward<A>(a)...);
        ++top_;
        ++size_;
        return *p;
    }
    void push_back(UnwindAction&& a) { emplace_back(std::move(a)); }
    // The entry on top; the stack must not be empty.
    UnwindAction& back() { return top_[-1]; }
    const UnwindAction& back() const { return top_[-1]; }
    UnwindAction& operator[](size_t i) { return data_[i]; }
    const UnwindAction& operator[](size_t i) const { return data_[i]; }
    QORLA_IN_VM_LOOP void pop_back() {
        --size_;
        --top_;
        top_->~UnwindAction();
    }
    // Pops the top entry, a frame entry whose call has been left: its caller's function moved
    // back to the Env, it holds nothing to release, so it goes without the general undo's tests.
    void pop_left_frame() {
        --size_;
        --top_;
    }
    bool empty() const { return size_ == 0; }
    // A count kept beside the top pointer: every run reads the length on entry and exit, and the
    // pointer difference would take a division by the entry size.
    size_t size() const { return size_; }
    void reserve(size_t n);

private:
    [[gnu::noinline]] UnwindAction& grow_and_push(UnwindAction&& a);
    void move_to_new_buffer(size_t cap);
    size_t capacity() const { return static_cast<size_t>(cap_end_ - data_); }
    void release();

    UnwindAction* data_ = nullptr;
    UnwindAction* top_ = nullptr;
    UnwindAction* cap_end_ = nullptr;
    size_t size_ = 0;
};

// The value stack's slots (the stack's length is its capacity: slots above sp hold none).
using ValueStack = std::vector<VVal>;

// A script call that the virtual machine runs inside its dispatch loop rather than in a nested
// run: the calling run, kept until the callee's run ends.
struct VmCall {
    const Prog* prog;   // the caller's program
    const Op* call_op;  // the op that made the call
    size_t entry_uw;    // the caller's unwind length at its entry
    size_t entry_sp;    // the caller's stack pointer at its entry
    VVal ret;           // the caller's result register
};

class Env {
public:
    Env(Rc<GlobalEnv> global, Rc<EnvUserData> user);
    // User data is a new cell holding an empty vector value.
    explicit Env(Rc<GlobalEnv> global);
    static Env new_with_user(Rc<GlobalEnv> global, Rc<EnvUserData> user) {
        return Env(std::move(global), std::move(user));
    }
    // Same global environment, user data and stdio handles; everything else fresh.
    Env derive() const;

    Env(Env&&) = default;
    Env& operator=(Env&&) = default;
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;

    // --- Value stack --------------------------------------------------------------------------
    void push(VVal v) {
        if (sp >= stack.size()) grow_stack(sp * 2);
        stack[sp] = std::move(v);
        ++sp;
    }
    // Makes the stack hold slot `top`, doubling it from sp where it grows.
    void make_room(size_t top) {
        if (top >= stack.size()) stack.resize(std::max(sp * 2, top + 1));
    }
    VVal pop() {
        if (sp == 0) underflow(1);
        --sp;
        return stack[sp].take();
    }
    void popn(size_t n) {
        if (n > sp) underflow(n);
        for (size_t i = sp - n; i < sp; ++i) drop_slot(stack[i]);
        sp -= n;
    }
    // A new vector of copies of the n slots below sp, deepest first.
    VVal stk2vec(size_t n) const;

    // --- Arguments of the running call --------------------------------------------------------
    VVal arg(size_t i) const {
        if (i >= arg_count) return VVal();
        return stack[bp - arg_count + i];
    }
    const VVal* arg_ref(size_t i) const {
        if (i >= arg_count) return nullptr;
        return &stack[bp - arg_count + i];
    }
    VVal argv() const;

    // --- Locals (slot bp + i) -----------------------------------------------------------------
    // A hidden reference gives its cell's content; anything else itself.
    VVal get_local(size_t i) const;
    void set_consume(size_t i, VVal v);
    void assign_ref_local(size_t i, VVal v);
    VVal get_local_captured_ref(size_t i) const;
    // What a closure captures for a local: the slot becomes a hidden reference to a shared
    // cell (if it is not one, or a weak one, already) and a copy of that reference is given.
    VVal get_local_up_promotion(size_t i);

    // --- Upvalues of the running function -----------------------------------------------------
    VVal get_up(size_t i) const;
    VVal get_up_captured_ref(size_t i) const;
    void set_up(size_t i, VVal v);
    void assign_ref_up(size_t i, VVal v);

    // --- Accumulator, unwinding ---------------------------------------------------------------
    // Installs v as the current accumulator; pushes an AccumRestore entry.
    void setup_accumulator(VVal v);
    void push_unwind(UnwindAction a) { unwind_actions.push_back(std::move(a)); }
    template <class A>
        requires(!std::is_same_v<std::remove_cvref_t<A>, UnwindAction>)
    void push_unwind(A&& a) {
        unwind_actions.emplace_back(std::forward<A>(a));
    }
    // Undoes the last unwind entry.
    void unwind_one();
    // Undoes entries while there are more than depth.
    void unwind_to(size_t depth) {
        // Tested once before the loop: most callers find nothing to undo, and the rotated loop
        // would jump to its test first.
        if (unwind_actions.size() <= depth) [[likely]]
            return;
        do {
            unwind_one();
        } while (unwind_actions.size() > depth);
    }

    // --- Call frames (entered and left by the calling code) -----------------------------------
    // Reserves fun's locals, pushes a CallFrame entry, sets bp and arg_count, pushes fun.
    void enter_function(const VVal& fun_value, size_t argc) {
        enter_function(fun_value.fun(), argc);
    }
    QORLA_IN_VM_LOOP void enter_function(VValFun& f, size_t argc) {
        const size_t base = sp;
        sp = base + f.local_size;
        if (sp >= stack.size()) grow_stack(sp * 2);
        f.inc_strong();
        unwind_actions.emplace_back(
            UnwindAction::CallFrame{bp, arg_count, running_fun.exchange_adopt(&f)});
        bp = base;
        arg_count = argc;
    }
    // Makes obj (left none) $self for a method call; a SelfRestore entry keeps the caller's.
    QORLA_IN_VM_LOOP void enter_self(VVal& obj) {
        unwind_actions.emplace_back(UnwindAction::SelfRestore{std::move(self_value)});
        self_value.swap(obj);
    }
    // The same with a copy of obj, which stays where it is.
    QORLA_IN_VM_LOOP void enter_self_copy(const VVal& obj) {
        unwind_actions.emplace_back(UnwindAction::SelfRestore{std::move(self_value)});
        self_value = obj;
    }
    // Undoes the top unwind entry, a method call's SelfRestore. The method's $self is dropped
    // last, once the entry is gone: dropping it may run a script.
    QORLA_IN_VM_LOOP void restore_self() {
        if (!unwind_actions.empty() &&
            unwind_actions.back().kind() == UnwindAction::Kind::SelfRestore) [[likely]] {
            VVal method_self = std::exchange(self_value, unwind_actions.back().take_saved_self());
            unwind_actions.pop_back();
            return;
        }
        unwind_one();
    }
    // Undoes the top unwind entry, which must be the running call's CallFrame (the callee
    // leaves the unwind stack as it found it). The entry is read in place and popped before the
    // function left is released: code run by the slots' drops leaves the unwind stack as it
    // found it (a drop function runs in an Env of its own).
    QORLA_IN_VM_LOOP void leave_function() {
        if (VValFun* const done = leave_function_keeping()) rc_release(done);
    }
    // The same, handing the frame's count of the function left to the caller, who drops it
    // (null where the top entry was no frame and the general undo dropped it).
    QORLA_IN_VM_LOOP VValFun* leave_function_keeping() {
        if (!unwind_actions.empty()) [[likely]] {
            if (UnwindAction::CallFrame* f = unwind_actions.back().call_frame()) [[likely]] {
                VValFun* const done = leave_call_keeping(*f);
                unwind_actions.pop_left_frame();
                return done;
            }
        }
        unwind_one();
        return nullptr;
    }

    // --- Errors -------------------------------------------------------------------------------
    // An error value at the position of the innermost running function that has one.
    VVal new_err(std::string_view msg) const;
    // A panic with one backtrace entry (that position, argument list none).
    StackAction new_panic(VVal v) const;

    // --- Host helpers -------------------------------------------------------------------------
    // The host's object when it is of type T, else nullptr.
    template <class T>
    T* user_data_as() const {
        return user_data ? std::any_cast<T>(&user_data->value) : nullptr;
    }

    // --- Diagnostics --------------------------------------------------------------------------
    // Prints the stack and the running function's upvalues to the process's standard output.
    void dump_stack() const;
    std::string dump_stack_text() const;

    // Fields (the virtual machine reads and writes them directly).
    ValueStack stack;
    size_t sp = 0;
    size_t bp = 0;
    size_t arg_count = 0;
    // The innermost running function. The ones it was called from are kept by the CallFrame
    // entries (each entry holds the function that ran before it was pushed), so entering and
    // leaving a call moves one pointer instead of pushing onto a list of its own.
    Rc<VValFun> running_fun;
    UnwindStack unwind_actions;
    VVal self_value;
    VVal accumulator_fn;
    VVal accumulator_value;
    LoopInfo cur_loop;
    VVal cur_iter;       // an iterator value, or none when no iteration loop runs
    IntRange cur_range;  // the range counted through where cur_iter is none
    size_t vm_depth = 0;
    // The calls running inside the virtual machine's dispatch loops on this Env, innermost last.
    std::vector<VmCall> vm_calls;
    VValMap exports_map;
    Rc<EnvUserData> user_data;
    Stdio stdio;
    Rc<GlobalEnv> global_env;

private:
    void grow_stack(size_t n);
    [[noreturn]] void underflow(size_t n) const;
    QORLA_IN_VM_LOOP void leave_call(const UnwindAction::CallFrame& f) {
        rc_release(leave_call_keeping(f));
    }
    // Leaves the frame; the count it held of the function left is the caller's.
    QORLA_IN_VM_LOOP VValFun* leave_call_keeping(const UnwindAction::CallFrame& f) {
        VValFun* const done = running_fun.get();
        if (!done) [[unlikely]]
            no_running_function();
        const size_t locals = done->local_size;
        const size_t top = sp;
        // Kept in a local: the slot stores below could alias the field. A drop runs in an Env of
        // its own, so nothing changes the frame registers meanwhile.
        const size_t base = bp;
        // Usually a frame without locals ends where it began: nothing to clear, and sp stays.
        // Otherwise the frame's slots are cleared and sp goes back below its locals.
        if (locals != 0 || top != base) [[unlikely]] {
            const size_t new_sp = top - locals;
            for (size_t i = base; i < top; ++i) stack[i] = VVal();
            if (new_sp != base) [[unlikely]] {
                if (locals > top) underflow(locals);
                // The slots from bp up are none now: only those below bp still need clearing.
                for (size_t i = new_sp; i < std::min(base, top); ++i) stack[i] = VVal();
            }
            sp = new_sp;
        }
        bp = f.bp;
        arg_count = f.arg_count;
        running_fun.exchange_adopt(f.caller_fun);
        return done;
    }
    [[noreturn]] static void no_running_function();
    // Drops the values of the local slots [first, end).
    void clear_local_range(size_t first, size_t end);
    // The position of the innermost running function that has one.
    std::optional<SynPos> running_fun_pos() const;
    VVal& local_slot(size_t i);
    const VVal& local_slot(size_t i) const;
    VVal& up_slot(size_t i) const;
};

}  // namespace qorla
