// Helpers of the collection, keyed and iteration operations: looking through optionals and
// references without copying, map writes that cursors notice, and a cursor over a map's entries.
#pragma once

#include <iterator>
#include <optional>
#include <utility>

#include "qorla/core/vval.h"

namespace qorla {

// Whether a chain of payloads, followed one step at a time, has come back to one it passed:
// Brent's method, with constant memory, finds a cycle within a few rounds of it.
class ChainCycle {
public:
    bool seen(const void* payload) {
        if (payload == mark_) return true;
        if (++steps_ == round_) {
            mark_ = payload;
            round_ *= 2;
            steps_ = 0;
        }
        return false;
    }

private:
    const void* mark_ = nullptr;
    size_t steps_ = 0;
    size_t round_ = 1;
};

// The value an optional or reference stands for, found without copying it (a copy would clone
// host objects and numeric vectors). The last cell passed is held alive; an empty optional, a
// dead weak reference and a cycle of cells stand for none. With RefsOnly optionals are where the
// look ends.
class Through {
public:
    enum Look { OptionalsAndRefs, RefsOnly };

    explicit Through(const VVal& v, Look look = OptionalsAndRefs) : p_(&v) {
        ChainCycle cycle;
        for (;;) {
            // A cell that holds itself, directly or along the chain, stands for none.
            if (p_->is_ref() && cycle.seen(p_->payload_ptr())) {
                to_none(false);
                return;
            }
            switch (p_->tag()) {
                case VTag::Opt:
                    if (look == RefsOnly) return;
                    if (!p_->opt_box()) {
                        to_none(false);
                        return;
                    }
                    pass(VVal(*p_));
                    break;
                case VTag::Ref:
                case VTag::HRef: pass(VVal(*p_)); break;
                case VTag::WWRef:
                    if (!p_->weak_alive()) {
                        to_none(true);
                        return;
                    }
                    pass(VVal(*p_).upgrade());
                    break;
                default: return;
            }
        }
    }
    Through(const Through&) = delete;
    Through& operator=(const Through&) = delete;

    const VVal& operator*() const { return *p_; }
    const VVal* operator->() const { return p_; }
    // Whether the look ended at a dead weak reference.
    bool dead_weak() const { return dead_weak_; }

private:
    // Steps into the content of an optional or reference cell, which `holder` keeps alive.
    void pass(VVal holder) {
        p_ = holder.is_opt() ? &holder.opt_box()->v : &holder.ref_box().v;
        hold_ = std::move(holder);
    }
    void to_none(bool dead) {
        dead_weak_ = dead;
        p_ = &none_;
    }

    const VVal* p_;
    VVal hold_;
    VVal none_;
    bool dead_weak_ = false;
};

// Sets a map entry, replacing any value under the key. The replaced value is given back, for the
// caller to drop once it no longer holds the map (dropping can run a script).
inline VVal map_put(MapBox& mb, const Symbol& key, VVal v) {
    mb.swap_in(key.box(), v);
    return v;
}

// Walks a map's entries by a step count: call k gives the entry numbered k in the map's order,
// or nothing. Where the next entry is is remembered while the map is unchanged, so a full walk is
// linear; after a change it is found again by counting from the first entry.
class MapCursor {
public:
    using Entry = VValMap::Entry;

    // The entry is valid until the map is next changed; the step count grows at the end too.
    const Entry* next(const MapBox& mb) {
        const size_t step = step_++;
        const VValMap& m = mb.m;
        const bool unchanged =
            known_ && gen_ == mb.gen && size_ == m.size() && buckets_ == m.bucket_count();
        VValMap::const_iterator it = m.end();
        if (unchanged && !next_key_) {
            // walked to the end before, and nothing was added since
        } else if (unchanged) {
            it = m.find(*next_key_);
        } else if (step < m.size()) {
            it = std::next(m.begin(), static_cast<ptrdiff_t>(step));
        }
        gen_ = mb.gen;
        size_ = m.size();
        buckets_ = m.bucket_count();
        known_ = true;
        if (it == m.end()) {
            next_key_.reset();
            return nullptr;
        }
        auto after = std::next(it);
        if (after == m.end()) {
            next_key_.reset();
        } else {
            next_key_ = after->first;
        }
        return &*it;
    }

private:
    size_t step_ = 0;
    // Whether gen_, size_ and buckets_ describe the map as the last step left it.
    bool known_ = false;
    uint64_t gen_ = 0;
    size_t size_ = 0;
    size_t buckets_ = 0;
    // The key of the entry numbered step_; none once the walk is past the last entry.
    std::optional<Symbol> next_key_;
};

}  // namespace qorla
