// The instruction set of the virtual machine: operand positions (ResPos), the 58 ops in one
// table, their out-of-line payloads and their listing text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qorla/core/proto_cache.h"
#include "qorla/core/rc.h"
#include "qorla/core/str_int.h"
#include "qorla/core/syn_pos.h"
#include "qorla/core/var_pos.h"
#include "qorla/core/vval.h"

namespace qorla {

class Env;

// --- Operand positions ------------------------------------------------------------------------

enum class ResKind : uint8_t {
    Local = 0,
    LocalRef = 1,
    Arg = 2,
    Up = 3,
    UpRef = 4,
    Global = 5,
    GlobalRef = 6,
    Data = 7,
    Stack = 8,
    Value = 9,
};

enum class ResValue : uint8_t {
    None = 0,
    OptNone = 1,
    Ret = 2,
    AccumVal = 3,
    AccumFun = 4,
    SelfObj = 5,
    SelfData = 6,
};

std::string_view res_kind_name(ResKind k);
std::string_view res_value_name(ResValue v);

// One operand: a slot, the top of the value stack or an immediate value. The index is 16 bits;
// a factory given a larger one marks the position (`overflowed`), and pushing an op that holds
// such a position records a compile error in the program instead of truncating silently.
struct ResPos {
    ResKind kind = ResKind::Value;
    ResValue val = ResValue::None;  // meaningful for Value; the overflow mark elsewhere
    uint16_t idx = 0;

    static ResPos local(size_t i) { return indexed(ResKind::Local, i); }
    static ResPos local_ref(size_t i) { return indexed(ResKind::LocalRef, i); }
    static ResPos arg(size_t i) { return indexed(ResKind::Arg, i); }
    static ResPos up(size_t i) { return indexed(ResKind::Up, i); }
    static ResPos up_ref(size_t i) { return indexed(ResKind::UpRef, i); }
    static ResPos global(size_t i) { return indexed(ResKind::Global, i); }
    static ResPos global_ref(size_t i) { return indexed(ResKind::GlobalRef, i); }
    static ResPos data(size_t i) { return indexed(ResKind::Data, i); }
    static constexpr ResPos stack() { return {ResKind::Stack, ResValue::None, 0}; }
    static constexpr ResPos value(ResValue v) { return {ResKind::Value, v, 0}; }
    static ResPos indexed(ResKind k, size_t i) {
        if (i > 0xFFFF) return {k, kOverflowMark, 0xFFFF};
        return {k, ResValue::None, static_cast<uint16_t>(i)};
    }

    bool overflowed() const { return kind != ResKind::Value && val == kOverflowMark; }
    bool is_stack() const { return kind == ResKind::Stack; }
    // Kind and value compared as one 16-bit field: one compare where the VM's fast paths test
    // for the result register or nowhere.
    bool is_value(ResValue v) const {
        const auto word = [](ResKind k, ResValue x) {
            return static_cast<uint16_t>(static_cast<unsigned>(k) | static_cast<unsigned>(x) << 8);
        };
        return word(kind, val) == word(ResKind::Value, v);
    }
    // The kinds whose index addresses Prog::data.
    bool is_data_index() const {
        return kind == ResKind::Global || kind == ResKind::GlobalRef || kind == ResKind::Data;
    }
    bool operator==(const ResPos&) const = default;

    // "Local(3)", "Stack(0)", "Value(Ret)".
    std::string to_string() const;
    void append_to(std::string& out) const;

