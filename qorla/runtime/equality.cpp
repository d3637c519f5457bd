// Value equality, ordering by raw text, identity numbers, one-level copies and the three
// reference kinds.
#include <cmath>
#include <cstring>

#include "qorla/core/user_data.h"
#include "qorla/core/vval.h"

namespace qorla {

namespace {

// The cell a reference points to, or null for a dead weak reference / a non-reference.
RefBox* live_cell(const VVal& v) {
    // Handles both strong kinds and a live weak one alike, since the three tags can share one box.
    // A null result means there is no content to read or replace, so callers test for it before
    // they raise a count or write.
    switch (v.tag()) {
        case VTag::Ref:
        case VTag::HRef: return &v.ref_box();
        case VTag::WWRef: return v.weak_alive() ? &v.ref_box() : nullptr;
        default: return nullptr;
    }
}

}  // namespace

// Scalars, strings, byte strings, numeric vectors, pairs and optionals compare by content, while
// the kinds under default compare by payload address. Two separately built lists $[1,2] are
// therefore unequal, but a list equals a copy of its own handle.
bool VVal::eqv(const VVal& other) const {
    const VVal* a = this;
    const VVal* b = &other;
    // Pair second parts and optional contents continue in this loop, not by recursion.
    for (;;) {
        // References are settled before the tag check because a strong, a hidden and a weak handle
        // carry different tags yet are equal when they share a cell.
        if (a->is_ref()) {
            if (!b->is_ref()) return false;
            RefBox* ca = live_cell(*a);
            // The null test comes first so that two dead weak references do not match as null
            // against null; a dead one is not even equal to itself.
            return ca != nullptr && ca == live_cell(*b);
        }
        if (a->tag_ != b->tag_) return false;
        switch (a->tag_) {
            case VTag::None: return true;
            case VTag::Bol: return a->bol() == b->bol();
            // The sub-kind is part of the comparison, so the character 'a' and the byte 'a' differ
            // although their codes match.
            case VTag::Chr: return a->sub_ == b->sub_ && a->u32_ == b->u32_;
            case VTag::Int: return a->i_ == b->i_;
            // The tolerance is absolute. 0.1 + 0.2 and 0.3 lie about 5.6e-17 apart and match,
            // while 1e16 and 1e16 + 2 do not. Infinity minus infinity is NaN, which fails the
            // test, so infinity does not equal itself.
            case VTag::Flt: return std::fabs(a->f_ - b->f_) < 2.220446049250313e-16;
            case VTag::Syn: return a->sub_ == b->sub_;
            case VTag::Str: {
                if (a->p_ == b->p_) return true;
                const std::string& x = a->str();
                const std::string& y = b->str();
                return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size()) == 0;
            }
            case VTag::Byt: return a->byt() == b->byt();
            case VTag::Pair:
                // Recursion goes down the first part alone, so stack depth follows nesting on that
                // side and a long chain through second parts costs no stack.
                if (!a->pair_box().a.eqv(b->pair_box().a)) return false;
                a = &a->pair_box().b;
                b = &b->pair_box().b;
                continue;
            case VTag::Opt:
                // Two empty optionals are equal, but an empty one differs from one that holds
                // none. Past this line both boxes exist.
                if (!a->opt_box() || !b->opt_box()) return !a->opt_box() && !b->opt_box();
                a = &a->opt_box()->v;
                b = &b->opt_box()->v;
                continue;
            case VTag::FVec: {
                const FVecData &x = a->fvec(), &y = b->fvec();
                // Equal kinds also mean equal dimensions, which keeps comp(i) in range for both
                // sides.
                if (x.kind != y.kind) return false;
                for (int i = 0; i < x.dims(); ++i) {
                    // Components compare exactly, without the tolerance used for single floats:
                    // 0.0 matches -0.0, and a NaN component makes the vectors unequal.
                    if (!(x.comp(i) == y.comp(i))) return false;
                }
                return true;
            }
            case VTag::IVec: {
                const IVecData &x = a->ivec(), &y = b->ivec();
                if (x.kind != y.kind) return false;
                for (int i = 0; i < x.dims(); ++i) {
                    if (x.comp(i) != y.comp(i)) return false;
                }
                return true;
            }
            case VTag::Usr: return a->usr().eqv(b->usr());
            // Err, Sym, Iter, Lst, Map, Fun, DropFun: identity of the payload.
            default: return a->p_ == b->p_;
        }
    }
}

namespace {

// The text compare_str orders by; symbols, strings and characters without building one.
struct CmpText {
    // Holds text that had to be built; for strings and symbols it stays empty and the view borrows
    // from the value, which must outlive the comparison.
    std::string owned;
    std::string_view view;
};

CmpText cmp_text(const VVal& v) {
    CmpText t;
    switch (v.tag()) {
        // None leaves the view empty and so orders as equal to the empty string.
        case VTag::None: break;
        case VTag::Sym: t.view = v.sym_text(); break;
        case VTag::Str: t.view = v.str(); break;
        case VTag::Usr:
            t.owned = v.usr().s_raw();
            t.view = t.owned;
            break;
        default:
            t.owned = v.s_raw();
            t.view = t.owned;
            break;
    }
    return t;
}

}  // namespace

// Bytes compare as unsigned and numbers compare as text, so "10" sorts before "9" and a prefix
// before the longer text. Equal here does not mean eqv: the integer 12 and the string "12" tie.
std::strong_ordering VVal::compare_str(const VVal& o) const {
    const CmpText a = cmp_text(*this);
    const CmpText b = cmp_text(o);
    const int c = a.view.compare(b.view);
    return c < 0   ? std::strong_ordering::less
           : c > 0 ? std::strong_ordering::greater
                   : std::strong_ordering::equal;
}

