/*
 * Checks value equality, text ordering, identity numbers, one-level copies and the reference
 * conversions through the public value interface. Tables of pairs cover the plain comparisons, and
 * the reference tests make several handles to one cell and then drop the strong ones to see what a
 * dead weak handle does. The consuming conversions run on rvalues, so the tests convert a copy
 * wherever the original handle is still needed. Many expectations compare printed text, so they
 * also rely on the literal printer.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "qorla/core/user_data.h"
#include "qorla/core/vval.h"

namespace qorla {
namespace {

VVal I(int64_t i) { return VVal::new_int(i); }
VVal F(double f) { return VVal::new_flt(f); }
VVal S(const char* s) { return VVal::new_str(s); }

TEST(Eqv, ComparesScalarsByContentAndContainersByIdentity) {
    VVal v = VVal::vec2(I(1), I(2));
    VVal err = VVal::err_msg("e");
    struct Case {
        VVal a, b;
        bool eq;
    };
    // The rows pair near misses with matches: an integer against an equal float, a list against a
    // lookalike and against its own copy, syntax values that differ in position but not in kind,
    // and an empty optional against one that holds none.
    const Case cases[] = {
        {I(1), F(1.0), false},
        {F(0.1 + 0.2), F(0.3), true},
        {F(1e16), F(1e16 + 2.0), false},
        {F(INFINITY), F(INFINITY), false},
        {F(NAN), F(NAN), false},
        {F(1e-300), F(-1e-300), true},
        {VVal::vec2(I(1), I(2)), VVal::vec2(I(1), I(2)), false},
        {v, VVal(v), true},
        {S("abc"), S("abc"), true},
        {S("abc"), S("abd"), false},
        {S("abc"), VVal::new_sym("abc"), false},
        {VVal::new_sym("abc"), VVal::new_sym("abc"), true},
        {VVal::new_char('a'), VVal::new_byte('a'), false},
        {VVal::new_byt({1, 2}), VVal::new_byt({1, 2}), true},
        {VVal::new_syn(SynPos(Syntax::Var, 1, 1, FileRef("a"))),
         VVal::new_syn(SynPos(Syntax::Var, 9, 9, FileRef("b"))), true},
        {VVal::new_syn(SynPos::empty()), VVal::new_syn(SynPos(Syntax::Var, 1, 1, FileRef("a"))),
         false},
        {VVal::ivec2(1, 2), VVal::ivec2(1, 2), true},
        {VVal::ivec2(1, 2), VVal::new_ivec(IVecData::vec3(1, 2, 0)), false},
        {VVal::ivec2(1, 2), VVal::fvec2(1, 2), false},
        {VVal::fvec2(0.0, 1), VVal::fvec2(-0.0, 1), true},
        {VVal::fvec2(NAN, 1), VVal::fvec2(NAN, 1), false},
        {VVal::opt_none(), VVal::opt_none(), true},
        {VVal::opt_none(), VVal::new_opt(VVal()), false},
        {VVal::new_opt(I(3)), VVal::new_opt(I(3)), true},
        {VVal::new_pair(I(1), S("x")), VVal::new_pair(I(1), S("x")), true},
        {VVal::new_pair(I(1), S("x")), VVal::new_pair(I(1), S("y")), false},
        {err, VVal(err), true},
        {VVal::err_msg("e"), VVal::err_msg("e"), false},
        {VVal::new_ref(I(1)), I(1), false},
        {VVal(), VVal(), true},
        {VVal(), VVal::opt_none(), false},
        {VVal::new_bol(false), VVal::new_bol(false), true},
    };
    for (const Case& c : cases) {
        // The printed operands tell which row failed, as the loop itself gives no index.
        EXPECT_EQ(c.a.eqv(c.b), c.eq) << c.a.s() << " vs " << c.b.s();
    }
}

TEST(Eqv, LongPairChainsCompareWithoutDeepRecursion) {
    VVal a = VVal(), b = VVal();
    for (int i = 0; i < 200000; ++i) {
        // Each round moves the chain so far into the second part, the side that eqv follows by
        // looping. A comparison that recursed there would need 200000 nested calls for this chain.
        a = VVal::new_pair(I(i), std::move(a));
        b = VVal::new_pair(I(i), std::move(b));
    }
    EXPECT_TRUE(a.eqv(b));
}

TEST(Eqv, ReferencesCompareByCell) {
    VVal strong = VVal::new_ref(I(1));
    // hide_ref consumes its operand, so it gets a copy and strong keeps its own count.
    VVal hidden = VVal(strong).hide_ref();
    VVal weak = VVal(strong).downgrade();
    EXPECT_TRUE(strong.eqv(weak));
    EXPECT_TRUE(weak.eqv(hidden));
    // Equal content is not enough here, because the temporary has a cell of its own.
    EXPECT_FALSE(strong.eqv(VVal::new_ref(I(1))));
    strong = VVal();
    // The hidden handle counts as strong, so the cell dies here and not when strong was cleared.
    hidden = VVal();
    EXPECT_FALSE(weak.eqv(weak));
}

struct Counter : UserDataOf<Counter> {
    explicit Counter(int n) : n(n) {}
    int n;
    bool eqv(const VValUserData& o) const override {
        // The pointer form of the cast yields null for another host type, which then compares as
        // unequal.
        auto* c = dynamic_cast<const Counter*>(&o);
        return c && c->n == n;
    }
};
// Supplies no eqv of its own, so the test below sees the inherited answer, which is false even for
// the same object.
struct Plain : UserDataOf<Plain> {};

TEST(Eqv, HostObjectsAnswerForThemselves) {
    EXPECT_TRUE(VVal::new_usr(Counter(1)).eqv(VVal::new_usr(Counter(1))));
    EXPECT_FALSE(VVal::new_usr(Counter(1)).eqv(VVal::new_usr(Counter(2))));
    VVal p = VVal::new_usr(Plain{});
    EXPECT_FALSE(p.eqv(p));
    // The tags differ, so eqv returns false before Counter is asked.
    EXPECT_FALSE(VVal::new_usr(Counter(1)).eqv(I(1)));
}

TEST(CompareStr, OrdersByRawTextBytes) {
    auto cmp = [](const VVal& a, const VVal& b) { return a.compare_str(b); };
    EXPECT_EQ(cmp(S("10"), S("9")), std::strong_ordering::less);
    EXPECT_EQ(cmp(S("a"), S("ab")), std::strong_ordering::less);
    // None has empty raw text and so ties with the empty string, although eqv would tell them
    // apart.
    EXPECT_EQ(cmp(VVal(), S("")), std::strong_ordering::equal);
    EXPECT_EQ(cmp(VVal::new_sym("abc"), S("abc")), std::strong_ordering::equal);
    EXPECT_EQ(cmp(S("\xc3\xa9"), S("z")), std::strong_ordering::greater);  // unsigned bytes
    // The raw text of byte 0xE9 is the two-byte UTF-8 form of that code point, not the single
    // byte.
    EXPECT_EQ(cmp(VVal::new_byte(0xE9), S("\xc3\xa9")), std::strong_ordering::equal);
    EXPECT_EQ(cmp(I(12), S("12")), std::strong_ordering::equal);
}

TEST(RefId, NamesSharedPayloads) {
    EXPECT_FALSE(I(1).ref_id().has_value());
    EXPECT_FALSE(VVal::fvec2(1, 2).ref_id().has_value());
    // The empty optional answers 0, which is a present number, unlike the missing one of an
    // integer.
    EXPECT_EQ(VVal::opt_none().ref_id(), 0);
    VVal strong = VVal::new_ref(I(1));
    VVal hidden = VVal(strong).hide_ref();
    VVal weak = VVal(strong).downgrade();
    EXPECT_EQ(strong.ref_id(), hidden.ref_id());
    EXPECT_EQ(strong.ref_id(), weak.ref_id());
    VVal s = S("abc");
    EXPECT_EQ(s.ref_id(), VVal(s).ref_id());
    // The original is still alive, so the clone's payload cannot sit at the same address.
    EXPECT_NE(s.shallow_clone().ref_id(), s.ref_id());
    strong = VVal();
    hidden = VVal();
    EXPECT_FALSE(weak.ref_id().has_value());
}

TEST(ShallowClone, CopiesOneLevel) {
    VVal inner = VVal::vec1(I(1));
    VVal outer = VVal::vec1(inner);
    VVal copy = outer.shallow_clone();
    // The clone has its own vector, so this element does not show up in outer.
    copy.push(I(2));
    EXPECT_EQ(outer.s(), "$[$[1]]");
    // Element 0 is the same inner list in both, so this change is visible through outer and again
    // through the optional further down.
    copy.v_(0).push(I(3));
    EXPECT_EQ(outer.s(), "$[$[1,3]]");

    VVal m = VVal::map2("a", I(1), "b", inner);
    VVal mc = m.shallow_clone();
    mc.set_key_str("c", I(3));
    EXPECT_EQ(m.len(), 2u);
    EXPECT_EQ(mc.len(), 3u);
    // Lists compare by identity, so this shows that the map clone holds the same inner list and
    // not an equal copy.
    EXPECT_TRUE(mc.v_k("b").eqv(inner));

    EXPECT_EQ(VVal::new_opt(outer).shallow_clone().s(), "$[$[1,3]]");
    EXPECT_TRUE(VVal::opt_none().shallow_clone().is_none());
    EXPECT_EQ(VVal::new_ref(I(4)).shallow_clone().s(), "4");
}

TEST(References, ConversionsFollowTheTable) {
    VVal cell = VVal::new_ref(I(5));
    EXPECT_EQ(cell.to_ref().tag(), VTag::Ref);
    EXPECT_TRUE(cell.to_ref().eqv(cell));
    // Comparing with cell shows that each conversion keeps the cell, where a new one with equal
    // content would fail.
    EXPECT_TRUE(VVal(cell).hide_ref().eqv(cell));
    EXPECT_EQ(VVal(cell).hide_ref().tag(), VTag::HRef);
    EXPECT_TRUE(VVal(cell).hide_ref().upgrade().eqv(cell));
    EXPECT_EQ(I(5).to_ref().s(), "$&&5");
    EXPECT_EQ(I(5).hide_ref().s(), "$&5");
    // A plain value has no cell to weaken and comes back unchanged.
    EXPECT_EQ(I(5).downgrade().s(), "5");
    EXPECT_EQ(I(5).deref().s(), "5");
    EXPECT_EQ(VVal::new_opt(I(6)).deref().s(), "6");
    EXPECT_TRUE(VVal::opt_none().deref().is_none());
    // deref follows one level only
    EXPECT_EQ(VVal::new_ref(VVal::new_ref(I(1))).deref().tag(), VTag::Ref);

    VVal weak = VVal(cell).downgrade();
    EXPECT_EQ(weak.deref().s(), "5");
    EXPECT_TRUE(weak.to_ref().eqv(cell));
    // The earlier conversions were temporaries, so this was the last strong handle and weak is
    // dead from here on.
    cell = VVal();
    EXPECT_TRUE(weak.deref().is_none());
    VVal up = VVal(weak).upgrade();
    EXPECT_EQ(up.s(), "$&&$n");
    // Upgrading a dead reference made a new cell with none in it, so the two have nothing in
    // common.
    EXPECT_FALSE(up.eqv(weak));
    EXPECT_EQ(VVal(weak).downgrade().tag(), VTag::WWRef);
}

TEST(References, DowngradingTheLastStrongHandleDropsTheContent) {
    // The temporary holds the sole strong handle and downgrade gives it up, so the result is dead
    // on arrival.
    VVal weak = VVal::new_ref(I(5)).downgrade();
    EXPECT_EQ(weak.tag(), VTag::WWRef);
    EXPECT_FALSE(weak.weak_alive());
    EXPECT_EQ(weak.s(), "$n");
}

TEST(References, SetRefAndAssignRef) {
    VVal cell = VVal::new_ref(I(1));
    EXPECT_EQ(cell.set_ref(I(2)).s(), "1");
    EXPECT_EQ(cell.s(), "$&&2");
    VVal plain = I(7);
    // set_ref needs a cell and leaves a plain value alone, whereas assign_ref below replaces the
    // variable itself.
    EXPECT_TRUE(plain.set_ref(I(8)).is_none());
    EXPECT_EQ(plain.s(), "7");
    plain.assign_ref(I(9));
    EXPECT_EQ(plain.s(), "9");
    VVal alias = cell;
    // alias and cell share one cell, so assigning through either is seen by both.
    alias.assign_ref(I(3));
    EXPECT_EQ(cell.s(), "$&&3");
    VVal weak = VVal(cell).downgrade();
    cell = VVal();
    alias = VVal();
    EXPECT_TRUE(weak.set_ref(I(4)).is_none());
    weak.assign_ref(I(4));
    // The assigned 4 was dropped: the variable is still the dead weak reference, not a plain
    // integer.
    EXPECT_EQ(weak.tag(), VTag::WWRef);
}

}  // namespace
}  // namespace qorla