    static constexpr ResValue kOverflowMark = static_cast<ResValue>(0xFF);
};
static_assert(sizeof(ResPos) == 4);

// --- Operand types ----------------------------------------------------------------------------

enum class OrMode : uint8_t {
    Bool = 0,
    SomeOp = 1,
    ExtSomeOp = 2,
    NoneOp = 3,
    ErrOp = 4,
    OptOp = 5
};
enum class AccumType : uint8_t { String = 0, Bytes = 1, Float = 2, Int = 3, Map = 4, Vec = 5 };
enum class ToRefKind : uint8_t { CaptureRef = 0, ToRef = 1, Deref = 2, Hidden = 3, Weak = 4 };
enum class CtrlFlowKind : uint8_t { Break = 0, Next = 1 };
enum class BuiltinKind : uint8_t { Export = 0, DumpStack = 1, DumpVM = 2 };
// The value an IterRange op's operands build where they do not give an integer range at once:
// `from => to`, `$i(from, to)` or `$i(from, to, step)`.
enum class RangeForm : uint8_t { Pair = 0, IVec2 = 1, IVec3 = 2 };

std::string_view or_mode_name(OrMode m);
std::string_view accum_type_name(AccumType t);
std::string_view to_ref_kind_name(ToRefKind k);
std::string_view range_form_name(RangeForm f);

// The components of a NewNVec: shape and number type, and x, y, z, w in order.
struct NVecPos {
    enum Kind : uint16_t { IVec2 = 0, IVec3 = 1, IVec4 = 2, FVec2 = 3, FVec3 = 4, FVec4 = 5 };
    Kind kind;
    std::array<ResPos, 4> pos;  // unused trailing entries are Value(None)

    static NVecPos ivec2(ResPos x, ResPos y) { return {IVec2, {x, y, {}, {}}}; }
    static NVecPos ivec3(ResPos x, ResPos y, ResPos z) { return {IVec3, {x, y, z, {}}}; }
    static NVecPos ivec4(ResPos x, ResPos y, ResPos z, ResPos w) { return {IVec4, {x, y, z, w}}; }
    static NVecPos fvec2(ResPos x, ResPos y) { return {FVec2, {x, y, {}, {}}}; }
    static NVecPos fvec3(ResPos x, ResPos y, ResPos z) { return {FVec3, {x, y, z, {}}}; }
    static NVecPos fvec4(ResPos x, ResPos y, ResPos z, ResPos w) { return {FVec4, {x, y, z, w}}; }

    int dims() const { return static_cast<int>(kind) % 3 + 2; }
    bool is_float() const { return kind >= FVec2; }
    std::string_view name() const;
};

// A native closure bound into a CallDirect op with its argument and result positions. It gives
// a plain value: no non-local exit can come back from it.
struct DirectFun : RcHead {
    using Fn = std::function<VVal(VVal, Env&)>;
    struct FnBox : RcHead {
        explicit FnBox(Fn f) : f(std::move(f)) {}
        Fn f;
    };

    // A test of the value alone (`is_none`): the op reads the value where it lies and calls the
    // test without the closure; the closure gives the same answer for the other callers.
    using Test = bool (*)(const VVal& v);

    explicit DirectFun(Fn f) : fun(Rc<FnBox>::make(std::move(f))) {}
    explicit DirectFun(Test t)
        : fun(Rc<FnBox>::make([t](VVal x, Env&) { return VVal::new_bol(t(x)); })), test(t) {}
    DirectFun(DirectFun&& o) noexcept
        : RcHead(), fun(std::move(o.fun)), test(o.test), arg(o.arg), res(o.res) {}
    Rc<FnBox> fun;
    Test test = nullptr;
    ResPos arg;
    ResPos res;
};

// The plan of a Destr op: the names of the target variables, where each lives, and whether
// the parts are assigned through references.
struct DestructureInfo {
    VVal vars;  // a vector of names, in source order
    std::vector<VarPos> poses;
    bool is_ref = false;

