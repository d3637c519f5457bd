// The execution environment: stack, frames, locals and upvalues, accumulator, unwinding.
#include "qorla/runtime/env.h"

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <fmt/format.h>

#include "qorla/core/io.h"

namespace qorla {

namespace {

// Carries out the parts of the environment that are not inlined: default input and output, access
// to locals and upvalues, the accumulator, and the undoing of saved state. Values live in stack
// slots addressed from bp, or in shared cells once a closure has captured them, so reads and
// writes first look at a slot's tag. An operation that replaces registers pushes an unwind entry
// holding the old ones, and unwind_one undoes the newest entry, so entries must come off in
// reverse order. Replaced values are mostly held in a local until the new state is in place,
// because dropping one may run a script.
class ProcessStdout : public StdWriter {
public:
    // A short count is an error even if some of the bytes went out. An empty write succeeds, as 0
    // equals 0.
    bool write(std::string_view bytes) override {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size()) return true;
        return failed();
    }
    bool flush() override { return std::fflush(stdout) == 0 || failed(); }
    std::string error_text() const override { return os_error_text(error_); }

private:
    // Keeps the error and clears the stream's sticky error flag, so that a later write is tried
    // afresh.
    bool failed() {
        // Read before the next library call, which could change errno.
        error_ = errno;
        std::clearerr(stdout);
        return false;
    }
    int error_ = 0;
};

class ProcessStdin : public StdReader {
public:
    // Takes bytes from the buffer up to and including a line feed, refilling when it runs out.
    // Input "ab\ncd" gives "ab\n", then "cd" without a line end, then nothing.
    std::expected<std::optional<std::string>, std::string> read_line() override {
        std::string line;
        for (;;) {
            if (pos_ == len_) {
                const ssize_t got = ::read(0, buf_, sizeof buf_);
                // A signal interrupted the read before it got data: try again. This must come
                // before the general error test, which would report it.
                if (got < 0 && errno == EINTR) continue;
                if (got < 0) return std::unexpected(os_error_text(errno));
                // pos_ still equals len_ here, so a later call reads again instead of using old
                // bytes.
                if (got == 0) break;
                pos_ = 0;
                len_ = static_cast<size_t>(got);
            }
            const char c = buf_[pos_++];
            line += c;
            if (c == '\n') return line;
        }
        if (line.empty()) return std::nullopt;
        return line;
    }

private:
    char buf_[8192];
    // The unread bytes are buf_[pos_] up to, not including, buf_[len_]. Both start at 0, so the
    // first call reads.
    size_t pos_ = 0;
    size_t len_ = 0;
};

}  // namespace

std::string os_error_text(int err) {
    return std::error_code(err, std::generic_category()).message() + " (os error " +
           std::to_string(err) + ")";
}

Stdio Stdio::new_process_std() {
    return Stdio{Rc<StdWriter>::adopt(new ProcessStdout), Rc<StdReader>::adopt(new ProcessStdin)};
}

Env::Env(Rc<GlobalEnv> global, Rc<EnvUserData> user)
    : stack(512),
      user_data(std::move(user)),
      stdio(Stdio::new_process_std()),
      global_env(std::move(global)) {
    unwind_actions.reserve(1000);
}

Env::Env(Rc<GlobalEnv> global)
    : Env(std::move(global), Rc<EnvUserData>::make(std::any(VVal::vec()))) {}

Env Env::derive() const {
    Env e(global_env, user_data);
    // Replaces the handles the constructor made. The reader must be shared: bytes already in its
    // buffer would be invisible to a second reader.
    e.stdio = stdio;
    return e;
}

// Callers pass a doubled index, which may not exceed the present size (twice 0 is 0), so the stack
// grows by at least one slot. Resizing can move the slots: references and pointers into the stack
// do not survive this call.
void Env::grow_stack(size_t n) {
    if (n <= stack.size()) n = stack.size() + 1;
    stack.resize(n);
}

void Env::underflow(size_t n) const {
    const std::string msg = fmt::format("Stack pointer underflow {} {}", sp, n);
    fatal(msg.c_str());
}

VVal Env::stk2vec(size_t n) const {
    // Tested before the subtraction, which would wrap around. With sp 5 and n 2, slots 3 and 4 are
    // copied and stay on the stack.
    if (n > sp) underflow(n);
    return VVal::new_lst(std::vector<VVal>(stack.begin() + static_cast<ptrdiff_t>(sp - n),
                                           stack.begin() + static_cast<ptrdiff_t>(sp)));
}

