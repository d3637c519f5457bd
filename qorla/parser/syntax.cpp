// Node builders of the parser.
#include "qorla/parser/syntax.h"

namespace qorla::parser {

namespace {

// The same position under another kind.
VVal rekind(const VVal& syn, Syntax kind) {
    // This builds a new value and leaves the given one as it was, which lets reform_binop keep the
    // old head beside the new one.
    return VVal::new_syn(SynPos(kind, syn.get_syn_pos().info_rc()));
}

// The node must be a list headed by a syntax value. Its first element is replaced in place, even
// through the const reference, because node_elems gives access to the list's own storage.
void set_head_kind(const VVal& node, Syntax kind) {
    VVal& head = node_elems(node)[0];
    head = rekind(head, kind);
}

}  // namespace

std::optional<Syntax> node_kind(const VVal& v) {
    if (!v.is_vec()) return std::nullopt;
    // The list test has to come first, since node_elems expects a list. An empty list or another
    // first element gives nothing, so is_node is false for those.
    const auto& e = node_elems(v);
    if (e.empty() || !e[0].is_syn()) return std::nullopt;
    return e[0].syn_kind();
}

VVal make_var(const State& ps, std::string_view name) {
    // The position is the cursor's at the time of the call, so a caller that wants the start of
    // the name must call before consuming it.
    VVal v = ps.syn(Syntax::Var);
    v.push(VVal::new_sym(name));
    return v;
}

VVal make_sym(const State& ps, std::string_view name) {
    VVal v = ps.syn(Syntax::Key);
    v.push(VVal::new_sym(name));
    return v;
}

VVal make_to_call(const State& ps, VVal v) {
    if (is_node(v, Syntax::Call)) return v;
    VVal call = ps.syn(Syntax::Call);
    call.push(std::move(v));
    return call;
}

VVal make_binop(const State& ps, const BinOp& op) {
    VVal head = ps.syn(op.head);
    // With the function already in place, the default case of construct_op only has to push the
    // operands, giving [Call, [Var, text], left, right].
    if (op.head == Syntax::Call) head.push(make_var(ps, op.text));
    return head;
}

VVal construct_op(VVal head, VVal left, VVal right) {
    // The head must be a node such as make_binop returns, because its kind is read without a
    // check.
    switch (*node_kind(head)) {
        case Syntax::OpNewPair: return VVal::new_pair(std::move(left), std::move(right));
        case Syntax::OpCallLwR:
        case Syntax::OpCallApplyLwR:
        case Syntax::OpCallRwL:
        case Syntax::OpCallApplyRwL: {
            // The kind is saved before set_head_kind overwrites it, as the operand order below
            // still depends on it.
            const Syntax k = *node_kind(head);
            const bool apply = k == Syntax::OpCallApplyLwR || k == Syntax::OpCallApplyRwL;
            set_head_kind(head, apply ? Syntax::Apply : Syntax::Call);
            if (k == Syntax::OpCallLwR || k == Syntax::OpCallApplyLwR) {
                head.push(std::move(left));
                head.push(std::move(right));
            } else {
                // The right operand is the one called here: x and f give [Call, f, x].
                head.push(std::move(right));
                head.push(std::move(left));
            }
            return head;
        }
        case Syntax::OpColAddL:
            // Chains are kept flat: for a and the node [OpColAddL, c, b] the result is [OpColAddL,
            // c, b, a], and the new head is dropped. OpColAddR mirrors this on its left operand.
            if (is_node(right, Syntax::OpColAddL)) {
                right.push(std::move(left));
                return right;
            }
            head.push(std::move(right));
            head.push(std::move(left));
            return head;
        case Syntax::OpColAddR:
            if (is_node(left, Syntax::OpColAddR)) {
                left.push(std::move(right));
                return left;
            }
            head.push(std::move(left));
            head.push(std::move(right));
            return head;
        default:
            head.push(std::move(left));
            head.push(std::move(right));
            return head;
    }
}

VVal reform_binop(VVal v) {
    const auto k = node_kind(v);
    if (k != Syntax::OpColAddL && k != Syntax::OpColAddR) return v;
    auto& e = node_elems(v);
    VVal op_syn = e[0];
    // [OpColAddL, c, a] becomes [Call, OpColAddL, c, a]. Once headed by Call, the node is no
    // longer merged into a surrounding chain by construct_op.
    e[0] = rekind(op_syn, Syntax::Call);
    e.insert(e.begin() + 1, std::move(op_syn));
    return v;
}

VVal optimize_get_key(const State& ps, VVal obj, VVal key) {
    const auto obj_kind = node_kind(obj);
    // A name or string key extends GetSym chains, an integer key GetIdx chains.
    VVal part;
    bool sym_key = false;
    if (is_node(key, Syntax::Key)) {
        part = node_elems(key)[1];
        sym_key = true;
    } else if (is_node(key, Syntax::Str) && node_elems(key)[1].is_str()) {
        part = node_elems(key)[1];
        sym_key = true;
    }
    if (sym_key) {
        // Reading a, b and c from v grows one node from GetSym to GetSym3, [GetSym3, v, a, b, c].
        // A fourth name finds GetSym3, which is not extended, and starts a new GetSym around it.
        if (obj_kind == Syntax::GetSym || obj_kind == Syntax::GetSym2) {
            set_head_kind(obj, obj_kind == Syntax::GetSym ? Syntax::GetSym2 : Syntax::GetSym3);
            obj.push(std::move(part));
            return obj;
        }
        VVal n = ps.syn(Syntax::GetSym);
        n.push(std::move(obj));
        n.push(std::move(part));
        return n;
    }
    // Integer chains fold the same way but never mix with names: an integer key on a GetSym node
    // starts a new GetIdx.
    if (key.is_int()) {
        if (obj_kind == Syntax::GetIdx || obj_kind == Syntax::GetIdx2) {
            set_head_kind(obj, obj_kind == Syntax::GetIdx ? Syntax::GetIdx2 : Syntax::GetIdx3);
            obj.push(std::move(key));
            return obj;
        }
        VVal n = ps.syn(Syntax::GetIdx);
        n.push(std::move(obj));
        n.push(std::move(key));
        return n;
    }
    // Keys that are neither a plain name or string nor an integer stay whole as an operand and are
    // not folded.
    VVal n = ps.syn(Syntax::GetKey);
    n.push(std::move(obj));
    n.push(std::move(key));
    return n;
}

}  // namespace qorla::parser
