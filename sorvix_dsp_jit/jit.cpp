// Translation of the expression tree into x86-64 machine code through asmjit's compiler (virtual
// registers, labels, register allocation), and loading of the code into W^X memory.
#include "sorvix_dsp_jit/jit.h"

#include <asmjit/x86.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/debug_text.h"
#include "common/panic.h"

namespace sorvix::jit {

namespace {

namespace x86 = asmjit::x86;
using asmjit::imm;
using asmjit::Label;

// Read once when a translator is constructed, so a change affects later compiles and leaves
// finished code as it is.
std::atomic<bool> g_force_floor_call{false};

bool host_has_sse41() {
    // The CPU is queried on the first call and the answer is kept for the rest of the process.
    static const bool has = asmjit::CpuInfo::host().hasFeature(asmjit::CpuFeatures::X86::kSSE4_1);
    return has;
}

// Gives generated code one plain address to call, which the overloaded std::floor does not offer
// directly.
double floor_call(double x) { return std::floor(x); }

struct NamedConstant {
    std::string_view name;
    double value;
};

// These names are looked up before variables when an expression is read, so a variable called "PI"
// cannot be read under that name.
constexpr NamedConstant kConstants[] = {
    {"E", 2.718281828459045},       {"PI", 3.141592653589793},        {"TAU", 6.283185307179586},
    {"1PI", 0.3183098861837907},    {"2PI", 0.6366197723675814},      {"PI2", 1.5707963267948966},
    {"PI3", 1.0471975511965979},    {"PI4", 0.7853981633974483},      {"PI6", 0.5235987755982989},
    {"PI8", 0.39269908169872414},   {"LN2", 0.6931471805599453},      {"LN10", 2.302585092994046},
    {"1SQRT2", 0.7071067811865476}, {"2SQRT_PI", 1.1283791670955126},
};

std::optional<double> named_constant(std::string_view name) {
    for (const auto& c : kConstants) {
        if (c.name == name) return c.value;
    }
    return std::nullopt;
}

// Positions of the pointer parameters in the array that compiled code receives.
enum PtrParam : int {
    // The order must match the parameter names that follow the six f64 parameters: parameter 6 has
    // index 0 here, and parameter 16 has index 10. The index times 8 is the byte offset in the
    // array.
    kSig1,
    kSig2,
    kAux,
    kState,
    kFState,
    kPv,
    kRv,
    kBufs,
    kBufLens,
    kTables,
    kTableLens,
};

// Pointer parameters that compiled code may read and write as one f64 cell. The others point at
// the arrays of state pointers, persistent values, buffer/table addresses and lengths: a store
// through them would break the bounds of every later access.
bool is_f64_cell(int k) { return k <= kState || k == kRv; }

constexpr int kPtrW = 8;

// asmjit reports emission errors here; the first one becomes the compile error.
class RecordingErrorHandler : public asmjit::ErrorHandler {
public:
    // Emission carries on after an error instead of throwing, so later messages may be mere
    // consequences; the first is kept, copied into a string, and checked once the code is
    // finalized.
    void handleError(asmjit::Error, const char* message, asmjit::BaseEmitter*) override {
        if (!failed) {
            failed = true;
            text = message;
        }
    }
    bool failed = false;
    std::string text;
};

using Value = std::expected<x86::Xmm, JITCompileError>;

// A right-hand operand: a register or a constant in the pool.
struct Operand {
    // Only one of reg and mem is meaningful, as is_mem says. The register may belong to a live
    // variable, so code that receives an operand must not write to it.
    x86::Xmm reg;
    x86::Mem mem;
    bool is_mem = false;

    asmjit::Operand op() const { return is_mem ? asmjit::Operand(mem) : asmjit::Operand(reg); }
};

// Pointer parameters keep just their index and are loaded at each use; f64 variables own one
// virtual register for the whole function, which is how an assignment in one statement reaches the
// next.
struct Variable {
    bool is_ptr;
    int ptr_index;  // for pointer parameters
    x86::Xmm reg;   // for f64 variables
};

// The type is kept beside the address because a call that needs node state hands it to the context
// to register an instance.
struct NodeFunction {
    DSPNodeTypeRef type;
    const void* address;
    std::vector<SignatureBit> signature;
    bool has_return;
};

// Walks the tree once and emits code as it goes. Node functions, parameters and locals must be
// declared before compile(), because names are resolved during the walk. The caller then emits the
// return and the queued cold blocks, in that order.
class DSPFunctionTranslator {
public:
    DSPFunctionTranslator(DSPNodeContext& ctx, x86::Compiler& cc, const JitModule& module)
        : dsp_ctx_(ctx),
          cc_(cc),
          module_(module),
          floor_inline_(host_has_sse41() && !g_force_floor_call.load()) {}

    // Reads the signature up to the first position without a bit and takes the address from the
    // module's symbols, which the JIT constructor filled. Types are declared even if the
    // expression does not call them, so one bad type fails the whole compile.
    std::expected<void, JITCompileError> declare_node_function(const DSPNodeTypeRef& type) {
        NodeFunction nf{type, module_.lookup(type->name()), {}, type->has_return_value()};
        for (size_t i = 0;; ++i) {
            const auto bit = type->signature(i);
            if (!bit) break;
            // Also ends the loop for a type whose signature reports a bit at every position.
            if (i >= asmjit::Globals::kMaxFuncArgs) {
                return std::unexpected(JITCompileError::DeclareTopFunError{
                    "node function " + zv::debug_quoted(type->name()) +
                    " has more parameters than the code generator can pass"});
            }
            nf.signature.push_back(*bit);
        }
        if (!nf.address) {
            return std::unexpected(JITCompileError::DeclareTopFunError{
                "node function " + zv::debug_quoted(type->name()) + " has no native address"});
        }
        // nf is copied here, so it is still intact for the move below when the name already
        // exists. A second type of the same name must have the same shape, and then the later one
        // is used.
        auto [it, inserted] = dsp_node_functions_.try_emplace(std::string(type->name()), nf);
        if (!inserted) {
            if (it->second.signature != nf.signature || it->second.has_return != nf.has_return) {
                return std::unexpected(JITCompileError::DeclareTopFunError{
                    "incompatible declaration of node function " + zv::debug_quoted(type->name())});
            }
            it->second = std::move(nf);
        }
        return {};
    }