// Arguments lie directly below bp: with bp 10 and arg_count 3 they are slots 7, 8 and 9.
VVal Env::argv() const {
    return VVal::new_lst(std::vector<VVal>(stack.begin() + static_cast<ptrdiff_t>(bp - arg_count),
                                           stack.begin() + static_cast<ptrdiff_t>(bp)));
}

static void index_out_of_range(size_t idx, size_t len) {
    const std::string msg = fmt::format("Env slot {} out of range (size {})", idx, len);
    fatal(msg.c_str());
}

VVal& Env::local_slot(size_t i) {
    // The bound is the stack's length, not sp, so a slot above sp is accepted.
    if (bp + i >= stack.size()) index_out_of_range(bp + i, stack.size());
    return stack[bp + i];
}

const VVal& Env::local_slot(size_t i) const {
    if (bp + i >= stack.size()) index_out_of_range(bp + i, stack.size());
    return stack[bp + i];
}

// Gives a mutable slot from a const method because upvalues belong to the running function, not to
// the Env.
VVal& Env::up_slot(size_t i) const {
    if (!running_fun) fatal("Upvalue access without a running function");
    auto& ups = running_fun->upvalues;
    if (i >= ups.size()) index_out_of_range(i, ups.size());
    return ups[i];
}

VVal Env::get_local(size_t i) const {
    const VVal& v = local_slot(i);
    // A weak reference is returned as it is here, while get_up looks through both kinds.
    if (v.tag() == VTag::HRef) return v.ref_box().v;
    return v;
}

void Env::set_consume(size_t i, VVal v) {
    // Unlike the other local accessors, this one grows the stack: slot 600 in a stack of 512 makes
    // it 1200 long.
    if (bp + i >= stack.size()) grow_stack((bp + i) * 2);
    VVal& slot = stack[bp + i];
    if (slot.tag() == VTag::HRef) {
        // A captured local is written through its cell, so closures sharing the cell see the new
        // value.
        VVal old = slot.set_ref(std::move(v));
    } else {
        VVal old = std::move(slot);
        slot = std::move(v);
    }
}

void Env::assign_ref_local(size_t i, VVal v) { local_slot(i).assign_ref(std::move(v)); }

VVal Env::get_local_captured_ref(size_t i) const { return local_slot(i).to_ref(); }

VVal Env::get_local_up_promotion(size_t i) {
    VVal& slot = local_slot(i);
    if (slot.tag() == VTag::HRef || slot.tag() == VTag::WWRef) return slot;
    // The value moves into a new cell and the slot keeps a reference to it. If a local holding 5
    // is captured and set_consume then stores 6, get_up in the closure gives 6.
    slot = VVal::new_href(slot.take());
    return slot;
}

VVal Env::get_up(size_t i) const {
    const VVal& u = up_slot(i);
    switch (u.tag()) {
        case VTag::HRef: return u.ref_box().v;
        // A weak upvalue whose cell is gone reads as none.
        case VTag::WWRef: return u.weak_alive() ? u.ref_box().v : VVal();
        default: return u;
    }
}

VVal Env::get_up_captured_ref(size_t i) const { return up_slot(i).to_ref(); }

void Env::set_up(size_t i, VVal v) {
    const VVal& u = up_slot(i);
    // A plain upvalue or a dead weak one has no cell to write to: nothing changes and v is
    // dropped.
    if (u.tag() == VTag::HRef || (u.tag() == VTag::WWRef && u.weak_alive())) {
        VVal old = u.set_ref(std::move(v));
    }
}

void Env::assign_ref_up(size_t i, VVal v) {
    const VVal& u = up_slot(i);
    if (u.tag() == VTag::HRef || (u.tag() == VTag::WWRef && u.weak_alive())) {
        // Keep the cell alive while its content is assigned through; replaced values are
        // dropped only once the cell holds its new content.
        VVal cell = u;
        VVal& content = cell.ref_box().v;
        // If the cell itself holds a reference, the value goes to that reference's target and the
        // cell keeps pointing there. Otherwise the cell's content is replaced.
        if (content.is_ref()) {
            VVal old = content.set_ref(std::move(v));
        } else {
            VVal old = std::move(content);
            content = std::move(v);
        }
    }
}

