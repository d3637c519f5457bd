/*
 * Checks that emptying what the roots reach lets reference cycles be freed, and that the walk
 * stops where it should. One test ties a cell into a cycle through each kind of container and
 * watches it through a weak reference, which does not keep it alive. The others cover values that
 * must stay untouched and a very deep chain on a small stack.
 */
#include "qorla/runtime/cycle_breaker.h"

#include <gtest/gtest.h>

#include <functional>

#include "qorla/core/vval_fun.h"
#include "testkit/small_stack.h"

namespace qorla {
namespace {

// The function body does nothing; only the captured values matter, as they are the closure's link
// in a cycle.
VVal closure_over(std::vector<VVal> upvalues) {
    return VValFun::new_val(NativeFun::from([](Env&, size_t) -> VResult { return VVal(); }),
                            std::move(upvalues), 0, 0, 0, false, {}, Rc<UpvalueList>::make());
}

// Each case ties the cell into a cycle through one kind of value and gives the cycle's root.
struct Case {
    const char* through;
    // Returns a value that holds the given cell; storing it in that same cell closes the cycle.
    std::function<VVal(const VVal& cell)> tie;
};

TEST(BreakReferenceCycles, FreesCyclesThroughEveryKindOfContainer) {
    const Case cases[] = {
        {"map",
         [](const VVal& cell) {
             VVal m = VVal::map();
             (void)m.set_key_str("back", cell);
             return m;
         }},
        {"list", [](const VVal& cell) { return VVal::vec1(cell); }},
        {"pair in a list",
         [](const VVal& cell) { return VVal::vec1(VVal::new_pair(cell, VVal())); }},
        {"optional", [](const VVal& cell) { return VVal::vec1(VVal::new_opt(cell)); }},
        {"closure", [](const VVal& cell) { return closure_over({cell}); }},
        {"closure in a map",
         [](const VVal& cell) {
             VVal m = VVal::map();
             (void)m.set_key_str("listener", closure_over({cell}));
             return m;
         }},
    };
    for (const Case& c : cases) {
        VVal weak;
        VVal root;
        {
            // The block ends this handle, leaving root as the only one outside the cycle.
            VVal cell = VVal::new_ref(VVal());
            (void)cell.set_ref(c.tie(cell));
            weak = VVal(cell).downgrade();
            root = cell;
        }
        // Without this check, a cycle that was never closed properly could pass the final
        // expectation unnoticed.
        ASSERT_TRUE(weak.weak_alive()) << c.through;
        {
            // The array holds a strong handle of its own, so it must go out of scope before the
            // cell can be freed.
            const VVal roots[] = {root};
            break_reference_cycles(roots);
        }
        root = VVal();
        EXPECT_FALSE(weak.weak_alive()) << c.through << ": the cycle outlived its last handle";
    }
}

TEST(BreakReferenceCycles, LeavesWhatIsNotReachedAndWeakReferences) {
    VVal outside = VVal::vec1(VVal::new_int(7));
    VVal cell = VVal::new_ref(VVal::new_int(1));
    VVal weak = VVal(cell).downgrade();
    // The list holds the cell only weakly and does not hold outside at all, so just the list
    // itself may be emptied.
    VVal root = VVal::vec2(weak, VVal::new_int(2));
    const VVal roots[] = {root};
    break_reference_cycles(roots);
    EXPECT_EQ(root.s(), "$[]");
    EXPECT_EQ(cell.deref().s(), "1");  // reached only weakly
    EXPECT_EQ(outside.s(), "$[7]");
}

// A chain of a million nested lists is walked without one native frame per level.
TEST(BreakReferenceCycles, DeepChainsTakeConstantStack) {
    testkit::run_on_stack(testkit::kSmallStack, [] {
        VVal v = VVal::vec();
        // Keeps the outermost list while v moves inwards to the newest one.
        const VVal head = v;
        for (int i = 0; i < 1000000; ++i) {
            VVal inner = VVal::vec();
            v.push(inner);
            v = inner;
        }
        v.push(head);  // and a cycle back to the start
        const VVal roots[] = {head};
        // Every list is empty before the first is freed, so freeing them does not nest either.
        break_reference_cycles(roots);
        EXPECT_EQ(head.s(), "$[]");
    });
}

}  // namespace
}  // namespace qorla