    void declare_params(asmjit::FuncNode* func, const std::vector<std::string>& params) {
        for (size_t i = 0; i < params.size(); ++i) {
            // Leading parameters arrive in registers; the rest have no argument of their own and
            // are known by their index in the pointer array.
            if (i < ASTFun::kValueParamCount) {
                x86::Xmm reg = cc_.newXmmSd("p%zu", i);
                func->setArg(i, reg);
                variables_.insert_or_assign(params[i], Variable{false, -1, reg});
            } else {
                variables_.insert_or_assign(
                    params[i],
                    Variable{true, static_cast<int>(i - ASTFun::kValueParamCount), x86::Xmm()});
            }
            // Feeds the register names shown in the debug listing; with 17 parameters the first
            // local is "v17".
            ++var_index_;
        }
        // The array is the last native argument, right after the f64 ones, so its argument index
        // equals their count.
        ptr_params_ = cc_.newIntPtr("ptrs");
        func->setArg(ASTFun::kValueParamCount, ptr_params_);
    }

    // Locals start every sample at 0.0.
    void declare_locals(const std::vector<std::string>& locals) {
        for (const auto& name : locals) {
            // A local that repeats a parameter or an earlier local shares that variable and is not
            // zeroed again, which keeps the incoming parameter value.
            if (variables_.contains(name)) continue;
            x86::Xmm reg = cc_.newXmmSd("v%zu", var_index_++);
            cc_.xorpd(reg, reg);
            variables_.emplace(name, Variable{false, -1, reg});
        }
    }

    // Out-of-line paths (huge indices, index wrap-around, empty buffers) go after the return,
    // so the common path runs straight through.
    void emit_cold_blocks() {
        // Must run after the return is emitted and before the function is closed. Each block binds
        // a label that the main path already jumps to, so a block left out would leave that label
        // unbound.
        for (size_t i = 0; i < cold_.size(); ++i) cold_[i]();
        cold_.clear();
    }

    Value compile(const ASTNode& node) {
        // The payload type selects the overload. Every overload returns a register that no
        // variable owns, and callers rely on it: arithmetic overwrites its left operand in place.
        return std::visit([this](const auto& p) { return compile_kind(p); }, node.payload);
    }

private:
    // ---- constants and loads

    x86::Mem const_mem(double v) { return cc_.newDoubleConst(asmjit::ConstPoolScope::kLocal, v); }

    x86::Xmm const_f64(double v) {
        x86::Xmm r = cc_.newXmmSd();
        // Tests the bits rather than comparing with 0.0, because -0.0 == 0.0 holds and clearing
        // the register would lose the sign. -0.0 is therefore loaded from the pool.
        if (std::bit_cast<uint64_t>(v) == 0) {
            cc_.xorpd(r, r);
        } else {
            cc_.movsd(r, const_mem(v));
        }
        return r;
    }

    x86::Xmm zero() { return const_f64(0.0); }

    // For a register operand this hands back the same register, possibly a variable's own, so the
    // result is for reading only.
    x86::Xmm to_reg(const Operand& o) {
        if (!o.is_mem) return o.reg;
        x86::Xmm r = cc_.newXmmSd();
        cc_.movsd(r, o.mem);
        return r;
    }

    // A pointer parameter, loaded from the parameter array.
    std::optional<x86::Gp> ptr_var(std::string_view name) {
        const auto it = variables_.find(std::string(name));
        if (it == variables_.end() || !it->second.is_ptr) return std::nullopt;
        // Loaded afresh at each use. A register shared between uses could have been filled in an
        // If branch that did not run.
        x86::Gp g = cc_.newIntPtr();
        cc_.mov(g, x86::ptr(ptr_params_, it->second.ptr_index * kPtrW));
        return g;
    }

    std::expected<x86::Gp, JITCompileError> required_ptr(std::string_view name) {
        if (auto g = ptr_var(name)) return *g;
        return std::unexpected(JITCompileError::UndefinedVariable{std::string(name)});
    }

    // The f64 cell behind a "&" name.
    std::expected<x86::Mem, JITCompileError> f64_cell(const std::string& name) {
        const auto it = variables_.find(name);
        // Rejects names such as "&pv" and "&bufs" as undefined, although they are declared,
        // because their arrays hold pointers, lengths or several values rather than one cell.
        if (it == variables_.end() || !it->second.is_ptr || !is_f64_cell(it->second.ptr_index)) {
            return std::unexpected(JITCompileError::UndefinedVariable{name});
        }
        x86::Gp g = *ptr_var(name);
        return x86::qword_ptr(g);
    }

