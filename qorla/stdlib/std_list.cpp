// Vector and map helpers: thin bodies over the value's collection operations.
#include <optional>

#include "qorla/core/access.h"
#include "qorla/core/collection.h"
#include "qorla/core/rc.h"
#include "qorla/stdlib/std_bodies.h"

namespace qorla::stdlib {

namespace {

// append and prepend: the first argument itself when it is a vector, else a new vector around
// it; every further argument's elements (or the argument) are added one by one, each add
// under the target's exclusive borrow, so adding a vector to itself is a borrow panic.
VResult add_items(Env& env, size_t argc, bool front) {
    VVal target = env.arg(0);
    if (!target.is_vec()) target = VVal::new_lst({target});
    auto add_one = [&](const VVal& item) -> std::expected<void, StackAction> {
        return target.list_operation([&](std::vector<VVal>& v) {
            if (front) {
                v.insert(v.begin(), item);
            } else {
                v.push_back(item);
            }
        });
    };
    for (size_t i = 1; i < argc; ++i) {
        const VVal item = env.arg(i);
        if (!item.is_vec()) {
            if (auto r = add_one(item); !r) return std::unexpected(std::move(r.error()));
            continue;
        }
        auto g = BorrowGuard::try_shared(item.head());
        if (!g) return std::unexpected(StackAction::panic_borrow(item));
        for (const VVal& e : item.lst_box().v) {
            if (auto r = add_one(e); !r) return std::unexpected(std::move(r.error()));
        }
    }
    return target;
}

// take and drop: a new vector of the elements before or from the count (a negative count is a
// huge one).
VResult slice(Env& env, bool take) {
    const auto count = static_cast<uint64_t>(env.arg(0).i());
    auto r = env.arg(1).list_operation([&](std::vector<VVal>& v) {
        const size_t cut = static_cast<size_t>(std::min<uint64_t>(count, v.size()));
        const auto mid = v.begin() + static_cast<ptrdiff_t>(cut);
        return take ? std::vector<VVal>(v.begin(), mid) : std::vector<VVal>(mid, v.end());
    });
    if (!r) return std::unexpected(std::move(r.error()));
    return VVal::new_lst(std::move(*r));
}

// The panic for a vector that something holds at this moment (a sort under way, an element
// assignment): the builtins that change a vector in place refuse it as every other writer does.
std::optional<StackAction> held(const VVal& v) {
    if (!v.is_vec() || v.head()->borrow == 0) return std::nullopt;
    return StackAction::panic_borrow(v);
}

// push, unshift and pop: the vector behind the first argument changed in place, unless held.
template <class F>
VResult change_in_place(const VVal& target, F&& change) {
    {
        const Through t(target);
        if (auto p = held(*t)) return std::unexpected(std::move(*p));
    }
    return change();
}

}  // namespace

VResult unshift(Env& env, size_t) {
    const VVal v = env.arg(0);
    return change_in_place(v, [&] { return v.unshift(env.arg(1)); });
}
VResult push(Env& env, size_t) {
    const VVal v = env.arg(0);
    return change_in_place(v, [&] { return v.push(env.arg(1)); });
}
VResult reverse(Env& env, size_t) { return env.arg(0).reverse(); }
VResult keys(Env& env, size_t) { return env.arg(0).keys(); }
VResult values(Env& env, size_t) { return env.arg(0).values(); }
VResult pop(Env& env, size_t) {
    const VVal v = env.arg(0);
    return change_in_place(v, [&] { return v.pop(); });
}
VResult delete_(Env& env, size_t) { return env.arg(0).delete_key(env.arg(1)); }
VResult prepend(Env& env, size_t argc) { return add_items(env, argc, true); }
VResult append(Env& env, size_t argc) { return add_items(env, argc, false); }
VResult take(Env& env, size_t) { return slice(env, true); }
VResult drop(Env& env, size_t) { return slice(env, false); }

VResult accum(Env& env, size_t argc) {
    VVal acc = env.arg(0);
    // A vector accumulator is the caller's vector itself (no look-through: only its own kind
    // counts).
    if (auto p = held(acc)) return std::unexpected(std::move(*p));
    for (size_t i = 1; i < argc; ++i) acc.accum(env.arg(i));
    return acc;
}

}  // namespace qorla::stdlib
