// The growth, removal and teardown of script-map tables.
#include "qorla/vval.h"

#include <new>

namespace qorla {

VValMap::Entry* VValMap::insert_new(Symbol k, VVal v) {
    Entry* place = slots_ ? free_place(k.box()) : nullptr;
    return insert_at(place, std::move(k), std::move(v));
}

VValMap::Entry* VValMap::insert_at(Entry* place, Symbol k, VVal v) {
    if (size_ + 1 > capacity_for_growth()) {
        rebuild(places_for(size_ + 1));
        place = free_place(k.box());
    }
    place->first = std::move(k);
    place->second = std::move(v);
    ++size_;
    return place;
}

void VValMap::rebuild(size_t places) {
    Entry* old = slots_;
    const size_t old_places = bucket_count();
    slots_ = static_cast<Entry*>(::operator new(places * sizeof(Entry)));
    for (size_t i = 0; i < places; ++i) new (&slots_[i]) Entry{};
    mask_ = places - 1;
    for (size_t j = 0; j < old_places; ++j) {
        Entry& from = old[j];
        // Built over the free entry, whose end would do nothing: a move without the
        // assignments' swaps and drop tests.
        if (const SymBox* k = from.first.box()) {
            new (free_place_from(home_by_address(k))) Entry{std::move(from)};
        }
        from.~Entry();
    }
    ::operator delete(old);
}

void VValMap::erase(const_iterator it) {
    size_t gap = static_cast<size_t>(it.p_ - slots_);
    // Taken out first and dropped last: dropping a value can run a script.
    Entry removed{std::move(slots_[gap].first), std::move(slots_[gap].second)};
    --size_;
    // Backward shift: an entry further along the run moves into the gap unless its home lies
    // cyclically after the gap (then it would no longer be found from its home).
    for (size_t i = (gap + 1) & mask_; slots_[i].first.box(); i = (i + 1) & mask_) {
        const size_t h = home_by_address(slots_[i].first.box());
        const bool movable = ((i - h) & mask_) >= ((i - gap) & mask_);
        if (!movable) continue;
        slots_[gap].first = std::move(slots_[i].first);
        slots_[gap].second = std::move(slots_[i].second);
        gap = i;
    }
}

void VValMap::destroy() {
    if (!slots_) return;
    Entry* s = std::exchange(slots_, nullptr);
    const size_t n = mask_ + 1;
    mask_ = 0;
    size_ = 0;
    for (size_t i = 0; i < n; ++i) s[i].~Entry();
    ::operator delete(s);
}

}  // namespace qorla
