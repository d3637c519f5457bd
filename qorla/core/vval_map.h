// VValMap, the table behind script maps: symbol keys compared by identity, open addressing with
// linear probing over a power-of-two array of places that name entries in a dense array, so a
// lookup is one multiply and a short scan of adjacent places instead of a modulo and a walk
// through separate nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>

#include "qorla/core/str_int.h"

namespace qorla {

class VVal;

class VValMap {
public:
    // One entry. Keys are never changed through an iterator.
    struct Entry {
        Symbol first;
        VVal second;
    };
    using value_type = Entry;
    // A place of the table: the number of the entry it names plus one (0: free), and that
    // key's slot hash, where its probe starts in any table size. Moving places (growth,
    // removal) never touches the entries or the key payloads. Lookups walk only the places,
    // which are far smaller than the entries: a table of many keys stays in the cache where it
    // otherwise would not. The two halves are read apart, each straight from memory.
    struct Place {
        uint32_t entry1;
        uint32_t slot;
    };

    // Walks the places in order, so entries come in the table's own order.
    template <bool Const>
    class Iter {
    public:
        using E = std::conditional_t<Const, const Entry, Entry>;
        using iterator_category = std::forward_iterator_tag;
        using difference_type = std::ptrdiff_t;
        using value_type = Entry;
        using pointer = E*;
        using reference = E&;
        Iter() = default;
        Iter(const Place* p, const Place* end, E* entries) : p_(p), end_(end), e_(entries) {
            skip();
        }
        // An iterator converts to its const form.
        operator Iter<true>() const
            requires(!Const)
        {
            return Iter<true>(p_, end_, e_, 0);
        }
        E& operator*() const { return e_[size_t{p_->entry1} - 1]; }
        E* operator->() const { return &e_[size_t{p_->entry1} - 1]; }
        Iter& operator++() {
            ++p_;
            skip();
            return *this;
        }
        Iter operator++(int) {
            Iter old = *this;
            ++*this;
            return old;
        }
        bool operator==(const Iter& o) const { return p_ == o.p_; }

