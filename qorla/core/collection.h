// The list operation behind the list builtins (drop, take, prepend, append): an operation run on
// a vector under its exclusive borrow.
#pragma once

#include <type_traits>
#include <utility>

#include "qorla/core/access.h"
#include "qorla/core/stack_action.h"
#include "qorla/core/vval.h"

namespace qorla {

template <class F>
auto VVal::list_operation(F&& op) const {
    using R = std::invoke_result_t<F, std::vector<VVal>&>;
    using Out = std::expected<R, StackAction>;
    const Through t(*this);
    const VVal& v = *t;
    if (!v.is_vec()) {
        // A dead weak reference names nothing, so nothing follows the colon.
        return Out(std::unexpect,
                   StackAction::panic_msg("Can't do list operation with non list value: " +
                                          (t.dead_weak() ? std::string() : v.s())));
    }
    auto g = BorrowGuard::try_exclusive(v.head());
    if (!g) return Out(std::unexpect, StackAction::panic_borrow(v));
    if constexpr (std::is_void_v<R>) {
        op(v.lst_box().v);
        return Out();
    } else {
        return Out(op(v.lst_box().v));
    }
}

}  // namespace qorla
