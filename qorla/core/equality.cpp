// Value equality, ordering by raw text, identity numbers, one-level copies and the three
// reference kinds.
#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "qorla/core/access.h"
#include "qorla/core/user_data.h"
#include "qorla/core/vval.h"

namespace qorla {

namespace {

// Floats within one machine epsilon of each other are equal.
constexpr double kFltEqEps = 2.220446049250313e-16;

// The cell a reference points to, or null for a dead weak reference / a non-reference.
RefBox* live_cell(const VVal& v) {
    switch (v.tag()) {
        case VTag::Ref:
        case VTag::HRef: return &v.ref_box();
        case VTag::WWRef: return v.weak_alive() ? &v.ref_box() : nullptr;
        default: return nullptr;
    }
}

// The second parts of pairs whose first parts are being compared. The first few live inline, so
// comparing values that nest only a little allocates nothing.
class PendingPairs {
public:
    bool empty() const { return n_ == 0; }
    void push(const VVal* a, const VVal* b) {
        if (n_ < kInline) {
            inline_[n_] = {a, b};
        } else {
            more_.emplace_back(a, b);
        }
        ++n_;
    }
    std::pair<const VVal*, const VVal*> pop() {
        --n_;
        if (n_ < kInline) return inline_[n_];
        auto top = more_.back();
        more_.pop_back();
        return top;
    }

private:
    static constexpr size_t kInline = 16;
    std::pair<const VVal*, const VVal*> inline_[kInline];
    std::vector<std::pair<const VVal*, const VVal*>> more_;
    size_t n_ = 0;
};

// Two strings: one payload, or the same bytes.
bool str_eq(const VVal& a, const VVal& b) {
    const std::string& x = a.str();
    const std::string& y = b.str();
    return &x == &y || (x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size()) == 0);
}

}  // namespace

bool VVal::eqv(const VVal& other) const {
    // The usual `==`, two numbers or two strings of one kind, without the pending pairs' set-up.
    if (tag_ == other.tag_) {
        if (tag_ == VTag::Int) return i_ == other.i_;
        if (tag_ == VTag::Flt) return std::fabs(f_ - other.f_) < kFltEqEps;
        if (tag_ == VTag::Str) return str_eq(*this, other);
    }
    const VVal* a = this;
    const VVal* b = &other;
    // Pair first parts are compared first and their second parts wait here; optional contents
    // continue in the loop. Nothing recurses, so pairs nested in first parts deeper than the
    // native stack reaches compare too.
    PendingPairs pending;
    // The outcome of the pair of values just compared: false ends the comparison, true goes on
    // with the next waiting second parts (or is the result when none wait).
    auto settled = [&](bool equal) {
        if (!equal || pending.empty()) return true;
        std::tie(a, b) = pending.pop();
        return false;
    };
    for (;;) {
        bool eq;
        if (a->is_ref()) {
            RefBox* ca = b->is_ref() ? live_cell(*a) : nullptr;
            eq = ca != nullptr && ca == live_cell(*b);
            if (settled(eq)) return eq;
            continue;
        }
        if (a->tag_ != b->tag_) return false;
        switch (a->tag_) {
            case VTag::None: eq = true; break;
            case VTag::Bol: eq = a->bol() == b->bol(); break;
            case VTag::Chr: eq = a->sub_ == b->sub_ && a->u32_ == b->u32_; break;
            case VTag::Int: eq = a->i_ == b->i_; break;
            case VTag::Flt: eq = std::fabs(a->f_ - b->f_) < kFltEqEps; break;
            case VTag::Syn: eq = a->sub_ == b->sub_; break;
            case VTag::Str: eq = str_eq(*a, *b); break;
            case VTag::Byt: eq = a->byt() == b->byt(); break;
            case VTag::Pair:
                pending.push(&a->pair_box().b, &b->pair_box().b);
                a = &a->pair_box().a;
                b = &b->pair_box().a;
                continue;
            case VTag::Opt:
                if (!a->opt_box() || !b->opt_box()) {
                    eq = !a->opt_box() && !b->opt_box();
                    break;
                }
                a = &a->opt_box()->v;
                b = &b->opt_box()->v;
                continue;
            case VTag::FVec: {
                const FVecData &x = a->fvec(), &y = b->fvec();
                eq = x.kind == y.kind;
                for (int i = 0; eq && i < x.dims(); ++i) eq = x.comp(i) == y.comp(i);
                break;
            }
            case VTag::IVec: {
                const IVecData &x = a->ivec(), &y = b->ivec();
                eq = x.kind == y.kind;
                for (int i = 0; eq && i < x.dims(); ++i) eq = x.comp(i) == y.comp(i);
                break;
            }
            case VTag::Usr: eq = a->usr().eqv(b->usr()); break;
            // Err, Sym, Iter, Lst, Map, Fun, DropFun: identity of the payload.
            default: eq = a->p_ == b->p_; break;
        }
        if (settled(eq)) return eq;
    }
}

namespace {

// The text compare_str orders by; symbols, strings and characters without building one.
struct CmpText {
    std::string owned;
    std::string_view view;
};

CmpText cmp_text(const VVal& v) {
    CmpText t;
    switch (v.tag()) {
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

std::strong_ordering VVal::compare_str(const VVal& o) const {
    const CmpText a = cmp_text(*this);
    const CmpText b = cmp_text(o);
    const int c = a.view.compare(b.view);
    return c < 0   ? std::strong_ordering::less
           : c > 0 ? std::strong_ordering::greater
                   : std::strong_ordering::equal;
}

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
        case VTag::HRef: return id(&ref_box().v);
        case VTag::WWRef:
            if (!weak_alive()) return std::nullopt;
            return id(&ref_box().v);
        case VTag::Opt: return opt_box() ? id(&opt_box()->v) : 0;
        case VTag::Usr: return id(raw_);
        default: return std::nullopt;
    }
}

VVal VVal::shallow_clone() const {
    switch (tag_) {
        case VTag::Str: return new_str(str());
        case VTag::Lst: return new_lst(lst_box().v);
        case VTag::Map: {
            VVal m = map();
            m.map_box().m = map_box().m;
            return m;
        }
        case VTag::Opt:
        case VTag::Ref:
        case VTag::HRef:
        case VTag::WWRef: {
            // A chain of them is looked through in one step.
            const Through t(*this);
            return t->shallow_clone();
        }
        default: return *this;
    }
}

VVal VVal::to_ref() const {
    switch (tag_) {
        case VTag::Ref: return *this;
        case VTag::HRef:
        case VTag::WWRef:
            if (RefBox* c = live_cell(*this)) {
                c->inc_strong();
                return VVal(VTag::Ref, static_cast<RcHead*>(c));
            }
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

VVal VVal::set_ref(VVal v) const {
    RefBox* c = live_cell(*this);
    if (!c) return VVal();
    // The old content is released by the caller, after the cell is free again.
    std::swap(c->v, v);
    return v;
}

void VVal::assign_ref(VVal v) {
    if (is_ref()) {
        VVal old = set_ref(std::move(v));
        return;
    }
    VVal old = std::move(*this);
    *this = std::move(v);
}

VVal VVal::looked_through() const {
    const Through t(*this);
    return *t;
}

}  // namespace qorla