    std::expected<x86::Mem, JITCompileError> persistent_cell(const std::string& name) {
        // The index is resolved at compile time and becomes a fixed offset: index 3 is byte 24
        // from "&pv".
        const auto idx = dsp_ctx_.get_persistent_variable_index(name);
        if (!idx) return std::unexpected(JITCompileError::UndefinedVariable{name});
        auto pv = required_ptr("&pv");
        if (!pv) return std::unexpected(pv.error());
        return x86::qword_ptr(*pv, static_cast<int32_t>(*idx * sizeof(double)));
    }

    // An ordinary f64 variable (no special prefix, not a constant name).
    const Variable* plain_variable(const std::string& name) const {
        // Null means "not usable in place", not an error: operand() then goes through compile(),
        // which handles constants and prefixed names or reports the undefined one.
        if (named_constant(name)) return nullptr;
        if (!name.empty() && std::string_view("$%&*").find(name[0]) != std::string_view::npos) {
            return nullptr;
        }
        const auto it = variables_.find(name);
        if (it == variables_.end() || it->second.is_ptr) return nullptr;
        return &it->second;
    }

    // The right operand of an operation: literals stay in the constant pool and plain variables
    // are used in place (nothing runs between reading them and the operation).
    std::expected<Operand, JITCompileError> operand(const ASTNode& node) {
        // Must be called after the left side has been compiled, since a variable used in place
        // shows its value at the time of the operation. The result must feed the very next
        // operation, before any other expression is compiled.
        if (const auto* lit = node.as<ASTNode::Lit>()) {
            return Operand{x86::Xmm(), const_mem(lit->value), true};
        }
        if (const auto* v = node.as<ASTNode::Var>()) {
            if (const Variable* var = plain_variable(v->name)) return Operand{var->reg, {}, false};
        }
        auto r = compile(node);
        if (!r) return std::unexpected(r.error());
        return Operand{*r, {}, false};
    }

    // ---- node kinds

    Value compile_kind(const ASTNode::Lit& n) { return const_f64(n.value); }

    Value compile_kind(const ASTNode::Var& n) {
        const std::string& name = n.name;
        // Constants come first, then the first character selects the storage. An empty name gets
        // '\0' and ends in the default case as undefined.
        if (const auto c = named_constant(name)) return const_f64(*c);
        const char first = name.empty() ? '\0' : name[0];
        x86::Xmm out = cc_.newXmmSd();
        switch (first) {
            case '$': {
                int slot;
                // The slots are consecutive f64 values behind "&aux", at byte offsets 0, 8 and 16.
                if (name == "$srate") {
                    slot = 0;
                } else if (name == "$israte") {
                    slot = 1;
                } else if (name == "$reset") {
                    slot = 2;
                } else {
                    return std::unexpected(JITCompileError::UndefinedVariable{name});
                }
                auto aux = required_ptr("&aux");
                if (!aux) return std::unexpected(aux.error());
                cc_.movsd(out, x86::qword_ptr(*aux, slot * 8));
                return out;
            }
            case '%': {
                // Accepts exactly "%1" to "%5", so the offset below stays within five values: "%3"
                // reads byte ('3' - '1') * 8 = 16 of "&rv". It sees whatever was last stored
                // there, for example by a call with an output pointer.
                if (name.size() != 2 || name[1] < '1' || name[1] > '5') {
                    return std::unexpected(JITCompileError::InvalidReturnValueAccess{name});
                }
                auto rv = required_ptr("&rv");
                if (!rv) return std::unexpected(rv.error());
                cc_.movsd(out, x86::qword_ptr(*rv, (name[1] - '1') * 8));
                return out;
            }
            case '&': {
                auto cell = f64_cell(name);
                if (!cell) return std::unexpected(cell.error());
                cc_.movsd(out, *cell);
                return out;
            }
            case '*': {
                auto cell = persistent_cell(name);
                if (!cell) return std::unexpected(cell.error());
                cc_.movsd(out, *cell);
                return out;
            }
            default: {
                const auto it = variables_.find(name);
                if (it == variables_.end() || it->second.is_ptr) {
                    return std::unexpected(JITCompileError::UndefinedVariable{name});
                }
                // A copy: a later assignment in the same expression must not change this value.
                cc_.movapd(out, it->second.reg);
                return out;
            }
        }
    }

    Value compile_kind(const ASTNode::Assign& n) {
        // The value is compiled before the target is resolved, and its register is also the result
        // of the expression. That register is separate from the variable's, so a later assignment
        // to the variable does not change this result.
        auto v = compile(*n.value);
        if (!v) return v;
        const std::string& name = n.name;
        const char first = name.empty() ? '\0' : name[0];
        if (first == '&') {
            auto cell = f64_cell(name);
            if (!cell) return std::unexpected(cell.error());
            cc_.movsd(*cell, *v);
        } else if (first == '*') {
            auto cell = persistent_cell(name);
            if (!cell) return std::unexpected(cell.error());
            cc_.movsd(*cell, *v);
        } else {
            const auto it = variables_.find(name);
            if (it == variables_.end() || it->second.is_ptr) {
                return std::unexpected(JITCompileError::UndefinedVariable{name});
            }
            cc_.movapd(it->second.reg, *v);
        }
        return v;
    }

    // 1.0 for an all-ones compare mask, 0.0 for zero.
    void mask_to_unit(x86::Xmm mask) {
        x86::Xmm one = const_f64(1.0);
        // The compare left all 64 bits set or clear, so the AND yields the exact bit pattern of
        // 1.0 or of 0.0 without a branch.
        cc_.andpd(mask, one);
    }

