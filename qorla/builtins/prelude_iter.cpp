// The iteration builtins filter, map, for and range: loops that call a function per step and
// are steered by its next and break actions; panics and returns pass through unchanged.
#include <vector>

#include "qorla/builtins/item_calls.h"
#include "qorla/builtins/prelude_core.h"
#include "qorla/core/stack_action.h"

namespace qorla::core {

namespace {

template <class N>
VResult count(const VVal& f, Env& env, N from, N to, N step) {
    VVal last;
    ItemCall<1> call(f, env);
    for (N c = from; c <= to;) {
        call.args()[0] = std::is_same_v<N, double> ? VVal::new_flt(static_cast<double>(c))
                                                   : VVal::new_int(static_cast<int64_t>(c));
        VResult r(std::in_place);
        call.call_into(r);
        if (r) {
            last = std::move(*r);
        } else if (std::optional<VResult> end; !item_exit_goes_on(std::move(r.error()), end)) {
            return std::move(*end);
        }
        if constexpr (std::is_same_v<N, double>) {
            c += step;
        } else {
            // A counter that would pass the integer limit ends the loop instead of wrapping.
            if (__builtin_add_overflow(c, step, &c)) break;
        }
    }
    return last;
}

}  // namespace

VResult filter(Env& env, size_t) {
    const VVal f = env.arg(0);
    const VVal iterable = env.arg(1);
    std::vector<VVal> kept;
    auto stopped = call_per_item(
        f, iterable, env, PushItem<true>{env}, [&](VVal& value, VVal* key, const VVal& result) {
            // A boolean, the usual answer, without the call of the general truth rules.
            if (!(result.tag() == VTag::Bol ? result.bol() : result.b())) return;
            if (key) {
                kept.push_back(VVal::new_pair(std::move(value), std::move(*key)));
            } else {
                kept.push_back(std::move(value));
            }
        });
    if (stopped) return std::move(*stopped);
    return VVal::new_lst(std::move(kept));
}

VResult map(Env& env, size_t) {
    const VVal f = env.arg(0);
    const VVal iterable = env.arg(1);
    std::vector<VVal> results;
    // A vector gives one result per element unless a call skips or resizes it.
    if (iterable.is_vec()) results.reserve(iterable.lst_box().v.size());
    auto stopped =
        call_per_item(f, iterable, env, PushItem<false>{env},
                      [&](VVal&, VVal*, VVal& result) { results.push_back(std::move(result)); });
    if (stopped) return std::move(*stopped);
    return VVal::new_lst(std::move(results));
}

VResult for_(Env& env, size_t) {
    const VVal iterable = env.arg(0);
    const VVal f = env.arg(1);
    VVal last;
    auto stopped = call_per_item(f, iterable, env, PushItem<false>{env},
                                 [&](VVal&, VVal*, VVal& result) { last = std::move(result); });
    if (stopped) return std::move(*stopped);
    return last;
}

VResult range(Env& env, size_t) {
    const VVal from = env.arg(0);
    const VVal to = env.arg(1);
    const VVal step = env.arg(2);
    const VVal f = env.arg(3);
    if (from.is_flt()) return count<double>(f, env, from.flt(), to.f(), step.f());
    return count<int64_t>(f, env, from.i(), to.i(), step.i());
}

}  // namespace qorla::core
