// Making generators from values (every kind, pairs by their rules), the keys / values /
// enumerate views, and advancing iterator values.
#include "qorla/core/iter.h"

#include <memory>

#include "common/utf8.h"
#include "qorla/core/access.h"

namespace qorla {

namespace {

class OnceGen : public IterGen {
public:
    explicit OnceGen(VVal v) : v_(std::move(v)) {}
    std::optional<IterItem> next() override {
        if (done_) return std::nullopt;
        done_ = true;
        return IterItem{v_.take(), std::nullopt};
    }

private:
    VVal v_;
    bool done_ = false;
};

// Reads the vector afresh on every step: appended elements are reached.
class ListGen : public IterGen {
public:
    explicit ListGen(VVal l) : l_(std::move(l)) {}
    std::optional<IterItem> next() override {
        const auto& e = l_.lst_box().v;
        if (idx_ >= e.size()) return std::nullopt;
        return IterItem{e[idx_++], std::nullopt};
    }
    const RcHead* walks() const override { return l_.head(); }

private:
    VVal l_;
    size_t idx_ = 0;
};

// Step k gives the map's entry numbered k (the cursor makes that linear while the map stays
// unchanged). Keys come out as strings.
class MapGen : public IterGen {
public:
    explicit MapGen(VVal m) : m_(std::move(m)) {}
    std::optional<IterItem> next() override {
        const MapCursor::Entry* e = cursor_.next(m_.map_box());
        if (!e) return std::nullopt;
        return IterItem{e->second, VVal::new_str(e->first.deref())};
    }

private:
    VVal m_;
    MapCursor cursor_;
};

// Walks the characters of a string or a symbol by byte offset into the text it holds.
template <const std::string& (VVal::*Text)() const>
class CharGen : public IterGen {
public:
    explicit CharGen(VVal s) : s_(std::move(s)) {}
    std::optional<IterItem> next() override {
        const std::string& s = (s_.*Text)();
        if (off_ >= s.size()) return std::nullopt;
        const auto d = zv::utf8::decode(s, off_);
        off_ += d.len;
        return IterItem{VVal::new_char(d.cp), std::nullopt};
    }

private:
    VVal s_;
    size_t off_ = 0;
};
using StrGen = CharGen<&VVal::str>;
using SymGen = CharGen<&VVal::sym_text>;

class BytGen : public IterGen {
public:
    explicit BytGen(VVal b) : b_(std::move(b)) {}
    std::optional<IterItem> next() override {
        const Bytes& b = b_.byt();
        if (idx_ >= b.size()) return std::nullopt;
        return IterItem{VVal::new_byte(b[idx_++]), std::nullopt};
    }

private:
    VVal b_;
    size_t idx_ = 0;
};

class IntRangeGen : public IterGen {
public:
    IntRangeGen(int64_t cur, int64_t end, int64_t step) : cur_(cur), end_(end), step_(step) {}
    std::optional<IterItem> next() override {
        if (cur_ >= end_) return std::nullopt;
        const int64_t v = cur_;
        cur_ = static_cast<int64_t>(static_cast<uint64_t>(cur_) + static_cast<uint64_t>(step_));
        return IterItem{VVal::new_int(v), std::nullopt};
    }

private:
    int64_t cur_, end_, step_;
};

class FltRangeGen : public IterGen {
public:
    FltRangeGen(double cur, double end, double step) : cur_(cur), end_(end), step_(step) {}
    std::optional<IterItem> next() override {
        if (!(cur_ < end_)) return std::nullopt;
        const double v = cur_;
        cur_ += step_;
        return IterItem{VVal::new_flt(v), std::nullopt};
    }

private:
    double cur_, end_, step_;
};

// An item as one value: (value, key) as a pair when it has a key.
VVal item_part(IterItem item) {
    if (!item.key) return std::move(item.value);
    return VVal::new_pair(std::move(item.value), std::move(*item.key));
}

// Two iterator values advanced together; the second part travels as the item's key.
class ZipGen : public IterGen {
public:
    ZipGen(VVal a, VVal b) : a_(std::move(a)), b_(std::move(b)) {}
    std::optional<IterItem> next() override {
        auto x = iter_value_next(a_);
        if (!x) return std::nullopt;
        VVal first = item_part(std::move(*x));
        auto y = iter_value_next(b_);
        if (!y) return std::nullopt;
        return IterItem{std::move(first), item_part(std::move(*y))};
    }

private:
    VVal a_, b_;
};

// Iterator values advanced together with a generator of their own; each item is one pair of the
// first iterator's item and the rest: a pair of the second's and the rest, and so on, ending in
// the generator's item. A chain of such pairings is one generator, so that neither making nor
// advancing it nests a native frame per level.
class PairingGen : public IterGen {
public:
    PairingGen(std::vector<VVal> a, ValueIter b) : a_(std::move(a)), b_(std::move(b)) {}
    std::optional<IterItem> next() override {
        std::vector<VVal> firsts;
        firsts.reserve(a_.size());
        for (const VVal& a : a_) {
            auto x = iter_value_next(a);
            if (!x) return std::nullopt;
            firsts.push_back(item_part(std::move(*x)));
        }
        auto y = b_.next();
        if (!y) return std::nullopt;
        VVal rest = item_part(std::move(*y));
        for (size_t i = firsts.size(); i-- > 0;) {
            rest = VVal::new_pair(std::move(firsts[i]), std::move(rest));
        }
        return IterItem{std::move(rest), std::nullopt};
    }

private:
    std::vector<VVal> a_;
    ValueIter b_;
};

template <class G, class... A>
ValueIter gen(A&&... a) {
    return ValueIter(std::make_unique<G>(std::forward<A>(a)...));
}

bool is_opt_vec_or_map(const VVal& v) { return v.is_opt() || v.is_vec() || v.is_map(); }

}  // namespace

ValueIter pair_iter(const VVal& p, Env* env, ValueIter (*iter_in)(const VVal&, Env&)) {
    const VVal& a = p.pair_box().a;
    const VVal& b = p.pair_box().b;
    if (a.is_iter()) {
        if (b.is_iter()) return gen<ZipGen>(a, b);
        // Pairings whose second parts pair iterators again are collected into one.
        std::vector<VVal> firsts{a};
        const VVal* rest = &b;
        while (rest->is_pair() && rest->pair_box().a.is_iter() && !rest->pair_box().b.is_iter()) {
            firsts.push_back(rest->pair_box().a);
            rest = &rest->pair_box().b;
        }
        return gen<PairingGen>(std::move(firsts), env ? iter_in(*rest, *env) : rest->iter());
    }
    if (a.is_int()) return gen<IntRangeGen>(a.int_val(), b.i(), 1);
    if (a.tag() == VTag::None) return ValueIter();
    const std::string name = a.s_raw();
    VVal view;
    if (name == "keys") {
        view = b.keys();
    } else if (name == "values") {
        view = b.values();
    } else if (name == "enumerate") {
        view = b.enumerate();
    }
    if (!view.is_vec()) return ValueIter();
    return gen<ListGen>(std::move(view));
}

namespace {

VVal int_seq(size_t n) {
    std::vector<VVal> out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) out.push_back(VVal::new_int(static_cast<int64_t>(i)));
    return VVal::new_lst(std::move(out));
}

// Runs an iterator value to its end under one exclusive borrow, collecting what `take` makes of
// each item. Re-entrantly (from inside its own step) there is nothing left to take.
template <class F>
VVal drain(const VVal& it_value, F&& take) {
    std::vector<VVal> out;
    auto g = BorrowGuard::try_exclusive(it_value.head());
    if (g) {
        ValueIter& it = it_value.iter_box().it;
        while (auto item = it.next()) take(out, std::move(*item));
    }
    g.reset();
    return VVal::new_lst(std::move(out));
}

template <class N>
VVal nvec_values(const NVec<N>& v) {
    std::vector<VVal> out;
    for (int i = 0; i < v.dims(); ++i) {
        if constexpr (std::is_same_v<N, double>) {
            out.push_back(VVal::new_flt(v.comp(i)));
        } else {
            out.push_back(VVal::new_int(v.comp(i)));
        }
    }
    return VVal::new_lst(std::move(out));
}

}  // namespace

