// Running a destructuring plan: splitting a value by its kind and storing the parts into
// variables, by value or through the references they hold.
#include <fmt/format.h>

#include "qorla/core/ops.h"
#include "qorla/runtime/env.h"
#include "qorla/vm/vm.h"

namespace qorla {

namespace {

// A global can be assigned only if its value is a reference cell; otherwise both setters below
// return a panic.
bool is_var_cell(const VarPos& pos) {
    return pos.kind == VarPos::Kind::Global && pos.val.tag() == VTag::Ref;
}

// Stores a copy of v into the variable at pos, by value or through the reference it holds.
VStatus set_env_at_varpos(Env& env, const VarPos& pos, const VVal& v) {
    switch (pos.kind) {
        case VarPos::Kind::UpValue: env.set_up(pos.idx, v); return {};
        case VarPos::Kind::Local: env.set_consume(pos.idx, v); return {};
        default:
            if (is_var_cell(pos)) {
                // set_ref hands back the previous content; holding it in old delays its release
                // until the new value is in place.
                VVal old = pos.val.set_ref(v);
                return {};
            }
            return std::unexpected(StackAction::panic_msg(
                "Fatal error in Qorla, can't destructure to " + pos.to_string()));
    }
}

// Goes one level further than the setter above: the variable keeps its reference and the value
// behind it changes. If a global's cell refers to an inner cell with 1, storing 5 makes the inner
// cell 5 and the global still refers to it.
VStatus set_ref_at_varpos(Env& env, const VarPos& pos, const VVal& v) {
    switch (pos.kind) {
        case VarPos::Kind::UpValue: env.assign_ref_up(pos.idx, v); return {};
        case VarPos::Kind::Local:
            // A slot index past the end of the stack means a malformed program, not bad script
            // data, so it goes to fatal instead of returning a panic.
            if (env.bp + pos.idx >= env.stack.size()) {
                fatal("Malformed program: destructuring by reference into a missing local slot");
            }
            env.assign_ref_local(pos.idx, v);
            return {};
        default:
            if (is_var_cell(pos)) {
                VVal old = pos.val.deref().set_ref(v);
                return {};
            }
            return std::unexpected(StackAction::panic_msg(
                "Fatal error in Qorla, can't ref destructure to " + pos.to_string()));
    }
}

}  // namespace

// Stores the parts in target order and stops at the first failure, leaving earlier targets
// changed. Targets without a part differ by kind: past a pair's two elements or a numeric vector's
// dimensions they keep their old value, while a short list or a missing map key stores none. value
// is owned here, so overwriting the variable that held the container does not free it midway.
VStatus destructure(const DestructureInfo& info, Env& env, VVal value) {
    const size_t n = info.poses.size();
    auto put = [&](size_t k, const VVal& part) {
        return info.is_ref ? set_ref_at_varpos(env, info.poses[k], part)
                           : set_env_at_varpos(env, info.poses[k], part);
    };
    switch (value.tag()) {
        case VTag::Pair:
            for (size_t k = 0; k < n && k < 2; ++k) {
                const VVal part = k == 0 ? value.pair_box().a : value.pair_box().b;
                if (auto st = put(k, part); !st) return st;
            }
            return {};
        case VTag::Lst:
            for (size_t k = 0; k < n; ++k) {
                // Read afresh: a store may drop a value whose drop function changes the vector.
                const auto& elems = value.lst_box().v;
                const VVal part = k < elems.size() ? elems[k] : VVal();
                if (auto st = put(k, part); !st) return st;
            }
            return {};
        case VTag::Map:
            // Name k is the key for target k, so a shorter list would be read past its end.
            if (!info.vars.is_vec() || info.vars.lst_box().v.size() < n) {
                fatal("Malformed program: fewer destructuring names than targets");
            }
            for (size_t k = 0; k < n; ++k) {
                const Symbol key = info.vars.lst_box().v[k].to_sym();
                const auto& m = value.map_box().m;
                auto it = m.find(key);
                const VVal part = it != m.end() ? it->second : VVal();
                if (auto st = put(k, part); !st) return st;
            }
            return {};
        case VTag::FVec: {
            const FVecData c = value.fvec();
            for (size_t k = 0; k < n && k < static_cast<size_t>(c.dims()); ++k) {
                if (auto st = put(k, VVal::new_flt(c.comp(static_cast<int>(k)))); !st) return st;
            }
            return {};
        }
        case VTag::IVec: {
            const IVecData c = value.ivec();
            for (size_t k = 0; k < n && k < static_cast<size_t>(c.dims()); ++k) {
                if (auto st = put(k, VVal::new_int(c.comp(static_cast<int>(k)))); !st) return st;
            }
            return {};
        }
        default:
            // Other kinds, a reference included, go whole to each target.
            for (size_t k = 0; k < n; ++k) {
                if (auto st = put(k, value); !st) return st;
            }
            return {};
    }
}

}  // namespace qorla
