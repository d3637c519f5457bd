// The result rules shared by all writers, the null evaluation and the argument writer.
#include "qorla/compiler/prog_writer.h"

namespace qorla {

namespace {

// The moves the result rules insert carry no node's position.
void push_plain(Prog& prog, Op op) {
    // Overwrites a position that may still be pending, which the inserted move would otherwise
    // take.
    prog.set_pos(SynPos::empty());
    prog.push_op(std::move(op));
}

}  // namespace

// Under Null only a stack value costs an op, because it would stay on the stack; a local or an
// argument can simply be left unread.
ResPos ResultSink::provide_pos(Prog& prog, ResPos v) const {
    switch (kind_) {
        case Kind::Into: push_plain(prog, Op::mov(v, pos_)); return pos_;
        case Kind::Wanted: return v;
        case Kind::Null:
            if (v.is_stack()) push_plain(prog, Op::mov(v, ResPos::value(ResValue::None)));
            break;
    }
    return ResPos::value(ResValue::None);
}

// Value(None) can be read without an op, so Wanted needs no move either.
ResPos ResultSink::provide_none(Prog& prog) const {
    if (kind_ != Kind::Into) return ResPos::value(ResValue::None);
    push_plain(prog, Op::mov(ResPos::value(ResValue::None), pos_));
    return pos_;
}

void ProgWriter::eval_nul(Prog& prog) {
    // Writers that follow the sink's rules return Value(None) here, so the pop below runs only for
    // one that left its value on the stack.
    const ResPos r = eval(prog, ResultSink::null());
    if (r.is_stack()) push_plain(prog, Op::mov(ResPos::stack(), ResPos::value(ResValue::None)));
}

ProgWriter pw_arg(size_t index, bool to_ref) {
    const ResPos v = ResPos::arg(index);
    if (!to_ref) return pw([v](Prog& prog, ResultSink sink) { return sink.provide_pos(prog, v); });
    return pw([v](Prog& prog, ResultSink sink) {
        return sink.if_must_store([&](ResPos d) {
            // Copying first keeps ToRef away from the argument's own slot; it then works in place
            // on d.
            push_plain(prog, Op::mov(v, d));
            push_plain(prog, Op::to_ref(d, d, ToRefKind::CaptureRef));
        });
    });
}

}  // namespace qorla
