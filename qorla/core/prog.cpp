// Building programs: pushing ops with their debug positions, joining programs, and the
// detection of operands that do not fit their 16-bit fields.
#include "qorla/core/prog.h"

#include <fmt/format.h>

namespace qorla {

namespace {

// Picks the message for an operand index above 65535. The kinds that index the data vector share
// the default. The views point at string literals, so they stay valid after the return, and none
// is empty because push_op takes an empty view to mean that nothing overflowed.
std::string_view index_what(ResKind k) {
    switch (k) {
        case ResKind::Local:
        case ResKind::LocalRef: return "Too many local variables: a local slot index exceeds 65535";
        case ResKind::Arg: return "Too many arguments: an argument index exceeds 65535";
        case ResKind::Up:
        case ResKind::UpRef: return "Too many upvalues: an upvalue index exceeds 65535";
        default: return "Program too large: a data index exceeds 65535";
    }
}

// The counterpart for count fields. ClearLocals and IterRange carry local slots in them, hence the
// same text as for a local operand. An op without a case here is reported as having too many call
// arguments.
std::string_view count_what(OpTag t) {
    switch (t) {
        case OpTag::ClearLocals:
        case OpTag::IterRange: return "Too many local variables: a local slot index exceeds 65535";
        case OpTag::PushLoopInfo: return "Loop too long: its body spans more than 65535 ops";
        default: return "Too many arguments in one call: the argument count exceeds 65535";
    }
}

}  // namespace

// Keeps the first error and ignores later ones. An op without a position reports SynPos::empty().
// An oversized PushLoopInfo gives "Loop too long: its body spans more than 65535 ops (in
// PushLoopInfo)".
void Prog::note_limit(const Op& op, const std::optional<SynPos>& pos, std::string_view what) {
    if (limit_error_) return;
    limit_error_ = CompileError{pos ? *pos : SynPos::empty(),
                                fmt::format("{} (in {})", what, op_info(op.tag).name)};
}

// Pushes the op even when a field did not fit, so ops and debug stay the same length and indices
// already handed out remain right.
void Prog::push_op(Op op) {
    std::string_view what;
    op.for_each_pos([&](ResPos& p) {
        // The first operand that does not fit decides the message, and a count is looked at only
        // if all operands fit.
        if (p.overflowed() && what.empty()) what = index_what(p.kind);
    });
    if (what.empty() && op.count_overflowed()) what = count_what(op.tag);
    if (!what.empty()) {
        // Must run before the moves below, since it reads both the op and the pending position.
        note_limit(op, cur_pos, what);
        // The overflow mark shares sub with other bits, so just that bit is cleared once the error
        // is recorded.
        if (op.count_overflowed()) op.sub &= static_cast<uint8_t>(~Op::kCountOverflow);
    }
    ops.push_back(std::move(op));
    debug.push_back(std::move(cur_pos));
    // Moving from an optional leaves it engaged, so without the reset the next op would inherit a
    // moved-from position.
    cur_pos.reset();
}

// With 3 data values already here, the other program's Data(1) becomes Data(4). Jump offsets are
// not touched. The pending position of this program stays for its next push.
void Prog::append(Prog&& other) {
    const size_t base = data.size();
    // Taken before re-basing, so an error the other program already had wins over one caused by
    // the join.
    if (other.limit_error_ && !limit_error_) limit_error_ = std::move(other.limit_error_);
    if (base > 0) {
        for (size_t i = 0; i < other.ops.size(); ++i) {
            Op& op = other.ops[i];
            // Re-basing writes into the op's operands, and a DirectFun with a second holder would
            // see its positions change too.
            if (op.tag == OpTag::CallDirect && op.direct().strong != 1) fatal("only rc");
            bool over = false;
            op.for_each_pos([&](ResPos& p) {
                // An operand that overflowed earlier holds no usable index to shift.
                if (!p.is_data_index() || p.overflowed()) return;
                const size_t idx = base + p.idx;
                // The sum is a size_t and cannot wrap at 16 bits: 65535 still fits, 65536 is an
                // overflow.
                if (idx > 0xFFFF) {
                    over = true;
                    p = ResPos::indexed(p.kind, idx);
                } else {
                    p.idx = static_cast<uint16_t>(idx);
                }
            });
            // Reads the debug entry with the same index as the op, so it has to happen before the
            // entries are moved out below.
            if (over) note_limit(op, other.debug[i], index_what(ResKind::Data));
        }
    }
    ops.reserve(ops.size() + other.ops.size());
    for (Op& op : other.ops) ops.push_back(std::move(op));
    debug.reserve(debug.size() + other.debug.size());
    for (auto& d : other.debug) debug.push_back(std::move(d));
    data.reserve(data.size() + other.data.size());
    for (VVal& v : other.data) data.push_back(std::move(v));
    // The elements are moved-from by now; clearing leaves the other program with no ops, positions
    // or data.
    other.ops.clear();
    other.debug.clear();
    other.data.clear();
    other.cur_pos.reset();
}

// Replaces only: an index equal to the op count is fatal, so new ops must go through push_op,
// which adds the matching debug entry.
void Prog::set_op(size_t i, Op op) {
    if (i >= ops.size()) fatal("set_op beyond the last op");
    ops[i] = std::move(op);
}

void Prog::op_jmp_tbl(const SynPos& pos, ResPos idx, std::vector<int32_t> offsets) {
    set_pos(pos);
    push_op(Op::jmp_tbl(idx, std::move(offsets)));
}

void Prog::op_destr(const SynPos& pos, ResPos v, DestructureInfo info) {
    set_pos(pos);
    push_op(Op::destr(v, std::move(info)));
}

void Prog::op_get_sym(const SynPos& pos, ResPos src, Symbol k, ResPos dst) {
    set_pos(pos);
    push_op(Op::get_sym(src, std::move(k), dst));
}

void Prog::op_get_sym2(const SynPos& pos, ResPos src, Symbol k1, Symbol k2, ResPos dst) {
    set_pos(pos);
    push_op(Op::get_sym2(src, std::move(k1), std::move(k2), dst));
}

void Prog::op_get_sym3(const SynPos& pos, ResPos src, Symbol k1, Symbol k2, Symbol k3, ResPos dst) {
    set_pos(pos);
    push_op(Op::get_sym3(src, std::move(k1), std::move(k2), std::move(k3), dst));
}

void Prog::op_call_method_sym(const SynPos& pos, ResPos obj, std::string name, size_t argc,
                              ResPos dst) {
    set_pos(pos);
    push_op(Op::call_method_sym(obj, std::move(name), argc, dst));
}

void Prog::op_call_direct(const SynPos& pos, ResPos arg, DirectFun f, ResPos res) {
    // The positions are filled in before the function moves into its shared box, whose fresh count
    // of one is what append asks for.
    f.arg = arg;
    f.res = res;
    set_pos(pos);
    push_op(Op::call_direct(Rc<DirectFun>::make(std::move(f))));
}

void Prog::op_dump_vm(const SynPos& pos) {
    set_pos(pos);
    // The position goes in twice, as the debug entry and inside the op, which prints it as part of
    // its own text.
    push_op(Op::dump_vm(pos));
}

void Prog::op_dump_stack(const SynPos& pos) {
    set_pos(pos);
    push_op(Op::dump_stack(pos));
}

void Prog::op_export(const SynPos& pos, ResPos v, std::string name) {
    set_pos(pos);
    push_op(Op::export_value(v, std::move(name)));
}

std::string Prog::listing() const {
    std::string out;
    for (size_t i = 0; i < ops.size(); ++i) {
        // Indices are right-aligned to three columns and simply grow wider from 1000 on. An empty
        // program gives an empty string.
        fmt::format_to(std::back_inserter(out), "{:>3}: ", i);
        ops[i].append_to(out);
        out += '\n';
    }
    return out;
}

}  // namespace qorla
