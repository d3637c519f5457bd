/*
 * Pins down how a VVal behaves when it is copied, moved, dropped and read. Most payloads are
 * shared, so those tests read the strong count or the payload address before and after a copy,
 * while numeric vectors and user data must show a fresh address. The drop tests build nested
 * values and then assign an empty VVal over the last handle to set off the release. The rest check
 * names, accessors, error positions and user data through results and printed text. Each test
 * builds its own values, so none relies on another having run.
 */
#include "qorla/core/vval.h"

#include <gtest/gtest.h>

#include "qorla/core/user_data.h"
#include "qorla/core/vval_fun.h"
#include "qorla/testing/testing.h"

namespace qorla {
namespace {

VVal I(int64_t i) { return VVal::new_int(i); }

// Values are passed and stored by value everywhere, so a field that makes one larger than 16 bytes
// stops the build here.
static_assert(sizeof(VVal) == 16);

// Copying the vector adds a handle, not a second vector: the 3 pushed through b shows up in a, and
// the one box counts two strong handles.
TEST(VVal, CopiesOfAVectorSeeEachOthersPushes) {
    VVal a = VVal::vec2(I(1), I(2));
    VVal b = a;
    b.push(I(3));
    EXPECT_EQ(a.s(), "$[1,2,3]");
    EXPECT_EQ(a.head()->strong, 2u);
}

// Equality has to compare contents here, since f and g hold the same numbers at different
// addresses.
TEST(VVal, NumericVectorsAreCopiedIntoANewBox) {
    VVal f = VVal::new_fvec(FVecData::vec3(1, 2, 3));
    VVal g = f;
    EXPECT_NE(f.payload_ptr(), g.payload_ptr());
    EXPECT_TRUE(f.eqv(g));
    VVal i = VVal::ivec2(4, 5);
    VVal j = i;
    EXPECT_NE(i.payload_ptr(), j.payload_ptr());
    EXPECT_EQ(j.s(), "$i(4,5)");
}

TEST(VVal, CopyAndDropKeepCountsForEverySharedVariant) {
    // Numeric vectors and user data are absent because copying them makes a new box, which would
    // leave the source's count unchanged.
    const VVal shared[] = {
        VVal::err_msg("e"),
        VVal::new_sym("s"),
        VVal::new_str("t"),
        VVal::new_byt({1}),
        VVal::new_syn(SynPos::empty()),
        VVal::new_pair(I(1), I(2)),
        VVal::new_opt(I(1)),
        VVal::new_iter(ValueIter()),
        VVal::vec(),
        VVal::map(),
        VVal::new_drop_fun(I(0)),
        VVal::new_ref(I(1)),
        VVal::new_href(I(1)),
        VValFun::new_fun([](Env&, size_t) -> VResult { return VVal(); }, {}, {}, false),
    };
    for (const VVal& v : shared) {
        const uint32_t before = v.head()->strong;
        {
            // The copy raises the count by one and the move hands that handle on, leaving c none.
            // With a starting count of 1 the test sees 2 inside the block, not 3, and 1 again
            // after it.
            VVal c = v;
            VVal m = std::move(c);
            EXPECT_EQ(v.head()->strong, before + 1) << v.type_name();
            EXPECT_TRUE(c.is_none());
        }
        EXPECT_EQ(v.head()->strong, before) << v.type_name();
    }
    // The strong handle is a temporary that is gone after this statement, so the cell is kept only
    // by weak handles. Copying one must raise the weak count, here from 1 to 2.
    VVal weak = VVal::new_ref(I(1)).downgrade();
    VVal weak2 = weak;
    EXPECT_EQ(weak.ref_box().weak, 2u);
}

// The collection copy skips the kind tests of the general one and must give the same value:
// the same payload with one count more, and the same count again once dropped.
TEST(VVal, TheCollectionCopyMatchesTheGeneralCopy) {
    const VVal collections[] = {VVal::vec(), VVal::vec2(I(1), I(2)), VVal::map(),
                                VVal::map2("a", I(1), "b", VVal::vec())};
    for (const VVal& v : collections) {
        const uint32_t before = v.head()->strong;
        {
            // Both copies are alive at the count check, hence two above the starting figure: one
            // from each way of copying.
            const VVal general = v;
            const VVal fast = v.copy_collection();
            EXPECT_EQ(fast.tag(), general.tag()) << v.s();
            EXPECT_EQ(fast.payload_ptr(), general.payload_ptr()) << v.s();
            EXPECT_EQ(fast.s(), general.s());
            EXPECT_EQ(v.head()->strong, before + 2) << v.s();
        }
        EXPECT_EQ(v.head()->strong, before) << v.s();
    }
}

// A release that recursed once per level would run out of stack at these depths. The three shapes
// cover pairs, vectors with optionals, and reference cells holding maps.
TEST(VVal, DroppingDeeplyNestedValuesTakesConstantStack) {
    VVal chain;
    for (int i = 0; i < 1000000; ++i) chain = VVal::new_pair(I(i), std::move(chain));
    VVal nest = VVal::vec();
    for (int i = 0; i < 300000; ++i) nest = VVal::vec2(std::move(nest), VVal::new_opt(I(i)));
    VVal cells = VVal::new_ref(I(0));
    // The map takes a copy of cells, and the assignment then lets go of the old handle. Each inner
    // cell is thus held only by the map around it, so the final drop runs through all 300000
    // levels.
    for (int i = 0; i < 300000; ++i) cells = VVal::new_href(VVal::map2("c", cells, "i", I(i)));
    chain = VVal();
    nest = VVal();
    cells = VVal();
    SUCCEED();
}

TEST(VVal, DropFunctionsInsideDroppedContainersRunOnce) {
    testing::TestEnv t;
    int runs = 0;
    // The function counts into a local by reference, so v has to be released before runs goes out
    // of scope.
    VVal counter = VValFun::new_fun(
        [&](Env&, size_t) -> VResult {
            ++runs;
            return VVal();
        },
        {}, {}, false);
    VVal v = VVal::vec();
    for (int i = 0; i < 3; ++i) {
        // Each round wraps the previous vector and adds a new drop function, all three calling the
        // same counter. Dropping the outermost vector must reach the ones at depths one, two and
        // three, giving 3 runs.
        v = VVal::vec2(std::move(v), VVal::new_pair(VVal::new_drop_fun(counter), I(i)));
    }
    v = VVal();
    EXPECT_EQ(runs, 3);
}

TEST(VVal, KindTests) {
    EXPECT_TRUE(VVal().is_none());
    EXPECT_TRUE(VVal::opt_none().is_none());
    // An optional holding none is still a filled optional, so it differs from the empty one above.
    EXPECT_FALSE(VVal::new_opt(VVal()).is_none());
    EXPECT_TRUE(VVal::err_msg("x").is_some());
    EXPECT_TRUE(VVal::new_bol(false).is_some());
    EXPECT_TRUE(I(0).is_some());
    EXPECT_EQ(I(1).syntax_type(), "VVal");
    EXPECT_EQ(VVal::new_syn(SynPos(Syntax::BinOpAdd, 1, 1, FileRef("f"))).syntax_type(),
              "BinOpAdd");
    EXPECT_EQ(VVal::new_byte(65).type_name(), "byte");
    EXPECT_EQ(VVal::new_byte(65).chr().c(), U'A');
    EXPECT_EQ(VVal::new_char('a').type_name(), "char");
    // A character taken from a byte keeps its byte kind, which shows in the $b prefix when
    // displayed.
    EXPECT_EQ(VVal::new_byte(65).chr().display(), "$b'A'");
    EXPECT_EQ(VVal::new_char('\n').chr().display(), "'\\n'");
}

// Names go by the tag alone: the empty optional is named "optional" although is_none() holds for
// it.
TEST(VVal, TypeNamesFollowTheTagTable) {
    const std::pair<VVal, const char*> cases[] = {
        {VVal(), "none"},
        {VVal::err_msg("e"), "error"},
        {VVal::new_bol(true), "bool"},
        {VVal::new_sym("s"), "symbol"},
        {VVal::new_str("s"), "string"},
        {VVal::new_byt({}), "bytes"},
        {I(1), "integer"},
        {VVal::new_flt(1), "float"},
        {VVal::new_syn(SynPos::empty()), "syntax"},
        {VVal::new_pair(I(1), I(1)), "pair"},
        {VVal::opt_none(), "optional"},
        {VVal::new_iter(ValueIter()), "iter"},
        {VVal::vec(), "vector"},
        {VVal::map(), "map"},
        {VValFun::new_fun([](Env&, size_t) -> VResult { return VVal(); }, {}, {}, false),
         "function"},
        {VVal::new_drop_fun(I(0)), "drop_function"},
        {VVal::fvec2(1, 1), "float_vector"},
        {VVal::ivec2(1, 1), "integer_vector"},
        {VVal::new_ref(I(1)), "ref_strong"},
        {VVal::new_href(I(1)), "ref_hidden"},
        {VVal::new_ref(I(1)).downgrade(), "ref_weak"},
    };
    for (const auto& [v, name] : cases) EXPECT_EQ(v.type_name(), name);
}

TEST(VVal, HostAccessorsReadMissingElementsAsNone) {
    VVal v = VVal::vec3(I(1), VVal::new_str("2.5"), VVal::new_bol(true));
    EXPECT_EQ(v.v_i(5), 0);
    EXPECT_EQ(v.v_i(0), 1);
    // The float accessor converts: the element is the string "2.5" and is read as the number 2.5.
    EXPECT_EQ(v.v_f(1), 2.5);
    EXPECT_TRUE(v.v_b(2));
    EXPECT_FALSE(VVal::vec().v_b(0));
    EXPECT_EQ(v.v_s_raw(1), "2.5");
    // With a repeated key the later value wins and the entry is not doubled: x ends as 2 and the
    // length is 1.
    VVal m = VVal::map2("x", I(1), "x", I(2));
    EXPECT_EQ(m.len(), 1u);
    EXPECT_EQ(m.v_ik("x"), 2);
    EXPECT_EQ(m.v_s_rawk("name"), "");
    EXPECT_TRUE(m.v_k("name").is_none());
    EXPECT_EQ(VVal::map3("a", I(1), "b", I(2), "a", I(3)).s(), "${a=3,b=2}");
}

TEST(VVal, ErrMsgHoldsTheMessageAtTheEmptyPosition) {
    VVal e = VVal::err_msg("Division by 0");
    EXPECT_EQ(e.err_box().v.s(), "\"Division by 0\"");
    EXPECT_EQ(e.err_box().pos.line(), 0u);
    EXPECT_EQ(e.err_box().pos.file().text(), "?");
}

TEST(VVal, CompileErrTakesThePositionOfTheHead) {
    VVal node = VVal::vec2(VVal::new_syn(SynPos(Syntax::Call, 12, 5, FileRef("a.qo"))), I(1));
    EXPECT_EQ(node.compile_err("bad call").to_string(), "a.qo:12:5 Compilation Error: bad call");
    EXPECT_EQ(VVal::vec1(I(1)).compile_err("x").pos.line(), 0u);
    // Two reads must yield the same info pointer, which shows that the position details are
    // shared, not built anew for each call.
    EXPECT_EQ(node.v_(0).get_syn_pos().info_rc().get(), node.v_(0).get_syn_pos().info_rc().get());
}

struct Widget : UserDataOf<Widget> {
    explicit Widget(int id) : id(id) {}
    int id;
};
struct Other : UserDataOf<Other> {};

// The callback runs only on a matching type. An integer, none and another user type each give an
// empty result, and the untouched counter proves the callback was never entered.
TEST(UserData, WithUsrRefFindsOnlyItsOwnType) {
    VVal w = VVal::new_usr(Widget(7));
    EXPECT_EQ(with_usr_ref<Widget>(w, [](Widget& x) { return x.id; }), 7);
    int calls = 0;
    auto count = [&](auto&) { return ++calls; };
    EXPECT_FALSE(with_usr_ref<Widget>(I(7), count).has_value());
    EXPECT_FALSE(with_usr_ref<Widget>(VVal(), count).has_value());
    EXPECT_FALSE(with_usr_ref<Widget>(VVal::new_usr(Other{}), count).has_value());
    EXPECT_EQ(calls, 0);
}

// Other overrides nothing, so these are the base answers: no value for a key, a result without an
// error for setting one, and none for calls and deletion.
TEST(UserData, CopiesAreSeparateBoxesAndDefaultsAnswerBlandly) {
    VVal a = VVal::new_usr(Other{});
    VVal b = a;
    EXPECT_NE(a.payload_ptr(), b.payload_ptr());
    EXPECT_NE(a.s(), b.s());
    EXPECT_FALSE(a.get_key("any").has_value());
    EXPECT_TRUE(a.set_key(VVal::new_str("k"), I(1)).has_value());
    testing::TestEnv t;
    EXPECT_TRUE(a.call(t.env, {I(1)})->is_none());
    EXPECT_TRUE(a.usr().delete_key(I(1))->is_none());
    EXPECT_TRUE(a.usr().call_method("m", t.env)->is_none());
    EXPECT_EQ(a.usr().as_thread_safe_usr(), nullptr);
}

}  // namespace
}  // namespace qorla
