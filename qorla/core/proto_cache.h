// The look-up caches of sites that name their key: a method call's, where its method was last
// found along the object's chain of plain "_proto" maps, and a field read's, where its key lay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "qorla/core/vval.h"

namespace qorla {

// A program runs only on the thread that compiled it (values cross threads as copies, functions
// not at all), so a site's cache needs no synchronisation.
class ProtoCache {
public:
    // What obj.proto_step(k) gives, when the method lies in a plain map: from the cache when it
    // still holds, else by proto_step, whose answer then fills it.
    VVal::ProtoStep lookup(const VVal& obj, const Symbol& k) {
        if (const VVal* found = find(obj, *k.box())) return {found, nullptr, 0};
        return lookup_and_fill(obj, k);
    }

private:
    // Maps passed before the one that holds the key, at most.
    static constexpr size_t kPassed = 3;

    // A map passed can be known by its layout alone, which tells both that the key is not in it
    // and where its "_proto" lies. The one holding the key is checked by the key in the entry
    // remembered, so that objects laid out alike hit as well, and so do prototypes that changed
    // elsewhere. An object other than the one seen last, of the same prototypes, is looked into
    // for the key and its "_proto", and the rest of the chain is known again.
    const VVal* find(const VVal& obj, const SymBox& k) const {
        if (!obj.is_map()) return nullptr;
        const VValMap& m = obj.map_box().m;
        if (passed_ == 0) return m.value_if_key(entry_, k);
        if (!m.has_layout(stamps_[0])) return find_past(m, k);
        return find_above(m.value_at(protos_[0]), k);
    }
    // The rest of the chain, from the object's prototype on.
    const VVal* find_above(const VVal& proto, const SymBox& k) const {
        const VVal* v = &proto;
        for (size_t d = 1; d < passed_; ++d) {
            if (!v->is_map()) return nullptr;
            const VValMap& m = v->map_box().m;
            if (!m.has_layout(stamps_[d])) return nullptr;
            v = &m.value_at(protos_[d]);
        }
        return v->is_map() ? v->map_box().m.value_if_key(entry_, k) : nullptr;
    }
    const VVal* find_past(const VValMap& m, const SymBox& k) const;
    VVal::ProtoStep lookup_and_fill(const VVal& obj, const Symbol& k);

    // Each map passed: its layout, and the entry holding its "_proto".
    uint64_t stamps_[kPassed] = {};
    uint32_t protos_[kPassed] = {};
    // The entry of the map holding the key; none at first (no map has that many entries).
    uint32_t entry_ = UINT32_MAX;
    uint8_t passed_ = 0;
};

// The cache of one field read by name: the entry of the map where the key was last found,
// checked by the key it holds, so that every map laid out alike hits.
class FieldCache {
public:
    explicit FieldCache(Symbol k) : sym(std::move(k)) {}
    // The value under sym in m, or null.
    const VVal* find(const VValMap& m) {
        if (const VVal* v = m.value_if_key(entry_, *sym.box())) return v;
        return find_and_note(m);
    }

    Symbol sym;

private:
    const VVal* find_and_note(const VValMap& m);

    uint32_t entry_ = UINT32_MAX;
};

}  // namespace qorla