    // "DestructureInfo { vars: ..., poses: [...], is_ref: false }".
    std::string debug() const;
};

// The payload of CallMethodSym: the method name (interned once for map lookups), the
// argument count and the site's look-up cache.
struct MethodCall {
    std::string name;
    Symbol sym;
    uint16_t argc;
    mutable ProtoCache cache;
};

// --- The op table -----------------------------------------------------------------------------

// Where an operand lives in an Op and how it prints, in declaration order.
enum class Opd : uint8_t {
    R0,         // ResPos r[0]
    R1,         // ResPos r[1]
    R2,         // ResPos r[2]
    R3,         // ResPos r3()
    Count,      // 16-bit count (argument count, first local, loop distance)
    CountTo,    // second 16-bit count (end of a local range)
    Offset,     // 32-bit signed jump offset
    Index,      // 32-bit unsigned index
    OrMode,     // in sub
    AccumType,  // in sub
    ToRefKind,  // in sub
    NVecPos,    // out of line
    Idx2,       // out of line
    Idx3,       // out of line
    Sym,        // out of line
    Sym2,       // out of line
    Sym3,       // out of line
    Destr,      // out of line
    DirectFun,  // shared
    Method,     // out of line
    JmpTbl,     // out of line
    CtrlFlow,   // kind in sub, break value in r[0]
    Builtin,    // kind in sub, payload out of line, export value in r[0]
    IterLoop,   // RangeForm in sub, break offset, locals from count to the 16 bits beside it
};

// The instruction set, defined once: tag order, variant name and operands in declaration order.
// The tag enum, the listing text, the re-basing of appended programs, payload ownership and the
// 16-bit field checks all derive from this table.
#define QORLA_OP_TABLE(X)               \
    X(Mov, R0, R1)                      \
    X(NewOpt, R0, R1)                   \
    X(NewIter, R0, R1)                  \
    X(NewPair, R0, R1, R2)              \
    X(NewNVec, NVecPos, R0)             \
    X(Argv, R0)                         \
    X(ToRef, R0, R1, ToRefKind)         \
    X(ClearLocals, Count, CountTo)      \
    X(Accumulator, AccumType)           \
    X(PushLoopInfo, Count)              \
    X(Add, R0, R1, R2)                  \
    X(Sub, R0, R1, R2)                  \
    X(Mul, R0, R1, R2)                  \
    X(Div, R0, R1, R2)                  \
    X(Mod, R0, R1, R2)                  \
    X(Le, R0, R1, R2)                   \
    X(Lt, R0, R1, R2)                   \
    X(Ge, R0, R1, R2)                   \
    X(Gt, R0, R1, R2)                   \
    X(Eq, R0, R1, R2)                   \
    X(NewErr, R0, R1)                   \
    X(NewList, R0)                      \
    X(ListPush, R0, R1, R2)             \
    X(ListSplice, R0, R1, R2)           \
    X(NewMap, R0)                       \
    X(MapSetKey, R0, R1, R2, R3)        \
    X(MapSplice, R0, R1, R2)            \
    X(NewClos, R0, R1)                  \
    X(GetIdx, R0, Index, R1)            \
    X(GetIdx2, R0, Idx2, R1)            \
    X(GetIdx3, R0, Idx3, R1)            \
    X(GetSym, R0, Sym, R1)              \
    X(GetSym2, R0, Sym2, R1)            \
    X(GetSym3, R0, Sym3, R1)            \
    X(GetKey, R0, R1, R2)               \
    X(Destr, R0, Destr)                 \
    X(Call, Count, R0)                  \
    X(CallDirect, DirectFun)            \
    X(CallMethodKey, R0, R1, Count, R2) \
    X(CallMethodSym, R0, Method, R1)    \
    X(Apply, R0, R1, R2)                \
    X(Jmp, Offset)                      \
    X(JmpIfN, R0, Offset)               \
    X(OrJmp, R0, Offset, R1, OrMode)    \
    X(AndJmp, R0, Offset, R1)           \
    X(JmpTbl, R0, JmpTbl)               \
    X(CtrlFlow, CtrlFlow)               \
    X(Builtin, Builtin)                 \
    X(IterInit, R0, Offset)             \
    X(IterNext, R0)                     \
    X(Unwind)                           \
    X(LeJmpIfN, R0, R1)                 \
    X(LtJmpIfN, R0, R1)                 \
    X(GeJmpIfN, R0, R1)                 \
    X(GtJmpIfN, R0, R1)                 \
    X(ColAdd, R0, R1, R2, R3)           \
    X(IterRange, R0, R1, R2, IterLoop)  \
    X(End)

enum class OpTag : uint8_t {
#define QORLA_OP_ENUM(name, ...) name,
    QORLA_OP_TABLE(QORLA_OP_ENUM)
#undef QORLA_OP_ENUM
};

#define QORLA_OP_COUNT(name, ...) +1
inline constexpr size_t kOpCount = 0 QORLA_OP_TABLE(QORLA_OP_COUNT);
#undef QORLA_OP_COUNT
static_assert(kOpCount == 58);

// The table row of one op.
struct OpInfo {
    std::string_view name;
    std::array<Opd, 4> opds;
    uint8_t n_opds;
};
const OpInfo& op_info(OpTag t);

// --- The instruction --------------------------------------------------------------------------

// One instruction: a tag, a sub byte (OrMode, AccumType, ToRefKind, control-flow or builtin
// kind), a 16-bit count, three inline positions and a tail that holds either a fourth position
// and a 32-bit number, or one pointer to the out-of-line payload that the op owns.
class Op {
public:
    OpTag tag = OpTag::End;
    uint8_t sub = 0;
    uint16_t count = 0;
    ResPos r[3] = {};

