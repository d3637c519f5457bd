#include "qorla/runtime/cycle_breaker.h"

#include <unordered_set>
#include <utility>
#include <vector>

#include "qorla/core/prog.h"
#include "qorla/core/vval_fun.h"
#include "qorla/core/vval_payload.h"

namespace qorla {

void break_reference_cycles(std::span<const VVal> roots) {
    // An explicit stack: a long chain of values must not become a deep native recursion.
    std::vector<VVal> todo(roots.begin(), roots.end());
    std::unordered_set<const RcHead*> seen;
    // Handles of the containers to empty, kept until the end so that nothing is freed while
    // the walk still looks at it.
    std::vector<VVal> containers;
    while (!todo.empty()) {
        const VVal v = std::move(todo.back());
        todo.pop_back();
        switch (v.tag()) {
            case VTag::Lst:
            case VTag::Map:
            case VTag::Pair:
            case VTag::Opt:
            case VTag::Err:
            case VTag::Fun:
            case VTag::Ref:
            case VTag::HRef: break;
            default: continue;
        }
        if (!v.head() || !seen.insert(v.head()).second) continue;
        switch (v.tag()) {
            case VTag::Lst:
                for (const VVal& e : v.lst_box().v) todo.push_back(e);
                containers.push_back(v);
                break;
            case VTag::Map:
                for (const auto& e : v.map_box().m) todo.push_back(e.second);
                containers.push_back(v);
                break;
            case VTag::Pair:
                todo.push_back(v.pair_box().a);
                todo.push_back(v.pair_box().b);
                break;
            case VTag::Opt: todo.push_back(v.opt_box()->v); break;
            case VTag::Err: todo.push_back(v.err_box().v); break;
            case VTag::Fun:
                for (const VVal& u : v.fun().upvalues) todo.push_back(u);
                // A compiled body's data holds the global variables' cells it uses and the
                // prototypes of the functions it makes.
                if (v.fun().prog) {
                    for (const VVal& d : v.fun().prog->data) todo.push_back(d);
                }
                containers.push_back(v);
                break;
            case VTag::Ref:
            case VTag::HRef:
                todo.push_back(v.ref_box().v);
                containers.push_back(v);
                break;
            default: break;
        }
    }
    // The old contents go only after every container is empty: dropping one may free others.
    std::vector<VVal> dropped;
    std::vector<VValMap> dropped_maps;
    for (const VVal& c : containers) {
        switch (c.tag()) {
            case VTag::Lst:
                for (VVal& e : c.lst_box().v) dropped.push_back(std::move(e));
                c.lst_box().v.clear();
                break;
            case VTag::Map:
                dropped_maps.emplace_back();
                dropped_maps.back().swap(c.map_box().m);
                ++c.map_box().gen;
                break;
            case VTag::Fun:
                // A closure holds the values it captured by value directly (a host object whose
                // callbacks hold this closure closes a cycle without any cell).
                for (VVal& u : c.fun().upvalues) dropped.push_back(std::exchange(u, VVal()));
                break;
            default: dropped.push_back(std::exchange(c.ref_box().v, VVal())); break;
        }
    }
}

}  // namespace qorla
