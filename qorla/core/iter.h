// ValueIter: the one-pass generator behind iteration; each step yields (value, optional key)
// or the end. An iterator value holds one in a shared cell.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>

#include "qorla/core/vval.h"

namespace qorla {

struct IterItem {
    VVal value;
    std::optional<VVal> key;
};

// One kind of generator.
class IterGen {
public:
    virtual ~IterGen() = default;
    virtual std::optional<IterItem> next() = 0;
    // The payload of the vector this generator walks, if it walks one.
    virtual const RcHead* walks() const { return nullptr; }
};

class ValueIter {
public:
    // The empty generator.
    ValueIter() = default;
    explicit ValueIter(std::unique_ptr<IterGen> g) : gen_(std::move(g)) {}
    // A generator from a callable giving std::optional<IterItem>.
    template <class F>
    static ValueIter from_fn(F f) {
        struct Gen : IterGen {
            explicit Gen(F fn) : f(std::move(fn)) {}
            std::optional<IterItem> next() override { return f(); }
            F f;
        };
        return ValueIter(std::make_unique<Gen>(std::move(f)));
    }
    ValueIter(ValueIter&&) noexcept = default;
    ValueIter& operator=(ValueIter&&) noexcept = default;

    std::optional<IterItem> next() { return gen_ ? gen_->next() : std::nullopt; }
    const RcHead* walks() const { return gen_ ? gen_->walks() : nullptr; }

private:
    std::unique_ptr<IterGen> gen_;
};

// The iterator value's cell; borrowed exclusively (registered) for every advance, since a
// generator may run script code.
struct IterBox : RcHead {
    explicit IterBox(ValueIter i) : it(std::move(i)) {}
    ValueIter it;
};

inline IterBox& VVal::iter_box() const { return *static_cast<IterBox*>(p_); }

template <class F>
auto VVal::with_iter(F&& consumer) const {
    if (tag_ == VTag::Iter) {
        auto g = BorrowGuard::try_exclusive(p_);
        if (!g) {
            // Advanced re-entrantly (from inside its own step): nothing more to take here.
            ValueIter empty;
            return consumer(empty);
        }
        return consumer(iter_box().it);
    }
    ValueIter it = iter();
    return consumer(it);
}

template <class F>
void VVal::with_value_or_iter_values(F&& cb) const {
    if (tag_ != VTag::Iter) {
        cb(VVal(*this), std::optional<VVal>());
        return;
    }
    // Held for the whole run: the callback advancing this same iterator gets nothing.
    auto g = BorrowGuard::try_exclusive(p_);
    if (!g) return;
    ValueIter& it = iter_box().it;
    while (auto item = it.next()) {
        if (!cb(std::move(item->value), std::move(item->key))) break;
    }
}

// Advances an iterator value by one step under its exclusive borrow; nothing at the end, when it
// is being advanced already, or when iterators advancing iterators (zips, pairings) nest deeper
// than kMaxIterNesting: each level is a native frame, and the chain ends there instead of
// exhausting the stack.
std::optional<IterItem> iter_value_next(const VVal& iter_value);
inline constexpr size_t kMaxIterNesting = 1000;

// The generator of a pair by the pair rules: zip, pairing, integer range, nothing, or a view
// named by the first part. With an Env, the rest of a pairing is iterated by iter_in (which
// calls a function per item).
ValueIter pair_iter(const VVal& p, Env* env, ValueIter (*iter_in)(const VVal&, Env&));

}  // namespace qorla
