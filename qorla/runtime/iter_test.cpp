/*
 * Tests iteration over values, both through VVal's own iter and views and through iter_env, which
 * also calls functions. Many checks drain a generator with the items helper and compare the joined
 * text, so one expectation covers values, keys and order. An iterator wrapped in a value keeps a
 * single position that later reads go on from, so the order of the reads within a test matters.
 * Counted calls and a captured output show when a function runs and what an exit leaves behind.
 */
#include "qorla/core/iter.h"

#include <gtest/gtest.h>

#include "qorla/core/vval_fun.h"
#include "qorla/runtime/env.h"
#include "qorla/runtime/iter.h"
#include "qorla/testing/testing.h"

namespace qorla {
namespace {

VVal I(int64_t i) { return VVal::new_int(i); }
VVal S(const char* s) { return VVal::new_str(s); }

using testing::TestEnv;

// The items of a generator as "value" or "value@key", at most `max` of them.
std::string items(ValueIter it, size_t max = 20) {
    std::string out;
    // The count is tested before next() is called, so a max of 3 makes at most three calls.
    // Endless generators rely on this bound.
    for (size_t n = 0; n < max; ++n) {
        auto item = it.next();
        if (!item) break;
        if (n) out += ' ';
        out += item->value.s();
        if (item->key) out += "@" + item->key->s();
    }
    return out;
}

// The generator is made once, here. Reads through the returned value advance that one generator,
// where iter() on a vector starts again from its first item.
VVal iter_of(const VVal& v) { return VVal::new_iter(v.iter()); }

// The strong reference is a local and its copy a temporary, so both are gone on return and the
// weak reference handed out points to nothing.
VVal dead_weak() {
    VVal strong = VVal::new_ref(I(1));
    return VVal(strong).downgrade();
}

VVal native(std::function<VResult(Env&, size_t)> f) {
    return VValFun::new_fun([f](Env& e, size_t n) { return f(e, n); }, {}, {}, false);
}

TEST(Iter, WhatEachKindYields) {
    VVal f = native([](Env&, size_t) -> VResult { return VVal(); });
    VVal it = VVal::new_iter(ValueIter());
    // Held for the whole test because the weak row needs a living strong reference; without one it
    // would yield nothing, as the dead_weak() row does.
    VVal strong = VVal::new_ref(VVal::vec2(I(1), I(2)));
    struct Case {
        VVal v;
        std::string yields;
    };
    // Ranges leave out their end. The vector 0, 10, 3 is start, end and step, giving 0 3 6 9 since
    // 12 is past 10. Two components step by 1, so 0.5 to 2.0 gives 0.5 1.5, and four give nothing.
    // A pair of integers is a range too, empty for 6 to 3. Its end may be the string "4", but a
    // float start gives nothing.
    const Case cases[] = {
        {VVal(), ""},
        {VVal::opt_none(), ""},
        {VVal::new_ivec(IVecData::vec4(0, 5, 1, 0)), ""},
        {VVal::new_fvec(FVecData::vec4(0, 5, 1, 0)), ""},
        {dead_weak(), ""},
        {VVal::new_pair(VVal(), I(5)), ""},
        {I(42), "42"},
        {VVal::new_bol(false), "$false"},
        {VVal::new_flt(1.5), "1.5"},
        {VVal::err_msg("e"), "$e \"e\""},
        {VVal::new_opt(VVal::vec1(I(1))), "$[1]"},
        {it, "$iter(&)"},
        {S("a\xc3\xa9"), "'a' '\xc3\xa9'"},
        {VVal::new_sym("x\xc3\xa9"), "'x' '\xc3\xa9'"},
        {VVal::new_byt({0, 255}), "$b'\\0' $b'\\xFF'"},
        {VVal::vec2(I(1), S("x")), "1 \"x\""},
        {VVal::new_pair(I(3), I(6)), "3 4 5"},
        {VVal::new_pair(I(6), I(3)), ""},
        {VVal::new_pair(I(1), S("4")), "1 2 3"},
        {VVal::new_pair(VVal::new_flt(1.0), I(3)), ""},
        {VVal::new_ivec(IVecData::vec3(0, 10, 3)), "0 3 6 9"},
        {VVal::ivec2(-2, 1), "-2 -1 0"},
        {VVal::new_fvec(FVecData::vec3(0, 1, 0.25)), "0 0.25 0.5 0.75"},
        {VVal::fvec2(0.5, 2.0), "0.5 1.5"},
        {strong, "1 2"},
        {VVal(strong).downgrade(), "1 2"},
        {VVal::new_href(S("ab")), "'a' 'b'"},
        {VVal::new_pair(S("keys"), VVal::vec2(I(7), I(8))), "0 1"},
        {VVal::new_pair(S("values"), VVal::vec2(I(1), I(2))), "1 2"},
        {VVal::new_pair(VVal::new_sym("enumerate"),
                        VVal::vec2(VVal::new_sym("a"), VVal::new_sym("b"))),
         "0 1"},
        {VVal::new_pair(VVal::new_sym("values"), VVal::ivec2(4, 5)), "4 5"},
        {VVal::new_pair(S("keys"), I(5)), ""},
        {VVal::new_pair(S("other"), VVal::vec1(I(1))), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(items(c.v.iter()), c.yields) << c.v.s();
    // A function iterated without an Env is a value like any other.
    EXPECT_EQ(items(f.iter()), f.s());
}

TEST(Iter, MapsYieldValuesWithTheirKeysAsStrings) {
    VVal m = VVal::map2("a", I(1), "b", I(2));
    // The order of a map is not fixed, so the first walk serves as the reference and the other
    // views are compared with it.
    const std::string all = items(m.iter());
    EXPECT_TRUE(all == "1@\"a\" 2@\"b\"" || all == "2@\"b\" 1@\"a\"") << all;
    // keys, values and enumerate follow the same order.
    const std::string keys = items(VVal::new_pair(S("keys"), m).iter());
    EXPECT_EQ(keys, all[0] == '1' ? "\"a\" \"b\"" : "\"b\" \"a\"");
    EXPECT_EQ(items(VVal::new_pair(S("values"), m).iter()), all[0] == '1' ? "1 2" : "2 1");
    EXPECT_EQ(items(VVal::new_pair(S("enumerate"), m).iter()), "0 1");
}

TEST(Iter, RangesWithoutProgressNeverEnd) {
    // A step of 0 stays at 0 and a step of -1 moves away from the end 5, so only the limits of 4
    // and 3 items stop these loops.
    EXPECT_EQ(items(VVal::new_ivec(IVecData::vec3(0, 5, 0)).iter(), 4), "0 0 0 0");
    EXPECT_EQ(items(VVal::new_ivec(IVecData::vec3(0, 5, -1)).iter(), 3), "0 -1 -2");
}

TEST(Iter, ZipsCarryTheSecondPartAsKey) {
    VVal zip = VVal::new_pair(iter_of(VVal::vec3(I(1), I(2), I(3))),
                              iter_of(VVal::vec2(VVal::new_sym("a"), VVal::new_sym("b"))));
    EXPECT_EQ(items(zip.iter()), "1@:a 2@:b");
    // A map entry brings its own key, but the zip uses the key place for its second part, so value
    // and key are packed into a pair. The second part has one item, so one entry is given, and it
    // may be either.
    VVal with_map =
        VVal::new_pair(iter_of(VVal::map2("k", I(5), "k2", I(5))), iter_of(VVal::vec1(I(0))));
    const std::string one = items(with_map.iter());
    EXPECT_TRUE(one == "$p(5,\"k\")@0" || one == "$p(5,\"k2\")@0") << one;
}

TEST(Iter, PairingsGiveOnePairPerItem) {
    VVal p = VVal::new_pair(iter_of(VVal::vec2(I(1), I(2))), VVal::vec3(S("x"), S("y"), S("z")));
    EXPECT_EQ(items(p.iter()), "$p(1,\"x\") $p(2,\"y\")");
}

TEST(Iter, ListIteratorsSeeTheVectorAsItIsNow) {
    VVal v = VVal::vec2(I(1), I(2));
    ValueIter it = v.iter();
    EXPECT_EQ(it.next()->value.s(), "1");
    v.push(I(3));
    EXPECT_EQ(it.next()->value.s(), "2");
    EXPECT_EQ(it.next()->value.s(), "3");
    EXPECT_FALSE(it.next());
    // Reaching the end does not finish the iterator. Its position is still 3, so the element
    // pushed now at index 3 is the next one given.
    v.push(I(4));
    EXPECT_EQ(it.next()->value.s(), "4");
    v.lst_box().v.clear();
    EXPECT_FALSE(it.next());
}

// After every change a map iterator gives the entry its step count names in the map's current
// order, as a walk from the first entry would.
TEST(Iter, MapIteratorsFollowTheStepCountThroughChanges) {
    VVal m = VVal::map();
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(m.set_key_str("k" + std::to_string(i), I(i)));
    ValueIter it = m.iter();
    for (size_t step = 0; step < 200; ++step) {
        const auto& map = m.map_box().m;
        std::optional<std::string> expected;
        if (step < map.size())
            expected = std::next(map.begin(), static_cast<ptrdiff_t>(step))->first.deref();
        auto item = it.next();
        ASSERT_EQ(item.has_value(), expected.has_value()) << step;
        if (item) EXPECT_EQ(item->key->str(), *expected) << step;
        // Changes of every kind at different moments: growth past a rehash, removal, and a
        // removal and insertion that leave the size as it was.
        if (step == 10) {
            for (int i = 40; i < 120; ++i)
                ASSERT_TRUE(m.set_key_str("k" + std::to_string(i), I(i)));
        }
        if (step == 30) ASSERT_TRUE(m.delete_key(S("k3")));
        // Keys k60 to k69 exist since step 10. Each removal is followed by an insertion, so the
        // size is 119 before and after, and an iterator comparing sizes alone would miss the
        // change.
        if (step == 50) {
            for (int i = 0; i < 10; ++i) {
                ASSERT_TRUE(m.delete_key(S(("k" + std::to_string(60 + i)).c_str())));
                ASSERT_TRUE(m.set_key_str("new" + std::to_string(i), I(0)));
            }
        }
        if (step == 60) ASSERT_TRUE(m.set_key_str("k8", I(-8)));  // a value replaced in place
    }
}

TEST(Iter, MapIteratorsYieldAgainOnlyPastTheirStepCount) {
    VVal m = VVal::map2("a", I(1), "b", I(2));
    ValueIter again = m.iter();
    while (again.next()) {
    }
    // Steps 0 and 1 gave the entries, step 2 the end.
    EXPECT_FALSE(again.next());  // step 3
    ASSERT_TRUE(m.set_key_str("c", I(3)));
    EXPECT_FALSE(again.next());  // step 4 of 3 entries
    // The map grows to six entries, so step 5 names the last one and the call after it, step 6, is
    // at the end again.
    for (const char* k : {"d", "e", "f"}) ASSERT_TRUE(m.set_key_str(k, I(0)));
    EXPECT_TRUE(again.next());  // step 5 of 6 entries
    EXPECT_FALSE(again.next());
}

TEST(Iter, FunctionIteratorsCallOncePerItem) {
    TestEnv t;
    int n = 0;
    // Gives 1, 2 and then an empty optional, which ends the iteration. The count is captured by
    // reference, so setting n back to 0 starts the function afresh.
    VVal counter = native([&](Env&, size_t) -> VResult {
        ++n;
        return n <= 2 ? VVal::new_opt(I(n)) : VVal::opt_none();
    });
    EXPECT_EQ(items(iter_env(counter, t.env)), "1 2");
    // A bare none is an item and not an end, so this function would be called forever without the
    // limit of 3.
    VVal nones = native([](Env&, size_t) -> VResult { return VVal(); });
    EXPECT_EQ(items(iter_env(nones, t.env), 3), "$n $n $n");
    VVal errs = native([](Env&, size_t) -> VResult { return VVal::err_msg("e"); });
    EXPECT_EQ(items(iter_env(errs, t.env), 1), "$e \"e\"");

    // In a pairing the second part is iterated with the Env too.
    n = 0;
    VVal pairing = VVal::new_pair(iter_of(VVal::vec3(S("a"), S("b"), S("c"))), counter);
    EXPECT_EQ(items(iter_env(pairing, t.env)), "$p(\"a\",1) $p(\"b\",2)");
    // A reference to a function is iterated once, not called.
    n = 0;
    // iter_env calls a value only when its own tag is Fun or it is part of a pair. The reference
    // goes on to VVal::iter, which gives the function as a plain item.
    EXPECT_EQ(items(iter_env(VVal::new_ref(counter), t.env)), counter.s());
    EXPECT_EQ(n, 0);
}

TEST(Iter, APanickingFunctionIteratorWritesItsMessageAndEnds) {
    TestEnv t;
    int calls = 0;
    VVal f = native([&](Env&, size_t) -> VResult {
        if (++calls == 2) return std::unexpected(StackAction::panic_msg("boom"));
        return VVal::new_opt(I(calls));
    });
    EXPECT_EQ(items(iter_env(f, t.env)), "1");
    EXPECT_EQ(t.out->text, "Error in iter function: " + StackAction::panic_msg("boom").to_string());
    t.out->text.clear();
    VVal brk =
        native([](Env&, size_t) -> VResult { return std::unexpected(StackAction::brk(I(3))); });
    // A break counts as an exit like a panic: its value 3 appears in the message and not as an
    // item.
    EXPECT_EQ(items(iter_env(brk, t.env)), "");
    EXPECT_EQ(t.out->text, "Error in iter function: Break: 3");
}

TEST(Iter, AFunctionIteratorThatAdvancesItselfGetsNothingFromItself) {
    TestEnv t;
    // The function must reach an iterator that is made from it later, so it captures this cell.
    // The iterator owns the function and the function shares the cell, which forms a cycle until
    // the cell is emptied at the end.
    auto self = std::make_shared<VVal>();
    int calls = 0;
    VVal f = native([&, self](Env&, size_t) -> VResult {
        if (++calls > 3) return VVal::opt_none();
        auto inner = iter_value_next(*self);  // re-entrant: nothing
        return VVal::new_opt(VVal::new_bol(inner.has_value()));
    });
    *self = VVal::new_iter(iter_env(f, t.env));
    std::string seen;
    while (auto item = iter_value_next(*self)) seen += item->value.s() + " ";
    EXPECT_EQ(seen, "$false $false $false ");
    *self = VVal();
}

TEST(Iter, KeysValuesAndEnumerateByKind) {
    VVal strong = VVal::new_ref(VVal::vec2(I(5), I(6)));
    struct Case {
        VVal v;
        const char* keys;
        const char* values;
        const char* enumerate;
    };
    const Case cases[] = {
        {VVal::vec2(I(5), I(6)), "$[0,1]", "$[5,6]", "$[0,1]"},
        {VVal::map2("a", I(1), "a2", I(1)), "", "$[1,1]", "$[0,1]"},
        {VVal::new_fvec(FVecData::vec3(1, 2, 3)), "$[0,1,2]", "$[1,2,3]", "$n"},
        {VVal::new_ivec(IVecData::vec4(1, 2, 3, 4)), "$[0,1,2,3]", "$[1,2,3,4]", "$n"},
        {VVal::new_opt(VVal::vec1(I(5))), "$[0]", "$[5]", "$[0]"},
        {strong, "$[0,1]", "$[5,6]", "$[0,1]"},
        {VVal(strong).downgrade(), "$[0,1]", "$[5,6]", "$[0,1]"},
        {VVal::opt_none(), "$n", "$n", "$n"},
        {dead_weak(), "$n", "$n", "$n"},
        {S("ab"), "$n", "$n", "$n"},
        {I(5), "$n", "$n", "$n"},
        {VVal::new_pair(I(1), I(2)), "$n", "$n", "$n"},
    };
    for (const Case& c : cases) {
        // An empty text marks the map row, whose key order is not fixed. Map keys are checked
        // after the loop, where either order passes.
        if (*c.keys) EXPECT_EQ(c.v.keys().s(), c.keys) << c.v.s();
        EXPECT_EQ(c.v.values().s(), c.values) << c.v.s();
        EXPECT_EQ(c.v.enumerate().s(), c.enumerate) << c.v.s();
    }
    const std::string map_keys = VVal::map2("a", I(1), "b", I(1)).keys().s();
    EXPECT_TRUE(map_keys == "$[\"a\",\"b\"]" || map_keys == "$[\"b\",\"a\"]") << map_keys;
}

TEST(Iter, ViewsOfAnIteratorConsumeIt) {
    VVal zip = VVal::new_pair(iter_of(VVal::vec2(I(1), I(2))), iter_of(VVal::vec2(S("a"), S("b"))));
    VVal z = iter_of(zip);
    // keys() runs the iterator to its end, so the second call finds nothing and gives an empty
    // vector rather than $n.
    EXPECT_EQ(z.keys().s(), "$[\"a\",\"b\"]");
    EXPECT_EQ(z.keys().s(), "$[]");
    VVal l = iter_of(VVal::vec3(I(1), I(2), I(3)));
    EXPECT_EQ(l.keys().s(), "$[]");  // list items have no keys
    EXPECT_EQ(l.values().s(), "$[]");
    EXPECT_EQ(iter_of(VVal::vec2(I(4), I(5))).values().s(), "$[4,5]");
    EXPECT_EQ(iter_of(S("abc")).enumerate().s(), "$[0,1,2]");
}

TEST(Iter, IterOverVvals) {
    VVal strong = VVal::new_ref(VVal::map());
    struct Case {
        VVal v;
        bool result;
    };
    // For a reference or an optional the content decides: an integer inside gives false, while a
    // vector, a map or a further optional gives true.
    const Case cases[] = {
        {VVal::vec(), true},
        {VVal::map(), true},
        {strong, true},
        {VVal::new_href(VVal::new_opt(I(1))), true},
        {VVal(strong).downgrade(), true},
        {VVal::new_opt(VVal::new_opt(I(1))), true},
        {VVal::new_opt(VVal::vec()), true},
        {VVal::new_opt(I(1)), false},
        {VVal::new_ref(I(1)), false},
        {iter_of(VVal::vec()), false},
        {VVal(), false},
        {VVal::opt_none(), false},
        {dead_weak(), false},
        {S("a"), false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.v.iter_over_vvals(), c.result) << c.v.s();
}

TEST(Iter, WithValueOrIterValuesStopsWhenTheCallbackSaysSo) {
    VVal it = iter_of(VVal::vec3(I(1), I(2), I(3)));
    std::vector<std::string> seen;
    it.with_value_or_iter_values([&](VVal v, std::optional<VVal> k) {
        seen.push_back(v.s());
        // After the first item the size is 1 and the walk goes on; after the second it stops. The
        // third item is not taken, so the next read gives it.
        return seen.size() < 2;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(iter_value_next(it)->value.s(), "3");

    seen.clear();
    VVal::vec2(I(1), I(2)).with_value_or_iter_values([&](VVal v, std::optional<VVal> k) {
        seen.push_back(v.s() + (k ? "@" : ""));
        return false;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"$[1,2]"}));

    // Keys come along for map items.
    seen.clear();
    iter_of(VVal::map2("k", I(1), "k2", I(1)))
        .with_value_or_iter_values([&](VVal v, std::optional<VVal> k) {
            seen.push_back(k ? k->s() : "no key");
            return true;
        });
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"\"k\"", "\"k2\""}));
}

TEST(Iter, WithIterHandsOverAnIteratorsOwnGenerator) {
    VVal it = iter_of(VVal::vec3(I(1), I(2), I(3)));
    // The callback gets the iterator's own generator, so the step it takes is kept and the next
    // read gives 2.
    auto first = it.with_iter([](ValueIter& g) { return g.next()->value.s(); });
    EXPECT_EQ(first, "1");
    EXPECT_EQ(iter_value_next(it)->value.s(), "2");
    VVal vec = VVal::vec2(I(1), I(2));
    // For a vector each call gets a new generator, so the callback may move it away and the call
    // below starts at 1 again.
    auto all = vec.with_iter([](ValueIter& g) { return items(std::move(g)); });
    EXPECT_EQ(all, "1 2");
    EXPECT_EQ(vec.with_iter([](ValueIter& g) { return g.next()->value.s(); }), "1");
}

}  // namespace
}  // namespace qorla
