// The growth, removal and teardown of script-map tables.
#include "qorla/core/vval.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "qorla/core/value_limit.h"

namespace qorla {

namespace {

// Layout numbers, shared by every thread's tables so that none is ever given twice. Taken only
// when a number is asked for after a change, never by the changes themselves.
constinit std::atomic<uint64_t> g_next_stamp{1};

}  // namespace

uint64_t VValMap::take_stamp() const {
    stamp_ = g_next_stamp.fetch_add(1, std::memory_order_relaxed);
    return stamp_;
}

void VValMap::insert_new(Symbol k, VVal v) {
    const size_t place = free_place(slot_hash(k.box()));
    insert_at(place, std::move(k), std::move(v));
}

size_t VValMap::insert_at(size_t place, Symbol k, VVal v) {
    const uint32_t sh = slot_hash(k.box());
    stamp_ = 0;
    if (size_ + 1 > capacity_for_growth()) {
        // Entry numbers plus one fill a place's 32-bit entry field (0 means free).
        if (size_ >= 0xFFFFFFFEu) fatal("VValMap: too many entries");
        rebuild(places_for(size_ + 1));
        place = free_place(sh);
    }
    new (&entries_[size_]) Entry{std::move(k), std::move(v)};
    places_[place] = make_place(sh, size_);
    ++size_;
    return place;
}

void VValMap::rebuild(size_t places) {
    // The table counts as the map's size: refused before anything changes.
    check_value_size(places * sizeof(Place) + places / 4 * 3 * sizeof(Entry));
    stamp_ = 0;
    Place* old_places = places_;
    const size_t old_count = bucket_count();
    Entry* old_entries = entries_;
    places_ = static_cast<Place*>(::operator new(places * sizeof(Place)));
    std::fill_n(places_, places, Place{});
    mask_ = places - 1;
    entries_ = static_cast<Entry*>(::operator new(capacity_for_growth() * sizeof(Entry)));
    for (size_t e = 0; e < size_; ++e) {
        new (&entries_[e]) Entry{std::move(old_entries[e])};
        old_entries[e].~Entry();
    }
    // Taken in the old places' order, so the new table's order follows from the old one's.
    for (size_t j = 0; j < old_count; ++j) {
        if (const Place p = old_places[j]; p.entry1) places_[free_place(p.slot)] = p;
    }
    if (old_places != no_places()) ::operator delete(old_places);
    ::operator delete(old_entries);
}

void VValMap::erase(const_iterator it) {
    stamp_ = 0;
    size_t gap = static_cast<size_t>(it.p_ - places_);
    const size_t e = entry_of(places_[gap]);
    const size_t last = size_ - 1;
    // Taken out first and dropped last: dropping a value can run a script.
    Entry removed{std::move(entries_[e])};
    entries_[e].~Entry();
    if (e != last) {
        // The last entry fills the room; the place naming it is renamed (found while the probe
        // runs are still whole).
        Entry& moved = entries_[last];
        for (size_t i = slot_hash(moved.first.box()) & mask_;; i = (i + 1) & mask_) {
            if (places_[i].entry1 == last + 1) {
                places_[i].entry1 = static_cast<uint32_t>(e + 1);
                break;
            }
        }
        new (&entries_[e]) Entry{std::move(moved)};
        moved.~Entry();
    }
    --size_;
    places_[gap] = Place{};
    // Backward shift: a place further along the run moves into the gap unless its home lies
    // cyclically after the gap (then it would no longer be found from its home).
    for (size_t i = (gap + 1) & mask_; places_[i].entry1; i = (i + 1) & mask_) {
        const size_t h = places_[i].slot & mask_;
        const bool movable = ((i - h) & mask_) >= ((i - gap) & mask_);
        if (!movable) continue;
        places_[gap] = places_[i];
        places_[i] = Place{};
        gap = i;
    }
}

void VValMap::destroy() {
    if (places_ == no_places()) return;
    Place* p = std::exchange(places_, no_places());
    Entry* e = std::exchange(entries_, nullptr);
    const size_t n = size_;
    mask_ = 0;
    size_ = 0;
    stamp_ = 0;
    ::operator delete(p);
    // Dropped in the array's order: memory in sequence, where the table's order would jump
    // about a big table (no order of dropping was ever promised).
    for (size_t i = 0; i < n; ++i) e[i].~Entry();
    ::operator delete(e);
}

}  // namespace qorla