    Value compile_kind(const ASTNode::BinOp& n) {
        // The left side is already in its own register. With x = 1, the expression x + (x = 3)
        // adds the old 1 to 3 and gives 4.
        auto l = compile(*n.left);
        if (!l) return l;
        auto r = operand(*n.right);
        if (!r) return std::unexpected(r.error());
        const x86::Xmm a = *l;
        switch (n.op) {
            // The generic emit is used because the right operand may be a register or a pool
            // constant. Each operation overwrites a, which is free to change. Division has no zero
            // check, so x / 0 follows the IEEE rules.
            case ASTBinOp::Add: cc_.emit(x86::Inst::kIdAddsd, a, r->op()); return a;
            case ASTBinOp::Sub: cc_.emit(x86::Inst::kIdSubsd, a, r->op()); return a;
            case ASTBinOp::Mul: cc_.emit(x86::Inst::kIdMulsd, a, r->op()); return a;
            case ASTBinOp::Div: cc_.emit(x86::Inst::kIdDivsd, a, r->op()); return a;
            case ASTBinOp::Eq:
            case ASTBinOp::Ne:
            case ASTBinOp::Lt:
            case ASTBinOp::Le: {
                // NEQ is the unordered-or-unequal predicate: the negation of ordered equality.
                const uint32_t pred = n.op == ASTBinOp::Eq   ? uint32_t(x86::CmpImm::kEQ)
                                      : n.op == ASTBinOp::Ne ? uint32_t(x86::CmpImm::kNEQ)
                                      : n.op == ASTBinOp::Lt ? uint32_t(x86::CmpImm::kLT)
                                                             : uint32_t(x86::CmpImm::kLE);
                // With a NaN on either side, Eq, Lt and Le give 0.0 and Ne gives 1.0.
                cc_.emit(x86::Inst::kIdCmpsd, a, r->op(), imm(pred));
                mask_to_unit(a);
                return a;
            }
            case ASTBinOp::Gt:
            case ASTBinOp::Ge: {
                // a > b is b < a: the mask lands in a copy of b.
                x86::Xmm b = cc_.newXmmSd();
                // The compare overwrites its first operand, and r may be the register of a live
                // variable, so it works on a copy.
                if (r->is_mem) {
                    cc_.movsd(b, r->mem);
                } else {
                    cc_.movapd(b, r->reg);
                }
                // Operands are swapped rather than using the negated predicates "not less or
                // equal" and "not less", which would hold for NaN. For example, 3 > 2 is computed
                // as 2 < 3.
                const uint32_t pred =
                    n.op == ASTBinOp::Gt ? uint32_t(x86::CmpImm::kLT) : uint32_t(x86::CmpImm::kLE);
                cc_.emit(x86::Inst::kIdCmpsd, b, a, imm(pred));
                mask_to_unit(b);
                return b;
            }
        }
        return a;
    }

    // Jumps to `on_false` unless the condition holds (NaN never holds, except for Ne).
    std::expected<void, JITCompileError> branch_unless(const ASTNode& cond, Label on_false) {
        // A direct comparison branches on the CPU flags without first building 1.0 or 0.0. Other
        // conditions are computed as a number and hold from 0.5 upwards: 0.5 takes the branch,
        // 0.49 does not.
        const auto* b = cond.as<ASTNode::BinOp>();
        if (!b || !is_comparison(b->op)) {
            auto v = compile(cond);
            if (!v) return std::unexpected(v.error());
            cc_.ucomisd(*v, const_mem(0.5));
            cc_.jb(on_false);  // below 0.5 or unordered
            return {};
        }
        auto l = compile(*b->left);
        if (!l) return std::unexpected(l.error());
        auto r = operand(*b->right);
        if (!r) return std::unexpected(r.error());
        switch (b->op) {
            case ASTBinOp::Eq:
                // An unordered compare sets the zero, parity and carry flags together, so a NaN
                // looks equal to jne. The parity jump sorts it out.
                cc_.emit(x86::Inst::kIdUcomisd, *l, r->op());
                cc_.jp(on_false);
                cc_.jne(on_false);
                break;
            case ASTBinOp::Ne: {
                const Label holds = cc_.newLabel();
                cc_.emit(x86::Inst::kIdUcomisd, *l, r->op());
                // Must come before je: for NaN the zero flag is set too, and je would wrongly
                // treat the values as equal.
                cc_.jp(holds);
                cc_.je(on_false);
                cc_.bind(holds);
                break;
            }
            case ASTBinOp::Lt:
                // Compared as right against left. In the natural order "less" is the carry flag,
                // which NaN also sets; swapped, "holds" means carry and zero are both clear, so
                // NaN goes to on_false. The first operand must be a register, hence to_reg.
                cc_.ucomisd(to_reg(*r), *l);
                cc_.jbe(on_false);
                break;
            case ASTBinOp::Le:
                // Swapped for the same reason, but equality holds here, so only the carry flag
                // leads to on_false.
                cc_.ucomisd(to_reg(*r), *l);
                cc_.jb(on_false);
                break;
            case ASTBinOp::Gt:
                cc_.emit(x86::Inst::kIdUcomisd, *l, r->op());
                cc_.jbe(on_false);
                break;
            case ASTBinOp::Ge:
                cc_.emit(x86::Inst::kIdUcomisd, *l, r->op());
                cc_.jb(on_false);
                break;
            default: break;
        }
        return {};
    }

