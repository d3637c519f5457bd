// Keyed access: reading, writing, deleting and symbol lookups on every kind of value, and the
// method and data lookups of the object scheme.
#include <charconv>
#include <unordered_set>

#include <fmt/format.h>

#include "qorla/core/access.h"
#include "qorla/core/iter.h"
#include "qorla/core/user_data.h"
#include "qorla/core/vval.h"

namespace qorla {

namespace {

// A key of decimal digits alone is an index (0 when it does not fit 64 bits); else none.
std::optional<uint64_t> index_text(std::string_view key) {
    for (char c : key) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    uint64_t v = 0;
    auto r = std::from_chars(key.data(), key.data() + key.size(), v);
    if (r.ec != std::errc() || key.empty()) return 0;
    return v;
}

int comp_index(char c) {
    switch (c) {
        case 'x':
        case 'r':
        case 'h':
        case '0': return 0;
        case 'y':
        case 'g':
        case 's':
        case '1': return 1;
        case 'z':
        case 'b':
        case 'v':
        case '2': return 2;
        case 'w':
        case 'a':
        case '3': return 3;
        default: return -1;
    }
}

template <class N>
VVal comp_value(N v) {
    if constexpr (std::is_same_v<N, double>) {
        return VVal::new_flt(v);
    } else {
        return VVal::new_int(v);
    }
}

template <class N>
VVal make_nvec(const NVec<N>& v) {
    if constexpr (std::is_same_v<N, double>) {
        return VVal::new_fvec(v);
    } else {
        return VVal::new_ivec(v);
    }
}

template <class N>
VVal nvec_key(const NVec<N>& v, std::string_view key) {
    auto named = [&](int i) { return i < v.dims() ? comp_value(v.comp(i)) : VVal(); };
    switch (key.size()) {
        case 1: {
            const int i = comp_index(key[0]);
            return i < 0 ? VVal() : named(i);
        }
        case 5:
            if (key == "first") return named(0);
            if (key == "third") return named(2);
            return VVal();
        case 6:
            if (key == "second") return named(1);
            if (key == "fourth") return named(3);
            return VVal();
        case 2:
        case 3:
        case 4: {
            N c[4] = {N(0), N(0), N(0), N(0)};
            for (size_t k = 0; k < key.size(); ++k) {
                const int i = comp_index(key[k]);
                if (i < 0) return VVal();
                c[k] = i < v.dims() ? v.comp(i) : N(0);
            }
            const auto kind = static_cast<typename NVec<N>::Kind>(key.size() - 2);
            return make_nvec(NVec<N>{kind, c[0], c[1], c[2], c[3]});
        }
        default: return VVal();
    }
}

bool is_first_field(std::string_view k) {
    return k == "0" || k == "v" || k == "car" || k == "head" || k == "value" || k == "first";
}
bool is_second_field(std::string_view k) {
    return k == "1" || k == "k" || k == "cdr" || k == "tail" || k == "key" || k == "second";
}

// Vectors grown by set_key stop here: a bigger (or negative) index is a mistake, not a wish
// for gigabytes of none.
constexpr uint64_t kMaxSetKeyGrowth = uint64_t{1} << 24;

}  // namespace

// A map read by text: a key whose text has no live symbol cannot be in any map.
static std::optional<VVal> map_get_text(const VVal& map, std::string_view key) {
    const VVal* found = map.map_box().m.get(find_sym(key));
    if (!found) return std::nullopt;
    return *found;
}

std::optional<VVal> VVal::get_key(std::string_view key) const {
    // A map itself, the usual case, has nothing to look through.
    if (tag_ == VTag::Map) return map_get_text(*this, key);
    const Through t(*this);
    const VVal& v = *t;
    switch (v.tag()) {
        case VTag::Map: return map_get_text(v, key);
        case VTag::Lst: {
            auto idx = index_text(key);
            if (!idx) return std::nullopt;
            const auto& e = v.lst_box().v;
            return *idx < e.size() ? e[*idx] : VVal();
        }
        case VTag::Iter: {
            auto idx = index_text(key);
            if (!idx) return std::nullopt;
            return v.at(*idx);
        }
        case VTag::Pair: {
            if (is_first_field(key)) return v.pair_box().a;
            if (is_second_field(key)) return v.pair_box().b;
            auto idx = index_text(key);
            if (!idx) return std::nullopt;
            return v.at(*idx);
        }
        case VTag::FVec: return nvec_key(v.fvec(), key);
        case VTag::IVec: return nvec_key(v.ivec(), key);
        case VTag::Usr: return v.usr().get_key(key);
        default: return std::nullopt;
    }
}

std::optional<VVal> VVal::get_key_sym(const Symbol& key) const {
    if (tag_ != VTag::Map) return get_key(key.view());
    const VVal* found = map_box().m.get(key);
    if (!found) return std::nullopt;
    return *found;
}

// Sets the entry unless the map is borrowed; v is left with the replaced value, which the caller
// drops after this returns (dropping may run a script, which may use the map). Nothing runs while
// the entry is set, so the borrow needs checking only, not holding.
static VStatus set_map_entry(const VVal& map, SymBox* key, VVal& v) {
    if (map.head()->borrow != 0) return std::unexpected(StackAction::panic_borrow(map));
    map.map_box().swap_in(key, v);
    return {};
}

// The rest of set_key.
static VStatus set_key_any(const VVal& map, const VVal& key, VVal& v);

VStatus VVal::set_key(const VVal& key, VVal v) const {
    if (set_sym_in_place(key, v)) [[likely]]
        return {};
    return set_key_any(*this, key, v);
}

VStatus VVal::set_key_general(const VVal& key, VVal v) const { return set_key_any(*this, key, v); }

static VStatus set_key_any(const VVal& map, const VVal& key, VVal& v) {
    // A symbol or string key on a map itself: nothing to look through.
    if (map.is_map() && key.is_sym()) return set_map_entry(map, key.sym_box(), v);
    if (map.is_map() && key.is_str()) return set_map_entry(map, key.to_sym().box(), v);
    const Through through(map);
    const VVal& t = *through;
    switch (t.tag()) {
        case VTag::Map: return set_map_entry(t, key.to_sym().box(), v);
        case VTag::Lst: {
            const auto idx = static_cast<uint64_t>(key.i());
            VVal old;
            auto g = BorrowGuard::try_exclusive(t.head());
            if (!g) return std::unexpected(StackAction::panic_borrow(t));
            auto& e = t.lst_box().v;
            if (idx >= e.size()) {
                if (idx >= e.size() + kMaxSetKeyGrowth) {
                    return std::unexpected(StackAction::panic_msg(
                        fmt::format("Index {} out of range in set_key on a vector of length {}",
                                    static_cast<int64_t>(idx), e.size())));
                }
                e.resize(idx + 1);
            }
            old = std::move(e[idx]);
            e[idx] = std::move(v);
            g.reset();
            return {};
        }
        case VTag::Pair: return std::unexpected(StackAction::panic_msg("Can't mutate pair"));
        case VTag::FVec:
            return std::unexpected(StackAction::panic_msg("Can't mutate float vector"));
        case VTag::IVec:
            return std::unexpected(StackAction::panic_msg("Can't mutate integer vector"));
        case VTag::Usr: return t.usr().set_key(key, std::move(v));
        default: return {};
    }
}

VStatus VVal::set_key_sym(Symbol key, VVal v) const {
    if (tag_ == VTag::Map) return set_map_entry(*this, key.box(), v);
    return set_key(VVal::new_sym(std::move(key)), std::move(v));
}

VStatus VVal::set_key_str(std::string_view key, VVal v) const {
    return set_key_sym(s2sym(key), std::move(v));
}

VResult VVal::delete_key(const VVal& key) const {
    const Through through(*this);
    const VVal& t = *through;
    switch (t.tag()) {
        case VTag::Lst: {
            const auto idx = static_cast<uint64_t>(key.i());
            auto g = BorrowGuard::try_exclusive(t.head());
            if (!g) return std::unexpected(StackAction::panic_borrow(t));
            auto& e = t.lst_box().v;
            if (idx >= e.size()) return VVal();
            VVal removed = std::move(e[idx]);
            e.erase(e.begin() + static_cast<ptrdiff_t>(idx));
            return removed;
        }
        case VTag::Map: {
            Symbol k = key.to_sym();
            auto g = BorrowGuard::try_exclusive(t.head());
            if (!g) return std::unexpected(StackAction::panic_borrow(t));
            MapBox& mb = t.map_box();
            auto it = mb.m.find(k);
            if (it == mb.m.end()) return VVal();
            VVal removed = std::move(it->second);
            mb.m.erase(it);
            ++mb.gen;
            return removed;
        }
        case VTag::Usr: return t.usr().delete_key(key);
        default: return VVal();
    }
}

std::optional<VVal> VVal::proto_lookup(std::string_view key) const {
    return proto_lookup(s2sym(key));
}

namespace {

// The general walk of a prototype chain from cur, which is step objects along it: vectors
// (whose first element leads on), optionals and references are looked through. One that leads
// back to an object already passed finds nothing new there, so the search ends; objects are
// remembered only on long chains, which keeps the usual short lookup free of allocation.
std::optional<VVal> proto_walk(VVal cur, const SymBox* k, const SymBox* proto, size_t step) {
    std::optional<std::unordered_set<const void*>> passed;
    auto seen_before = [&](const VVal& obj) {
        if (step < VVal::kProtoUntracked) return false;
        if (!passed) passed.emplace();
        return !passed->insert(obj.head()).second;
    };
    for (;; ++step) {
        VVal next;
        {
            const Through t(cur);
            const VVal& v = *t;
            if (v.is_vec()) {
                const auto& e = v.lst_box().v;
                if (e.empty() || seen_before(v)) return std::nullopt;
                next = e[0];
            } else if (v.is_map()) {
                const auto& m = v.map_box().m;
                if (const VVal* found = m.get(k)) return *found;
                const VVal* up = m.get(proto);
                if (!up || seen_before(v)) return std::nullopt;
                next = *up;
            } else {
                return std::nullopt;
            }
        }
        cur = std::move(next);
    }
}

}  // namespace

std::optional<VVal> VVal::proto_lookup(const Symbol& k) const {
    const ProtoStep s = proto_step(k);
    if (s.found) return *s.found;
    if (!s.rest) return std::nullopt;
    return proto_walk(*s.rest, k.box(), &pinned_box(PinnedSym::Proto), s.step);
}

VVal VVal::proto_data_any() const {
    const Through t(*this);
    const VVal& v = *t;
    if (v.is_vec()) {
        const auto& e = v.lst_box().v;
        return e.size() >= 2 ? e[1] : VVal();
    }
    return v.is_map() ? v.proto_data() : VVal();
}

}  // namespace qorla
