// Converting script values to their thread-safe copies and back.
#include "qorla/threads/aval.h"

#include <optional>

#include "qorla/core/user_data.h"
#include "qorla/formats/serialize.h"
#include "qorla/threads/sync.h"

namespace qorla {

namespace {

using Refusal = std::unexpected<std::string>;

class FromVVal {
public:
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
    template <class F>
    std::expected<AVal, std::string> compound(const VVal& v, F&& body) {
        if (auto why = guard_.enter(v.payload_ptr(), true)) return Refusal(std::move(*why));
        auto r = body();
        guard_.leave();
        return r;
    }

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
};

struct ToVVal {
    VVal operator()(std::monostate) const { return VVal(); }
    VVal operator()(const AVal::ErrV& e) const {
        return VVal::new_err(VVal::vec2(e.v->to_vval(), VVal::new_str(e.pos)), SynPos::empty());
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
        for (const AVal& e : l) out.push_back(e.to_vval());
        return VVal::new_lst(std::move(out));
    }
    VVal operator()(const AVal::OptV& o) const {
        return o.v ? VVal::new_opt(o.v->to_vval()) : VVal::opt_none();
    }
    VVal operator()(const FVecData& v) const { return VVal::new_fvec(v); }
    VVal operator()(const IVecData& v) const { return VVal::new_ivec(v); }
    VVal operator()(const AVal::PairV& p) const {
        return VVal::new_pair(p.p->first.to_vval(), p.p->second.to_vval());
    }
    VVal operator()(const AVal::MapV& m) const {
        VVal out = VVal::map();
        MapBox& box = out.map_box();
        box.m.reserve(m.size());
        for (const auto& [k, v] : m) {
            VVal e = v.to_vval();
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

}  // namespace

std::expected<AVal, std::string> AVal::from_vval(const VVal& v) { return FromVVal().conv(v); }

VVal AVal::to_vval() const { return std::visit(ToVVal{}, v_); }

std::string aval_refusal_text(std::string_view why) {
    return "Value cannot cross threads: " + std::string(why);
}

VVal aval_refused(std::string_view why) { return VVal::err_msg(aval_refusal_text(why)); }

}  // namespace qorla