    Value compile_kind(const ASTNode::If& n) {
        const Label else_l = cc_.newLabel();
        const Label join = cc_.newLabel();
        if (auto c = branch_unless(*n.cond, else_l); !c) return std::unexpected(c.error());
        // Both branches copy their result into this one register, so it is defined whichever path
        // reaches the join. Assignments inside a branch take effect only when that branch runs.
        x86::Xmm out = cc_.newXmmSd();
        auto t = compile(*n.then_branch);
        if (!t) return t;
        cc_.movapd(out, *t);
        cc_.jmp(join);
        cc_.bind(else_l);
        if (n.else_branch) {
            auto e = compile(*n.else_branch);
            if (!e) return e;
            cc_.movapd(out, *e);
        } else {
            // A missing else branch gives 0.0.
            cc_.xorpd(out, out);
        }
        cc_.bind(join);
        return out;
    }

    Value compile_kind(const ASTNode::Call& n) {
        const auto it = dsp_node_functions_.find(n.name);
        if (it == dsp_node_functions_.end()) {
            return std::unexpected(JITCompileError::UndefinedDSPNode{n.name});
        }
        const NodeFunction& nf = it->second;
        // The native signature grows in step with args; each case below must add to both, in
        // signature order, or the function would receive its parameters in the wrong places.
        asmjit::FuncSignatureBuilder sig(asmjit::CallConvId::kHost);
        std::vector<asmjit::BaseReg> args;
        size_t next_arg = 0;
        for (const SignatureBit bit : nf.signature) {
            switch (bit) {
                case SignatureBit::Value: {
                    // next_arg advances for Value positions only. With "vDSv" the two expression
                    // arguments fill positions 0 and 3. Arguments beyond the last Value position
                    // are not compiled.
                    if (next_arg >= n.args.size()) {
                        return std::unexpected(JITCompileError::NotEnoughArgsInCall{n.name, n.uid});
                    }
                    // The result has its own register, so f(x, x = 2) still passes the old x
                    // first.
                    auto v = compile(*n.args[next_arg++]);
                    if (!v) return v;
                    args.push_back(*v);
                    sig.addArgT<double>();
                    break;
                }
                case SignatureBit::DSPStatePtr: {
                    auto p = required_ptr("&state");
                    if (!p) return std::unexpected(p.error());
                    args.push_back(*p);
                    sig.addArgT<void*>();
                    break;
                }
                case SignatureBit::NodeStatePtr: {
                    // Registers the state for this call's uid at compile time. Only its position
                    // goes into the code; the pointer itself is read from "&fstate" each time the
                    // call runs.
                    const auto pos = dsp_ctx_.add_dsp_node_instance(nf.type, n.uid);
                    if (!pos) {
                        return std::unexpected(JITCompileError::NodeStateError{pos.error(), n.uid});
                    }
                    auto fstate = required_ptr("&fstate");
                    if (!fstate) return std::unexpected(fstate.error());
                    x86::Gp p = cc_.newIntPtr();
                    cc_.mov(p, x86::ptr(*fstate, static_cast<int32_t>(*pos * kPtrW)));
                    args.push_back(p);
                    sig.addArgT<void*>();
                    break;
                }
                case SignatureBit::OutputPtr: {
                    auto rv = required_ptr("&rv");
                    // The function may write its extra results here, and the expression reads them
                    // back as "%1" to "%5". Another call that writes to the same array replaces
                    // them.
                    if (!rv) return std::unexpected(rv.error());
                    args.push_back(*rv);
                    sig.addArgT<void*>();
                    break;
                }
            }
        }
        if (nf.has_return) sig.setRetT<double>();
        asmjit::InvokeNode* call = nullptr;
        cc_.invoke(&call, imm(nf.address), sig);
        // Arguments are attached to the invoke node after it is created; the register allocator
        // then moves them to where the calling convention wants them.
        for (size_t i = 0; i < args.size(); ++i) call->setArg(i, args[i]);
        // A call without a return value still needs a result as an expression, and that is 0.0.
        if (!nf.has_return) return zero();
        x86::Xmm out = cc_.newXmmSd();
        call->setRet(0, out);
        return out;
    }

    Value compile_kind(const ASTNode::BufDecl& n) {
        if (n.buffer >= dsp_ctx_.config.buffer_count) {
            return std::unexpected(JITCompileError::UnknownBuffer{n.buffer});
        }
        // Takes effect at compile time and emits no code, so a declaration inside an If branch
        // counts even if the branch does not run. A later declaration of the same buffer replaces
        // the length.
        dsp_ctx_.requested_buffer_lengths[n.buffer] = n.length;
        return zero();
    }

    x86::Xmm floor_of(x86::Xmm p) {
        // The result goes to a new register and p is left alone, because interpolation later needs
        // p minus its floor.
        x86::Xmm f = cc_.newXmmSd();
        if (floor_inline_) {
            // Rounds toward minus infinity, so -0.5 gives -1, and suppresses the inexact
            // exception.
            cc_.roundsd(f, p, imm(uint32_t(x86::RoundImm::kDown | x86::RoundImm::kSuppress)));
        } else {
            asmjit::InvokeNode* call = nullptr;
            cc_.invoke(&call, imm(reinterpret_cast<const void*>(&floor_call)),
                       asmjit::FuncSignatureT<double, double>(asmjit::CallConvId::kHost));
            call->setArg(0, p);
            call->setRet(0, f);
        }
        return f;
    }

