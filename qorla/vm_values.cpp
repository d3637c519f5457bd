// Function generators and the object-scheme lookups used by the virtual machine's ops.
#include "qorla/vm_values.h"

#include "qorla/env.h"
#include "qorla/vval_fun.h"

namespace qorla {

namespace {

// Keeps its own function value and Env, so the generator does not depend on the caller's variables
// staying alive.
class FunGen : public IterGen {
public:
    FunGen(VVal f, Env env) : f_(std::move(f)), env_(std::move(env)) {}
    std::optional<IterItem> next() override {
        VResult r = f_.call_internal(env_, 0);
        if (!r) {
            const std::string msg = "Error in iter function: " + r.error().to_string();
            env_.stdio.write->write(msg);
            return std::nullopt;
        }
        VVal v = std::move(*r);
        // Only one optional layer is removed, so an optional inside an optional arrives as an
        // item. A plain value is an item too, which means a function that never returns the empty
        // optional or fails never ends the iteration.
        if (v.is_opt()) {
            if (!v.opt_box()) return std::nullopt;
            return IterItem{v.opt_box()->v, std::nullopt};
        }
        return IterItem{std::move(v), std::nullopt};
    }

private:
    VVal f_;
    Env env_;
};

// A "_proto" chain that leads back into itself would otherwise be searched forever.
constexpr int kMaxProtoDepth = 10000;

}  // namespace

ValueIter iter_env(const VVal& v, Env& env) {
    if (v.is_fun()) return ValueIter(std::make_unique<FunGen>(v, env.derive()));
    return v.iter();
}

// Walks iteratively: a vector leads to its element 0, a map answers itself or leads to its
// "_proto" entry. For a vector whose class map lacks the key, the third round searches that
// class's "_proto". Both kinds of step count towards kMaxProtoDepth, and running out reads as
// absent.
std::optional<VVal> proto_lookup(const VVal& obj, const Symbol& key) {
    VVal cur = obj.looked_through();
    for (int depth = 0; depth < kMaxProtoDepth; ++depth) {
        if (cur.is_vec()) {
            const auto& e = cur.lst_box().v;
            if (e.empty()) return std::nullopt;
            cur = e[0].looked_through();
            continue;
        }
        if (!cur.is_map()) return std::nullopt;
        const auto& m = cur.map_box().m;
        if (auto it = m.find(key); it != m.end()) return it->second;
        auto proto = m.find(pinned_sym(PinnedSym::Proto));
        if (proto == m.end()) return std::nullopt;
        cur = proto->second.looked_through();
    }
    return std::nullopt;
}

std::optional<VVal> proto_lookup(const VVal& obj, std::string_view key) {
    // Map keys compare by identity, so the text must become a symbol first.
    return proto_lookup(obj, s2sym(key));
}

// Looks at the object alone, without following "_proto". A vector with fewer than two elements, or
// a map without the entry, gives a default value.
VVal proto_data(const VVal& obj) {
    const VVal v = obj.looked_through();
    if (v.is_vec()) {
        const auto& e = v.lst_box().v;
        return e.size() >= 2 ? e[1] : VVal();
    }
    if (v.is_map()) {
        const auto& m = v.map_box().m;
        auto it = m.find(pinned_sym(PinnedSym::Data));
        return it != m.end() ? it->second : VVal();
    }
    return VVal();
}

}  // namespace qorla
