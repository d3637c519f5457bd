/*
 * Covers handle sharing, the run-time access checks and weak links. Guards release their access on
 * destruction, so the scopes and temporaries in these tests decide which accesses overlap.
 */
#include "common/shared_cell.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SharedCell, CopiesShareOneObject) {
    auto a = zv::SharedCell<std::string>::make("x");
    auto b = a;
    // The temporary guard dies at the end of this statement; otherwise the borrow below would
    // panic.
    b.borrow_mut()->append("y");
    EXPECT_EQ(*a.borrow(), "xy");
    EXPECT_TRUE(a.same(b));
    EXPECT_EQ(a.use_count(), 2);
}

TEST(SharedCell, ManySharedAccessesAtOnce) {
    auto a = zv::SharedCell<int>::make(3);
    auto r1 = a.borrow();
    auto r2 = a.borrow();
    EXPECT_EQ(*r1 + *r2, 6);
}

TEST(SharedCellDeathTest, ConflictingAccessEndsTheProgram) {
    auto a = zv::SharedCell<int>::make(1);
    // The statement runs in a child process, so its abort and its borrows leave this process's
    // cell free for the second case.
    EXPECT_DEATH(
        {
            auto r = a.borrow();
            auto m = a.borrow_mut();
        },
        "exclusive access while already in use \\(already borrowed\\)");
    EXPECT_DEATH(
        {
            auto m = a.borrow_mut();
            auto r = a.borrow();
        },
        "shared access while in exclusive use \\(already mutably borrowed\\)");
}

TEST(SharedCell, AccessIsFreeAgainAfterTheGuardEnds) {
    auto a = zv::SharedCell<int>::make(1);
    {
        auto m = a.borrow_mut();
        *m = 2;
    }
    {
        auto m = a.borrow_mut();
        *m += 1;
    }
    EXPECT_EQ(*a.borrow(), 3);
}

TEST(SharedCell, WeakLinkEndsWithTheLastHandle) {
    auto a = zv::SharedCell<int>::make(4);
    zv::WeakCell<int> w = a.weak();
    ASSERT_TRUE(w.lock().has_value());
    // The handle from lock() is a temporary, so a is again the sole owner when it is reassigned
    // below.
    EXPECT_TRUE(w.lock()->same(a));
    a = zv::SharedCell<int>::make(5);
    EXPECT_TRUE(w.expired());
    EXPECT_FALSE(w.lock().has_value());
}

}  // namespace
