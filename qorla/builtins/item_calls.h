// The loop of the builtins that call a function once per item of a value (map, filter, for,
// std:fold): a vector's items read in place, the function entered directly for each.
#pragma once

#include <cstddef>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "qorla/core/iter.h"
#include "qorla/core/stack_action.h"
#include "qorla/core/vval.h"
#include "qorla/core/vval_payload.h"
#include "qorla/runtime/call.h"
#include "qorla/runtime/env.h"

namespace qorla {

// Pushes v onto env's stack where the stack has to grow first, leaving v none.
void push_growing(Env& env, VVal& v);

// Pushes v onto env's stack, leaving v none. The slots above sp hold none, so the slot is
// swapped with rather than assigned to, which would test it for a value to drop.
inline void push_taken(Env& env, VVal& v) {
    if (env.sp >= env.stack.size()) [[unlikely]] {
        push_growing(env, v);
        return;
    }
    env.stack[env.sp].swap(v);
    ++env.sp;
}

// The same with a copy of v.
inline void push_copy(Env& env, const VVal& v) {
    VVal copy = v;
    push_taken(env, copy);
}

// The arguments call_per_item pushes for an item: its value and its key (where it has one),
// copied or moved from.
template <bool Copy>
struct PushItem {
    Env& env;
    size_t operator()(VVal& value, VVal* key) const {
        if constexpr (Copy) {
            push_copy(env, value);
            if (key) push_copy(env, *key);
        } else {
            push_taken(env, value);
            if (key) push_taken(env, *key);
        }
        return key ? 2 : 1;
    }
    // A vector's item, which has no key: its value in the one argument slot.
    static constexpr size_t kItemArgs = 1;
    void put(VVal* slots, VVal& value) const {
        if constexpr (Copy) {
            slots[0] = value;
        } else {
            slots[0].swap(value);
        }
    }
};

// Whether a call that gave no value goes on to the next item (a next), or ends the loop: a break
// leaves its value in `end`, any other exit (a panic, a return) leaves itself there.
bool item_exit_goes_on(StackAction a, std::optional<VResult>& end);

// One item's call in call_per_item, in both of the loop's walks.
template <class Push, class Use>
inline bool call_item(const VVal& f, Env& env, Push& push, Use& use, VVal& value, VVal* key,
                      std::optional<VResult>& end) {
    const size_t argc = push(value, key);
    VResult r(std::in_place);
    call_item_into(r, f, env, argc);
    if (!r) [[unlikely]]
        return item_exit_goes_on(std::move(r.error()), end);
    use(value, key, *r);
    return true;
}

// Calls f once per item of iterable with the argc arguments push(value, key) pushes (key null
// where the item has none); use(value, key, result) sees each value f gives. A next goes on with
// the next item; a break ends the loop with its value, any other exit (a panic, a return) with
// that exit: given unless the items ran out. The value and key are the item's own, for push to
// move from or copy.
//
// A vector is walked by index and read afresh at every step, as its iterator reads it (elements
// the calls append are reached, removed ones end the walk early); anything else goes through
// with_iter (an iterator value is held exclusively and consumed).
template <class Push, class Use>
std::optional<VResult> call_per_item(const VVal& f, const VVal& iterable, Env& env, Push&& push,
                                     Use&& use) {
    std::optional<VResult> end;
    if (iterable.is_vec()) {
        const std::vector<VVal>& items = iterable.lst_box().v;
        ItemCall<std::remove_cvref_t<Push>::kItemArgs> call(f, env);
        for (size_t i = 0; i < items.size(); ++i) {
            VVal value = items[i];
            push.put(call.args(), value);
            VResult r(std::in_place);
            call.call_into(r);
            if (!r) [[unlikely]] {
                if (!item_exit_goes_on(std::move(r.error()), end)) break;
                continue;
            }
            use(value, nullptr, *r);
        }
        return end;
    }
    iterable.with_iter([&](ValueIter& it) {
        while (auto item = it.next()) {
            VVal* const key = item->key ? &*item->key : nullptr;
            if (!call_item(f, env, push, use, item->value, key, end)) break;
        }
    });
    return end;
}

}  // namespace qorla
