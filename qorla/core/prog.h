// Prog: a compiled program (ops, data values, one debug position per op) and the operations
// the compiler builds it with.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "qorla/core/ops.h"
#include "qorla/core/rc.h"
#include "qorla/core/syn_pos.h"
#include "qorla/core/vval.h"

namespace qorla {

// Function values hold their program shared. The virtual machine only reads it.
class Prog : public RcHead {
public:
    Prog() = default;
    Prog(Prog&& o) noexcept
        : RcHead(),
          ops(std::move(o.ops)),
          data(std::move(o.data)),
          debug(std::move(o.debug)),
          cur_pos(std::move(o.cur_pos)),
          limit_error_(std::move(o.limit_error_)) {}
    Prog& operator=(Prog&& o) noexcept {
        ops = std::move(o.ops);
        data = std::move(o.data);
        debug = std::move(o.debug);
        cur_pos = std::move(o.cur_pos);
        limit_error_ = std::move(o.limit_error_);
        return *this;
    }
    virtual ~Prog() = default;

    // The pending position, taken by the next pushed op (an earlier pending one is dropped).
    void set_pos(SynPos pos) { cur_pos = std::move(pos); }
    // Appends the op with the pending position (possibly none) as its debug position. An op
    // holding a 16-bit field that did not fit records a compile error (see limit_error).
    void push_op(Op op);
    size_t op_count() const { return ops.size(); }
    // Replaces op i (a jump whose target became known); its position stays. The marks of the
    // op and of the one before it are set again as push_op sets them (the 16-bit fields are not
    // checked again).
    void set_op(size_t i, Op op);
    // Appends a data value; its index is what Data, Global and GlobalRef operands carry.
    size_t data_push(VVal v) {
        data.push_back(std::move(v));
        return data.size() - 1;
    }
    // Moves the other program behind this one, re-basing its data indices; its pending
    // position is dropped.
    void append(Prog&& other);

    // The ops with out-of-line payloads, each pushed with a copy of pos as its position.
    void op_jmp_tbl(const SynPos& pos, ResPos idx, std::vector<int32_t> offsets);
    void op_destr(const SynPos& pos, ResPos v, DestructureInfo info);
    void op_get_sym(const SynPos& pos, ResPos src, Symbol k, ResPos dst);
    void op_get_sym2(const SynPos& pos, ResPos src, Symbol k1, Symbol k2, ResPos dst);
    void op_get_sym3(const SynPos& pos, ResPos src, Symbol k1, Symbol k2, Symbol k3, ResPos dst);
    void op_call_method_sym(const SynPos& pos, ResPos obj, std::string name, size_t argc,
                            ResPos dst);
    // The positions are written into the DirectFun, which becomes shared by the op.
    void op_call_direct(const SynPos& pos, ResPos arg, DirectFun f, ResPos res);
    void op_dump_vm(const SynPos& pos);
    void op_dump_stack(const SynPos& pos);
    void op_export(const SynPos& pos, ResPos v, std::string name);

    // The first operand that did not fit its 16-bit field (a local, argument, upvalue or data
    // index, an argument count, a local range or a loop distance), pushed or re-based into
    // this program. Writers cannot fail, so the compiler asks here once the program is written
    // and reports the error instead of running the program.
    const std::optional<CompileError>& limit_error() const { return limit_error_; }

    // One line per op: "  3: Mov(Local(0), Value(Ret))".
    std::string listing() const;

    // The debug position of op i, if it has one.
    const SynPos* debug_pos(size_t i) const {
        return i < debug.size() && debug[i] ? &*debug[i] : nullptr;
    }

    std::vector<Op> ops;
    std::vector<VVal> data;
    std::vector<std::optional<SynPos>> debug;
    std::optional<SynPos> cur_pos;

private:
    void note_limit(const Op& op, const std::optional<SynPos>& pos, std::string_view what);

    std::optional<CompileError> limit_error_;
};

}  // namespace qorla
