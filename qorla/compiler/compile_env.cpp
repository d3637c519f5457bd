// Name resolution, slot allocation, upvalue capture and the implied argument counts.
#include "qorla/compiler/compile_env.h"

namespace qorla {

VarPos BlockEnv::get(std::string_view name) const {
    // Innermost block first, so that an inner definition shadows an outer one of the same name.
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
        auto f = it->vars.find(name);
        if (f != it->vars.end()) return f->second;
    }
    return VarPos::no_pos();
}

void BlockEnv::def_local(std::string_view name, size_t idx) {
    if (idx < slots.size()) slots[idx].name = std::string(name);
    Block& b = scopes.back();
    auto it = b.vars.find(name);
    // Worked out before the binding changes. slot_count must match the slots this block added,
    // because pop_block_env frees that many: defining x twice at slot 1 counts once, and counting
    // it twice would also free a slot of the enclosing block.
    const bool same_slot =
        it != b.vars.end() && it->second.kind == VarPos::Kind::Local && it->second.idx == idx;
    if (it != b.vars.end()) {
        it->second = VarPos::local(idx);
    } else {
        b.vars.emplace(std::string(name), VarPos::local(idx));
    }
    if (!same_slot) ++b.slot_count;
}

size_t BlockEnv::next_slot() {
    slots.push_back({});
    return slots.size() - 1;
}

Rc<CompileEnv> CompileEnv::create_env(const Rc<CompileEnv>& parent) {
    auto ce = Rc<CompileEnv>::make();
    if (parent) {
        ce->global = parent->global;
        ce->parent = parent;
    } else {
        ce->global = GlobalEnv::create();
    }
    return ce;
}

Rc<CompileEnv> CompileEnv::create_top(Rc<GlobalEnv> global) {
    auto ce = Rc<CompileEnv>::make();
    ce->global = std::move(global);
    return ce;
}

VarPos CompileEnv::get(std::string_view name) {
    VarPos here = blocks.get(name);
    if (here.kind != VarPos::Kind::NoPos) return here;
    if (parent) {
        // The parent resolves the name by the same rules and captures it for itself first. A local
        // two functions out thus becomes an upvalue of the function between, and this one captures
        // that upvalue.
        VarPos outer = parent->get(name);
        switch (outer.kind) {
            case VarPos::Kind::Local:
            case VarPos::Kind::UpValue: return def_up(name, std::move(outer));
            // Globals and constants are reached without a capture, and NoPos is passed on as it
            // is.
            default: return outer;
        }
    }
    if (!global) return VarPos::no_pos();
    const VVal* v = global->find_global(name);
    if (!v) return VarPos::no_pos();
    // A reference in the table is the cell of a global variable; a plain value is a constant,
    // whose value goes into the position now.
    if (v->is_ref()) return VarPos::global(*v);
    return VarPos::constant(*v);
}

VarPos CompileEnv::def(std::string_view name, bool is_global) {
    if (!is_global) {
        const size_t i = find_or_new_local(name);
        blocks.def_local(name, i);
        return VarPos::local(i);
    }
    VVal cell = VVal().to_ref();
    // A second definition puts a new cell in the table; positions resolved before it still hold
    // the old one.
    global->globals.insert_or_assign(std::string(name), cell);
    return VarPos::global(std::move(cell));
}

size_t CompileEnv::find_or_new_local(std::string_view name) {
    // Looks at the innermost block alone, so redefining an outer name takes a new slot. An upvalue
    // bound to the name is not reused either.
    const BlockEnv::Block& b = blocks.scopes.back();
    auto it = b.vars.find(name);
    if (it != b.vars.end() && it->second.kind == VarPos::Kind::Local) {
        const size_t i = it->second.idx;
        if (local_count < i + 1) local_count = i + 1;
        return i;
    }
    return next_slot();
}

size_t CompileEnv::next_slot() {
    const size_t i = blocks.next_slot();
    if (local_count < blocks.slots.size()) local_count = blocks.slots.size();
    return i;
}

VarPos CompileEnv::def_up(std::string_view name, VarPos pos) {
    const size_t n = upvalues.size();
    upvalues.push_back(std::move(pos));
    // Bound in the innermost block, so the capture is found again while that block is open. Once
    // it closes, the next use of the name records another upvalue.
    blocks.scopes.back().vars.insert_or_assign(std::string(name), VarPos::up_value(n));
    return VarPos::up_value(n);
}

void CompileEnv::def_const(std::string_view name, VVal value) {
    global->globals.insert_or_assign(std::string(name), std::move(value));
}

void CompileEnv::push_block_env() { blocks.scopes.emplace_back(); }

std::pair<size_t, size_t> CompileEnv::pop_block_env() {
    // The body's own block stays open.
    if (blocks.scopes.size() <= 1) return {blocks.slots.size(), blocks.slots.size()};
    const size_t count = blocks.scopes.back().slot_count;
    blocks.scopes.pop_back();
    const size_t n = blocks.slots.size();
    // The block's slots are the last ones, so the range is counted back from the end: 3 slots with
    // 2 from this block give [1, 3). local_count stays at its peak.
    const size_t from = count <= n ? n - count : 0;
    blocks.slots.resize(from);
    return {from, from + count};
}

std::vector<VarPos> CompileEnv::get_upval_pos() const {
    for (const VarPos& p : upvalues) {
        // get() hands just Local and UpValue positions to def_up, so another kind here means that
        // the rule was broken elsewhere.
        if (p.kind == VarPos::Kind::Global) fatal("Globals can't be captured as upvalues!");
        if (p.kind == VarPos::Kind::Const) fatal("Consts can't be captured as upvalues!");
    }
    return upvalues;
}

void set_impl_arity(size_t n, CompileEnv& ce) {
    for (ArityParam* b : {&ce.impl_arity.first, &ce.impl_arity.second}) {
        // With n = 2, an unset bound and a bound of 1 become 2, while a bound of 3 and an
        // unbounded one stay.
        if (b->kind == ArityParam::Kind::Unset ||
            (b->kind == ArityParam::Kind::Bound && b->n < n)) {
            *b = ArityParam::bound(n);
        }
    }
}

void check_for_at_arity(const Arity& saved, const VVal& node, CompileEnv& ce, const VVal& vars) {
    const VVal value = node.v_(2);
    if (!value.is_vec() || !vars.is_vec()) return;
    const VVal head = value.v_(0);
    if (!head.is_syn() || head.syn_kind() != Syntax::Var || value.v_s_raw(1) != "@") return;
    // Reading `@` by itself leaves the maximum open. The saved bounds replace that effect, and the
    // number of variables counts instead: `!(a, b) = @` makes both bounds 2 if nothing earlier
    // raised them higher.
    ce.impl_arity = saved;
    set_impl_arity(vars.len(), ce);
}

}  // namespace qorla
