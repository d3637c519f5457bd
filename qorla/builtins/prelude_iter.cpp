// The iteration builtins filter, map, for and range: loops that call a function per step and
// are steered by its next and break actions; panics and returns pass through unchanged.
#include <vector>

#include "qorla/builtins/prelude_core.h"
#include "qorla/core/iter.h"
#include "qorla/core/stack_action.h"

namespace qorla::core {

namespace {

// What a loop does after one call of its function.
enum class Step { Use, Skip, Stop };

// Calls f with the step's value (and key), popping the arguments whatever the outcome. A value
// is left in `out`; a break leaves its value in `out` and stops; panics and returns go to
// `action`.
Step call_step(const VVal& f, Env& env, VVal value, std::optional<VVal> key, VVal& out,
               std::optional<StackAction>& action) {
    const size_t n = key ? 2 : 1;
    env.push(std::move(value));
    if (key) env.push(std::move(*key));
    VResult r = f.call_internal(env, n);
    env.popn(n);
    if (r) {
        out = std::move(*r);
        return Step::Use;
    }
    switch (r.error().kind()) {
        case StackAction::Kind::Next: return Step::Skip;
        case StackAction::Kind::Break: out = r.error().value(); return Step::Stop;
        default: action = std::move(r.error()); return Step::Stop;
    }
}

// Runs the outcome rule over every step of the iterable (an iterator value is held exclusively
// and consumed; anything else gets a fresh iterator). use(item, result) sees each kept result;
// the item is only intact when KeepItem is set (filter keeps it, the others move it into the
// call). Gives nothing when the iteration ran to its end, else the break value or the action.
template <bool KeepItem, class Use>
std::optional<VResult> each_step(const VVal& f, const VVal& iterable, Env& env, Use&& use) {
    return iterable.with_iter([&](ValueIter& it) -> std::optional<VResult> {
        while (auto item = it.next()) {
            VVal out;
            std::optional<StackAction> action;
            const Step step = KeepItem ? call_step(f, env, item->value, item->key, out, action)
                                       : call_step(f, env, std::move(item->value),
                                                   std::move(item->key), out, action);
            switch (step) {
                case Step::Use: use(*item, std::move(out)); break;
                case Step::Skip: break;
                case Step::Stop:
                    if (action) return VResult(std::unexpected(std::move(*action)));
                    return VResult(std::move(out));
            }
        }
        return std::nullopt;
    });
}

template <class N>
VResult count(const VVal& f, Env& env, N from, N to, N step) {
    VVal last;
    for (N c = from; c <= to;) {
        VVal out;
        std::optional<StackAction> action;
        VVal counter = std::is_same_v<N, double> ? VVal::new_flt(static_cast<double>(c))
                                                 : VVal::new_int(static_cast<int64_t>(c));
        switch (call_step(f, env, std::move(counter), std::nullopt, out, action)) {
            case Step::Use: last = std::move(out); break;
            case Step::Skip: break;
            case Step::Stop:
                if (action) return std::unexpected(std::move(*action));
                return out;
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
    auto stopped = each_step<true>(f, iterable, env, [&](IterItem& item, VVal result) {
        if (!result.b()) return;
        if (item.key) {
            kept.push_back(VVal::new_pair(std::move(item.value), std::move(*item.key)));
        } else {
            kept.push_back(std::move(item.value));
        }
    });
    if (stopped) return std::move(*stopped);
    return VVal::new_lst(std::move(kept));
}

VResult map(Env& env, size_t) {
    const VVal f = env.arg(0);
    const VVal iterable = env.arg(1);
    std::vector<VVal> results;
    auto stopped = each_step<false>(
        f, iterable, env, [&](IterItem&, VVal result) { results.push_back(std::move(result)); });
    if (stopped) return std::move(*stopped);
    return VVal::new_lst(std::move(results));
}

VResult for_(Env& env, size_t) {
    const VVal iterable = env.arg(0);
    const VVal f = env.arg(1);
    VVal last;
    auto stopped = each_step<false>(f, iterable, env,
                                    [&](IterItem&, VVal result) { last = std::move(result); });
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
