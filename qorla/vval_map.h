// VValMap, the table behind script maps: symbol keys compared by identity, open addressing with
// linear probing over a power-of-two array of entries, so a lookup is one multiply and a short
// scan of adjacent entries instead of a modulo and a walk through separate nodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>

#include "qorla/str_int.h"

namespace qorla {

class VVal;

class VValMap {
public:
    // One entry; a free one has a null key. Keys are never changed through an iterator.
    struct Entry {
        Symbol first;
        VVal second;
    };
    using value_type = Entry;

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
        Iter(E* p, E* end) : p_(p), end_(end) { skip(); }
        // An iterator converts to its const form.
        operator Iter<true>() const requires(!Const) { return Iter<true>(p_, end_, 0); }
        E& operator*() const { return *p_; }
        E* operator->() const { return p_; }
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
        Iter(E* p, E* end, int) : p_(p), end_(end) {}
        void skip() {
            while (p_ != end_ && !p_->first.box()) ++p_;
        }
        E* p_ = nullptr;
        E* end_ = nullptr;
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    VValMap() = default;
    VValMap(const VValMap& o) { *this = o; }
    VValMap(VValMap&& o) noexcept
        : slots_(std::exchange(o.slots_, nullptr)),
          mask_(std::exchange(o.mask_, 0)),
          size_(std::exchange(o.size_, 0)) {}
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
        std::swap(slots_, o.slots_);
        std::swap(mask_, o.mask_);
        std::swap(size_, o.size_);
    }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // The number of entry places; changes exactly when the table is rebuilt.
    size_t bucket_count() const { return slots_ ? mask_ + 1 : 0; }

    iterator begin() { return iterator(slots_, slots_ + bucket_count()); }
    iterator end() { return iterator(slots_ + bucket_count(), slots_ + bucket_count(), 0); }
    const_iterator begin() const { return const_iterator(slots_, slots_ + bucket_count()); }
    const_iterator end() const {
        return const_iterator(slots_ + bucket_count(), slots_ + bucket_count(), 0);
    }

    iterator find(const Symbol& k) {
        Entry* e = lookup(k.box());
        return e ? iterator(e, slots_ + bucket_count(), 0) : end();
    }
    const_iterator find(const Symbol& k) const {
        const Entry* e = lookup(k.box());
        return e ? const_iterator(e, slots_ + bucket_count(), 0) : end();
    }
    // The value under k, or null: the lookup of the hot paths, without iterators.
    const VVal* get(const Symbol& k) const {
        const Entry* e = lookup(k.box());
        return e ? &e->second : nullptr;
    }
    // The same for a key given by its payload (null finds nothing).
    const VVal* get(const SymBox* k) const {
        const Entry* e = k ? lookup(k) : nullptr;
        return e ? &e->second : nullptr;
    }
    // The value under a key that must be present (a missing one is a broken invariant).
    const VVal& at(const Symbol& k) const {
        const VVal* v = get(k);
        if (!v) fatal("VValMap::at: no entry for the key");
        return *v;
    }
    size_t count(const Symbol& k) const { return lookup(k.box()) ? 1 : 0; }
    bool contains(const Symbol& k) const { return lookup(k.box()) != nullptr; }

    // Inserts k with a value made of args unless k is present; where it is, and whether it
    // was inserted.
    // One probe finds the key or the free place that ends its run, which is where it goes.
    template <class... A>
    std::pair<iterator, bool> try_emplace(Symbol k, A&&... args) {
        const Place p = place_of(k.box());
        if (p.found) return {iterator(p.e, slots_ + bucket_count(), 0), false};
        Entry* e = insert_at(p.e, std::move(k), VVal(std::forward<A>(args)...));
        return {iterator(e, slots_ + bucket_count(), 0), true};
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

    // Removes the entry; the entries after it in its probe run move back into the gap.
    void erase(const_iterator it);
    size_t erase(const Symbol& k) {
        const Entry* e = lookup(k.box());
        if (!e) return 0;
        erase(const_iterator(e, slots_ + bucket_count(), 0));
        return 1;
    }
    void clear() { VValMap().swap(*this); }
    void reserve(size_t n) {
        if (n > capacity_for_growth()) rebuild(places_for(n));
    }

private:
    // The place where probing for a key starts.
    size_t home(const SymBox* k) const { return table_slot(k->hash, mask_); }
    // The same computed from the key's address alone. Moving entries (growth, removal) uses
    // this: reading each key's cached hash would touch every key payload, one cache miss each
    // in a big table, where the hash costs a few multiplies.
    size_t home_by_address(const SymBox* k) const {
        return table_slot(SymBox::address_hash(k), mask_);
    }
    const Entry* lookup(const SymBox* k) const {
        if (size_ == 0) return nullptr;
        for (size_t i = home(k);; i = (i + 1) & mask_) {
            const SymBox* b = slots_[i].first.box();
            if (b == k) return &slots_[i];
            if (!b) return nullptr;
        }
    }
    Entry* lookup(const SymBox* k) {
        return const_cast<Entry*>(static_cast<const VValMap*>(this)->lookup(k));
    }
    // Entries allowed before the table grows: three quarters of the places.
    size_t capacity_for_growth() const { return slots_ ? (mask_ + 1) / 4 * 3 : 0; }
    static size_t places_for(size_t n) {
        size_t cap = 8;
        while (cap / 4 * 3 < n) cap *= 2;
        return cap;
    }
    // The entry of k (found), else the free place where k would be added (null for a table
    // without places).
    struct Place {
        Entry* e;
        bool found;
    };
    Place place_of(const SymBox* k) {
        if (!slots_) return {nullptr, false};
        for (size_t i = home(k);; i = (i + 1) & mask_) {
            const SymBox* b = slots_[i].first.box();
            if (b == k) return {&slots_[i], true};
            if (!b) return {&slots_[i], false};
        }
    }
    // The free place that ends the probe run of a key known to be absent, starting at home.
    Entry* free_place_from(size_t i) const {
        while (slots_[i].first.box()) i = (i + 1) & mask_;
        return &slots_[i];
    }
    Entry* free_place(const SymBox* k) const { return free_place_from(home(k)); }
    // Adds an entry for a key known to be absent.
    Entry* insert_new(Symbol k, VVal v);
    // The same at the free place place_of gave for k (a growth of the table moves it).
    Entry* insert_at(Entry* place, Symbol k, VVal v);
    void rebuild(size_t places);
    void destroy();

    Entry* slots_ = nullptr;
    size_t mask_ = 0;
    size_t size_ = 0;
};

}  // namespace qorla