    private:
        friend class VValMap;
        friend class Iter<!Const>;
        Iter(const Place* p, const Place* end, E* entries, int) : p_(p), end_(end), e_(entries) {}
        void skip() {
            while (p_ != end_ && p_->entry1 == 0) ++p_;
        }
        const Place* p_ = nullptr;
        const Place* end_ = nullptr;
        E* e_ = nullptr;
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    VValMap() = default;
    VValMap(const VValMap& o) { *this = o; }
    VValMap(VValMap&& o) noexcept
        : places_(std::exchange(o.places_, no_places())),
          entries_(std::exchange(o.entries_, nullptr)),
          mask_(std::exchange(o.mask_, 0)),
          size_(std::exchange(o.size_, 0)),
          stamp_(std::exchange(o.stamp_, 0)) {}
    VValMap& operator=(const VValMap& o) {
        if (this == &o) return *this;
        VValMap copy;
        copy.reserve(o.size_);
        for (const Entry& e : o) copy.insert_new(e.first, e.second);
        swap(copy);
        return *this;
    }
    VValMap& operator=(VValMap&& o) noexcept {
        VValMap tmp(std::move(o));
        swap(tmp);
        return *this;
    }
    ~VValMap() { destroy(); }
    void swap(VValMap& o) noexcept {
        std::swap(places_, o.places_);
        std::swap(entries_, o.entries_);
        std::swap(mask_, o.mask_);
        std::swap(size_, o.size_);
        std::swap(stamp_, o.stamp_);
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The number of places; changes exactly when the table is rebuilt.
    size_t bucket_count() const { return places_ != no_places() ? mask_ + 1 : 0; }

    iterator begin() { return iterator(places_, places_ + bucket_count(), entries_); }
    iterator end() { return at_place(bucket_count()); }
    const_iterator begin() const {
        return const_iterator(places_, places_ + bucket_count(), entries_);
    }
    const_iterator end() const { return at_place(bucket_count()); }

    iterator find(const Symbol& k) {
        const size_t i = lookup(k.box());
        return i == kMissing ? end() : at_place(i);
    }
    const_iterator find(const Symbol& k) const {
        const size_t i = lookup(k.box());
        return i == kMissing ? end() : at_place(i);
    }
    // The value under k, or null: the lookup of the hot paths, without iterators.
    const VVal* get(const Symbol& k) const { return get(*k.box()); }
    // The same for a key given by its payload.
    const VVal* get(const SymBox& k) const {
        // A table of the smallest size holds a few entries: comparing their keys in order takes
        // fewer steps than a probe, which reads a place before each entry.
        if (mask_ <= kScanMask) {
            const Entry* const end = entries_ + size_;
            for (const Entry* e = entries_; e != end; ++e) {
                if (e->first.box() == &k) return &e->second;
            }
            return nullptr;
        }
        const uint32_t sh = slot_hash(&k);
        for (size_t i = sh & mask_;; i = (i + 1) & mask_) {
            const uint32_t e1 = places_[i].entry1;
            if (e1 == 0) return nullptr;
            if (places_[i].slot == sh) {
                const Entry& e = entries_[size_t{e1} - 1];
                if (e.first.box() == &k) return &e.second;
            }
        }
    }
    // The same for a payload that may be null (which finds nothing).
    const VVal* get(const SymBox* k) const { return k ? get(*k) : nullptr; }
    // The same for an entry to be overwritten in place.
    VVal* get(const SymBox& k) { return const_cast<VVal*>(std::as_const(*this).get(k)); }
    // The value under a key that must be present (a missing one is a broken invariant).
    const VVal& at(const Symbol& k) const {
        const VVal* v = get(k);
        if (!v) fatal("VValMap::at: no entry for the key");
        return *v;
    }
    // The number of the entry under k (its place in the entry array), or SIZE_MAX.
    size_t entry_index(const SymBox& k) const {
        const size_t i = lookup(&k);
        return i == kMissing ? SIZE_MAX : entry_of(places_[i]);
    }
    // The value of entry number i when its key is k, else null (any i).
    const VVal* value_if_key(size_t i, const SymBox& k) const {
        return i < size_ && entries_[i].first.box() == &k ? &entries_[i].second : nullptr;
    }
    // The value of entry number i (below size()).
    const VVal& value_at(size_t i) const { return entries_[i].second; }

    // A number naming the table's present layout, which key lies in which entry: taken when
    // first asked for and kept until an insertion, a removal or a rebuild, after which the next
    // asking takes a new one. No two layouts of any tables share a number, so one kept from an
    // earlier asking names this layout still when it compares equal, even if the table it was
    // taken from has gone and another took its memory since. Values may change under a kept
    // number: it names where entries lie, not what they hold.
    uint64_t layout_stamp() const { return stamp_ ? stamp_ : take_stamp(); }
    // Whether stamp, as layout_stamp gave it, still names the layout.
    bool has_layout(uint64_t stamp) const { return stamp_ == stamp; }

    size_t count(const Symbol& k) const { return lookup(k.box()) == kMissing ? 0 : 1; }
    bool contains(const Symbol& k) const { return lookup(k.box()) != kMissing; }

    // Inserts k with a value made of args unless k is present; where it is, and whether it
    // was inserted. One probe finds the key or the free place that ends its run, which is
    // where it goes.
    template <class... A>
    std::pair<iterator, bool> try_emplace(Symbol k, A&&... args) {
        const Probe p = place_of(k.box());
        if (p.found) return {at_place(p.i), false};
        const size_t i = insert_at(p.i, std::move(k), VVal(std::forward<A>(args)...));
        return {at_place(i), true};
    }
    // The value under the key given by its payload, added as none when absent (the table then
    // holds a count on the payload); whether it was added. A key at hand as a payload (a symbol
    // value's) needs no count of its own for this.
    [[gnu::always_inline]] std::pair<VVal*, bool> slot(SymBox* k) {
        const Probe p = place_of(k);
        if (p.found) return {&entries_[entry_of(places_[p.i])].second, false};
        const size_t i = insert_at(p.i, Symbol::share(k), VVal());
        return {&entries_[entry_of(places_[i])].second, true};
    }
    std::pair<iterator, bool> emplace(Symbol k, VVal v) {
        return try_emplace(std::move(k), std::move(v));
    }
    std::pair<iterator, bool> insert_or_assign(Symbol k, VVal v) {
        auto r = try_emplace(std::move(k));
        VVal old = std::move(r.first->second);
        r.first->second = std::move(v);
        return r;
    }
    VVal& operator[](const Symbol& k) { return try_emplace(k).first->second; }

    // Removes the entry; the places after it in its probe run move back into the gap, and the
    // last entry of the array moves into the removed one's room.
    void erase(const_iterator it);
    size_t erase(const Symbol& k) {
        const size_t i = lookup(k.box());
        if (i == kMissing) return 0;
        erase(const_iterator(places_ + i, places_ + bucket_count(), entries_, 0));
        return 1;
    }
    void clear() { VValMap().swap(*this); }
    void reserve(size_t n) {
        if (n > capacity_for_growth()) rebuild(places_for(n));
    }

private:
    static size_t entry_of(Place place) { return static_cast<size_t>(place.entry1) - 1; }
    static uint32_t slot_hash_of(Place place) { return place.slot; }
    static uint32_t slot_hash(const SymBox* k) { return k->slot_hash; }
    static Place make_place(uint32_t slot_hash, size_t entry) {
        return {static_cast<uint32_t>(entry + 1), slot_hash};
    }
    static constexpr size_t kMissing = SIZE_MAX;
    // The mask of the smallest table with places of its own (see places_for).
    static constexpr size_t kScanMask = 7;

    iterator at_place(size_t i) {
        return iterator(places_ + i, places_ + bucket_count(), entries_, 0);
    }
    const_iterator at_place(size_t i) const {
        return const_iterator(places_ + i, places_ + bucket_count(), entries_, 0);
    }
    // The place of k, or kMissing.
    size_t lookup(const SymBox* k) const {
        const uint32_t sh = slot_hash(k);
        for (size_t i = sh & mask_;; i = (i + 1) & mask_) {
            const Place p = places_[i];
            if (p.entry1 == 0) return kMissing;
            if (p.slot == sh && entries_[entry_of(p)].first.box() == k) return i;
        }
    }
    // The place of k (found), else the free place where k would be added (a table without
    // places of its own grows before anything is added).
    struct Probe {
        size_t i;
        bool found;
    };
    Probe place_of(const SymBox* k) const {
        const uint32_t sh = slot_hash(k);
        for (size_t i = sh & mask_;; i = (i + 1) & mask_) {
            const Place p = places_[i];
            if (p.entry1 == 0) return {i, false};
            if (p.slot == sh && entries_[entry_of(p)].first.box() == k) return {i, true};
        }
    }
    // The free place that ends the probe run starting at slot hash sh.
    size_t free_place(uint32_t sh) const {
        size_t i = sh & mask_;
        while (places_[i].entry1) i = (i + 1) & mask_;
        return i;
    }
    // Entries allowed before the table grows: three quarters of the places (none for the shared
    // place). The entry array has exactly this room, so entries move only when the table grows.
    size_t capacity_for_growth() const { return (mask_ + 1) / 4 * 3; }
    static size_t places_for(size_t n) {
        size_t cap = 8;
        while (cap / 4 * 3 < n) cap *= 2;
        return cap;
    }
    // Adds an entry for a key known to be absent.
    void insert_new(Symbol k, VVal v);
    // The same at the free place place_of gave for k (a growth of the table moves it); the
    // place it ends up in.
    size_t insert_at(size_t place, Symbol k, VVal v);
    void rebuild(size_t places);
    void destroy();
    uint64_t take_stamp() const;

    // A table without places of its own points at one shared free place (mask_ 0), which is
    // never written: a lookup there ends at once, with no test for the empty table.
    static Place* no_places() { return shared_free_place_; }
    static inline Place shared_free_place_[1] = {{0, 0}};

    Place* places_ = no_places();
    Entry* entries_ = nullptr;  // size_ built entries, room for capacity_for_growth()
    size_t mask_ = 0;
    size_t size_ = 0;
    // The layout's number once asked for; 0 while none was taken since the layout last changed.
    mutable uint64_t stamp_ = 0;
};

}  // namespace qorla
