// Sorting a vector in place by the default order or a script comparator, and the four ready-made
// comparators (1 when the first argument is the smaller, the reverse of the usual sign).
#include <algorithm>
#include <compare>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "qorla/core/rc.h"
#include "qorla/core/stack_action.h"
#include "qorla/core/vval.h"
#include "qorla/core/vval_payload.h"
#include "qorla/runtime/call.h"
#include "qorla/stdlib/merge_sort.h"
#include "qorla/stdlib/std_bodies.h"

namespace qorla::stdlib {

namespace {

// The default order, chosen by the kind of q (the later element): may q come before p?
bool default_before(const VVal& p, const VVal& q) {
    switch (q.tag()) {
        case VTag::Int: return q.int_val() < p.i();
        case VTag::Flt: return q.flt() < p.f();  // false whenever a NaN is involved
        default: return q.compare_str(p) < 0;
    }
}

void sort_default(std::vector<VVal>& e) {
    const bool all_int = std::all_of(e.begin(), e.end(), [](const VVal& x) { return x.is_int(); });
    if (!all_int) {
        merge_sort(e, default_before);
        return;
    }
    // Integers alone: the same order over their plain numbers, which sorts faster.
    std::vector<int64_t> k;
    k.reserve(e.size());
    for (const VVal& x : e) k.push_back(x.int_val());
    merge_sort(k, [](int64_t p, int64_t q) { return q < p; });
    for (size_t i = 0; i < e.size(); ++i) e[i].replace_trivial_int(k[i]);
}

// What tells a replaced element from the one that stood there: its kind and payload word (a
// character's code lives elsewhere, but characters are only ever replaced through writers
// that check the hold).
using ElementId = std::pair<VTag, const void*>;

std::vector<ElementId> element_ids(const std::vector<VVal>& e) {
    std::vector<ElementId> ids;
    ids.reserve(e.size());
    for (const VVal& x : e) ids.emplace_back(x.tag(), x.payload_ptr());
    return ids;
}

bool same_elements(const std::vector<VVal>& e, const std::vector<ElementId>& ids) {
    if (e.size() != ids.size()) return false;
    for (size_t i = 0; i < e.size(); ++i) {
        if (e[i].tag() != ids[i].first || e[i].payload_ptr() != ids[i].second) return false;
    }
    return true;
}

// 1, 0 or -1 for a smaller, equal or greater first argument; -1 when unordered (a NaN).
int64_t num_order(const VVal& a, const VVal& b) {
    if (a.is_flt()) {
        const double x = a.flt();
        const double y = b.f();
        return x < y ? 1 : x == y ? 0 : -1;
    }
    const int64_t x = a.i();
    const int64_t y = b.i();
    return x < y ? 1 : x == y ? 0 : -1;
}

int64_t str_order(const VVal& a, const VVal& b) {
    const auto c = a.compare_str(b);
    return c < 0 ? 1 : c == 0 ? 0 : -1;
}

}  // namespace

VResult sort(Env& env, size_t argc) {
    const VVal v = env.arg(argc - 1);
    if (!v.is_vec()) return v;
    // Declared before the hold: the arrangement replaced at the end is released after it, since
    // releasing values can run script code.
    std::vector<VVal> replaced;
    BorrowGuard hold = BorrowGuard::try_exclusive(v.head());
    if (!hold) return std::unexpected(StackAction::panic_borrow(v));
    // The sort works on its own copy, so a comparator that reads or changes the vector meanwhile
    // sees it as it was and cannot pull elements from under the sort.
    std::vector<VVal> work = v.lst_box().v;
    std::optional<StackAction> exit;
    // A comparator's error value is answered "no" and, like an exit, is the sort's result.
    VVal error;
    bool changed = false;
    if (argc < 2) {
        // The default order runs no script code, so nothing else reaches the vector meanwhile.
        sort_default(work);
    } else {
        const std::vector<ElementId> before = element_ids(work);
        const VVal f = env.arg(0);
        ItemCall<2> call(f, env);
        merge_sort(work, [&](const VVal& p, const VVal& q) {
            VVal* const args = call.args();
            args[0] = p;
            args[1] = q;
            VResult r(std::in_place);
            call.call_into(r);
            if (!r) {
                exit = std::move(r.error());
                return false;
            }
            if (r->is_err()) {
                error = std::move(*r);
                return false;
            }
            return r->i() < 0;
        });
        // A writer that does not check the hold (the collection-add operators) may have changed
        // the vector: the sorted arrangement still replaces it, and the lost change is reported,
        // not dropped silently.
        changed = !same_elements(v.lst_box().v, before);
    }
    replaced.swap(v.lst_box().v);
    v.lst_box().v = std::move(work);
    hold.reset();
    if (exit) return std::unexpected(std::move(*exit));
    if (error.is_err()) return error;
    if (changed) return std::unexpected(StackAction::panic_borrow(v));
    return v;
}

VVal cmp_num_asc(const VVal* args, size_t) { return VVal::new_int(num_order(args[0], args[1])); }
VVal cmp_num_desc(const VVal* args, size_t) { return VVal::new_int(-num_order(args[0], args[1])); }
VVal cmp_str_asc(const VVal* args, size_t) { return VVal::new_int(str_order(args[0], args[1])); }
VVal cmp_str_desc(const VVal* args, size_t) { return VVal::new_int(-str_order(args[0], args[1])); }

}  // namespace qorla::stdlib
