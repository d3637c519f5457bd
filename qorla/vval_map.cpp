// The growth, removal and teardown of script-map tables.
#include "qorla/vval.h"

#include <new>

namespace qorla {

VValMap::Entry* VValMap::insert_new(Symbol k, VVal v) {
    if (size_ + 1 > capacity_for_growth()) rebuild(places_for(size_ + 1));
    size_t i = home(k.box());
    while (slots_[i].first.box()) i = (i + 1) & mask_;
    Entry& e = slots_[i];
    e.first = std::move(k);
    e.second = std::move(v);
    ++size_;
    return &e;
}

void VValMap::rebuild(size_t places) {
    Entry* old = slots_;
    const size_t old_places = bucket_count();
    slots_ = static_cast<Entry*>(::operator new(places * sizeof(Entry)));
    for (size_t i = 0; i < places; ++i) new (&slots_[i]) Entry{};
    mask_ = places - 1;
    for (size_t j = 0; j < old_places; ++j) {
        Entry& from = old[j];
        if (from.first.box()) {
            size_t i = home(from.first.box());
            while (slots_[i].first.box()) i = (i + 1) & mask_;
            slots_[i].first = std::move(from.first);
            slots_[i].second = std::move(from.second);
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
        const size_t h = home(slots_[i].first.box());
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
