// Converting script values to their thread-safe copies and back.
#include "qorla/threads/aval.h"

#include <optional>
#include <unordered_map>

#include "qorla/core/user_data.h"
#include "qorla/formats/serialize.h"
#include "qorla/threads/sync.h"

namespace qorla {

namespace {

using Refusal = std::unexpected<std::string>;

// The payloads of compounds a value reaches more than once, each walked once.
std::unordered_map<const void*, size_t> reach_counts(const VVal& root) {
    // The walk uses its own work list instead of recursion, so deep nesting cannot exhaust the
    // call stack. For a list holding the same map twice, the list counts 1 and the map 2, and just
    // the map is left in the result.
    std::unordered_map<const void*, size_t> counts;
    std::vector<VVal> work{root};
    while (!work.empty()) {
        // The handle is moved out before the pop, so the payload stays alive while its children
        // are pushed.
        const VVal v = std::move(work.back());
        work.pop_back();
        switch (v.tag()) {
            case VTag::Err:
            case VTag::Pair:
            case VTag::Opt:
            case VTag::Lst:
            case VTag::Map: break;
            default: continue;
        }
        // A further arrival raises the count but does not push the children again. This keeps the
        // work in step with the number of links and ends the walk even if a compound contains
        // itself.
        if (++counts[v.payload_ptr()] > 1) continue;
        switch (v.tag()) {
            case VTag::Err: work.push_back(v.err_box().v); break;
            case VTag::Pair:
                work.push_back(v.pair_box().a);
                work.push_back(v.pair_box().b);
                break;
            case VTag::Opt:
                if (v.opt_box()) work.push_back(v.opt_box()->v);
                break;
            case VTag::Lst:
                for (const VVal& e : v.lst_box().v) work.push_back(e);
                break;
            // The first switch let five tags through and four are handled above, so this branch is
            // a map. Its keys are symbols and need no walk.
            default:
                for (const auto& e : v.map_box().m) work.push_back(e.second);
                break;
        }
    }
    std::erase_if(counts, [](const auto& c) { return c.second < 2; });
    return counts;
}

// One object serves one conversion. The constructor counts the sharing below the root, then `conv`
// recurses through the value and sends compounds through `compound`, which applies the depth limit
// and the sharing.
class FromVVal {
public:
    explicit FromVVal(const VVal& root) : shared_(reach_counts(root)) {}