// The kind of v picks the function: a map takes a key and a value, anything else takes one value
// to accumulate. Both functions look up accumulator_value when called, so they act on the
// accumulator current at that time, and both return the value they were given.
void Env::setup_accumulator(VVal v) {
    VVal fn;
    if (v.is_map()) {
        fn = VValFun::new_fun(
            [](Env& env, size_t) -> VResult {
                VVal val = env.arg(1);
                VVal acc = env.accumulator_value;
                if (auto st = acc.set_key(env.arg(0), val); !st) {
                    return std::unexpected(std::move(st.error()));
                }
                return val;
            },
            2, 2, false);
    } else {
        fn = VValFun::new_fun(
            [](Env& env, size_t) -> VResult {
                VVal val = env.arg(0);
                env.accumulator_value.accum(val);
                return val;
            },
            1, 1, false);
    }
    // The old pair is moved out before the fields are overwritten, so that undoing the entry
    // brings back function and value together.
    UnwindAction::AccumRestore saved{std::move(accumulator_fn), std::move(accumulator_value)};
    accumulator_fn = std::move(fn);
    accumulator_value = std::move(v);
    unwind_actions.push_back({std::move(saved)});
}

void Env::no_running_function() { fatal("No running function"); }

void Env::clear_local_range(size_t first, size_t end) {
    if (first >= end) return;
    // end is exclusive: with bp 10 and end 4 the last slot touched is 13, so a length of 14 is
    // enough.
    if (bp + end > stack.size()) index_out_of_range(bp + end - 1, stack.size());
    // A drop runs in an Env of its own: the stack does not move meanwhile.
    VVal* const slots = stack.data() + bp;
    for (size_t i = first; i < end; ++i) drop_slot(slots[i]);
}

void Env::unwind_one() {
    if (unwind_actions.empty()) fatal("Unwind stack underflow");
    // A loop's entries are undone where they lie: what the loop restores is copied back, and
    // only its iterator and its locals can hold values to drop.
    if (UnwindAction& top = unwind_actions.back();
        top.kind() == UnwindAction::Kind::LoopInfoRestore) {
        cur_loop = top.loop_info_restore().info;
        unwind_actions.pop_back();
        return;
    } else if (top.kind() == UnwindAction::Kind::ClearLocals) {
        // Copied, because pop_back destroys the entry that top refers to.
        const UnwindAction::ClearLocals r = top.clear_locals();
        unwind_actions.pop_back();
        clear_local_range(r.first, r.end);
        return;
    } else if (top.kind() == UnwindAction::Kind::IterLoopRestore) {
        UnwindAction::IterLoopRestore& r = top.iter_loop_restore();
        cur_loop = r.info;
        cur_range = r.range;
        // Read out before the pop below ends the life of r.
        const size_t first = r.first;
        const size_t end = r.end;
        {
            // The loop's iterator goes before its locals, as when they were separate entries.
            VVal done;
            // After the two swaps done holds the finished loop's iterator, cur_iter the outer one,
            // and the entry none. The pop then drops nothing, and the iterator goes at the end of
            // this block.
            done.swap(cur_iter);
            cur_iter.swap(r.iter);
            unwind_actions.pop_back();
        }
        clear_local_range(first, end);
        return;
    }
    // The other kinds are moved off the stack first, so the entry is gone before any value it
    // replaces is dropped.
    UnwindAction a = std::move(unwind_actions.back());
    unwind_actions.pop_back();
    switch (a.kind()) {
        case UnwindAction::Kind::AccumRestore: {
            UnwindAction::AccumRestore& r = a.accum_restore();
            // These locals keep the replaced pair alive until both fields are restored.
            VVal old_fn = std::move(accumulator_fn);
            VVal old_val = std::move(accumulator_value);
            accumulator_fn = std::move(r.fn);
            accumulator_value = std::move(r.value);
            return;
        }
        case UnwindAction::Kind::SelfRestore: {
            VVal old = std::move(self_value);
            self_value = std::move(a.self_restore()->self);
            return;
        }
        case UnwindAction::Kind::LoopInfoRestore: cur_loop = a.loop_info_restore().info; return;
        // Undone above.
        case UnwindAction::Kind::ClearLocals:
        case UnwindAction::Kind::IterLoopRestore: break;
        case UnwindAction::Kind::CallFrame: {
            // The caller's function passes back to running_fun: the entry keeps no count.
            UnwindAction::CallFrame& f = *a.call_frame();
            leave_call(f);
            // Without this, the destructor of a would release a count that running_fun now owns.
            f.caller_fun = nullptr;
            return;
        }
    }
}

// Union members are not destroyed by themselves, so the kind selects the destructor. The kinds
// left to the default hold only plain numbers.
void UnwindAction::destroy_values() {
    switch (kind_) {
        case Kind::AccumRestore: accum_.~AccumRestore(); break;
        case Kind::SelfRestore: self_.~SelfRestore(); break;
        case Kind::IterLoopRestore: iter_loop_.~IterLoopRestore(); break;
        case Kind::CallFrame:
            if (frame_.caller_fun) rc_release(frame_.caller_fun);
            break;
        default: break;
    }
}

