// AVal: the form in which a script value crosses threads. A self-contained deep copy that owns
// everything it holds, except the handles on shared cells, channels and slots (counted
// atomically, each guarded by its own lock) and host objects' thread-safe forms.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qorla/core/nvec.h"
#include "qorla/core/user_data.h"
#include "qorla/core/vval.h"

namespace qorla {

struct AtomCell;
struct ChannelCell;
struct SlotCell;
using AtomShare = std::shared_ptr<AtomCell>;
using ChannelShare = std::shared_ptr<ChannelCell>;
using SlotShare = std::shared_ptr<SlotCell>;

class AVal {
public:
    // The variants in tag order.
    enum class Tag : uint8_t {
        None,
        Err,
        Bol,
        Sym,
        Str,
        Byt,
        Int,
        Flt,
        Lst,
        Opt,
        FVec,
        IVec,
        Pair,
        Map,
        Chan,
        Slot,
        Atom,
        Usr,
        Shared
    };

    struct ErrV {
        std::unique_ptr<AVal> v;
        std::string pos;  // the error's position as text ("" when it had none)
    };
    struct SymV {
        std::string text;
    };
    // Present or empty.
    struct OptV {
        std::unique_ptr<AVal> v;
    };
    struct PairV {
        std::unique_ptr<std::pair<AVal, AVal>> p;
    };
    // A map's entries in its own order. Nothing looks keys up in a copy, and they are unique
    // as they come from a map: a plain vector is one allocation where a hash table is several.
    using MapV = std::vector<std::pair<std::string, AVal>>;
    // A compound that the value holds in more than one place, copied once: a value made of
    // shared parts stays as small as it was (41 vectors, each holding the one before twice,
    // would otherwise copy 2^40 leaves).
    struct SharedV {
        std::shared_ptr<const AVal> v;
    };
    using Variant =
        std::variant<std::monostate, ErrV, bool, SymV, std::string, Bytes, int64_t, double,
                     std::vector<AVal>, OptV, FVecData, IVecData, PairV, MapV, ChannelShare,
                     SlotShare, AtomShare, std::unique_ptr<ThreadSafeUsr>, SharedV>;

    // Values nested deeper than this (counting every compound level) do not cross: every
    // conversion recurses once per level, and a value that contains itself would never end.
    static constexpr size_t kMaxDepth = 1000;

    AVal() = default;
    template <class T>
        requires std::is_constructible_v<Variant, T&&>
    explicit AVal(T&& v) : v_(std::forward<T>(v)) {}
    AVal(AVal&&) noexcept = default;
    AVal& operator=(AVal&& o) noexcept {
        AVal old(std::move(o));
        std::swap(v_, old.v_);
        return *this;
    }
    // A cell, channel or slot can hold a value that holds the next one, as deep as a script
    // likes: the last handle of such a chain lets its cells go one after another, not nested.
    ~AVal();
    AVal(const AVal&) = delete;
    AVal& operator=(const AVal&) = delete;

    // The thread-safe copy of a script value, read on the thread that owns it. A value that
    // contains itself or nests deeper than kMaxDepth is refused with the reason.
    static std::expected<AVal, std::string> from_vval(const VVal& v);
    // A new script value of the calling thread; the AVal stays as it was. Parts copied once
    // are made once, and shared as they were.
    VVal to_vval() const;

    Tag tag() const { return static_cast<Tag>(v_.index()); }
    const Variant& variant() const { return v_; }

private:
    Variant v_;
};

// The text of a refusal by AVal::from_vval ("Value cannot cross threads: " and the reason), and
// that text as an error value for the script that asked.
std::string aval_refusal_text(std::string_view why);
VVal aval_refused(std::string_view why);

}  // namespace qorla