    // A kind of value without a case here becomes none instead of failing the conversion: a list
    // of 1 and a function crosses as 1 and none. Errors start in `compound`, when the guard
    // refuses, and the callers pass them up unchanged, dropping what was built so far.
    std::expected<AVal, std::string> conv(const VVal& v) {
        switch (v.tag()) {
            case VTag::None: return AVal();
            case VTag::Bol: return AVal(v.bol());
            case VTag::Int: return AVal(v.int_val());
            case VTag::Flt: return AVal(v.flt());
            case VTag::Sym: return AVal(AVal::SymV{v.sym_text()});
            case VTag::Str: return AVal(std::string(v.str()));
            case VTag::Byt: return AVal(Bytes(v.byt()));
            case VTag::FVec: return AVal(v.fvec());
            case VTag::IVec: return AVal(v.ivec());
            case VTag::Err:
                return compound(v, [&]() -> std::expected<AVal, std::string> {
                    const ErrBox& e = v.err_box();
                    auto inner = conv(e.v);
                    if (!inner) return Refusal(std::move(inner.error()));
                    // The position crosses as text, and `to_vval` later puts it into the error's
                    // payload.
                    return AVal(
                        AVal::ErrV{std::make_unique<AVal>(std::move(*inner)), e.pos.to_string()});
                });
            case VTag::Pair:
                return compound(v, [&]() -> std::expected<AVal, std::string> {
                    const PairBox& p = v.pair_box();
                    auto a = conv(p.a);
                    if (!a) return a;
                    auto b = conv(p.b);
                    if (!b) return b;
                    return AVal(AVal::PairV{
                        std::make_unique<std::pair<AVal, AVal>>(std::move(*a), std::move(*b))});
                });
            case VTag::Opt:
                // An empty optional has no content to share or descend into, so it skips the guard
                // and the copy table.
                if (!v.opt_box()) return AVal(AVal::OptV{});
                return compound(v, [&]() -> std::expected<AVal, std::string> {
                    auto inner = conv(v.opt_box()->v);
                    if (!inner) return inner;
                    return AVal(AVal::OptV{std::make_unique<AVal>(std::move(*inner))});
                });
            case VTag::Lst:
                return compound(v, [&]() -> std::expected<AVal, std::string> {
                    const std::vector<VVal>& src = v.lst_box().v;
                    std::vector<AVal> out;
                    out.reserve(src.size());
                    for (const VVal& e : src) {
                        auto a = conv(e);
                        if (!a) return a;
                        out.push_back(std::move(*a));
                    }
                    return AVal(std::move(out));
                });
            case VTag::Map:
                return compound(v, [&]() -> std::expected<AVal, std::string> {
                    const VValMap& src = v.map_box().m;
                    AVal::MapV out;
                    out.reserve(src.size());
                    for (const auto& e : src) {
                        auto a = conv(e.second);
                        if (!a) return a;
                        // The key crosses as its text and is made into a symbol again on the way
                        // back.
                        out.emplace_back(e.first.deref(), std::move(*a));
                    }
                    return AVal(std::move(out));
                });
            case VTag::Usr: return usr(v.usr());
            // Characters, syntax values, iterators, functions and references do not cross.
            default: return AVal();
        }
    }

private:
    // Converts a compound through `body`, at most once if the value reaches it repeatedly. In a
    // chain of 10 pairs whose halves are both the next pair, this makes one copy per level instead
    // of 1024 at the bottom.
    template <class F>
    std::expected<AVal, std::string> compound(const VVal& v, F&& body) {
        // A refused entry returns without `leave`. After a successful one, each path must leave
        // exactly once, or the depth count would be wrong for the siblings that follow.
        if (auto why = guard_.enter(v.payload_ptr(), true)) return Refusal(std::move(*why));
        const auto shared = shared_.find(v.payload_ptr());
        if (shared != shared_.end() && copies_.contains(v.payload_ptr())) {
            guard_.leave();
            return AVal(AVal::SharedV{copies_[v.payload_ptr()]});
        }
        auto r = body();
        // Leaving comes before the result is looked at, so a failed body is covered too.
        guard_.leave();
        if (!r || shared == shared_.end()) return r;
        // The copy is const because several places will point to it. The first place gets a shared
        // handle just like the later ones, so that converting back can recognise them as one
        // value.
        auto copy = std::make_shared<const AVal>(std::move(*r));
        copies_.emplace(v.payload_ptr(), copy);
        return AVal(AVal::SharedV{std::move(copy)});
    }

    // These three types hand over a handle on the same cell, not a copy of its contents, so both
    // sides go on seeing each other's changes. The exact type comparison is what permits the
    // static casts. Other user data may offer its own thread-safe form, and without one it becomes
    // none.
    static AVal usr(VValUserData& u) {
        const AnyRef any = u.as_any();
        if (*any.type == typeid(AtomicAVal)) {
            return AVal(static_cast<const AtomicAVal*>(any.ptr)->share());
        }
        if (*any.type == typeid(AValChannel)) {
            return AVal(static_cast<const AValChannel*>(any.ptr)->share());
        }
        if (*any.type == typeid(AtomicAValSlot)) {
            return AVal(static_cast<const AtomicAValSlot*>(any.ptr)->share());
        }
        if (auto ts = u.as_thread_safe_usr()) return AVal(std::move(ts));
        return AVal();
    }

    WriteGuard guard_{AVal::kMaxDepth, "value nested too deeply"};
    // The keys of both tables are bare payload addresses, which stay meaningful because the root
    // is held by the caller during the conversion.
    std::unordered_map<const void*, size_t> shared_;
    std::unordered_map<const void*, std::shared_ptr<const AVal>> copies_;
};

struct ToVVal {
    // The values made of shared parts so far.
    std::unordered_map<const AVal*, VVal>& made;

    VVal to_vval(const AVal& a) const { return std::visit(*this, a.variant()); }

