// A left fold, the counting and zipping wrappers, function-value transformers, the two literal
// printers and fixed-width integer bit operations.
#include <optional>
#include <vector>

#include "qorla/builtins/item_calls.h"
#include "qorla/core/stack_action.h"
#include "qorla/core/vval_fun.h"
#include "qorla/stdlib/std_bodies.h"

namespace qorla::stdlib {

namespace {

// Calls f with the running call's arguments and one extra last argument.
VResult call_with_extra(Env& env, size_t argc, const VVal& f, VVal extra) {
    for (size_t i = 0; i < argc; ++i) env.push(env.arg(i));
    env.push(std::move(extra));
    VResult r = f.call_internal(env, argc + 1);
    env.popn(argc + 1);
    return r;
}

// A wrapper around f that passes extra(counter) last; the counter lives in the wrapper (so
// every copy of it shares one) and grows by one per call, whatever the call gave.
template <class Extra>
VVal counting_wrapper(VVal f, Extra extra) {
    return VValFun::new_fun(
        [f = std::move(f), extra = std::move(extra), count = uint64_t{0}](
            Env& env, size_t argc) mutable -> VResult {
            VResult r = call_with_extra(env, argc, f, extra(count));
            ++count;
            return r;
        },
        {}, {}, false);
}

// The arguments of fold's calls: the item's value, then the accumulator.
struct PushWithAcc {
    Env& env;
    const VVal& acc;
    size_t operator()(VVal& value, VVal*) const {
        push_taken(env, value);
        push_copy(env, acc);
        return 2;
    }
    static constexpr size_t kItemArgs = 2;
    void put(VVal* slots, VVal& value) const {
        slots[0].swap(value);
        slots[1] = acc;
    }
};

}  // namespace

VResult not_i64(Env& env, size_t) { return VVal::new_int(~env.arg(0).i()); }
VResult neg_i64(Env& env, size_t) {
    return VVal::new_int(static_cast<int64_t>(0 - static_cast<uint64_t>(env.arg(0).i())));
}
VResult not_u32(Env& env, size_t) {
    return VVal::new_int(static_cast<uint32_t>(~static_cast<uint32_t>(env.arg(0).i())));
}
VResult neg_u32(Env& env, size_t) {
    return VVal::new_int(static_cast<uint32_t>(0u - static_cast<uint32_t>(env.arg(0).i())));
}

VResult error_to_str(Env& env, size_t) {
    const VVal v = env.arg(0);
    if (v.tag() != VTag::Err) {
        return std::unexpected(
            StackAction::panic_msg("std:error_to_str on non error value: " + v.s()));
    }
    return VVal::new_str(v.s());
}

VResult ser_qorla(Env& env, size_t) { return VVal::new_str(env.arg(0).s()); }

VResult to_no_arity(Env& env, size_t) { return env.arg(0).disable_function_arity(); }

VResult to_drop(Env& env, size_t) {
    return VVal::new_drop_fun(env.arg(0).disable_function_arity());
}

VResult fold(Env& env, size_t) {
    VVal acc = env.arg(0);
    const VVal f = env.arg(1);
    const VVal items = env.arg(2);
    auto stopped = call_per_item(f, items, env, PushWithAcc{env, acc},
                                 [&](VVal&, VVal*, VVal& result) { acc = std::move(result); });
    if (stopped) return std::move(*stopped);
    return acc;
}

VResult enumerate(Env& env, size_t) {
    return counting_wrapper(env.arg(0),
                            [](uint64_t c) { return VVal::new_int(static_cast<int64_t>(c)); });
}

VResult zip(Env& env, size_t) {
    return counting_wrapper(env.arg(1), [seq = env.arg(0)](uint64_t c) {
        return seq.at(static_cast<size_t>(c)).value_or(VVal());
    });
}

}  // namespace qorla::stdlib