    Op() = default;
    Op(Op&& o) noexcept : tag(o.tag), sub(o.sub), count(o.count), r{o.r[0], o.r[1], o.r[2]} {
        t_ = o.t_;
        o.tag = OpTag::End;
    }
    Op& operator=(Op&& o) noexcept {
        if (this != &o) {
            release();
            tag = o.tag;
            sub = o.sub;
            count = o.count;
            r[0] = o.r[0];
            r[1] = o.r[1];
            r[2] = o.r[2];
            t_ = o.t_;
            o.tag = OpTag::End;
        }
        return *this;
    }
    Op(const Op&) = delete;
    Op& operator=(const Op&) = delete;
    ~Op() { release(); }

    // --- Factories (operands in declaration order) ---------------------------------------
    static Op mov(ResPos src, ResPos dst) { return rr(OpTag::Mov, src, dst); }
    static Op new_opt(ResPos v, ResPos dst) { return rr(OpTag::NewOpt, v, dst); }
    static Op new_iter(ResPos v, ResPos dst) { return rr(OpTag::NewIter, v, dst); }
    static Op new_pair(ResPos second, ResPos first, ResPos dst) {
        return rrr(OpTag::NewPair, second, first, dst);
    }
    static Op new_nvec(const NVecPos& comps, ResPos dst);
    static Op argv(ResPos dst) { return rr(OpTag::Argv, dst, {}); }
    static Op to_ref(ResPos src, ResPos dst, ToRefKind k) {
        Op o = rr(OpTag::ToRef, src, dst);
        o.sub = static_cast<uint8_t>(k);
        return o;
    }
    static Op clear_locals(size_t from, size_t to);
    static Op accumulator(AccumType t) {
        Op o;
        o.tag = OpTag::Accumulator;
        o.sub = static_cast<uint8_t>(t);
        return o;
    }
    static Op push_loop_info(size_t distance);
    // Add .. Eq: the right operand comes first.
    static Op binop(OpTag t, ResPos right, ResPos left, ResPos dst) {
        return rrr(t, right, left, dst);
    }
    static Op new_err(ResPos v, ResPos dst) { return rr(OpTag::NewErr, v, dst); }
    // reserve: the elements the literal pushes, room made for them at once (the count field,
    // which the listing leaves out).
    static Op new_list(ResPos dst, size_t reserve = 0) {
        Op o = rr(OpTag::NewList, dst, {});
        o.count = static_cast<uint16_t>(reserve < 0xFFFF ? reserve : 0xFFFF);
        return o;
    }
    static Op list_push(ResPos item, ResPos vec, ResPos dst) {
        return rrr(OpTag::ListPush, item, vec, dst);
    }
    static Op list_splice(ResPos src, ResPos vec, ResPos dst) {
        return rrr(OpTag::ListSplice, src, vec, dst);
    }
    static Op new_map(ResPos dst) { return rr(OpTag::NewMap, dst, {}); }
    static Op map_set_key(ResPos v, ResPos key, ResPos map, ResPos dst) {
        Op o = rrr(OpTag::MapSetKey, v, key, map);
        o.t_.w.r3 = dst;
        return o;
    }
    static Op map_splice(ResPos src, ResPos map, ResPos dst) {
        return rrr(OpTag::MapSplice, src, map, dst);
    }
    static Op new_clos(ResPos fun, ResPos dst) { return rr(OpTag::NewClos, fun, dst); }
    static Op get_idx(ResPos src, uint32_t idx, ResPos dst) {
        Op o = rr(OpTag::GetIdx, src, dst);
        o.t_.w.num = idx;
        return o;
    }
    static Op get_idx2(ResPos src, uint32_t i1, uint32_t i2, ResPos dst);
    static Op get_idx3(ResPos src, uint32_t i1, uint32_t i2, uint32_t i3, ResPos dst);
    static Op get_sym(ResPos src, Symbol k, ResPos dst);
    static Op get_sym2(ResPos src, Symbol k1, Symbol k2, ResPos dst);
    static Op get_sym3(ResPos src, Symbol k1, Symbol k2, Symbol k3, ResPos dst);
    static Op get_key(ResPos container, ResPos key, ResPos dst) {
        return rrr(OpTag::GetKey, container, key, dst);
    }
    static Op destr(ResPos v, DestructureInfo info);
    static Op call(size_t argc, ResPos dst);
    // The DirectFun's positions are taken as they stand.
    static Op call_direct(Rc<DirectFun> f);
    static Op call_method_key(ResPos obj, ResPos key, size_t argc, ResPos dst);
    static Op call_method_sym(ResPos obj, std::string name, size_t argc, ResPos dst);
    static Op apply(ResPos args, ResPos fun, ResPos dst) {
        return rrr(OpTag::Apply, args, fun, dst);
    }
    static Op jmp(int32_t off) {
        Op o;
        o.tag = OpTag::Jmp;
        o.t_.w.num = static_cast<uint32_t>(off);
        return o;
    }
    static Op jmp_if_n(ResPos cond, int32_t off) {
        Op o = rr(OpTag::JmpIfN, cond, {});
        o.t_.w.num = static_cast<uint32_t>(off);
        return o;
    }
    static Op or_jmp(ResPos v, int32_t off, ResPos dst, OrMode m) {
        Op o = rr(OpTag::OrJmp, v, dst);
        o.t_.w.num = static_cast<uint32_t>(off);
        o.sub = static_cast<uint8_t>(m);
        return o;
    }
    static Op and_jmp(ResPos v, int32_t off, ResPos dst) {
        Op o = rr(OpTag::AndJmp, v, dst);
        o.t_.w.num = static_cast<uint32_t>(off);
        return o;
    }
    static Op jmp_tbl(ResPos idx, std::vector<int32_t> offsets);
    static Op ctrl_break(ResPos v) {
        Op o = rr(OpTag::CtrlFlow, v, {});
        o.sub = static_cast<uint8_t>(CtrlFlowKind::Break);
        return o;
    }
    static Op ctrl_next() {
        Op o;
        o.tag = OpTag::CtrlFlow;
        o.sub = static_cast<uint8_t>(CtrlFlowKind::Next);
        return o;
    }
    static Op export_value(ResPos v, std::string name);
    static Op dump_stack(SynPos pos);
    static Op dump_vm(SynPos pos);
    static Op iter_init(ResPos v, int32_t off) {
        Op o = rr(OpTag::IterInit, v, {});
        o.t_.w.num = static_cast<uint32_t>(off);
        return o;
    }
    static Op iter_next(ResPos dst) { return rr(OpTag::IterNext, dst, {}); }
    // The iteration loop over the integers from `from` below `to` by `step` (r[2], used by the
    // IVec3 form) with break distance off; its unwind entry clears the locals [first, end).
    // Operands of other kinds build the form's value, which the loop then walks as IterInit's.
    static Op iter_range(RangeForm form, ResPos from, ResPos to, ResPos step, int32_t off,
                         size_t first, size_t end);
    static Op unwind() {
        Op o;
        o.tag = OpTag::Unwind;
        return o;
    }
    static Op end() { return Op(); }
    // An ordering (Le, Lt, Ge, Gt) that pushes its result for the JmpIfN(Stack) right after it:
    // run as one step with that JmpIfN, which stays in place for the jumps that land on it.
    static Op ordering_jmp_if_n(const Op& ordering);
    // The ordering an ordering_jmp_if_n op runs (Lt for LtJmpIfN).
    static OpTag ordering_of(OpTag jmp_if_n);
    // `vec +> item` with the `+>` function fun, a data entry, called for anything but a vector.
    static Op col_add(ResPos item, ResPos vec, ResPos dst, ResPos fun) {
        Op o = rrr(OpTag::ColAdd, item, vec, dst);
        o.t_.w.r3 = fun;
        return o;
    }