    // f (a floored position) as an unsigned 64-bit integer with saturation: negative values and
    // NaN give 0, 2^64 and above give 2^64 - 1.
    x86::Gp saturated_index(x86::Xmm f) {
        x86::Gp i = cc_.newUInt64();
        x86::Xmm t = cc_.newXmmSd();
        // Works on a copy, since the caller still subtracts the unclamped f from the position.
        cc_.movapd(t, f);
        cc_.maxsd(t, const_mem(0.0));  // maxsd yields its second operand for NaN
        cc_.ucomisd(t, const_mem(0x1p63));
        const Label big = cc_.newLabel();
        const Label back = cc_.newLabel();
        // The conversion instruction is signed and cannot represent 2^63 or more, so those values
        // go to the cold block.
        cc_.jae(big);
        cc_.cvttsd2si(i, t);
        cc_.bind(back);
        cold_.push_back([this, i, t, big, back] {
            cc_.bind(big);
            // Sets all 64 bits, which is 2^64 - 1, before the compare, so the jump straight back
            // already carries the saturated result.
            cc_.mov(i, int64_t(-1));
            cc_.ucomisd(t, const_mem(0x1p64));
            cc_.jae(back);
            // Moves the value into signed range, converts it, and puts the top bit back. For 2^63
            // + 2048 the difference is 2048, and setting bit 63 restores the full index. The bit
            // goes through a register because xor takes no 64-bit immediate.
            cc_.subsd(t, const_mem(0x1p63));
            cc_.cvttsd2si(i, t);
            x86::Gp top = cc_.newUInt64();
            cc_.mov(top, uint64_t(1) << 63);
            cc_.xor_(i, top);
            cc_.jmp(back);
        });
        return i;
    }

    // i mod len; jumps to `empty` when len is 0.
    x86::Gp wrapped(x86::Gp i, x86::Gp len, Label empty) {
        x86::Gp w = cc_.newUInt64();
        cc_.mov(w, i);
        // The common case is an index already in range, which avoids a division. The compare is
        // unsigned, and length 0 lands in the slow path as well, because no index is below 0.
        cc_.cmp(w, len);
        const Label slow = cc_.newLabel();
        const Label back = cc_.newLabel();
        cc_.jae(slow);
        cc_.bind(back);
        cold_.push_back([this, i, len, w, slow, back, empty] {
            cc_.bind(slow);
            // Must precede the division, since dividing by zero raises a CPU exception.
            cc_.test(len, len);
            cc_.jz(empty);
            x86::Gp hi = cc_.newUInt64();
            x86::Gp lo = cc_.newUInt64();
            // div takes the 128-bit number hi:lo, so hi has to be zero. It leaves the quotient in
            // lo and the remainder in hi: 10 divided by length 8 leaves 2.
            cc_.xor_(hi, hi);
            cc_.mov(lo, i);
            cc_.div(hi, lo, len);
            cc_.mov(w, hi);
            cc_.jmp(back);
        });
        return w;
    }

    x86::Xmm load_sample(x86::Gp base, x86::Gp w, bool table) {
        x86::Xmm v = cc_.newXmmSd();
        // Table entries are 4-byte floats, widened to f64 while loading; buffer entries are 8-byte
        // doubles. The last address argument is the shift that scales the index, 2 or 3. w must
        // already be below the length.
        if (table) {
            cc_.cvtss2sd(v, x86::dword_ptr(base, w, 2));
        } else {
            cc_.movsd(v, x86::qword_ptr(base, w, 3));
        }
        return v;
    }

    Value compile_kind(const ASTNode::BufOp& n) {
        using K = ASTBufOp::Kind;
        auto p = compile(*n.index);
        if (!p) return p;
        const bool table = n.op.on_table();
        const size_t num = n.op.index;
        // The buffer or table number is a constant of the expression, so it is checked here once
        // and the generated code does not test it.
        if (table ? num >= dsp_ctx_.config.tables.size() : num >= dsp_ctx_.config.buffer_count) {
            if (table) return std::unexpected(JITCompileError::UnknownTable{num});
            return std::unexpected(JITCompileError::UnknownBuffer{num});
        }
        auto ptrs = required_ptr(table ? "&tables" : "&bufs");
        if (!ptrs) return std::unexpected(ptrs.error());
        auto lens = required_ptr(table ? "&table_lens" : "&buf_lens");
        if (!lens) return std::unexpected(lens.error());

        std::optional<x86::Xmm> value;
        // The value is evaluated after the index but before the address and length are loaded. A
        // node function called inside it can receive "&state", so loading them afterwards picks up
        // what it left there.
        if (n.op.kind == K::Write) {
            if (!n.value) return std::unexpected(JITCompileError::NoValueBufferWrite{num});
            auto v = compile(*n.value);
            if (!v) return v;
            value = *v;
        }

        // The address and length arrays both have 8-byte entries, so one offset serves both:
        // number 2 is at byte 16.
        const int32_t off = static_cast<int32_t>(num * kPtrW);
        x86::Gp base = cc_.newIntPtr();
        x86::Gp len = cc_.newUInt64();
        cc_.mov(base, x86::ptr(*ptrs, off));
        cc_.mov(len, x86::ptr(*lens, off));
        const x86::Xmm f = floor_of(*p);
        const x86::Gp i = saturated_index(f);
        const Label done = cc_.newLabel();
        // The wrap-around block jumps here for length 0. The label must be bound exactly once, so
        // the write path and the read path each queue their own block for it.
        const Label empty = cc_.newLabel();
        const x86::Gp w = wrapped(i, len, empty);

        if (n.op.kind == K::Write) {
            cc_.movsd(x86::qword_ptr(base, w, 3), *value);
            cc_.bind(done);
            // Writing to an empty buffer stores nothing and continues after the store.
            cold_.push_back([this, empty, done] {
                cc_.bind(empty);
                cc_.jmp(done);
            });
            // Emitted after done is bound, so both paths run it. A write yields 0.0 as an
            // expression, not the stored value.
            return zero();
        }

        x86::Xmm out = cc_.newXmmSd();
        if (n.op.kind == K::Read || n.op.kind == K::TableRead) {
            cc_.movapd(out, load_sample(base, w, table));
        } else {
            // Next position (i + 1) mod len, from the already wrapped one.
            x86::Gp w2 = cc_.newUInt64();
            x86::Gp z = cc_.newUInt64();
            cc_.lea(w2, x86::ptr(w, 1));
            // Must come before the compare, because xor changes the flags that cmove tests. As w
            // is below len, w + 1 can at most equal it, so an equality test is enough: with length
            // 8, position 7 continues at 0. With length 1 both positions are 0.
            cc_.xor_(z, z);
            cc_.cmp(w2, len);
            cc_.cmove(w2, z);
            const x86::Xmm a = load_sample(base, w, table);
            const x86::Xmm b = load_sample(base, w2, table);
            x86::Xmm frac = cc_.newXmmSd();
            cc_.movapd(frac, *p);
            // The fraction is taken from the original position, not the wrapped index. At 2.25 it
            // is 0.25; with samples 4 and 8 the result is 4 * 0.75 + 8 * 0.25 = 5.
            cc_.subsd(frac, f);
            x86::Xmm rest = const_f64(1.0);
            cc_.subsd(rest, frac);
            cc_.mulsd(a, rest);
            cc_.mulsd(b, frac);
            cc_.addsd(a, b);
            cc_.movapd(out, a);
        }
        cc_.bind(done);
        cold_.push_back([this, empty, done, out] {
            cc_.bind(empty);
            // Reading an empty buffer or table gives 0.0. Setting out here defines it on this path
            // too, since the loads were skipped.
            cc_.xorpd(out, out);
            cc_.jmp(done);
        });
        return out;
    }

