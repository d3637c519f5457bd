// Making generators from values, and advancing iterator values.
#include "qorla/iter.h"
#include "common/utf8.h"

namespace qorla {

namespace {

// Yields its value a single time. The iter() switch uses it for a filled optional and, through its
// default case, for kinds that have no elements to walk.
class OnceGen : public IterGen {
public:
    explicit OnceGen(VVal v) : v_(std::move(v)) {}
    std::optional<IterItem> next() override {
        if (done_) return std::nullopt;
        done_ = true;
        // The value is taken out of v_ rather than copied; done_ is already set, so the emptied v_
        // is not read again.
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
        // Compared with the size at this moment, so a vector that shrank between steps ends the
        // iteration instead of being read past its end.
        if (idx_ >= e.size()) return std::nullopt;
        return IterItem{e[idx_++], std::nullopt};
    }

private:
    VVal l_;
    size_t idx_ = 0;
};

// Walks from the first entry on every step; holds no position into the map's storage.
class MapGen : public IterGen {
public:
    explicit MapGen(VVal m) : m_(std::move(m)) {}
    std::optional<IterItem> next() override {
        const auto& m = m_.map_box().m;
        // Counts calls, not keys: if entries are added or removed between steps, the same number
        // may name another entry. Walking there from the start makes a full pass quadratic in the
        // map's size.
        const size_t step = step_++;
        if (step >= m.size()) return std::nullopt;
        auto it = m.begin();
        std::advance(it, static_cast<ptrdiff_t>(step));
        // The value is the item itself and the key goes second, as a new string.
        return IterItem{it->second, VVal::new_str(it->first.deref())};
    }

private:
    VVal m_;
    size_t step_ = 0;
};

// Yields characters, not bytes. off_ is a byte offset that moves by the decoded length, so it
// stays on character borders: over "äb" it goes 0, 2, 3 and then ends.
class StrGen : public IterGen {
public:
    explicit StrGen(VVal s) : s_(std::move(s)) {}
    std::optional<IterItem> next() override {
        const std::string& s = s_.str();
        if (off_ >= s.size()) return std::nullopt;
        const auto d = zv::utf8::decode(s, off_);
        off_ += d.len;
        return IterItem{VVal::new_char(d.cp), std::nullopt};
    }

private:
    VVal s_;
    size_t off_ = 0;
};

// Keeps a character count instead of a byte offset and decodes from the start on each step, so
// step 2 of "äbc" passes over ä and b to reach c. A full pass is quadratic in the length.
class SymGen : public IterGen {
public:
    explicit SymGen(VVal s) : s_(std::move(s)) {}
    std::optional<IterItem> next() override {
        const std::string& s = s_.sym_text();
        const size_t step = step_++;
        size_t n = 0;
        for (size_t i = 0; i < s.size(); ++n) {
            const auto d = zv::utf8::decode(s, i);
            if (n == step) return IterItem{VVal::new_char(d.cp), std::nullopt};
            i += d.len;
        }
        return std::nullopt;
    }

private:
    VVal s_;
    size_t step_ = 0;
};

// Yields byte values, one for each stored byte, with no decoding.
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

// Counts from cur_ up to but not including end_: 1 to 4 by 1 gives 1, 2, 3. A start at or above
// the end gives nothing, and a step of 0 repeats the start for ever.
class IntRangeGen : public IterGen {
public:
    IntRangeGen(int64_t cur, int64_t end, int64_t step) : cur_(cur), end_(end), step_(step) {}
    std::optional<IterItem> next() override {
        if (cur_ >= end_) return std::nullopt;
        const int64_t v = cur_;
        // Added as unsigned numbers, since signed overflow is undefined behaviour; a sum past the
        // largest integer wraps round.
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
        // Written as a negated "less than" so that a NaN bound ends the range at once; "cur_ >=
        // end_" would be false for NaN and keep it running.
        if (!(cur_ < end_)) return std::nullopt;
        const double v = cur_;
        // The step is added to the running value, so rounding errors build up over a long range.
        cur_ += step_;
        return IterItem{VVal::new_flt(v), std::nullopt};
    }

private:
    double cur_, end_, step_;
};

template <class G, class... A>
ValueIter gen(A&&... a) {
    return ValueIter(std::make_unique<G>(std::forward<A>(a)...));
}

bool is_opt_vec_or_map(const VVal& v) { return v.is_opt() || v.is_vec() || v.is_map(); }

}  // namespace

// Picks the generator by kind. The generators for containers and text hold the value itself and
// read it while they run. Integer pairs, float vectors and integer vectors are ranges: two parts
// are start and end with step 1, three are start, end and step. An empty ValueIter yields nothing.
ValueIter VVal::iter() const {
    switch (tag_) {
        case VTag::None: return ValueIter();
        case VTag::Sym: return gen<SymGen>(*this);
        case VTag::Str: return gen<StrGen>(*this);
        case VTag::Byt: return gen<BytGen>(*this);
        case VTag::Pair: {
            const VVal& a = pair_box().a;
            // Only the first part has to be an integer; the end is whatever i() makes of the
            // second.
            if (a.is_int()) return gen<IntRangeGen>(a.int_val(), pair_box().b.i(), 1);
            // Zips, pairings and the keys / values / enumerate views are not built yet.
            return ValueIter();
        }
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
        case VTag::HRef: return ref_box().v.iter();
        // The liveness test must come before ref_box(): a weak reference whose target is gone
        // iterates as empty.
        case VTag::WWRef: return weak_alive() ? ref_box().v.iter() : ValueIter();
        default: return gen<OnceGen>(*this);
    }
}

// Looks at the kind only and makes no generator. An optional or a reference is looked into one
// level, and it counts when it holds an optional, a vector or a map.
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

std::optional<IterItem> iter_value_next(const VVal& v) {
    if (!v.is_iter()) return std::nullopt;
    // The exclusive borrow is held until next() returns. If the iterator is already in use, for
    // example when advancing it leads back to itself, the step gives nothing, which a caller
    // cannot tell from the end.
    auto g = BorrowGuard::try_exclusive(v.head());
    if (!g) return std::nullopt;
    return v.iter_box().it.next();
}

}  // namespace qorla