    // --- Operand access (the tag decides which are meaningful) ---------------------------
    ResPos r3() const { return t_.w.r3; }
    ResPos& r3() { return t_.w.r3; }
    int32_t offset() const { return static_cast<int32_t>(t_.w.num); }
    uint32_t index() const { return t_.w.num; }
    uint16_t count_to() const { return static_cast<uint16_t>(t_.w.num); }
    OrMode or_mode() const { return static_cast<OrMode>(sub); }
    AccumType accum_type() const { return static_cast<AccumType>(sub); }
    ToRefKind to_ref_kind() const { return static_cast<ToRefKind>(sub); }
    CtrlFlowKind ctrl_kind() const { return static_cast<CtrlFlowKind>(sub); }
    BuiltinKind builtin_kind() const { return static_cast<BuiltinKind>(sub); }
    RangeForm range_form() const { return static_cast<RangeForm>(sub); }
    uint16_t locals_end() const { return t_.w.r3.idx; }
    const NVecPos& nvec() const { return *t_.nvec; }
    NVecPos& nvec() { return *t_.nvec; }
    const std::array<uint32_t, 2>& idx2() const { return *t_.idx2; }
    const std::array<uint32_t, 3>& idx3() const { return *t_.idx3; }
    const Symbol& sym() const { return t_.field->sym; }
    FieldCache& field() const { return *t_.field; }
    const std::array<Symbol, 2>& sym2() const { return *t_.sym2; }
    const std::array<Symbol, 3>& sym3() const { return *t_.sym3; }
    const DestructureInfo& destr_info() const { return *t_.destr; }
    DirectFun& direct() const { return *t_.direct; }
    const MethodCall& method() const { return *t_.method; }
    const std::vector<int32_t>& jmp_tbl() const { return *t_.table; }
    const std::string& export_name() const { return *t_.name; }
    const SynPos& dump_pos() const { return *t_.pos; }

