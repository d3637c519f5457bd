// The cold parts of the per-item calls: growing the stack, the outcomes that are no value.
#include "qorla/builtins/item_calls.h"

namespace qorla {

void push_growing(Env& env, VVal& v) { env.push(v.take()); }

bool item_exit_goes_on(StackAction a, std::optional<VResult>& end) {
    switch (a.kind()) {
        case StackAction::Kind::Next: return true;
        case StackAction::Kind::Break: end = VResult(a.value()); return false;
        default: end = VResult(std::unexpected(std::move(a))); return false;
    }
}

}  // namespace qorla
