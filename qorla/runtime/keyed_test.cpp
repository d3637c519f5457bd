/*
 * Tests how values are read, written, deleted and looked up by key, for vectors, maps, pairs,
 * numeric vectors, iterators, optionals, references and host objects. The text_of helpers turn
 * each result into text, which keeps an absent key, a none value and a panic apart. Copies of a
 * map value share one map, so a test can write through one view and check another. The prototype
 * tests follow _proto links from object to object, including long chains and a cycle.
 */
#include <gtest/gtest.h>

#include <map>

#include "qorla/core/iter.h"
#include "qorla/core/user_data.h"
#include "qorla/core/vval_fun.h"
#include "qorla/runtime/env.h"
#include "qorla/testing/testing.h"

namespace qorla {
namespace {

VVal I(int64_t i) { return VVal::new_int(i); }
VVal S(const char* s) { return VVal::new_str(s); }

// Absent means that no value came back at all, while $n is a none given as the result. The tables
// below rely on the difference.
std::string text_of(const std::optional<VVal>& v) { return v ? v->s() : "absent"; }
std::string text_of(const VResult& r) { return r ? r->s() : "panic " + r.error().value().s_raw(); }
std::string text_of(const VStatus& r) { return r ? "ok" : "panic " + r.error().value().s_raw(); }

VVal dead_weak() {
    VVal strong = VVal::new_ref(I(1));
    return VVal(strong).downgrade();
}

// A host object with keys of its own; copies (clone_ud) are separate objects.
class KeyStore : public UserDataOf<KeyStore> {
public:
    std::optional<VVal> get_key(std::string_view key) const override {
        auto it = entries.find(std::string(key));
        if (it == entries.end()) return std::nullopt;
        return it->second;
    }
    VStatus set_key(const VVal& key, VVal v) override {
        // s_raw gives the key without quotes, so a key set as a string value is found again by
        // get_key with its bare text. An existing entry is overwritten.
        entries[key.s_raw()] = std::move(v);
        return {};
    }
    VResult delete_key(const VVal& key) override {
        auto it = entries.find(key.s_raw());
        if (it == entries.end()) return VVal();
        VVal old = it->second;
        entries.erase(it);
        return old;
    }
    std::map<std::string, VVal> entries;
};

TEST(Keyed, VectorKeysMustBeDigitsAlone) {
    VVal v = VVal::vec3(I(10), I(20), I(30));
    struct Case {
        const char* key;
        const char* result;
    };
    // A digit key past the end gives $n, while a key with any other character gives absent. The
    // empty key has no wrong character and counts as index 0, as does a number too large for an
    // index, so both give 10. Leading zeros are allowed: 002 is index 2.
    const Case cases[] = {
        {"1", "20"},      {"3", "$n"},     {"-1", "absent"}, {"+1", "absent"},
        {" 1", "absent"}, {"x", "absent"}, {"", "10"},       {"99999999999999999999999", "10"},
        {"002", "30"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(v.get_key(c.key)), c.result) << c.key;
}

TEST(Keyed, PairFieldsAndIndices) {
    VVal p = VVal::new_pair(I(1), I(2));
    // Indices alternate between the two parts, so 0 and 4 name the first and 1 and 5 the second.
    for (const char* k : {"car", "head", "value", "v", "first", "0", "4"}) {
        EXPECT_EQ(text_of(p.get_key(k)), "1") << k;
    }
    for (const char* k : {"cdr", "tail", "key", "k", "second", "1", "5"}) {
        EXPECT_EQ(text_of(p.get_key(k)), "2") << k;
    }
    EXPECT_EQ(text_of(p.get_key("foo")), "absent");
}

TEST(Keyed, NumericVectorComponentsAndSwizzles) {
    VVal iv = VVal::ivec2(1, 2);
    VVal fv = VVal::new_fvec(FVecData::vec4(0.5, 0.25, 1.0, 0.75));
    VVal f3 = VVal::new_fvec(FVecData::vec3(1, 2, 3));
    struct Case {
        const VVal& v;
        const char* key;
        const char* result;
    };
    // A single name for a component the vector lacks gives $n, but inside a swizzle it becomes 0:
    // xyz on (1,2) is (1,2,0) and ww on three components is (0,0). Components may repeat, as in
    // zzyx. An unknown letter or a fifth one makes the whole key $n.
    const Case cases[] = {
        {iv, "x", "1"},
        {iv, "r", "1"},
        {iv, "h", "1"},
        {iv, "0", "1"},
        {iv, "g", "2"},
        {iv, "z", "$n"},
        {iv, "w", "$n"},
        {iv, "q", "$n"},
        {iv, "yx", "$i(2,1)"},
        {iv, "xyz", "$i(1,2,0)"},
        {iv, "xq", "$n"},
        {iv, "first", "1"},
        {iv, "third", "$n"},
        {iv, "fifth", "$n"},
        {iv, "second", "2"},
        {iv, "fourth", "$n"},
        {iv, "xyzwx", "$n"},
        {iv, "", "$n"},
        {fv, "rgba", "$f(0.5,0.25,1,0.75)"},
        {fv, "fourth", "0.75"},
        {fv, "a", "0.75"},
        {fv, "3", "0.75"},
        {f3, "b", "3"},
        {f3, "w", "$n"},
        {f3, "third", "3"},
        {f3, "zzyx", "$f(3,3,2,1)"},
        {f3, "ww", "$f(0,0)"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(c.v.get_key(c.key)), c.result) << c.key;
}

TEST(Keyed, KindsWithoutKeysGiveAbsent) {
    VVal f = VValFun::new_fun([](Env&, size_t) -> VResult { return VVal(); }, {}, {}, false);
    const VVal vals[] = {VVal(),
                         S("abc"),
                         I(1),
                         VVal::new_flt(1.0),
                         VVal::new_sym("a"),
                         f,
                         VVal::err_msg("e"),
                         VVal::new_bol(true),
                         VVal::new_char('a'),
                         VVal::new_byt({1}),
                         VVal::opt_none(),
                         dead_weak()};
    for (const VVal& v : vals) {
        EXPECT_EQ(text_of(v.get_key("0")), "absent") << v.s();
        EXPECT_EQ(text_of(v.get_key("x")), "absent") << v.s();
    }
}

TEST(Keyed, IteratorKeysAdvanceOnlyWithAnIndex) {
    VVal it = VVal::new_iter(VVal::vec3(I(5), I(6), I(7)).iter());
    EXPECT_EQ(text_of(it.get_key("x")), "absent");
    // Index 1 passes over 5 and gives 6, and both are used up, so index 0 then gives 7. Had the
    // key x advanced the iterator, 7 would come here already.
    EXPECT_EQ(text_of(it.get_key("1")), "6");
    EXPECT_EQ(text_of(it.get_key("0")), "7");
}

TEST(Keyed, ReadsLookThroughOptionalsAndReferences) {
    VVal m = VVal::map2("a", I(1), "b", I(2));
    VVal strong = VVal::new_ref(m);
    const VVal views[] = {m,
                          VVal::new_opt(m),
                          strong,
                          VVal::new_href(m),
                          VVal(strong).downgrade(),
                          VVal::new_opt(VVal::new_ref(m))};
    for (const VVal& v : views) {
        EXPECT_EQ(text_of(v.get_key("b")), "2") << v.s();
        EXPECT_EQ(text_of(v.get_key("c")), "absent") << v.s();
        EXPECT_EQ(text_of(v.get_key_sym(s2sym("a"))), "1") << v.s();
        EXPECT_EQ(text_of(v.proto_lookup("a")), "1") << v.s();
    }
}

TEST(Keyed, SetKeyByKind) {
    struct Case {
        VVal target;
        VVal key;
        const char* status;
        const char* after;
    };
    // Writing past the end of a vector fills the gap with none: index 3 on one element gives four.
    // A key that is no number writes to index 0, although reading by such a key gives absent.
    // Pairs and numeric vectors panic, while strings, integers and none accept the write and stay
    // as they are.
    Case cases[] = {
        {VVal::vec1(I(1)), I(3), "ok", "$[1,$n,$n,9]"},
        {VVal::vec1(I(1)), S("2"), "ok", "$[1,$n,9]"},
        {VVal::vec2(I(1), I(2)), S("abc"), "ok", "$[9,2]"},
        {VVal::map(), I(10), "ok", "${10=9}"},
        {VVal::map(), VVal(), "ok", "${=9}"},
        {VVal::map(), VVal::new_sym("s"), "ok", "${s=9}"},
        {VVal::new_pair(I(1), I(2)), I(0), "panic Can't mutate pair", "$p(1,2)"},
        {VVal::fvec2(1, 2), I(0), "panic Can't mutate float vector", "$f(1,2)"},
        {VVal::ivec2(1, 2), I(0), "panic Can't mutate integer vector", "$i(1,2)"},
        {S("abc"), I(0), "ok", "\"abc\""},
        {I(5), I(0), "ok", "5"},
        {VVal(), I(0), "ok", "$n"},
        {VVal::vec1(I(1)), I(-1), "panic Index -1 out of range in set_key on a vector of length 1",
         "$[1]"},
    };
    for (Case& c : cases) {
        EXPECT_EQ(text_of(c.target.set_key(c.key, I(9))), c.status) << c.after;
        // The text is compared after a panic too, which shows that a refused write changes
        // nothing.
        EXPECT_EQ(c.target.s(), c.after);
    }
    VVal m = VVal::map();
    // Map keys are kept as text, so the integer 10 and the string "10" name the same entry.
    ASSERT_TRUE(m.set_key(I(10), I(1)));
    EXPECT_EQ(text_of(m.get_key("10")), "1");
}

TEST(Keyed, WritesLookThroughOptionalsAndReferences) {
    VVal m = VVal::map();
    VVal strong = VVal::new_ref(m);
    const VVal views[] = {VVal::new_opt(m), strong, VVal::new_href(m), VVal(strong).downgrade()};
    // Rises with each view, so a write that did not reach the shared map would leave the previous
    // number in its text.
    int64_t n = 0;
    for (const VVal& v : views) {
        ASSERT_TRUE(v.set_key(S("k"), I(++n)));
        ASSERT_TRUE(v.set_key_sym(s2sym("s"), I(n)));
        ASSERT_TRUE(v.set_key_str("t", I(n)));
        EXPECT_EQ(m.s(), "${k=" + std::to_string(n) + ",s=" + std::to_string(n) +
                             ",t=" + std::to_string(n) + "}");
    }
    EXPECT_EQ(text_of(VVal::new_opt(m).delete_key(S("k"))), std::to_string(n));
    EXPECT_EQ(text_of(strong.delete_key(S("k"))), "$n");
    // There is nothing to write to behind an empty optional or a dead weak reference; the write
    // reports ok and has no effect.
    EXPECT_TRUE(VVal::opt_none().set_key(S("k"), I(1)));
    EXPECT_TRUE(dead_weak().set_key(S("k"), I(1)));
    EXPECT_EQ(text_of(dead_weak().delete_key(S("k"))), "$n");
}

TEST(Keyed, WritesToABorrowedCollectionPanic) {
    VVal m = VVal::map2("a", I(1), "b", I(2));
    VVal v = VVal::vec1(I(1));
    // The guards live to the end of the test and hold shared borrows. These still allow reading,
    // which the panic texts and the closing comparisons do, but each write must be refused.
    auto gm = BorrowGuard::try_shared(m.head());
    auto gv = BorrowGuard::try_shared(v.head());
    EXPECT_EQ(text_of(m.set_key(S("a"), I(0))), "panic Can't mutate borrowed value: ${a=1,b=2}");
    EXPECT_EQ(text_of(m.set_key_sym(s2sym("a"), I(0))),
              "panic Can't mutate borrowed value: ${a=1,b=2}");
    EXPECT_EQ(text_of(m.set_key(VVal::new_sym("a"), I(0))),
              "panic Can't mutate borrowed value: ${a=1,b=2}");
    EXPECT_EQ(text_of(m.set_key(VVal::new_sym("new"), I(0))),
              "panic Can't mutate borrowed value: ${a=1,b=2}");
    EXPECT_EQ(text_of(m.delete_key(S("a"))), "panic Can't mutate borrowed value: ${a=1,b=2}");
    EXPECT_EQ(text_of(v.set_key(I(0), I(0))), "panic Can't mutate borrowed value: $[1]");
    EXPECT_EQ(text_of(v.delete_key(I(0))), "panic Can't mutate borrowed value: $[1]");
    EXPECT_EQ(m.s(), "${a=1,b=2}");
    EXPECT_EQ(v.s(), "$[1]");
}

TEST(Keyed, AReplacedValueIsDroppedOnceTheMapIsFreeAgain) {
    testing::TestEnv t;
    VVal m = VVal::map();
    // Empty means that the drop function has not run; a status inside tells whether its write went
    // through.
    std::optional<VStatus> inner;
    // The drop function of the replaced value writes to the same map.
    VVal writer = VValFun::new_fun(
        [&](Env&, size_t) -> VResult {
            inner = m.set_key(VVal::new_sym("b"), I(2));
            return VVal();
        },
        {}, {}, false);
    for (const VVal& key : {VVal::new_sym("a"), S("a")}) {
        inner.reset();
        ASSERT_TRUE(m.set_key(key, VVal::new_drop_fun(writer)));
        EXPECT_FALSE(inner);
        // The replaced value held the drop function, which now writes b to the same map. If the
        // old value died while the map was still borrowed for this write, the inner call would get
        // the borrowed panic instead of ok.
        EXPECT_EQ(text_of(m.set_key(key, I(1))), "ok");
        ASSERT_TRUE(inner);
        EXPECT_EQ(text_of(*inner), "ok");
        EXPECT_EQ(text_of(m.get_key("a")), "1");
        EXPECT_EQ(text_of(m.get_key("b")), "2");
    }
}

TEST(Keyed, DeleteKeyByKind) {
    VVal v = VVal::vec3(I(1), I(2), I(3));
    EXPECT_EQ(text_of(v.delete_key(I(1))), "2");
    EXPECT_EQ(v.s(), "$[1,3]");
    EXPECT_EQ(text_of(v.delete_key(I(5))), "$n");
    // A negative index panics in set_key, but a delete just finds nothing. The key "abc" below
    // counts as index 0, so it removes the 1 at the front of $[1,3].
    EXPECT_EQ(text_of(v.delete_key(I(-1))), "$n");
    EXPECT_EQ(text_of(v.delete_key(S("abc"))), "1");
    EXPECT_EQ(v.s(), "$[3]");
    VVal m = VVal::map2("a", I(1), "5", I(5));
    EXPECT_EQ(text_of(m.delete_key(S("zz"))), "$n");
    EXPECT_EQ(text_of(m.delete_key(I(5))), "5");
    EXPECT_EQ(m.s(), "${a=1}");
    for (const VVal& o : {VVal::new_pair(I(1), I(2)), S("ab"), I(3), VVal::ivec2(1, 2)}) {
        EXPECT_EQ(text_of(o.delete_key(I(0))), "$n");
    }
}

TEST(Keyed, HostObjectKeysReachTheObjectItself) {
    // Copying a host value copies the object, so each access must reach the one it was given.
    auto entries = [](const VVal& v) {
        return with_usr_ref<KeyStore>(v, [](KeyStore& k) { return k.entries.size(); });
    };
    VVal obj = VVal::new_usr(KeyStore());
    ASSERT_TRUE(obj.set_key(S("a"), I(1)));
    ASSERT_TRUE(obj.set_key_str("b", I(2)));
    EXPECT_EQ(entries(obj), std::optional<size_t>(2));
    EXPECT_EQ(text_of(obj.get_key("a")), "1");
    EXPECT_EQ(text_of(obj.at(7)), "absent");
    EXPECT_EQ(text_of(obj.delete_key(S("a"))), "1");
    EXPECT_EQ(entries(obj), std::optional<size_t>(1));

    // The write must land in the object held by the reference. Had it gone to a copy, the count
    // read from the cell below would be 0.
    VVal cell = VVal::new_ref(VVal::new_usr(KeyStore()));
    ASSERT_TRUE(cell.set_key(S("c"), I(3)));
    EXPECT_EQ(text_of(cell.get_key_sym(s2sym("c"))), "3");
    EXPECT_EQ(entries(cell.ref_box().v), std::optional<size_t>(1));
}

TEST(Keyed, ProtoLookupWalksTheChain) {
    VVal top = VVal::map2("c", I(3), "b", I(30));
    VVal mid = VVal::map2("b", I(2), "_proto", top);
    VVal obj = VVal::map2("a", I(1), "_proto", mid);
    EXPECT_EQ(text_of(obj.proto_lookup("a")), "1");
    EXPECT_EQ(text_of(obj.proto_lookup("b")), "2");  // the nearer entry shadows the farther one
    EXPECT_EQ(text_of(obj.proto_lookup("c")), "3");
    EXPECT_EQ(text_of(obj.proto_lookup("d")), "absent");

    // A vector acts as an object through its first element: lookup starts in that map and goes on
    // through its _proto, here a reference.
    VVal vobj = VVal::vec2(VVal::map2("m", I(4), "_proto", VVal::new_ref(top)), S("data"));
    EXPECT_EQ(text_of(vobj.proto_lookup("m")), "4");
    EXPECT_EQ(text_of(vobj.proto_lookup("c")), "3");
    // From plain maps on into a vector object and a reference.
    VVal mixed = VVal::map2("a", I(1), "_proto", VVal::map2("_proto", vobj, "z", I(9)));
    EXPECT_EQ(text_of(mixed.proto_lookup("z")), "9");
    EXPECT_EQ(text_of(mixed.proto_lookup("m")), "4");
    EXPECT_EQ(text_of(mixed.proto_lookup("c")), "3");
    EXPECT_EQ(text_of(mixed.proto_lookup("d")), "absent");
    EXPECT_EQ(text_of(VVal::vec().proto_lookup("m")), "absent");
    EXPECT_EQ(text_of(I(1).proto_lookup("m")), "absent");
    EXPECT_EQ(text_of(dead_weak().proto_lookup("m")), "absent");
}

TEST(Keyed, ProtoLookupFollowsLongChains) {
    // Short chains are walked apart from long ones, which remember the objects they pass: the
    // lengths around where one becomes the other.
    for (size_t len : {1, 2, 15, 16, 17, 18, 40}) {
        // The entry k starts in the innermost object and each turn of the loop wraps one more
        // around it, so the lookup passes exactly len objects. With 1 nothing is wrapped.
        VVal obj = VVal::map2("k", I(static_cast<int64_t>(len)), "_proto", VVal());
        for (size_t i = 1; i < len; ++i) obj = VVal::map2("x", I(0), "_proto", obj);
        EXPECT_EQ(text_of(obj.proto_lookup("k")), std::to_string(len)) << len;
        EXPECT_EQ(text_of(obj.proto_lookup("missing")), "absent") << len;
        // A reference further on is looked through, wherever it starts the rest of the walk.
        VVal behind = VVal::map2("m", I(7), "_proto", VVal());
        VVal head = VVal::map2("_proto", VVal::new_ref(behind), "x", I(0));
        for (size_t i = 1; i < len; ++i) head = VVal::map2("x", I(0), "_proto", head);
        EXPECT_EQ(text_of(head.proto_lookup("m")), "7") << len;
    }
}

TEST(Keyed, ProtoLookupEndsOnACycle) {
    VVal a = VVal::map2("x", I(1), "_proto", VVal());
    VVal b = VVal::map2("y", I(2), "_proto", a);
    ASSERT_TRUE(a.set_key_str("_proto", b));
    EXPECT_EQ(text_of(a.proto_lookup("y")), "2");
    EXPECT_EQ(text_of(a.proto_lookup("missing")), "absent");
    // Each map owns the other through _proto, so clearing one breaks the cycle and lets both be
    // freed.
    a.map_box().m.clear();
}

TEST(Keyed, ProtoData) {
    // A vector object keeps its data in the second element and a map under _data; where neither is
    // there the answer is $n.
    EXPECT_EQ(VVal::vec2(VVal::map(), S("data")).proto_data().s(), "\"data\"");
    EXPECT_EQ(VVal::vec1(VVal::map()).proto_data().s(), "$n");
    EXPECT_EQ(VVal::map2("_data", I(7), "x", I(0)).proto_data().s(), "7");
    EXPECT_EQ(VVal::new_ref(VVal::map2("_data", I(7), "x", I(0))).proto_data().s(), "7");
    EXPECT_EQ(VVal::map().proto_data().s(), "$n");
    EXPECT_EQ(S("s").proto_data().s(), "$n");
    EXPECT_EQ(dead_weak().proto_data().s(), "$n");
}

}  // namespace
}  // namespace qorla