ValueIter VVal::iter() const {
    switch (tag_) {
        case VTag::None: return ValueIter();
        case VTag::Sym: return gen<SymGen>(*this);
        case VTag::Str: return gen<StrGen>(*this);
        case VTag::Byt: return gen<BytGen>(*this);
        case VTag::Pair: return pair_iter(*this, nullptr, nullptr);
        case VTag::Opt: return opt_box() ? gen<OnceGen>(opt_box()->v) : ValueIter();
        case VTag::Lst: return gen<ListGen>(*this);
        case VTag::Map: return gen<MapGen>(*this);
        case VTag::FVec: {
            const FVecData& v = fvec();
            if (v.kind == FVecData::Vec2) return gen<FltRangeGen>(v.x, v.y, 1.0);
            if (v.kind == FVecData::Vec3) return gen<FltRangeGen>(v.x, v.y, v.z);
            return ValueIter();
        }
        case VTag::IVec: {
            const IVecData& v = ivec();
            if (v.kind == IVecData::Vec2) return gen<IntRangeGen>(v.x, v.y, 1);
            if (v.kind == IVecData::Vec3) return gen<IntRangeGen>(v.x, v.y, v.z);
            return ValueIter();
        }
        case VTag::Ref:
        case VTag::HRef:
        case VTag::WWRef: {
            // A chain of cells is looked through in one step; a dead weak one iterates nothing.
            const Through t(*this, Through::RefsOnly);
            return t->iter();
        }
        default: return gen<OnceGen>(*this);
    }
}