// Expects kind_ to be set to o's kind already and no live member in this union. The source keeps
// its kind and a moved-from member, which its own destructor still handles.
void UnwindAction::move_from(UnwindAction& o) {
    switch (kind_) {
        case Kind::AccumRestore: new (&accum_) AccumRestore(std::move(o.accum_)); break;
        case Kind::ClearLocals: new (&clear_) ClearLocals(o.clear_); break;
        case Kind::SelfRestore: new (&self_) SelfRestore(std::move(o.self_)); break;
        case Kind::LoopInfoRestore: new (&loop_) LoopInfoRestore(o.loop_); break;
        case Kind::IterLoopRestore:
            new (&iter_loop_) IterLoopRestore(std::move(o.iter_loop_));
            break;
        case Kind::CallFrame:
            new (&frame_) CallFrame(o.frame_);
            // The count now belongs to this entry. Left in both, it would be released twice.
            o.frame_.caller_fun = nullptr;
            break;
    }
}

void UnwindStack::reserve(size_t n) {
    if (n > capacity()) move_to_new_buffer(n);
}

UnwindAction& UnwindStack::grow_and_push(UnwindAction&& a) {
    const size_t cap = capacity();
    // Capacity goes from 0 to 16, then doubles: 16 to 32, 1000 to 2000.
    move_to_new_buffer(cap < 8 ? 16 : cap * 2);
    UnwindAction* p = ::new (static_cast<void*>(top_)) UnwindAction(std::move(a));
    ++top_;
    ++size_;
    return *p;
}

// Moves the entries one by one into a larger buffer, so references to entries become invalid. cap
// must be at least size_, which stays unchanged.
void UnwindStack::move_to_new_buffer(size_t cap) {
    // The plain operator new below guarantees no more than this alignment.
    static_assert(alignof(UnwindAction) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    auto* fresh = static_cast<UnwindAction*>(::operator new(cap * sizeof(UnwindAction)));
    const size_t n = size_;
    for (size_t i = 0; i < n; ++i) {
        ::new (static_cast<void*>(fresh + i)) UnwindAction(std::move(data_[i]));
        data_[i].~UnwindAction();
    }
    ::operator delete(data_);
    data_ = fresh;
    top_ = fresh + n;
    cap_end_ = fresh + cap;
}

void UnwindStack::release() {
    while (!empty()) pop_back();
    ::operator delete(data_);
    // size_ is already 0 from the pops, so the stack can be used again.
    data_ = top_ = cap_end_ = nullptr;
}

// Walks outward from the running function until one has a position. If the running function has
// none and the newest frame entry saved a caller that has one, the caller's is given.
std::optional<SynPos> Env::running_fun_pos() const {
    const VValFun* f = running_fun.get();
    size_t i = unwind_actions.size();
    for (;;) {
        if (f && f->syn_pos) return f->syn_pos;
        // The next one out is the function the innermost frame entry below saved.
        const UnwindAction::CallFrame* frame = nullptr;
        while (i > 0 && !frame) frame = unwind_actions[--i].call_frame();
        // No frame is left, so no function has a position, and callers fall back to the empty one.
        if (!frame) return std::nullopt;
        // May be null where nothing ran before the call. The search then goes on to the next
        // frame.
        f = frame->caller_fun;
    }
}

VVal Env::new_err(std::string_view msg) const {
    return VVal::new_err(VVal::new_str(msg), running_fun_pos().value_or(SynPos::empty()));
}

StackAction Env::new_panic(VVal v) const {
    return StackAction::panic(std::move(v), running_fun_pos().value_or(SynPos::empty()), VVal());
}

std::string Env::dump_stack_text() const {
    std::string out;
    for (size_t i = 0; i < stack.size(); ++i) {
        std::string marker;
        // With bp equal to sp the marker is " BP SP ->", nine characters, which just fills the
        // column.
        if (i == bp) marker += " BP";
        if (i == sp) marker += " SP";
        if (!marker.empty()) marker += " ->";
        fmt::format_to(std::back_inserter(out), "    {:<9} [{:>3}] = {}\n", marker, i,
                       stack[i].s());
        // Tested after printing, so one slot above sp is still shown: sp 2 lists slots 0 to 3.
        if (i > sp) break;
    }
    if (running_fun) {
        const auto& ups = running_fun->upvalues;
        for (size_t i = 0; i < ups.size(); ++i) {
            fmt::format_to(std::back_inserter(out), "  UP[{:>3}] = {}\n", i, ups[i].s());
        }
    }
    return out;
}

void Env::dump_stack() const {
    const std::string t = dump_stack_text();
    std::fwrite(t.data(), 1, t.size(), stdout);
}

}  // namespace qorla
