// The slow paths of the look-up caches: another object of known prototypes, and the filling.
#include "qorla/core/proto_cache.h"

namespace qorla {

const VVal* ProtoCache::find_past(const VValMap& m, const SymBox& k) const {
    if (m.get(k)) return nullptr;
    const VVal* up = m.get(pinned_box(PinnedSym::Proto));
    return up ? find_above(*up, k) : nullptr;
}

VVal::ProtoStep ProtoCache::lookup_and_fill(const VVal& obj, const Symbol& k) {
    const VVal::ProtoStep s = obj.proto_step(k);
    if (!s.found || s.step > kPassed) return s;
    // The maps proto_step passed, walked again to note how each is laid out. Nothing runs in
    // between, so they are the same.
    const SymBox& proto = pinned_box(PinnedSym::Proto);
    const VVal* v = &obj;
    for (size_t d = 0; d < s.step; ++d) {
        const VValMap& m = v->map_box().m;
        stamps_[d] = m.layout_stamp();
        protos_[d] = static_cast<uint32_t>(m.entry_index(proto));
        v = &m.value_at(protos_[d]);
    }
    entry_ = static_cast<uint32_t>(v->map_box().m.entry_index(*k.box()));
    passed_ = static_cast<uint8_t>(s.step);
    return s;
}

const VVal* FieldCache::find_and_note(const VValMap& m) {
    const size_t i = m.entry_index(*sym.box());
    if (i == SIZE_MAX) return nullptr;
    entry_ = static_cast<uint32_t>(i);
    return &m.value_at(i);
}

}  // namespace qorla
