// The op table's rows, op construction with out-of-line payloads, payload ownership and the
// listing text of ops and operands.
#include "qorla/core/ops.h"

#include <fmt/format.h>

#include "common/debug_text.h"

namespace qorla {

namespace {

// The operand kinds fill a four-entry array from the front, and the rest value-initialize to
// Opd::R0. That is a real kind, so readers must stop at n_opds rather than look for an end marker.
// A fifth operand would not compile.
template <class... O>
constexpr OpInfo make_info(std::string_view name, O... opds) {
    return OpInfo{name, {opds...}, static_cast<uint8_t>(sizeof...(O))};
}

namespace table {
using enum Opd;
// __VA_OPT__ drops the comma for a row without operands, so X(Unwind) becomes make_info("Unwind").
// The operand names resolve unqualified through the using enum above.
#define QORLA_OP_INFO(name, ...) make_info(#name __VA_OPT__(, ) __VA_ARGS__),
// OpTag expands from the same macro, so row n belongs to the tag of value n, which is what lets
// op_info index by tag.
constexpr OpInfo kInfo[] = {QORLA_OP_TABLE(QORLA_OP_INFO)};
#undef QORLA_OP_INFO
}  // namespace table

static_assert(std::size(table::kInfo) == kOpCount);

// Clamps to 0xFFFF and raises the flag: 65535 passes, 65536 does not. The flag is never lowered
// here, so one flag can gather the outcome of several calls.
uint16_t count16(size_t n, bool& overflow) {
    if (n > 0xFFFF) {
        overflow = true;
        return 0xFFFF;
    }
    return static_cast<uint16_t>(n);
}

// int64_t holds each operand type exactly: a 32-bit index such as 4294967295 stays positive and a
// backward jump offset stays negative.
void append_num(std::string& out, int64_t n) { fmt::format_to(std::back_inserter(out), "{}", n); }

}  // namespace

// There is no range check: t must be one of the table's tags.
const OpInfo& op_info(OpTag t) { return table::kInfo[static_cast<size_t>(t)]; }

// --- Names -------------------------------------------------------------------------------------

std::string_view res_kind_name(ResKind k) {
    // The order has to follow the numeric values of ResKind, since the value is the subscript.
    static constexpr std::string_view kNames[] = {"Local",  "LocalRef",  "Arg",  "Up",    "UpRef",
                                                  "Global", "GlobalRef", "Data", "Stack", "Value"};
    const auto i = static_cast<size_t>(k);
    // A value past the table prints as "?" instead of reading beyond the array.
    return i < std::size(kNames) ? kNames[i] : "?";
}

std::string_view res_value_name(ResValue v) {
    static constexpr std::string_view kNames[] = {"None",     "OptNone", "Ret",     "AccumVal",
                                                  "AccumFun", "SelfObj", "SelfData"};
    const auto i = static_cast<size_t>(v);
    return i < std::size(kNames) ? kNames[i] : "?";
}

std::string_view or_mode_name(OrMode m) {
    static constexpr std::string_view kNames[] = {"Bool",   "SomeOp", "ExtSomeOp",
                                                  "NoneOp", "ErrOp",  "OptOp"};
    // The modulo keeps the subscript inside the array for an arbitrary sub byte; an out-of-range
    // value then prints some valid name, so 6 % 6 gives "Bool".
    return kNames[static_cast<size_t>(m) % std::size(kNames)];
}

std::string_view accum_type_name(AccumType t) {
    static constexpr std::string_view kNames[] = {"String", "Bytes", "Float", "Int", "Map", "Vec"};
    return kNames[static_cast<size_t>(t) % std::size(kNames)];
}

std::string_view to_ref_kind_name(ToRefKind k) {
    static constexpr std::string_view kNames[] = {"CaptureRef", "ToRef", "Deref", "Hidden", "Weak"};
    return kNames[static_cast<size_t>(k) % std::size(kNames)];
}

std::string_view range_form_name(RangeForm f) {
    static constexpr std::string_view kNames[] = {"Pair", "IVec2", "IVec3"};
    return kNames[static_cast<size_t>(f) % std::size(kNames)];
}

std::string_view NVecPos::name() const {
    static constexpr std::string_view kNames[] = {"IVec2", "IVec3", "IVec4",
                                                  "FVec2", "FVec3", "FVec4"};
    return kNames[static_cast<size_t>(kind) % std::size(kNames)];
}

void ResPos::append_to(std::string& out) const {
    out += res_kind_name(kind);
    out += '(';
    // Only a Value position prints its val. For the other kinds val is just the overflow mark, so
    // an overflowed Local prints as "Local(65535)".
    if (kind == ResKind::Value) {
        out += res_value_name(val);
    } else {
        append_num(out, idx);
    }
    out += ')';
}

std::string ResPos::to_string() const {
    std::string s;
    append_to(s);
    return s;
}

// --- Construction --------------------------------------------------------------------------

Op Op::new_nvec(const NVecPos& comps, ResPos dst) {
    // The destination takes r[0] because the components live in the payload; the table row still
    // lists NVecPos first, so the listing shows them before the destination.
    Op o = rr(OpTag::NewNVec, dst, {});
    o.t_.nvec = new NVecPos(comps);
    return o;
}

Op Op::clear_locals(size_t from, size_t to) {
    Op o;
    o.tag = OpTag::ClearLocals;
    bool over = false;
    o.count = count16(from, over);
    // The end goes into the 32-bit tail number but gets the same 16-bit limit, because count_to()
    // truncates to 16 bits on reading. Either bound being too large marks the op.
    o.t_.w.num = count16(to, over);
    if (over) o.sub = kCountOverflow;
    return o;
}

Op Op::push_loop_info(size_t distance) {
    Op o;
    o.tag = OpTag::PushLoopInfo;
    bool over = false;
    o.count = count16(distance, over);
    if (over) o.sub = kCountOverflow;
    return o;
}

Op Op::get_idx2(ResPos src, uint32_t i1, uint32_t i2, ResPos dst) {
    Op o = rr(OpTag::GetIdx2, src, dst);
    // Two indices go out of line, while GetIdx keeps its single one in the tail's number.
    o.t_.idx2 = new std::array<uint32_t, 2>{i1, i2};
    return o;
}

Op Op::get_idx3(ResPos src, uint32_t i1, uint32_t i2, uint32_t i3, ResPos dst) {
    Op o = rr(OpTag::GetIdx3, src, dst);
    o.t_.idx3 = new std::array<uint32_t, 3>{i1, i2, i3};
    return o;
}

Op Op::get_sym(ResPos src, Symbol k, ResPos dst) {
    Op o = rr(OpTag::GetSym, src, dst);
    // The symbol is wrapped in a FieldCache that belongs to this one op, so each GetSym site has
    // its own.
    o.t_.field = new FieldCache(std::move(k));
    return o;
}

Op Op::get_sym2(ResPos src, Symbol k1, Symbol k2, ResPos dst) {
    Op o = rr(OpTag::GetSym2, src, dst);
    o.t_.sym2 = new std::array<Symbol, 2>{std::move(k1), std::move(k2)};
    return o;
}

Op Op::get_sym3(ResPos src, Symbol k1, Symbol k2, Symbol k3, ResPos dst) {
    Op o = rr(OpTag::GetSym3, src, dst);
    o.t_.sym3 = new std::array<Symbol, 3>{std::move(k1), std::move(k2), std::move(k3)};
    return o;
}

Op Op::iter_range(RangeForm form, ResPos from, ResPos to, ResPos step, int32_t off, size_t first,
                  size_t end) {
    Op o = rrr(OpTag::IterRange, from, to, step);
    // The form uses the low bits of sub (0 to 2), which leaves bit 0x80 free for the overflow
    // mark.
    o.sub = static_cast<uint8_t>(form);
    // The cast keeps the bit pattern, and offset() casts it back, so -5 survives the round trip.
    o.t_.w.num = static_cast<uint32_t>(off);
    bool over = false;
    o.count = count16(first, over);
    // The tail number already holds the offset, so the end of the local range borrows the index
    // field of r3; locals_end() reads it from there.
    o.t_.w.r3.idx = count16(end, over);
    // The mark is or-ed in to keep the form. range_form() reads the whole byte, so the mark must
    // be cleared before the form is used.
    if (over) o.sub |= kCountOverflow;
    return o;
}

Op Op::destr(ResPos v, DestructureInfo info) {
    Op o = rr(OpTag::Destr, v, {});
    o.t_.destr = new DestructureInfo(std::move(info));
    return o;
}

Op Op::ordering_jmp_if_n(const Op& ordering) {
    OpTag t = OpTag::End;
    switch (ordering.tag) {
        case OpTag::Le: t = OpTag::LeJmpIfN; break;
        case OpTag::Lt: t = OpTag::LtJmpIfN; break;
        case OpTag::Ge: t = OpTag::GeJmpIfN; break;
        case OpTag::Gt: t = OpTag::GtJmpIfN; break;
        default: fatal("ordering_jmp_if_n of an op that is no ordering");
    }
    // Only the operands are carried over. The ordering's destination is dropped because the result
    // feeds the JmpIfN that follows, and that op also keeps the jump distance.
    return rr(t, ordering.r[0], ordering.r[1]);
}

// The exact inverse of the mapping in ordering_jmp_if_n; a new ordering needs a case in both
// switches.
OpTag Op::ordering_of(OpTag jmp_if_n) {
    switch (jmp_if_n) {
        case OpTag::LeJmpIfN: return OpTag::Le;
        case OpTag::LtJmpIfN: return OpTag::Lt;
        case OpTag::GeJmpIfN: return OpTag::Ge;
        case OpTag::GtJmpIfN: return OpTag::Gt;
        default: fatal("ordering_of an op that is no ordering_jmp_if_n");
    }
}

Op Op::call(size_t argc, ResPos dst) {
    Op o = rr(OpTag::Call, dst, {});
    bool over = false;
    // Here sub has no other use, so the mark can be assigned outright. Call(2, Value(Ret)) lists
    // the count first although the destination sits in r[0].
    o.count = count16(argc, over);
    if (over) o.sub = kCountOverflow;
    return o;
}

Op Op::call_direct(Rc<DirectFun> f) {
    Op o;
    o.tag = OpTag::CallDirect;
    // The strong count held by f passes to the op without being changed; Op::release gives it back
    // through rc_release.
    o.t_.direct = f.release();
    return o;
}

Op Op::call_method_key(ResPos obj, ResPos key, size_t argc, ResPos dst) {
    Op o = rrr(OpTag::CallMethodKey, obj, key, dst);
    bool over = false;
    o.count = count16(argc, over);
    if (over) o.sub = kCountOverflow;
    return o;
}

Op Op::call_method_sym(ResPos obj, std::string name, size_t argc, ResPos dst) {
    Op o = rr(OpTag::CallMethodSym, obj, dst);
    bool over = false;
    const uint16_t n = count16(argc, over);
    if (over) o.sub = kCountOverflow;
    // The symbol has to be made before name is moved into the payload on the next line.
    Symbol sym = s2sym(name);
    // The argument count lives in the payload, clamped if it was too large; the op's own count
    // field stays 0. The look-up cache starts empty.
    o.t_.method = new MethodCall{std::move(name), std::move(sym), n, {}};
    return o;
}

Op Op::jmp_tbl(ResPos idx, std::vector<int32_t> offsets) {
    Op o = rr(OpTag::JmpTbl, idx, {});
    o.t_.table = new std::vector<int32_t>(std::move(offsets));
    return o;
}

Op Op::export_value(ResPos v, std::string name) {
    Op o = rr(OpTag::Builtin, v, {});
    // sub decides which tail pointer is live: Export owns a string, the dump kinds own a SynPos.
    // Kind and pointer must be set together, or release would delete through the wrong type.
    o.sub = static_cast<uint8_t>(BuiltinKind::Export);
    o.t_.name = new std::string(std::move(name));
    return o;
}

Op Op::dump_stack(SynPos pos) {
    Op o;
    o.tag = OpTag::Builtin;
    o.sub = static_cast<uint8_t>(BuiltinKind::DumpStack);
    o.t_.pos = new SynPos(std::move(pos));
    return o;
}

Op Op::dump_vm(SynPos pos) {
    Op o;
    o.tag = OpTag::Builtin;
    o.sub = static_cast<uint8_t>(BuiltinKind::DumpVM);
    o.t_.pos = new SynPos(std::move(pos));
    return o;
}

// The tag is checked first because other ops keep their own data in sub. NewList is absent as
// well: its count is only a reservation hint, which new_list clamps without a mark.
bool Op::count_overflowed() const {
    switch (tag) {
        case OpTag::ClearLocals:
        case OpTag::IterRange:
        case OpTag::PushLoopInfo:
        case OpTag::Call:
        case OpTag::CallMethodKey:
        case OpTag::CallMethodSym: return (sub & kCountOverflow) != 0;
        default: return false;
    }
}

// Frees whatever the table row says the tail points to. A new operand kind with a payload needs a
// case here, or it falls into the default and leaks. A moved-from op is tagged End, whose row has
// no operands, so the pointer it still holds is not freed twice.
void Op::release() {
    const OpInfo& info = op_info(tag);
    for (uint8_t k = 0; k < info.n_opds; ++k) {
        switch (info.opds[k]) {
            case Opd::NVecPos: delete t_.nvec; break;
            case Opd::Idx2: delete t_.idx2; break;
            case Opd::Idx3: delete t_.idx3; break;
            case Opd::Sym: delete t_.field; break;
            case Opd::Sym2: delete t_.sym2; break;
            case Opd::Sym3: delete t_.sym3; break;
            case Opd::Destr: delete t_.destr; break;
            // Shared rather than owned alone, so only this op's count is dropped.
            case Opd::DirectFun: rc_release(t_.direct); break;
            case Opd::Method: delete t_.method; break;
            case Opd::JmpTbl: delete t_.table; break;
            case Opd::Builtin:
                if (builtin_kind() == BuiltinKind::Export) {
                    delete t_.name;
                } else {
                    delete t_.pos;
                }
                break;
            default: break;
        }
    }
    // Makes a repeated release do nothing.
    tag = OpTag::End;
}

// --- Listing ----------------------------------------------------------------------------------

void Op::append_to(std::string& out) const {
    const OpInfo& info = op_info(tag);
    out += info.name;
    // An op without operands prints as its bare name, such as "Unwind".
    if (info.n_opds == 0) return;
    out += '(';
    for (uint8_t k = 0; k < info.n_opds; ++k) {
        if (k > 0) out += ", ";
        // Operands print in table order, not storage order: GetIdx gives r[0], the index, then
        // r[1].
        switch (info.opds[k]) {
            case Opd::R0: r[0].append_to(out); break;
            case Opd::R1: r[1].append_to(out); break;
            case Opd::R2: r[2].append_to(out); break;
            case Opd::R3: t_.w.r3.append_to(out); break;
            case Opd::Count: append_num(out, count); break;
            case Opd::CountTo: append_num(out, count_to()); break;
            case Opd::Offset: append_num(out, offset()); break;
            case Opd::Index: append_num(out, index()); break;
            case Opd::OrMode: out += or_mode_name(or_mode()); break;
            case Opd::AccumType: out += accum_type_name(accum_type()); break;
            case Opd::ToRefKind: out += to_ref_kind_name(to_ref_kind()); break;
            // One operand kind yields four fields. A Pair loop over Local(0) and Local(1) with
            // break offset 5 and locals 2 to 4 prints as "IterRange(Local(0), Local(1),
            // Value(None), Pair, 5, 2, 4)".
            case Opd::IterLoop:
                fmt::format_to(std::back_inserter(out), "{}, {}, {}, {}",
                               range_form_name(range_form()), offset(), count, locals_end());
                break;
            case Opd::NVecPos: {
                const NVecPos& n = *t_.nvec;
                out += n.name();
                out += '(';
                // Stops at dims(), so the unused trailing positions are left out: an FVec2 gives 3
                // % 3 + 2 = 2 entries.
                for (int i = 0; i < n.dims(); ++i) {
                    if (i > 0) out += ", ";
                    n.pos[static_cast<size_t>(i)].append_to(out);
                }
                out += ')';
                break;
            }
            case Opd::Idx2:
                fmt::format_to(std::back_inserter(out), "({}, {})", (*t_.idx2)[0], (*t_.idx2)[1]);
                break;
            case Opd::Idx3:
                fmt::format_to(std::back_inserter(out), "({}, {}, {})", (*t_.idx3)[0],
                               (*t_.idx3)[1], (*t_.idx3)[2]);
                break;
            case Opd::Sym: out += t_.field->sym.debug(); break;
            case Opd::Sym2:
                out += '(' + (*t_.sym2)[0].debug() + ", " + (*t_.sym2)[1].debug() + ')';
                break;
            case Opd::Sym3:
                out += '(' + (*t_.sym3)[0].debug() + ", " + (*t_.sym3)[1].debug() + ", " +
                       (*t_.sym3)[2].debug() + ')';
                break;
            case Opd::Destr: out += t_.destr->debug(); break;
            // The closure has no printable form, hence the fixed "?"; only its two positions are
            // shown.
            case Opd::DirectFun:
                out += "Box<DirectFun:?;arg=";
                t_.direct->arg.append_to(out);
                out += ",res=";
                t_.direct->res.append_to(out);
                out += '>';
                break;
            case Opd::Method:
                out += '(';
                zv::append_debug_quoted(out, t_.method->name);
                out += ", ";
                append_num(out, t_.method->argc);
                out += ')';
                break;
            case Opd::JmpTbl: {
                out += '[';
                const auto& offs = *t_.table;
                for (size_t i = 0; i < offs.size(); ++i) {
                    if (i > 0) out += ", ";
                    append_num(out, offs[i]);
                }
                out += ']';
                break;
            }
            case Opd::CtrlFlow:
                // Next carries no value, so r[0] is printed for Break alone, matching what
                // for_each_pos visits.
                if (ctrl_kind() == CtrlFlowKind::Next) {
                    out += "Next";
                } else {
                    out += "Break(";
                    r[0].append_to(out);
                    out += ')';
                }
                break;
            case Opd::Builtin:
                switch (builtin_kind()) {
                    case BuiltinKind::Export:
                        out += "Export(";
                        zv::append_debug_quoted(out, *t_.name);
                        out += ", ";
                        r[0].append_to(out);
                        out += ')';
                        break;
                    case BuiltinKind::DumpStack:
                        out += "DumpStack(" + t_.pos->to_string() + ')';
                        break;
                    case BuiltinKind::DumpVM: out += "DumpVM(" + t_.pos->to_string() + ')'; break;
                }
                break;
        }
    }
    out += ')';
}

std::string Op::to_string() const {
    std::string s;
    append_to(s);
    return s;
}

// The targets are VarPos entries rather than ResPos operands, so this is where the listing shows
// them; the op itself holds only the source, in r[0].
std::string DestructureInfo::debug() const {
    std::string out = "DestructureInfo { vars: " + vars.debug() + ", poses: [";
    for (size_t i = 0; i < poses.size(); ++i) {
        if (i > 0) out += ", ";
        out += poses[i].to_string();
    }
    out += "], is_ref: ";
    out += is_ref ? "true" : "false";
    out += " }";
    return out;
}

}  // namespace qorla
