// Collection operations: index access, appending, inserting and removing, the collection-add
// rules, accumulating and reversing.
#include <algorithm>

#include "common/sat_cast.h"
#include "common/utf8.h"
#include "qorla/core/access.h"
#include "qorla/core/iter.h"
#include "qorla/core/value_limit.h"
#include "qorla/core/vval.h"

namespace qorla {

namespace {

// Vectors grown by set stop here, as with set_key: a bigger index is a mistake, not a wish for
// gigabytes of none.
constexpr size_t kMaxSetGrowth = size_t{1} << 24;

// The null result is how push, unshift, pop and insert_at learn that the value is not a vector.
// The pointer leads into the box that t reaches, so each caller keeps its Through in a local for
// as long as it uses the pointer.
std::vector<VVal>* vector_behind(const Through& t) {
    return t->is_vec() ? &t->lst_box().v : nullptr;
}

// The key text of a value added to a map: its raw text, interned.
Symbol add_key(const VVal& v) {
    // Different values can share a key, since only the text counts: the integer 5 and the string
    // "5" both end up under the key 5.
    if (v.is_str()) return s2sym(v.str());
    if (v.is_sym()) return v.sym();
    return new_sym_mv(v.s_raw());
}

// The order of the tests is the rule: a pair, a vector or a map is recognised by its own shape
// first, and a key that came along from an iterator counts only for the other values. What map_put
// hands back stays in old until the function ends, so it is destroyed after the map has been
// updated.
void add_to_map(MapBox& mb, VVal item, std::optional<VVal> key) {
    VVal old;
    if (item.is_pair()) {
        old = map_put(mb, add_key(item.pair_box().a), item.pair_box().b);
    } else if (item.is_vec()) {
        // This refers into item, so the key has to be taken from it before item is moved into the
        // map. The vector is stored whole, its first element included. An empty one has no element
        // to read and takes a fixed key.
        const auto& e = item.lst_box().v;
        Symbol k = e.empty() ? s2sym("") : add_key(e[0]);
        old = map_put(mb, std::move(k), std::move(item));
    } else if (item.is_map()) {
        // Copied out first: the map may be the one being added to.
        std::vector<std::pair<Symbol, VVal>> entries;
        entries.reserve(item.map_box().m.size());
        for (const auto& [k, v] : item.map_box().m) entries.emplace_back(k, v);
        for (auto& [k, v] : entries) {
            // Values merged from a map replace those already stored under the same key. Each
            // replaced value is dropped at the end of its own step, once map_put has returned.
            VVal replaced = map_put(mb, k, std::move(v));
        }
    } else if (key) {
        old = map_put(mb, add_key(*key), std::move(item));
    } else {
        // Without a key of its own a value is stored under its own text: adding 7 stores 7 under
        // the key 7. The key is made first because the next line moves item away.
        Symbol k = add_key(item);
        old = map_put(mb, std::move(k), std::move(item));
    }
}

// Feeds each value to `one(value, key)`; an iterator value is expanded into its items, at most
// `limit` of them.
template <class F>
void each_added(std::span<const VVal> vals, F&& one, size_t limit_for_self, const RcHead* self) {
    for (const VVal& v : vals) {
        // Expansion goes one level deep: an iterator found among the items of another is handed on
        // as it is.
        if (!v.is_iter()) {
            one(VVal(v), std::optional<VVal>());
            continue;
        }
        // An iterator over the very vector being added to would keep reaching what it added:
        // it gives at most the elements the vector held when the addition began.
        size_t left = SIZE_MAX;
        {
            // The borrow serves just to see which vector the iterator walks. The inner block gives
            // it back before the loop below starts advancing the iterator.
            auto g = BorrowGuard::try_exclusive(v.head());
            // The caller measured the limit before anything was added. For a vector of 3 elements,
            // an iterator over that same vector adds at most 3 more, even when other values were
            // added before its turn.
            if (g && self && v.iter_box().it.walks() == self) left = limit_for_self;
        }
        for (; left > 0; --left) {
            auto item = iter_value_next(v);
            if (!item) break;
            one(std::move(item->value), std::move(item->key));
        }
    }
}

}  // namespace

// Positions past the end give nullopt for text, bytes, vectors and iterators, but a default value
// for numeric vectors. Callers that tell the two apart depend on this difference.
std::optional<VVal> VVal::at(size_t idx) const {
    const Through t(*this);
    const VVal& v = *t;
    switch (v.tag()) {
        case VTag::Str: {
            const std::string& s = v.str();
            // The index counts characters while the text is stored in bytes: in "éa" index 1 is
            // byte 2. An offset at the end of the text means there is no such character.
            const size_t i = v.str_box().char_offset(idx);
            if (i >= s.size()) return std::nullopt;
            return VVal::new_char(zv::utf8::decode(s, i).cp);
        }
        case VTag::Byt: {
            const Bytes& b = v.byt();
            if (idx < b.size()) return VVal::new_byte(b[idx]);
            return std::nullopt;
        }
        // A pair has an element at any index, the two parts taking turns: index 5 is odd and gives
        // the second part.
        case VTag::Pair: return idx % 2 == 0 ? v.pair_box().a : v.pair_box().b;
        case VTag::Iter: {
            // Reading by index uses the iterator up: index 2 takes three items and returns the
            // third, and a later read goes on from there. While the iterator is borrowed elsewhere
            // the answer is nullopt and nothing is taken.
            auto g = BorrowGuard::try_exclusive(v.head());
            if (!g) return std::nullopt;
            ValueIter& it = v.iter_box().it;
            for (size_t i = 0; i < idx; ++i) it.next();
            auto item = it.next();
            if (!item) return std::nullopt;
            return std::move(item->value);
        }
        case VTag::Lst: {
            const auto& e = v.lst_box().v;
            if (idx < e.size()) return e[idx];
            return std::nullopt;
        }
        case VTag::FVec: {
            const FVecData& n = v.fvec();
            // The bound is tested on the full-width index, so the narrowing to int below sees just
            // the few valid component numbers.
            if (idx < static_cast<size_t>(n.dims()))
                return VVal::new_flt(n.comp(static_cast<int>(idx)));
            return VVal();
        }
        case VTag::IVec: {
            const IVecData& n = v.ivec();
            if (idx < static_cast<size_t>(n.dims()))
                return VVal::new_int(n.comp(static_cast<int>(idx)));
            return VVal();
        }
        // Anything else is asked for the index as a text key, so index 3 looks up the key 3.
        default: return v.get_key(std::to_string(idx));
    }
}

// The handle is const but the vector behind it is shared and changes in place, so other handles to
// it see the new element. The result is the handle the call was made on, even when that is a
// reference, which lets calls be chained. On anything but a vector nothing happens.
const VVal& VVal::push(VVal x) const {
    const Through t(*this);
    if (auto* e = vector_behind(t)) {
        // The size is checked as it will be after the append and before any memory is taken for
        // it. Just the element slots are counted, not what the elements own.
        check_value_size((e->size() + 1) * sizeof(VVal));
        e->push_back(std::move(x));
    }
    return *this;
}

const VVal& VVal::unshift(VVal x) const {
    const Through t(*this);
    // Each element already there moves up by one, so the cost grows with the length of the vector.
    if (auto* e = vector_behind(t)) e->insert(e->begin(), std::move(x));
    return *this;
}

VVal VVal::pop() const {
    const Through t(*this);
    auto* e = vector_behind(t);
    // An empty vector and a value that is no vector give the same default value, so the result
    // alone does not tell them apart.
    if (!e || e->empty()) return VVal();
    VVal last = std::move(e->back());
    e->pop_back();
    return last;
}

void VVal::insert_at(size_t idx, VVal x) const {
    const Through t(*this);
    auto* e = vector_behind(t);
    if (!e) return;
    // Callers never pass an index past the end; such an index appends.
    e->insert(e->begin() + static_cast<ptrdiff_t>(std::min(idx, e->size())), std::move(x));
}

// The value's own tag is tested here, with no Through, so calling this on a reference to a vector
// changes nothing, unlike push or pop.
void VVal::set(size_t idx, VVal x) const {
    if (tag_ != VTag::Lst) return;
    auto& e = lst_box().v;
    if (idx >= e.size()) {
        // The test above makes this subtraction safe from wrapping. The limit is on the gap past
        // the present end: a vector of 10 accepts indexes up to 16777225 and ignores larger ones.
        // Slots between the old end and idx are filled with default values.
        if (idx - e.size() >= kMaxSetGrowth) return;
        e.resize(idx + 1);
    }
    // The old element lives until the function returns. If destroying it leads back to this
    // vector, the new element is already in its slot.
    VVal old = std::move(e[idx]);
    e[idx] = std::move(x);
}

void VVal::set_at(size_t idx, VVal x) const {
    if (tag_ != VTag::Lst) return;
    auto& e = lst_box().v;
    if (idx >= e.size()) return;  // outside the contract; callers never pass it
    // Kept until the return for the same reason as in set.
    VVal old = std::move(e[idx]);
    e[idx] = std::move(x);
}

// A vector or a map is changed in place and the result is another handle to it, whereas text and
// bytes are copied, extended and returned as a new value. Callers must use the result to cover
// both. The local handle also keeps the collection alive while values are being added.
VVal VVal::add(std::span<const VVal> vals, CollectionAddSide side) const {
    const VVal coll = is_ref() ? deref() : *this;
    switch (coll.tag()) {
        case VTag::Lst: {
            LstBox& lb = coll.lst_box();
            // Values go in at the front one after another, so they end up in reverse: adding 1 and
            // then 2 to [3] gives [2, 1, 3].
            const bool front = side != CollectionAddSide::Back;
            each_added(
                vals,
                [&](VVal v, std::optional<VVal>) {
                    // Checked for each value and not once up front, because an iterator does not
                    // tell beforehand how many items it will give.
                    check_value_size((lb.v.size() + 1) * sizeof(VVal));
                    if (front) {
                        lb.v.insert(lb.v.begin(), std::move(v));
                    } else {
                        lb.v.push_back(std::move(v));
                    }
                },
                lb.v.size(), coll.head());
            return coll;
        }
        case VTag::Map: {
            MapBox& mb = coll.map_box();
            // With a null self the limit is not looked at, so the 0 passed for it does not cut any
            // iterator short.
            each_added(
                vals,
                [&](VVal v, std::optional<VVal> k) { add_to_map(mb, std::move(v), std::move(k)); },
                0, nullptr);
            return coll;
        }
        case VTag::Str: {
            std::string s = coll.str();
            each_added(
                vals,
                [&](VVal v, std::optional<VVal>) {
                    // Text is appended straight from its box, which spares the copy that s_raw
                    // would make.
                    if (v.is_str()) {
                        check_value_size(s.size() + v.str().size());
                        s += v.str();
                    } else {
                        const std::string raw = v.s_raw();
                        check_value_size(s.size() + raw.size());
                        s += raw;
                    }
                },
                0, nullptr);
            return new_str(std::move(s));
        }
        case VTag::Byt: {
            Bytes b = coll.byt();
            each_added(
                vals,
                [&](VVal v, std::optional<VVal>) {
                    // Values that are not bytes add their as_bytes form, which for an integer is
                    // its printed text. This differs from accum, where an integer adds a single
                    // byte.
                    if (v.is_byt()) {
                        check_value_size(b.size() + v.byt().size());
                        b.insert(b.end(), v.byt().begin(), v.byt().end());
                    } else {
                        Bytes more = v.as_bytes();
                        check_value_size(b.size() + more.size());
                        b.insert(b.end(), more.begin(), more.end());
                    }
                },
                0, nullptr);
            return new_byt(std::move(b));
        }
        default:
            return err_msg("Can't add to non collection, got '" + coll.s() + "' (type " +
                           std::string(coll.type_name()) + ")");
    }
}

// Works on this handle itself and follows no references. The type of the accumulator decides how x
// is read, and a type without a case here ignores x.
void VVal::accum(const VVal& x) {
    switch (tag_) {
        case VTag::Str: {
            std::string add = x.s_raw();
            check_value_size(str().size() + add.size());
            // Another handle shares this text and must not see it change, so this handle moves to
            // a new one. A sole owner appends in place, which keeps long accumulations from
            // copying the whole text at each step. The added text was copied out beforehand, so x
            // may be the accumulator itself.
            if (p_->strong > 1) {
                *this = new_str(str() + add);
            } else {
                str_box().s += add;
            }
            break;
        }
        case VTag::Byt: {
            Bytes add;
            switch (x.tag()) {
                case VTag::Bol: add.push_back(x.bol() ? 1 : 0); break;
                // The low eight bits are kept: 300 adds the byte 44 and -1 adds 255.
                case VTag::Int: add.push_back(static_cast<uint8_t>(x.int_val())); break;
                case VTag::Flt: {
                    double f = x.flt();
                    // NaN fails both comparisons below and would pass the clamp unchanged, so it
                    // is made zero first.
                    if (f != f) f = 0.0;
                    add.push_back(zv::sat_cast<uint8_t>(f < 0.0 ? 0.0 : f > 255.0 ? 255.0 : f));
                    break;
                }
                default: add = x.as_bytes(); break;
            }
            check_value_size(byt().size() + add.size());
            // Shared bytes are copied before they grow, as with text above.
            if (p_->strong > 1) {
                Bytes b = byt();
                b.insert(b.end(), add.begin(), add.end());
                *this = new_byt(std::move(b));
            } else {
                byt_box().b.insert(byt_box().b.end(), add.begin(), add.end());
            }
            break;
        }
        case VTag::Int:
            // Added as unsigned numbers so that overflow wraps around, the largest integer plus 1
            // giving the smallest; signed overflow would be undefined. Text that is no integer
            // adds 0.
            i_ = static_cast<int64_t>(static_cast<uint64_t>(i_) + static_cast<uint64_t>(x.i()));
            break;
        case VTag::Flt: f_ += x.f(); break;
        case VTag::Lst:
            // Unlike text and bytes, a shared vector is not copied, so other handles to it see the
            // new element. An iterator is stored as one element here, where add would expand it.
            check_value_size((lst_box().v.size() + 1) * sizeof(VVal));
            lst_box().v.push_back(x);
            break;
        default: break;
    }
}

// The result is a new value and the source keeps its order, but an iterator is used up by being
// read. Elements that are themselves vectors are not reversed inside.
VVal VVal::reverse() const {
    const VVal v = deref();
    switch (v.tag()) {
        case VTag::Str: {
            const std::string& s = v.str();
            std::string out;
            out.reserve(s.size());
            // Whole encoded characters are moved, so bytes that decode to nothing stay as they
            // were.
            size_t end = s.size();
            std::vector<size_t> starts;
            // For "aé" the starts are 0 and 1 and the size is 3: the loop below first copies bytes
            // 1 to 3, then byte 0 to 1, giving "éa".
            for (size_t i = 0; i < s.size(); i += zv::utf8::decode(s, i).len) starts.push_back(i);
            for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
                out.append(s, *it, end - *it);
                end = *it;
            }
            return new_str(std::move(out));
        }
        case VTag::Byt: {
            Bytes b(v.byt().rbegin(), v.byt().rend());
            return new_byt(std::move(b));
        }
        case VTag::Iter: {
            std::vector<VVal> out;
            // If the borrow is refused nothing is read and the result is an empty vector.
            auto g = BorrowGuard::try_exclusive(v.head());
            if (g) {
                ValueIter& it = v.iter_box().it;
                while (auto item = it.next()) out.push_back(std::move(item->value));
            }
            // The iterator is given back as soon as it has been read, before the result is put
            // together.
            g.reset();
            std::reverse(out.begin(), out.end());
            return new_lst(std::move(out));
        }
        case VTag::Lst: {
            const auto& e = v.lst_box().v;
            return new_lst(std::vector<VVal>(e.rbegin(), e.rend()));
        }
        case VTag::FVec: {
            const FVecData& n = v.fvec();
            // Only the components that the kind uses change places: a two-part vector of 3 and 4
            // becomes 4 and 3, and its unused components play no part.
            switch (n.kind) {
                case FVecData::Vec2: return new_fvec(FVecData::vec2(n.y, n.x));
                case FVecData::Vec3: return new_fvec(FVecData::vec3(n.z, n.y, n.x));
                case FVecData::Vec4: return new_fvec(FVecData::vec4(n.w, n.z, n.y, n.x));
            }
            return VVal();
        }
        case VTag::IVec: {
            const IVecData& n = v.ivec();
            switch (n.kind) {
                case IVecData::Vec2: return new_ivec(IVecData::vec2(n.y, n.x));
                case IVecData::Vec3: return new_ivec(IVecData::vec3(n.z, n.y, n.x));
                case IVecData::Vec4: return new_ivec(IVecData::vec4(n.w, n.z, n.y, n.x));
            }
            return VVal();
        }
        default: return VVal();
    }
}

}  // namespace qorla