    // An unsigned 64-bit integer as f64.
    x86::Xmm u64_to_f64(x86::Gp x) {
        x86::Xmm out = cc_.newXmmSd();
        // The conversion writes just the low half of the register, so it is cleared first to give
        // the rest a defined value.
        cc_.xorpd(out, out);
        const Label big = cc_.newLabel();
        const Label back = cc_.newLabel();
        cc_.test(x, x);
        // The conversion is signed, so a value with the top bit set would come out negative; it
        // takes the cold path.
        cc_.js(big);
        cc_.cvtsi2sd(out, x);
        cc_.bind(back);
        cold_.push_back([this, x, out, big, back] {
            // Halve with the lost bit kept as a sticky bit, convert, double: rounds correctly.
            cc_.bind(big);
            x86::Gp h = cc_.newUInt64();
            x86::Gp lsb = cc_.newUInt64();
            cc_.mov(h, x);
            // Without the sticky bit, 2^63 + 1025 would halve to an exact tie and round down to
            // 2^63. With it, the half is 2^62 + 513, which rounds up to 2^62 + 1024 and doubles to
            // 2^63 + 2048, the nearest f64.
            cc_.shr(h, 1);
            cc_.mov(lsb, x);
            cc_.and_(lsb, 1);
            cc_.or_(h, lsb);
            cc_.cvtsi2sd(out, h);
            cc_.addsd(out, out);
            cc_.jmp(back);
        });
        return out;
    }

    Value compile_kind(const ASTNode::Len& n) {
        const bool table = n.op.kind == ASTLenOp::Kind::Table;
        const size_t num = n.op.index;
        if (table && num >= dsp_ctx_.config.tables.size()) {
            return std::unexpected(JITCompileError::UnknownTable{num});
        }
        if (!table && num >= dsp_ctx_.config.buffer_count) {
            return std::unexpected(JITCompileError::UnknownBuffer{num});
        }
        auto lens = required_ptr(table ? "&table_lens" : "&buf_lens");
        if (!lens) return std::unexpected(lens.error());
        x86::Gp len = cc_.newUInt64();
        // The length is read when the code runs, so it follows a buffer or table that was swapped
        // after compiling.
        cc_.mov(len, x86::ptr(*lens, static_cast<int32_t>(num * kPtrW)));
        return u64_to_f64(len);
    }

    Value compile_kind(const ASTNode::Stmts& n) {
        // An empty list gives 0.0. Otherwise every statement is emitted in order for its effects,
        // and the value of the last one is the result.
        if (n.stmts.empty()) return zero();
        x86::Xmm last;
        for (const auto& s : n.stmts) {
            auto v = compile(*s);
            if (!v) return v;
            last = *v;
        }
        return last;
    }

