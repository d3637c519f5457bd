// Code writers: the deferred emission step every syntax node compiles into, and the sink that
// tells it where its value is wanted.
#pragma once

#include <functional>
#include <utility>

#include "qorla/core/ops.h"
#include "qorla/core/prog.h"

namespace qorla {

// Where the value of a compiled expression must be left.
class ResultSink {
public:
    enum class Kind : uint8_t { Into, Wanted, Null };

    // Exactly at p (any writable kind).
    static ResultSink into(ResPos p) { return ResultSink(Kind::Into, p); }
    // Somewhere the writer chooses; it returns the position.
    static ResultSink wanted() { return ResultSink(Kind::Wanted, {}); }
    // Not at all.
    static ResultSink null() { return ResultSink(Kind::Null, {}); }

    Kind kind() const { return kind_; }
    bool is_into() const { return kind_ == Kind::Into; }
    bool is_wanted() const { return kind_ == Kind::Wanted; }
    bool is_null() const { return kind_ == Kind::Null; }
    // The destination of Into.
    ResPos pos() const { return pos_; }

    // For Null runs emit and gives false; otherwise gives true and runs nothing.
    template <class F>
    bool if_null(F&& emit) const {
        if (kind_ != Kind::Null) return true;
        std::forward<F>(emit)();
        return false;
    }

    // The store rule: emit(dst) computes the value into dst, which is p for Into(p) and Stack
    // for Wanted; for Null nothing is emitted and Value(None) is given.
    template <class F>
    ResPos if_must_store(F&& emit) const {
        switch (kind_) {
            case Kind::Into: std::forward<F>(emit)(pos_); return pos_;
            case Kind::Wanted: std::forward<F>(emit)(ResPos::stack()); return ResPos::stack();
            case Kind::Null: break;
        }
        return ResPos::value(ResValue::None);
    }

    // The position rule for a value that lies at v: moved into p for Into(p), v itself for
    // Wanted; for Null a stack value is popped and discarded.
    ResPos provide_pos(Prog& prog, ResPos v) const;
    // The none rule, after a statement's own ops: none is moved into p for Into(p).
    ResPos provide_none(Prog& prog) const;

private:
    ResultSink(Kind k, ResPos p) : kind_(k), pos_(p) {}
    Kind kind_;
    ResPos pos_;
};

// A deferred emission: run against a program with a sink, it emits the node's ops and gives
// the position its value can be read from. Running a writer never fails; operands beyond the
// 16-bit limits are reported by Prog::limit_error.
class ProgWriter {
public:
    using Emit = std::move_only_function<ResPos(Prog&, ResultSink)>;

    ProgWriter() = default;
    explicit ProgWriter(Emit f) : f_(std::move(f)) {}
    ProgWriter(ProgWriter&&) noexcept = default;
    ProgWriter& operator=(ProgWriter&&) noexcept = default;

    explicit operator bool() const { return static_cast<bool>(f_); }

    ResPos eval(Prog& prog, ResultSink sink) { return f_(prog, sink); }
    ResPos eval_into(Prog& prog, ResPos p) { return f_(prog, ResultSink::into(p)); }
    ResPos eval_wanted(Prog& prog) { return f_(prog, ResultSink::wanted()); }
    // Runs with Null; a value the writer left on the stack is popped and discarded (an error
    // value discarded this way raises the dropped-error panic at run time).
    void eval_nul(Prog& prog);

private:
    Emit f_;
};

template <class F>
ProgWriter pw(F f) {
    return ProgWriter(ProgWriter::Emit(std::move(f)));
}

// Argument `index` of the running call; with to_ref a capturing reference to a copy of it.
ProgWriter pw_arg(size_t index, bool to_ref);

}  // namespace qorla
