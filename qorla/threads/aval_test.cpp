// AVal, the thread-safe copy of a value: what a round trip keeps and loses, host objects with
// and without a thread-safe form, and the refusal of values that contain themselves or nest
// too deeply to copy.
#include "qorla/threads/aval.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "qorla/core/user_data.h"
#include "qorla/core/vval_fun.h"
#include "qorla/threads/sync.h"
#include "testkit/small_stack.h"

namespace qorla {
namespace {

// Sends script values through AVal::from_vval and back through to_vval on one thread and compares
// what returns with what went in. Plain cases go through round_trip; tests that look at a refusal,
// convert twice or time the end of the last handle keep the AVal itself. Sharing is checked by
// payload pointers, content by printed text. The nesting limit and the long chains run on a small
// stack, where recursion that goes too deep would crash.
VVal I(int64_t i) { return VVal::new_int(i); }
VVal S(std::string_view s) { return VVal::new_str(s); }

// A refusal fails the test yet still gives an error value, so the caller's checks go on without
// reading a copy that does not exist.
VVal round_trip(const VVal& v) {
    auto a = AVal::from_vval(v);
    EXPECT_TRUE(a.has_value()) << a.error();
    return a ? a->to_vval() : VVal::err_msg("refused");
}

TEST(AVal, PlainDataComesBackEqual) {
    VVal m = VVal::map2("a", I(1), "b", VVal::vec2(S("x"), VVal::new_flt(2.5)));
    const VVal cases[] = {
        VVal::new_bol(true),
        I(-7),
        VVal::new_flt(0.25),
        S("käse"),
        VVal::new_byt(Bytes{0, 255, 7}),
        VVal::new_sym("sym"),
        VVal::ivec2(1, -2),
        VVal::new_fvec(FVecData::vec4(1, 2, 3, 4)),
        VVal::new_pair(I(1), S("p")),
        VVal::new_opt(I(3)),
        VVal::opt_none(),
        VVal::new_opt(VVal()),
        VVal::vec3(I(1), S("s"), VVal::new_opt(I(2))),
        m,
    };
    for (const VVal& v : cases) {
        const VVal back = round_trip(v);
        EXPECT_EQ(back.s(), v.s());
        EXPECT_EQ(back.tag(), v.tag()) << v.s();
    }
    // Symbols come back as symbols of this thread's table, equal to the same text's symbol.
    EXPECT_TRUE(round_trip(VVal::new_sym("sym")).eqv(VVal::new_sym("sym")));
    EXPECT_TRUE(round_trip(m).get_key("a").has_value());
}

// One map placed twice in a list must come back as one new map: a write of 9 through the first
// place shows in the second, while the source keeps 1.
TEST(AVal, SharingIsKeptAndTheSourceIsNeverTouched) {
    VVal inner = VVal::map2("k", I(1), "j", I(2));
    VVal src = VVal::vec2(inner, inner);
    VVal back = round_trip(src);
    EXPECT_EQ(back.v_(0).payload_ptr(), back.v_(1).payload_ptr());
    EXPECT_NE(back.v_(0).payload_ptr(), inner.payload_ptr());
    ASSERT_TRUE(back.v_(0).set_key_str("k", I(9)));
    EXPECT_EQ(back.v_(1).v_ik("k"), 9);
    EXPECT_EQ(inner.v_ik("k"), 1);
}

TEST(AVal, AValueOfSharedPartsIsCopiedOncePerPart) {
    // 41 vectors, each holding the one before twice: 2^40 leaves, once copied in full.
    VVal v = VVal::vec1(I(7));
    // Each round doubles the paths to the 7 but adds one vector, so the source is 42 vectors in
    // total.
    for (int i = 0; i < 41; ++i) v = VVal::vec2(v, v);
    VVal back = round_trip(v);
    VVal cur = back;
    // Equal pointers mean that both elements are one vector, so following the first element covers
    // the whole value in 41 steps.
    for (int i = 0; i < 41; ++i) {
        ASSERT_EQ(cur.len(), 2u) << i;
        ASSERT_EQ(cur.v_(0).payload_ptr(), cur.v_(1).payload_ptr()) << i;
        cur = cur.v_(0);
    }
    EXPECT_EQ(cur.s(), "$[7]");
    // Shared parts in pairs, optionals and maps too.
    const VVal part = VVal::vec1(I(1));
    const VVal mixed = VVal::vec3(VVal::new_pair(part, part), VVal::new_opt(part),
                                  VVal::map2("a", part, "b", part));
    const VVal m = round_trip(mixed);
    const void* p = m.v_(0).pair_box().a.payload_ptr();
    EXPECT_EQ(m.v_(0).pair_box().b.payload_ptr(), p);
    EXPECT_EQ(m.v_(1).opt_box()->v.payload_ptr(), p);
    EXPECT_EQ(m.v_(2).get_key("a")->payload_ptr(), p);
    EXPECT_EQ(m.v_(2).get_key("b")->payload_ptr(), p);
}

// A value with no form for other threads is replaced by none, not refused; inside a list the none
// takes the element's place, so the length stays.
TEST(AVal, ValuesBoundToTheirThreadArriveAsNone) {
    VVal fun = VValFun::new_fun([](Env&, size_t) -> VResult { return VVal(); }, std::nullopt,
                                std::nullopt, false);
    const VVal cases[] = {
        VVal::new_char(U'x'),
        VVal::new_byte(7),
        VVal::new_syn(SynPos::empty()),
        VVal::new_iter(VVal::vec1(I(1)).iter()),
        fun,
        VVal::new_ref(I(5)),
        VVal::new_href(I(5)),
        VVal::new_ref(I(5)).downgrade(),
    };
    for (const VVal& v : cases) EXPECT_EQ(round_trip(v).tag(), VTag::None) << v.s();
    EXPECT_EQ(round_trip(VVal::vec2(VVal::new_char(U'x'), I(1))).s(), "$[$n,1]");
}

// The value and the position text come back as a two-element list inside a new error. Without a
// position the second element is ""; with one, the file, 4, 2 and Call give "f.qo:4:2 Call".
TEST(AVal, AnErrorArrivesAsItsValueAndPositionText) {
    const VVal back = round_trip(VVal::err_msg("boom"));
    ASSERT_TRUE(back.is_err());
    EXPECT_EQ(back.err_box().v.s(), "$[\"boom\",\"\"]");
    const VVal placed = VVal::new_err(I(3), SynPos(Syntax::Call, 4, 2, FileRef("f.qo")));
    EXPECT_EQ(round_trip(placed).err_box().v.s(), "$[3,\"f.qo:4:2 Call\"]");
}

// The part of a Token that crosses: it owns a plain int, and its to_vval is const, so one form can
// serve several conversions.
struct TokenForm : ThreadSafeUsr {
    explicit TokenForm(int n) : n(n) {}
    VVal to_vval() const override { return S("token " + std::to_string(n)); }
    int n;
};

struct Token : UserDataOf<Token> {
    std::unique_ptr<ThreadSafeUsr> as_thread_safe_usr() override {
        return std::make_unique<TokenForm>(7);
    }
};

struct LocalOnly : UserDataOf<LocalOnly> {};

TEST(AVal, HostObjectsCrossOnlyInTheirThreadSafeForm) {
    auto a = AVal::from_vval(VVal::vec2(VVal::new_usr(Token()), VVal::new_usr(LocalOnly())));
    ASSERT_TRUE(a);
    // Each conversion asks the thread-safe form again.
    EXPECT_EQ(a->to_vval().s(), "$[\"token 7\",$n]");
    EXPECT_EQ(a->to_vval().s(), "$[\"token 7\",$n]");
}

// Wraps 1 in the given number of vectors: nest(2) is $[$[1]]. The loop builds from the inside out,
// so a million levels take no deep recursion to build.
VVal nest(size_t levels) {
    VVal v = I(1);
    for (size_t i = 0; i < levels; ++i) v = VVal::vec1(std::move(v));
    return v;
}

TEST(AVal, SelfContainingAndTooDeepValuesAreRefused) {
    VVal v = VVal::vec1(I(1));
    v.push(v);
    auto cyc = AVal::from_vval(v);
    ASSERT_FALSE(cyc);
    EXPECT_EQ(cyc.error(), "value contains itself");
    VVal m = VVal::map();
    // A cycle through three kinds of container, map to pair to optional and back to the map, so
    // the check has to follow each of them.
    ASSERT_TRUE(m.set_key_str("self", VVal::new_pair(I(1), VVal::new_opt(m))));
    EXPECT_FALSE(AVal::from_vval(m));
    // Breaking the cycles lets the leak checker see only real leaks.
    v.lst_box().v.clear();
    ASSERT_TRUE(m.set_key_str("self", VVal()));

    testkit::run_on_stack(testkit::kSmallStack, [] {
        // The integer in the middle is no compound level: 1000 vectors around it are just at the
        // limit and pass, 1001 are refused.
        auto ok = AVal::from_vval(nest(AVal::kMaxDepth));
        ASSERT_TRUE(ok);
        VVal back = ok->to_vval();
        size_t depth = 0;
        while (back.is_vec()) {
            back = back.v_(0);
            ++depth;
        }
        EXPECT_EQ(depth, AVal::kMaxDepth);
        auto deep = AVal::from_vval(nest(AVal::kMaxDepth + 1));
        ASSERT_FALSE(deep);
        EXPECT_EQ(deep.error(), "value nested too deeply");
        // Far past the limit, the refusal has to come before the recursion can use up the small
        // stack.
        EXPECT_FALSE(AVal::from_vval(nest(1000000)));
    });
}

// A cell, channel or slot whose value holds the next one, as scripts can build them to any
// depth: the last handle going must not take the native stack with it.
TEST(AVal, LongChainsOfSharedCellsGoWithoutRecursion) {
    struct Kind {
        const char* name;
        // Stores a vector holding inner in a new cell and gives its handle as a script value. When
        // inner is itself such a handle, the copy takes the handle and not the chain behind it, so
        // a link costs the same at any length.
        VVal (*wrap)(VVal inner);
    };
    const Kind kinds[] = {
        {"atom",
         [](VVal inner) {
             AtomicAVal a;
             a.write(VVal::vec1(std::move(inner)));
             return VVal::new_usr(std::move(a));
         }},
        {"channel",
         [](VVal inner) {
             AValChannel c;
             c.send(VVal::vec1(std::move(inner)));
             return VVal::new_usr(std::move(c));
         }},
        {"slot",
         [](VVal inner) {
             AtomicAValSlot s;
             s.send(VVal::vec1(std::move(inner)));
             return VVal::new_usr(std::move(s));
         }},
    };
    for (const Kind& k : kinds) {
        testkit::run_on_stack(testkit::kSmallStack, [&] {
            VVal chain = I(0);
            for (int i = 0; i < 100000; ++i) chain = k.wrap(std::move(chain));
            // Reading the head copies one level only.
            auto a = AVal::from_vval(chain);
            ASSERT_TRUE(a) << k.name;
            // Dropping the script's handle first leaves the copy in a with the last one on the
            // head, so emptying that copy sets off the end of all 100000 cells.
            chain = VVal();
            *a = AVal();
            SUCCEED() << k.name;
        });
    }
}

}  // namespace
}  // namespace qorla