// The number is an address, so it names a payload only while that payload lives. Kinds without a
// shared payload, such as integers, have none.
std::optional<int64_t> VVal::ref_id() const {
    auto id = [](const void* p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); };
    switch (tag_) {
        case VTag::Sym:
        case VTag::Str:
        case VTag::Byt:
        case VTag::Pair:
        case VTag::Fun:
        case VTag::DropFun: return id(p_);
        case VTag::Err: return id(&err_box().v);
        case VTag::Iter: return id(&iter_box().it);
        case VTag::Lst: return id(&lst_box().v);
        case VTag::Map: return id(&map_box().m);
        case VTag::Ref:
        // All three reference kinds use the address of the cell's content, so handles to one cell
        // give the same number.
        case VTag::HRef: return id(&ref_box().v);
        case VTag::WWRef:
            if (!weak_alive()) return std::nullopt;
            return id(&ref_box().v);
        // Every empty optional shares the number 0, which makes the printer treat two of them as
        // one repeated payload.
        case VTag::Opt: return opt_box() ? id(&opt_box()->v) : 0;
        case VTag::Usr: return id(raw_);
        default: return std::nullopt;
    }
}

VVal VVal::shallow_clone() const {
    switch (tag_) {
        case VTag::Str: return new_str(str());
        // The vector is copied but its elements are handles, so a nested list stays shared between
        // the original and the clone.
        case VTag::Lst: return new_lst(lst_box().v);
        case VTag::Map: {
            VVal m = map();
            m.map_box().m = map_box().m;
            return m;
        }
        // Optionals and references are unwrapped on the way, so the result is a clone of the
        // content and not a new wrapper.
        case VTag::Opt: return opt_box() ? opt_box()->v.shallow_clone() : VVal();
        case VTag::Ref:
        case VTag::HRef: return ref_box().v.shallow_clone();
        case VTag::WWRef: return weak_alive() ? ref_box().v.shallow_clone() : VVal();
        default: return *this;
    }
}

VVal VVal::to_ref() const {
    switch (tag_) {
        case VTag::Ref: return *this;
        case VTag::HRef:
        case VTag::WWRef:
            if (RefBox* c = live_cell(*this)) {
                // The strong count is raised by hand for the handle built on the next line.
                c->inc_strong();
                return VVal(VTag::Ref, static_cast<RcHead*>(c));
            }
            // A dead weak reference becomes a fresh cell holding none, not a revival of the old
            // one.
            return new_ref(VVal());
        default: return new_ref(*this);
    }
}

VVal VVal::hide_ref() && {
    switch (tag_) {
        case VTag::HRef: return std::move(*this);
        case VTag::Ref: {
            VVal r = std::move(*this);
            r.tag_ = VTag::HRef;  // same strong handle, seen as hidden
            return r;
        }
        case VTag::WWRef:
            if (RefBox* c = live_cell(*this)) {
                c->inc_strong();
                return VVal(VTag::HRef, static_cast<RcHead*>(c));
            }
            return new_href(VVal());
        default: return new_href(std::move(*this));
    }
}

VVal VVal::upgrade() && {
    switch (tag_) {
        case VTag::Ref: return std::move(*this);
        case VTag::HRef: {
            VVal r = std::move(*this);
            // Both kinds own one strong count, so changing the tag is enough and no count moves.
            r.tag_ = VTag::Ref;
            return r;
        }
        case VTag::WWRef:
            if (RefBox* c = live_cell(*this)) {
                c->inc_strong();
                return VVal(VTag::Ref, static_cast<RcHead*>(c));
            }
            return new_ref(VVal());
        default: return new_ref(std::move(*this));
    }
}

VVal VVal::downgrade() && {
    switch (tag_) {
        case VTag::Ref:
        case VTag::HRef: {
            RefBox* c = &ref_box();
            // The weak count is taken before the strong handle is given up, so the box outlasts
            // its content if that was the last strong handle.
            c->inc_weak();
            VVal w(VTag::WWRef, static_cast<RcHead*>(c));
            *this = VVal();  // gives up the strong handle; may drop the content now
            return w;
        }
        default: return std::move(*this);
    }
}

VVal VVal::deref() const {
    switch (tag_) {
        case VTag::Ref:
        case VTag::HRef: return ref_box().v;
        case VTag::WWRef: return weak_alive() ? ref_box().v : VVal();
        case VTag::Opt: return opt_box() ? opt_box()->v : VVal();
        default: return *this;
    }
}

// Returns the replaced content. It is const because the shared cell changes, not the handle. On a
// plain value or a dead weak reference nothing is stored and none comes back.
VVal VVal::set_ref(VVal v) const {
    RefBox* c = live_cell(*this);
    if (!c) return VVal();
    // The old content is released by the caller, after the cell is free again.
    std::swap(c->v, v);
    return v;
}

void VVal::assign_ref(VVal v) {
    if (is_ref()) {
        // The old content lives until this scope ends, after the cell already holds the new value.
        // With a dead weak reference the new value is dropped and the variable stays weak.
        VVal old = set_ref(std::move(v));
        return;
    }
    // Moving the old value aside lets its release run after the variable holds the new one.
    VVal old = std::move(*this);
    *this = std::move(v);
}

VVal VVal::looked_through() const {
    VVal v = *this;
    for (;;) {
        switch (v.tag_) {
            // The content is copied into a temporary first, because assigning to v may free the
            // box that the content sits in.
            case VTag::Opt: v = v.opt_box() ? VVal(v.opt_box()->v) : VVal(); break;
            case VTag::Ref:
            case VTag::HRef: v = VVal(v.ref_box().v); break;
            case VTag::WWRef: v = v.weak_alive() ? VVal(v.ref_box().v) : VVal(); break;
            default: return v;
        }
    }
}

}  // namespace qorla