    VVal operator()(const AVal::SharedV& s) const {
        // The address of the shared part identifies it. A second visit returns the value made by
        // the first, so a map that stood twice in a list is again one map in two places.
        if (auto it = made.find(s.v.get()); it != made.end()) return it->second;
        VVal v = to_vval(*s.v);
        made.emplace(s.v.get(), v);
        return v;
    }
    VVal operator()(std::monostate) const { return VVal(); }
    // An error does not come back in its old shape: payload v at position P returns as an error
    // whose payload is the list of v and the text of P, with an empty position of its own.
    VVal operator()(const AVal::ErrV& e) const {
        return VVal::new_err(VVal::vec2(to_vval(*e.v), VVal::new_str(e.pos)), SynPos::empty());
    }
    VVal operator()(bool b) const { return VVal::new_bol(b); }
    VVal operator()(const AVal::SymV& s) const { return VVal::new_sym(s.text); }
    VVal operator()(const std::string& s) const { return VVal::new_str(s); }
    VVal operator()(const Bytes& b) const { return VVal::new_byt(b); }
    VVal operator()(int64_t i) const { return VVal::new_int(i); }
    VVal operator()(double f) const { return VVal::new_flt(f); }
    VVal operator()(const std::vector<AVal>& l) const {
        std::vector<VVal> out;
        out.reserve(l.size());
        for (const AVal& e : l) out.push_back(to_vval(e));
        return VVal::new_lst(std::move(out));
    }
    VVal operator()(const AVal::OptV& o) const {
        return o.v ? VVal::new_opt(to_vval(*o.v)) : VVal::opt_none();
    }
    VVal operator()(const FVecData& v) const { return VVal::new_fvec(v); }
    VVal operator()(const IVecData& v) const { return VVal::new_ivec(v); }
    VVal operator()(const AVal::PairV& p) const {
        return VVal::new_pair(to_vval(p.p->first), to_vval(p.p->second));
    }
    VVal operator()(const AVal::MapV& m) const {
        VVal out = VVal::map();
        MapBox& box = out.map_box();
        box.m.reserve(m.size());
        for (const auto& [k, v] : m) {
            VVal e = to_vval(v);
            const Symbol key = s2sym(k);
            // A fresh map that nothing else holds: every key is new, nothing is replaced.
            box.swap_in(key.box(), e);
        }
        return out;
    }
    VVal operator()(const ChannelShare& c) const { return VVal::new_usr(AValChannel(c)); }
    VVal operator()(const SlotShare& s) const { return VVal::new_usr(AtomicAValSlot(s)); }
    VVal operator()(const AtomShare& a) const { return VVal::new_usr(AtomicAVal(a)); }
    VVal operator()(const std::unique_ptr<ThreadSafeUsr>& u) const { return u->to_vval(); }
};

// Releases a handle on a cell. The last handle destroys the cell and so the value inside,
// whose own handles come back here: while one release runs, those wait in a list of this
// thread and are let go one after the other.
void release_share(std::shared_ptr<void> share) noexcept {
    // The list lives in the outermost release's frame: nothing of it is left to destroy when the
    // thread ends.
    thread_local std::vector<std::shared_ptr<void>>* waiting = nullptr;
    // A set pointer means an outer release is running further up this thread's stack. Queueing the
    // handle instead of dropping it here keeps a long chain of cells, each holding the next, from
    // nesting one destructor per link.
    if (waiting) {
        waiting->push_back(std::move(share));
        return;
    }
    std::vector<std::shared_ptr<void>> list;
    waiting = &list;
    // The pointer to the list has to be set before this, since destroying the cell can call back
    // at once. If A holds B and B holds C, dropping A queues B, and dropping B in the loop queues
    // C, at the same stack depth.
    share.reset();
    while (!list.empty()) {
        // The handle leaves the list before it is dropped, because dropping it may append to the
        // list and move its storage.
        std::shared_ptr<void> next = std::move(list.back());
        list.pop_back();
        next.reset();
    }
    // The list is about to go out of scope, so the next release on this thread must start with one
    // of its own.
    waiting = nullptr;
}

}  // namespace

// Cells can hold values that hold further cells, so their handles go through `release_share`. The
// move leaves an empty handle in the variant, whose own destruction then has nothing to release.
// Other kinds are destroyed by the variant as usual.
AVal::~AVal() {
    switch (tag()) {
        case Tag::Chan: release_share(std::move(std::get<ChannelShare>(v_))); break;
        case Tag::Slot: release_share(std::move(std::get<SlotShare>(v_))); break;
        case Tag::Atom: release_share(std::move(std::get<AtomShare>(v_))); break;
        default: break;
    }
}

std::expected<AVal, std::string> AVal::from_vval(const VVal& v) { return FromVVal(v).conv(v); }

VVal AVal::to_vval() const {
    // The table lives for one call, so sharing is restored within one result. Converting the same
    // copy again builds separate compounds.
    std::unordered_map<const AVal*, VVal> made;
    return std::visit(ToVVal{made}, v_);
}

std::string aval_refusal_text(std::string_view why) {
    return "Value cannot cross threads: " + std::string(why);
}

// Wraps the refusal as an error value for scripts, with the same wording as the plain text form.
VVal aval_refused(std::string_view why) { return VVal::err_msg(aval_refusal_text(why)); }

}  // namespace qorla