bool VVal::iter_over_vvals() const {
    switch (tag_) {
        case VTag::Lst:
        case VTag::Map: return true;
        case VTag::Opt: return opt_box() && is_opt_vec_or_map(opt_box()->v);
        case VTag::Ref:
        case VTag::HRef: return is_opt_vec_or_map(ref_box().v);
        case VTag::WWRef: return weak_alive() && is_opt_vec_or_map(ref_box().v);
        default: return false;
    }
}

VVal VVal::keys() const {
    const Through t(*this);
    const VVal& v = *t;
    switch (v.tag()) {
        case VTag::Iter:
            return drain(v, [](std::vector<VVal>& out, IterItem item) {
                if (item.key) out.push_back(std::move(*item.key));
            });
        case VTag::Lst: return int_seq(v.lst_box().v.size());
        case VTag::Map: {
            std::vector<VVal> out;
            out.reserve(v.map_box().m.size());
            for (const auto& [k, x] : v.map_box().m) out.push_back(new_str(k.deref()));
            return new_lst(std::move(out));
        }
        case VTag::FVec: return int_seq(static_cast<size_t>(v.fvec().dims()));
        case VTag::IVec: return int_seq(static_cast<size_t>(v.ivec().dims()));
        default: return VVal();
    }
}

VVal VVal::values() const {
    const Through t(*this);
    const VVal& v = *t;
    switch (v.tag()) {
        case VTag::Iter:
            return drain(v, [](std::vector<VVal>& out, IterItem item) {
                out.push_back(std::move(item.value));
            });
        case VTag::Lst: return new_lst(v.lst_box().v);
        case VTag::Map: {
            std::vector<VVal> out;
            out.reserve(v.map_box().m.size());
            for (const auto& [k, x] : v.map_box().m) out.push_back(x);
            return new_lst(std::move(out));
        }
        case VTag::FVec: return nvec_values(v.fvec());
        case VTag::IVec: return nvec_values(v.ivec());
        default: return VVal();
    }
}

VVal VVal::enumerate() const {
    const Through t(*this);
    const VVal& v = *t;
    switch (v.tag()) {
        case VTag::Iter:
            return drain(v, [](std::vector<VVal>& out, IterItem) {
                out.push_back(new_int(static_cast<int64_t>(out.size())));
            });
        case VTag::Lst: return int_seq(v.lst_box().v.size());
        case VTag::Map: return int_seq(v.map_box().m.size());
        default: return VVal();
    }
}

std::optional<IterItem> iter_value_next(const VVal& v) {
    thread_local size_t nesting = 0;
    if (!v.is_iter() || nesting >= kMaxIterNesting) return std::nullopt;
    auto g = BorrowGuard::try_exclusive(v.head());
    if (!g) return std::nullopt;
    ++nesting;
    std::optional<IterItem> item = v.iter_box().it.next();
    --nesting;
    return item;
}

}  // namespace qorla