    DSPNodeContext& dsp_ctx_;
    x86::Compiler& cc_;
    const JitModule& module_;
    // Fixed at construction, so one function uses the same floor method throughout.
    const bool floor_inline_;
    std::unordered_map<std::string, Variable> variables_;
    size_t var_index_ = 0;
    std::unordered_map<std::string, NodeFunction> dsp_node_functions_;
    x86::Gp ptr_params_;
    // Queued emitters for the out-of-line blocks. They capture registers and labels by value and
    // this translator by pointer, so it must still exist when they run.
    std::vector<std::function<void()>> cold_;
};

// Places the finished code into fresh pages of the module and seals them read+execute.
std::expected<const void*, std::string> load_code(asmjit::CodeHolder& code, JitModule& module,
                                                  const Label& entry) {
    // Flattening gives the sections their offsets, which the links and the total size depend on,
    // so it comes before both.
    if (const auto e = code.flatten()) return std::unexpected(asmjit::DebugUtils::errorAsString(e));
    if (const auto e = code.resolveUnresolvedLinks()) {
        return std::unexpected(asmjit::DebugUtils::errorAsString(e));
    }
    auto rw = module.reserve_code(code.codeSize());
    if (!rw) return std::unexpected(rw.error());
    // Relocation needs the real address of the pages, because calls and constant references are
    // encoded against it. It therefore follows the reservation and precedes the copy.
    if (const auto e = code.relocateToBase(reinterpret_cast<uintptr_t>(*rw))) {
        return std::unexpected(asmjit::DebugUtils::errorAsString(e));
    }
    // The flag zero-fills what remains of the mapping after the code. The copy has to be done
    // before sealing, as the pages are not writable afterwards.
    if (const auto e = code.copyFlattenedData(*rw, module.mapped_size(),
                                              asmjit::CopySectionFlags::kPadTargetBuffer)) {
        return std::unexpected(asmjit::DebugUtils::errorAsString(e));
    }
    auto start = module.seal_code();
    if (!start) return std::unexpected(start.error());
    // The entry label need not be at the start of the code, so its offset is added.
    return static_cast<const uint8_t*>(*start) + code.labelOffsetFromBase(entry);
}

}  // namespace

// Same condition as in the translator's constructor; the two must stay in step for this to report
// what a new compile will do.
bool jit_floor_inline() { return host_has_sse41() && !g_force_floor_call.load(); }
void jit_force_floor_call(bool force) { g_force_floor_call.store(force); }

JIT::JIT(DSPNodeTypeLibraryRef lib, DSPNodeContextRef ctx)
    : module_(std::make_unique<JitModule>()), dsp_lib_(std::move(lib)), dsp_ctx_(std::move(ctx)) {
    if (!asmjit::Environment::host().isArchX64()) {
        zv::panic("host machine is not supported: the code generator emits x86-64 only");
    }
    const auto l = dsp_lib_.borrow();
    // compile() looks up node addresses among these symbols, so types must be in the library
    // before the JIT is constructed.
    for (const auto& t : l->types) module_->define_symbol(t->name(), t->function_ptr());
}

std::expected<std::unique_ptr<DSPFunction>, JITCompileError> JIT::compile(const ASTFun& fun) {
    if (!module_) zv::panic("Module still loaded");
    // One JIT compiles once: the module leaves the object here, and a second call panics even if
    // the first returned an error. On an error return the local module is destroyed.
    std::unique_ptr<JitModule> module = std::move(module_);

    // Names and order must match exactly, since the translator maps parameters to registers and
    // array slots by position.
    if (!std::equal(fun.params.begin(), fun.params.end(), ASTFun::kParams.begin(),
                    ASTFun::kParams.end())) {
        return std::unexpected(JITCompileError::DeclareTopFunError{
            "the compiled function takes exactly the 17 fixed parameters"});
    }

    const auto lib = dsp_lib_.borrow();
    // This mutable borrow lasts until compile() returns. The context is initialised before
    // translation, which registers node instances and buffer lengths in it.
    const auto ctx = dsp_ctx_.borrow_mut();
    ctx->init_dsp_function();

    asmjit::CodeHolder code;
    code.init(asmjit::Environment::host());
    RecordingErrorHandler errors;
    code.setErrorHandler(&errors);
    asmjit::StringLogger logger;
    if (ctx->debug) code.setLogger(&logger);
    x86::Compiler cc(&code);

    DSPFunctionTranslator tr(*ctx, cc, *module);
    auto declared = lib->for_each<JITCompileError>(
        [&](const DSPNodeTypeRef& t) { return tr.declare_node_function(t); });
    if (!declared) return std::unexpected(declared.error());

    asmjit::FuncNode* func = cc.addFunc(
        asmjit::FuncSignatureT<double, double, double, double, double, double, double, const void*>(
            asmjit::CallConvId::kHost));
    // Parameters go first so that a local with the same name is recognised and skipped.
    tr.declare_params(func, fun.params);
    tr.declare_locals(fun.local_variables);

    // A function without a tree compiles to a constant 0.0. The literal is held in a variable so
    // that it outlives the translation.
    const auto zero_body = build::literal(0.0);
    auto body = tr.compile(fun.ast ? *fun.ast : *zero_body);
    if (!body) return std::unexpected(body.error());
    cc.ret(*body);
    tr.emit_cold_blocks();
    cc.endFunc();

    const asmjit::Error err = cc.finalize();
    // Register allocation and encoding happen in finalize, so this is where both earlier emission
    // errors and new ones surface. The recorded text is preferred because it describes the first
    // failure.
    if (errors.failed || err != asmjit::kErrorOk) {
        return std::unexpected(JITCompileError::DefineTopFunError{
            errors.failed ? errors.text : asmjit::DebugUtils::errorAsString(err)});
    }
    if (ctx->debug) ctx->ir_text.assign(logger.data(), logger.dataSize());

    auto entry = load_code(code, *module, func->label());
    if (!entry) return std::unexpected(JITCompileError::DefineTopFunError{entry.error()});

    // The entry address points into the module's pages, so the module is handed over together with
    // it.
    auto out = ctx->finalize_dsp_function(*entry, std::move(module));
    if (!out) zv::panic("DSPFunction present in DSPNodeContext.");
    return out;
}

std::unique_ptr<DSPFunction> get_nop_function(const DSPNodeTypeLibraryRef& lib,
                                              const DSPNodeContextRef& ctx) {
    JIT jit(lib, ctx);
    auto fun = jit.compile(ASTFun(build::literal(0.0)));
    if (!fun) zv::panic("No compile error");
    // compile() has given up its own mutable borrow by now, which this new one requires.
    ctx.borrow_mut()->revert_dsp_function(**fun);
    return std::move(*fun);
}

}  // namespace sorvix::jit
