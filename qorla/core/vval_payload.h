// The shared payloads behind VVal's variants. Each starts with an RcHead, so a copy of any
// shared value is one increment at the payload's address.
#pragma once

#include <memory>
#include <unordered_map>

#include "qorla/core/box_pool.h"
#include "qorla/core/char_marks.h"
#include "qorla/core/rc.h"
#include "qorla/core/str_int.h"
#include "qorla/core/syn_pos.h"
#include "qorla/core/vval_map.h"

namespace qorla {

struct StrBox : RcHead, PooledBox<StrBox> {
    explicit StrBox(std::string&& t) : s(std::move(t)) {}
    std::string s;
    // Taken once a character is looked up far into s; s changes only by growing, which starts
    // them anew.
    mutable std::unique_ptr<CharMarks> chars;

    // Byte offset of character n of s, or s.size() when s has no more than n characters.
    size_t char_offset(uint64_t n) const {
        if (!chars) {
            // Near the start the walk is as short as the marks would make it.
            if (n < CharMarks::kStride) return walk_chars(s, n);
            chars = std::make_unique<CharMarks>();
        }
        return chars->offset(s, n);
    }
};

struct BytBox : RcHead {
    explicit BytBox(Bytes t) : b(std::move(t)) {}
    Bytes b;
};

// An error value's cell: the payload value and where the error arose.
struct ErrBox : RcHead {
    ErrBox(VVal val, SynPos p) : v(std::move(val)), pos(std::move(p)) {}
    VVal v;
    SynPos pos;
};

struct PairBox : RcHead {
    PairBox(VVal x, VVal y) : a(std::move(x)), b(std::move(y)) {}
    VVal a;
    VVal b;
};

struct OptBox : RcHead {
    explicit OptBox(VVal x) : v(std::move(x)) {}
    VVal v;
};

// The shared mutable vector. Script-reachable writers use try_borrow_mut and turn a conflict
// into a panic; writers move replaced elements out before they drop them, since dropping can
// run a script (a drop function) that touches this same vector.
struct LstBox : RcHead {
    LstBox() = default;
    explicit LstBox(std::vector<VVal> e) : v(std::move(e)) {}
    std::vector<VVal> v;
};

struct MapBox : RcHead {
    MapBox() = default;
    VValMap m;
    // Raised by every insertion and removal, so that map cursors know their position is stale.
    uint64_t gen = 0;

    // Sets the entry under key: v and the entry's value change places, so v is left with the
    // replaced value (none for a new entry), for the caller to drop once it no longer holds the
    // map (dropping can run a script).
    void swap_in(SymBox* key, VVal& v) {
        auto [slot, inserted] = m.slot(key);
        if (inserted) ++gen;
        slot->swap(v);
    }
};

// A drop function's payload: `fun` is called once when the last handle goes.
struct DropFunBox : RcHead {
    explicit DropFunBox(VVal f) : fun(std::move(f)) {}
    VVal fun;
};

// The reference cell of Ref, HRef and WWRef: strong and weak counts. When the last strong
// handle goes the content is dropped (VVal::destroy_payload); the memory stays while weak
// handles remain.
struct RefBox : RcHead {
    explicit RefBox(VVal x) : v(std::move(x)) {}
    VVal v;
};

inline const std::string& VVal::sym_text() const { return static_cast<SymBox*>(p_)->text; }
inline const std::string& VVal::str() const { return static_cast<StrBox*>(p_)->s; }
inline const Bytes& VVal::byt() const { return static_cast<BytBox*>(p_)->b; }
inline bool VVal::weak_alive() const { return static_cast<RefBox*>(p_)->strong > 0; }
inline StrBox& VVal::str_box() const { return *static_cast<StrBox*>(p_); }
inline BytBox& VVal::byt_box() const { return *static_cast<BytBox*>(p_); }
inline ErrBox& VVal::err_box() const { return *static_cast<ErrBox*>(p_); }
inline PairBox& VVal::pair_box() const { return *static_cast<PairBox*>(p_); }
inline LstBox& VVal::lst_box() const { return *static_cast<LstBox*>(p_); }
inline MapBox& VVal::map_box() const { return *static_cast<MapBox*>(p_); }
inline DropFunBox& VVal::drop_fun_box() const { return *static_cast<DropFunBox*>(p_); }
inline RefBox& VVal::ref_box() const { return *static_cast<RefBox*>(p_); }
inline OptBox* VVal::opt_box() const { return static_cast<OptBox*>(p_); }

// A symbol key written on a map itself that nothing borrows. Nothing runs while the entry is
// set, so the borrow needs checking only, not holding.
inline bool VVal::set_sym_in_place(const VVal& key, VVal& v) const {
    if (tag_ != VTag::Map || !key.is_sym() || p_->borrow != 0) return false;
    map_box().swap_in(key.sym_box(), v);
    return true;
}
inline VVal* VVal::sym_entry_in_place(const VVal& key) const {
    if (tag_ != VTag::Map || !key.is_sym() || p_->borrow != 0) return nullptr;
    return map_box().m.get(*key.sym_box());
}
// The usual cases of method calls, kept free of a call: the method found along plain maps, and
// an object's own data.
inline VVal::ProtoStep VVal::proto_step(const Symbol& k) const {
    // Plain maps are walked by pointer: each is held by the map before it (the first by this
    // value), and nothing that runs during the walk can change them.
    const SymBox& proto = pinned_box(PinnedSym::Proto);
    const VVal* plain = this;
    for (size_t step = 0; step < kProtoUntracked; ++step) {
        if (!plain->is_map()) return {nullptr, plain, step};
        const auto& m = plain->map_box().m;
        if (const VVal* found = m.get(k)) return {found, nullptr, step};
        const VVal* up = m.get(proto);
        if (!up) return {};
        plain = up;
    }
    return {nullptr, plain, kProtoUntracked};
}
inline VVal VVal::proto_data() const {
    if (tag_ != VTag::Map) return proto_data_any();
    const VVal* found = map_box().m.get(pinned_box(PinnedSym::Data));
    return found ? *found : VVal();
}

}  // namespace qorla

#include "qorla/core/iter.h"
#include "qorla/core/stack_action.h"