    // Visits every operand position, payloads included (destinations too).
    template <class F>
    void for_each_pos(F&& f);

    // The listing text: "Mov(Local(0), Value(Ret))", "Unwind".
    std::string to_string() const;
    void append_to(std::string& out) const;

    // Set by a factory given a 16-bit count that does not fit; cleared by Prog::push_op, which
    // records the compile error.
    static constexpr uint8_t kCountOverflow = 0x80;
    bool count_overflowed() const;

private:
    static Op rr(OpTag t, ResPos a, ResPos b) {
        Op o;
        o.tag = t;
        o.r[0] = a;
        o.r[1] = b;
        return o;
    }
    static Op rrr(OpTag t, ResPos a, ResPos b, ResPos c) {
        Op o = rr(t, a, b);
        o.r[2] = c;
        return o;
    }
    void release();

    union Tail {
        struct {
            ResPos r3;
            uint32_t num;
        } w;
        NVecPos* nvec;
        std::array<uint32_t, 2>* idx2;
        std::array<uint32_t, 3>* idx3;
        FieldCache* field;
        std::array<Symbol, 2>* sym2;
        std::array<Symbol, 3>* sym3;
        DestructureInfo* destr;
        DirectFun* direct;  // holds one strong count
        MethodCall* method;
        std::vector<int32_t>* table;
        std::string* name;  // Builtin Export
        SynPos* pos;        // Builtin DumpStack, DumpVM
    };
    Tail t_ = {{{}, 0}};

    friend class Prog;
};

static_assert(sizeof(Op) >= 16 && sizeof(Op) <= 24, "an op stays one small fixed-size record");

template <class F>
void Op::for_each_pos(F&& f) {
    const OpInfo& info = op_info(tag);
    for (uint8_t k = 0; k < info.n_opds; ++k) {
        switch (info.opds[k]) {
            case Opd::R0: f(r[0]); break;
            case Opd::R1: f(r[1]); break;
            case Opd::R2: f(r[2]); break;
            case Opd::R3: f(t_.w.r3); break;
            case Opd::NVecPos:
                for (int i = 0; i < t_.nvec->dims(); ++i) f(t_.nvec->pos[static_cast<size_t>(i)]);
                break;
            case Opd::DirectFun:
                f(t_.direct->arg);
                f(t_.direct->res);
                break;
            case Opd::CtrlFlow:
                if (ctrl_kind() == CtrlFlowKind::Break) f(r[0]);
                break;
            case Opd::Builtin:
                if (builtin_kind() == BuiltinKind::Export) f(r[0]);
                break;
            default: break;
        }
    }
}

}  // namespace qorla
