/*
 * Checks what happens when data, not a function, is called: strings, byte strings, characters,
 * pairs, vectors, maps and iterators slice, join, look up, search or walk depending on the
 * arguments they get. Most cases go through the call helper, which runs the callee on an Env,
 * checks that the Env came back unchanged and turns the outcome into text to compare. Where a
 * function is applied to elements, a native one records what it receives in captured variables.
 * The last test calls range_extract directly, without an Env.
 */
#include "qorla/runtime/call.h"

#include <gtest/gtest.h>

#include "qorla/core/iter.h"
#include "qorla/core/vval_fun.h"
#include "qorla/runtime/env.h"
#include "qorla/testing/testing.h"

namespace qorla {
namespace {

VVal I(int64_t i) { return VVal::new_int(i); }
VVal S(const char* s) { return VVal::new_str(s); }
VVal C(char32_t c) { return VVal::new_char(c); }
VVal B(std::string_view s) { return VVal::new_byt(Bytes(s.begin(), s.end())); }
VVal P(VVal a, VVal b) { return VVal::new_pair(std::move(a), std::move(b)); }

using testing::EnvSnapshot;
using testing::TestEnv;

// Wraps a C++ body as a function without argument limits that refuses error values. The body gets
// the number of arguments and reads them from the Env.
VVal native(std::function<VResult(Env&, size_t)> f) {
    return VValFun::new_fun([f](Env& e, size_t n) { return f(e, n); }, {}, {}, false);
}

// A value is printed in script notation, an action's value raw and without quotes. Any failed
// result gets the panic prefix, whatever its kind, so a Return or Break can be told from a panic
// only by looking at the action itself.
std::string text_of(const VResult& r) {
    if (r) return r->s();
    return "panic " + r.error().value().s_raw();
}

// Calls callee and checks that the Env is left as it was found.
std::string call(Env& env, const VVal& callee, std::span<const VVal> args) {
    EnvSnapshot before(env);
    VResult r = callee.call(env, args);
    EXPECT_TRUE(before.unchanged_in(env)) << callee.s();
    return text_of(r);
}
// The span points into the list's own storage, which lives until the caller's full expression ends
// and so outlasts the call.
std::string call(Env& env, const VVal& callee, std::initializer_list<VVal> args) {
    return call(env, callee, std::span<const VVal>(args.begin(), args.size()));
}

TEST(CallData, StringsSliceJoinAndLookUp) {
    TestEnv t;
    const VVal s = S("abcdefghijklmnop");
    const VVal fn = native([](Env& e, size_t) -> VResult { return e.arg(0); });
    struct Case {
        VVal callee;
        std::vector<VVal> args;
        const char* result;
    };
    // Two integers are a start and a count in characters, not bytes: (1, 2) on "h\xc3\xa9llo"
    // gives the two characters after the h. A negative count runs to the end and a negative start
    // gives an empty string. Text, characters, bytes and integers after a string are joined to it;
    // the byte E9 becomes the character of that number and none adds nothing. The expected literal
    // of that case is split before the 1, because a hex escape would otherwise swallow the digit.
    const Case cases[] = {
        {s, {}, "\"abcdefghijklmnop\""},
        {s, {I(0), I(4)}, "\"abcd\""},
        {s, {I(6), I(10)}, "\"ghijklmnop\""},
        {s, {I(1), I(-1)}, "\"bcdefghijklmnop\""},
        {s, {I(-1), I(3)}, "\"\""},
        {S("h\xc3\xa9llo"), {I(1), I(2)}, "\"\xc3\xa9l\""},
        {s, {I(1)}, "'b'"},
        {S("abc"), {I(10)}, "$n"},
        {S("abc"), {I(-1)}, "$n"},
        {s, {VVal::vec1(I(14))}, "\"op\""},
        {s, {VVal::vec()}, "\"abcdefghijklmnop\""},
        {s, {VVal::vec2(I(1), I(2))}, "\"bc\""},
        {S("ab"),
         {S("cd"), C('e'), B("\xe9"), I(1), VVal()},
         "\"abcde\xc3\xa9"
         "1\""},
        {S("ab"), {C('x')}, "\"abx\""},
        {S("ab"), {B("x")}, "\"abx\""},
        {S("ab"), {VVal::map2("ab", I(1), "x", I(2))}, "1"},
        {S("zz"), {VVal::map2("ab", I(1), "x", I(2))}, "$n"},
        {s, {VVal::ivec2(2, 3)}, "\"cde\""},
        {S("a\xc3\xa9"), {fn}, "\"\xc3\xa9\""},
        {s, {VVal::new_flt(1.0)}, "$n"},
        {s, {VVal::new_sym("x")}, "$n"},
        {s, {VVal()}, "$n"},
        {s, {VVal::new_opt(I(1))}, "$n"},
        {s, {VVal::new_ref(I(1))}, "$n"},
        {s, {VVal::fvec2(0, 1)}, "$n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(t.env, c.callee, c.args), c.result) << c.callee.s();
    }
}

TEST(CallData, PairsApplyThemselvesToStrings) {
    TestEnv t;
    struct Case {
        VVal pair;
        VVal arg;
        const char* result;
    };
    // The kinds of the two parts choose the operation. Text and an integer split, with the integer
    // as the greatest number of pieces and 0 for no limit: 2 leaves "b\nc" whole. Two texts
    // replace, and inserted text is not searched again, so "]" can become "]]". An integer and a
    // text search from that offset: from 2, "b" in "abab" is at 3. Two integers slice, though a
    // count of -1 gives an empty result for an integer vector. Two characters test a range with
    // both ends included. Mixed kinds mostly give $n.
    const Case cases[] = {
        {P(S("\n"), I(0)), S("a\nb\n"), "$[\"a\",\"b\",\"\"]"},
        {P(C('\n'), I(2)), S("a\nb\nc"), "$[\"a\",\"b\\nc\"]"},
        {P(S("]"), S("]]")), S("a]b]"), "\"a]]b]]\""},
        {P(C('a'), C('b')), S("banana"), "\"bbnbnb\""},
        {P(I(1), I(3)), S("h\xc3\xa9llo"), "\"\xc3\xa9ll\""},
        {P(I(2), S("b")), S("abab"), "3"},
        {P(I(0), VVal::new_sym("ba")), S("abab"), "1"},
        {P(I(0), C('z')), S("abab"), "$n"},
        {P(B(","), I(0)), S("a,b"), "$[\"a\",\"b\"]"},
        {P(S("x"), I(5)), S("axb"), "$[\"a\",\"b\"]"},
        {P(VVal::new_sym("x"), S("y")), S("axb"), "$n"},
        {P(S("a"), C('b')), S("aa"), "$n"},
        {P(S(","), I(0)), B("a,b"), "$[$b\"a\",$b\"b\"]"},
        {P(S("a"), S("xy")), B("aba"), "$b\"xybxy\""},
        {P(C('a'), VVal::new_sym("c")), B("aba"), "$b\"cbc\""},
        {P(I(1), I(1)), B("abc"), "$b\"b\""},
        {P(I(1), S("c")), B("abc"), "2"},
        {P(I(1), I(-1)), VVal::vec3(I(1), I(2), I(3)), "$[2,3]"},
        {P(I(0), I(2)), VVal::new_fvec(FVecData::vec3(1, 2, 3)), "$[1,2]"},
        {P(I(1), I(5)), VVal::new_ivec(IVecData::vec3(1, 2, 3)), "$[2,3]"},
        {P(I(1), I(-1)), VVal::new_ivec(IVecData::vec3(1, 2, 3)), "$[]"},
        {P(S("a"), S("b")), I(3), "\"b\""},
        {P(S("a"), S("b")), I(4), "\"a\""},
        {P(S("a"), S("b")), I(-1), "\"b\""},
        {P(C('a'), C('z')), C('m'), "$true"},
        {P(C('a'), C('z')), C('A'), "$false"},
        {P(I(97), I(122)), VVal::new_byte('z'), "$true"},
        {P(C('a'), I(122)), C('m'), "$n"},
        {P(I(1), I(2)), VVal::new_flt(1.0), "$n"},
        {P(I(1), I(2)), VVal::new_sym("abc"), "$n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(call(t.env, c.pair, {c.arg}), c.result) << c.pair.s() << " " << c.arg.s();
}

// The count may stand on either side of the character, a negative count gives an empty string, and
// a byte gives a byte string. A pair that fits no rule, such as a string with a count, gives
// itself back.
TEST(CallData, PairsWithoutArgumentsRepeatACharacter) {
    TestEnv t;
    EXPECT_EQ(call(t.env, P(C('x'), I(3)), {}), "\"xxx\"");
    EXPECT_EQ(call(t.env, P(I(2), C(0xE9)), {}), "\"\xc3\xa9\xc3\xa9\"");
    EXPECT_EQ(call(t.env, P(VVal::new_byte('x'), I(3)), {}), "$b\"xxx\"");
    EXPECT_EQ(call(t.env, P(C('x'), I(-2)), {}), "\"\"");
    EXPECT_EQ(call(t.env, P(S("x"), I(3)), {}), "$p(\"x\",3)");
    EXPECT_EQ(call(t.env, P(I(1), I(2)), {I(1), I(2)}), "$p(1,2)");
}

// Byte strings count in bytes. Joined text enters as its UTF-8 bytes, but a single character must
// fit in one byte: 8364 does not and becomes a question mark. For the map lookup each byte is read
// as the character of the same number, so the byte E9 finds the key written as C3 A9 in UTF-8.
TEST(CallData, ByteStrings) {
    TestEnv t;
    const VVal b = B("abc");
    EXPECT_EQ(call(t.env, b, {}), "$b\"abc\"");
    EXPECT_EQ(call(t.env, b, {I(0)}), "$b'a'");
    EXPECT_EQ(call(t.env, b, {I(3)}), "$n");
    EXPECT_EQ(call(t.env, b, {I(1), I(5)}), "$b\"bc\"");
    EXPECT_EQ(call(t.env, b, {VVal::vec1(I(1))}), "$b\"bc\"");
    EXPECT_EQ(call(t.env, b, {B("de"), S("\xc3\xa9"), C(8364)}), "$b\"abcde\\xC3\\xA9?\"");
    EXPECT_EQ(call(t.env, B("\xe9"), {VVal::map2("\xc3\xa9", I(1), "x", I(0))}), "1");
    EXPECT_EQ(call(t.env, b, {VVal::ivec2(1, 1)}), "$b\"b\"");
    const VVal last = native([](Env& e, size_t) -> VResult { return e.arg(0); });
    EXPECT_EQ(call(t.env, b, {last}), "$b\"c\"");
    EXPECT_EQ(call(t.env, b, {VVal::new_flt(0.0)}), "$n");
}

TEST(CallData, CharactersJoinOrTestARange) {
    TestEnv t;
    EXPECT_EQ(call(t.env, C('a'), {}), "'a'");
    EXPECT_EQ(call(t.env, C('a'), {S("bc"), I(1)}), "\"abc1\"");
    EXPECT_EQ(call(t.env, VVal::new_byte('a'), {S("bc")}), "$b\"abc\"");
    EXPECT_EQ(call(t.env, C('m'), {P(C('a'), C('z'))}), "$true");
    // The lower-case ASCII letters, by pair and by integer vector.
    const VVal range_pair = P(I(97), I(122));
    const VVal range_vec = VVal::ivec2(97, 122);
    // The characters just outside the range, 96 and 123, are tested along with both ends, so an
    // off-by-one at either side shows. Both directions are called: the character on the pair, and
    // the integer vector on the character.
    for (char32_t c : {U'`', U'a', U'q', U'z', U'{', U'A', U'\xe9'}) {
        const bool lower = c >= 'a' && c <= 'z';
        EXPECT_EQ(call(t.env, C(c), {range_pair}), lower ? "$true" : "$false");
        EXPECT_EQ(call(t.env, range_vec, {C(c)}), lower ? "$true" : "$false");
    }
}

// An integer vector acts as a start and a count taken from its first two numbers; in (1, 2, 0, 0)
// the other two have no effect. Without arguments, or with more than one, it gives itself back,
// and a float vector does so even for a string.
TEST(CallData, IntegerVectors) {
    TestEnv t;
    const VVal iv = VVal::ivec2(1, -1);
    EXPECT_EQ(call(t.env, iv, {VVal::vec3(I(1), I(2), I(3))}), "$[2,3]");
    EXPECT_EQ(call(t.env, VVal::ivec2(0, 2), {VVal::new_fvec(FVecData::vec3(0.5, 1.5, 2.5))}),
              "$[0.5,1.5]");
    EXPECT_EQ(call(t.env, VVal::new_ivec(IVecData::vec4(1, 2, 0, 0)), {S("abcd")}), "\"bc\"");
    EXPECT_EQ(call(t.env, iv, {}), "$i(1,-1)");
    EXPECT_EQ(call(t.env, iv, {I(1), I(2)}), "$i(1,-1)");
    EXPECT_EQ(call(t.env, VVal::fvec2(1, 2), {S("abc")}), "$f(1,2)");
}

TEST(CallData, VectorsApplyAFunctionToEachElement) {
    TestEnv t;
    const VVal v = VVal::vec3(I(1), I(2), I(3));
    std::vector<int64_t> seen;
    // Ends the walk at the second element: the break's value 7 becomes the result of the whole
    // call, and seen shows that 3 was not visited.
    VVal breaks = native([&](Env& e, size_t) -> VResult {
        seen.push_back(e.arg(0).i());
        if (e.arg(0).i() == 2) return std::unexpected(StackAction::brk(I(7)));
        return I(0);
    });
    EXPECT_EQ(call(t.env, v, {breaks}), "7");
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2}));
    VVal nexts =
        native([](Env&, size_t) -> VResult { return std::unexpected(StackAction::next()); });
    // Next skips to the following element and leaves no value, so a walk made of nothing but nexts
    // gives $n.
    EXPECT_EQ(call(t.env, v, {nexts}), "$n");
    VVal ident = native([](Env& e, size_t n) -> VResult {
        EXPECT_EQ(n, 1u);
        return e.arg(0);
    });
    EXPECT_EQ(call(t.env, v, {ident}), "3");
    VVal panics = native(
        [](Env&, size_t) -> VResult { return std::unexpected(StackAction::panic_msg("no")); });
    EXPECT_EQ(call(t.env, v, {panics}), "panic no");
    VVal returns = native(
        [](Env&, size_t) -> VResult { return std::unexpected(StackAction::ret(VVal(), I(9))); });
    // Called without the helper, since its text would show a Return as a panic. The walk must hand
    // the action on, because a return belongs to an enclosing function.
    VResult r = v.call(t.env, {returns});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), StackAction::Kind::Return);

    // Without an argument the thing applied to the elements is none. The empty vector has no
    // element to apply it to and gives $n; one or more elements make the call fail.
    EXPECT_EQ(call(t.env, VVal::vec(), {}), "$n");
    EXPECT_EQ(call(t.env, v, {}), "panic Calling $none is invalid");
    EXPECT_EQ(call(t.env, VVal::map2("a", I(1), "b", I(1)), {}), "panic Calling $none is invalid");
}

TEST(CallData, AVectorBeingAppliedRefusesCheckedWritesButNotAppends) {
    TestEnv t;
    VVal v = VVal::vec2(I(1), I(2));
    // The capture shares the vector with v, so the write reaches the very one being walked.
    VVal writes = native([v](Env& e, size_t) -> VResult {
        if (auto st = v.set_key(I(0), I(9)); !st) return std::unexpected(std::move(st.error()));
        return VVal();
    });
    EXPECT_EQ(call(t.env, v, {writes}), "panic Can't mutate borrowed value: $[1,2]");
    int calls = 0;
    // Pushing during the walk is allowed, but the walk covers the length it started with: two
    // calls for two elements, after which the vector holds four. Were the length read anew each
    // time, this function would keep the walk going without end.
    VVal appends = native([v, &calls](Env& e, size_t) -> VResult {
        ++calls;
        v.push(e.arg(0));
        return VVal();
    });
    EXPECT_EQ(call(t.env, v, {appends}), "$n");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(v.s(), "$[1,2,1,2]");
    // The borrow ended with the call.
    EXPECT_TRUE(v.set_key(I(0), I(0)));
}

TEST(CallData, MapsPassValueThenKey) {
    TestEnv t;
    VVal m = VVal::map2("a", I(1), "b", I(2));
    std::vector<std::string> seen;
    VVal f = native([&](Env& e, size_t n) -> VResult {
        EXPECT_EQ(n, 2u);
        seen.push_back(e.arg(1).s() + "=" + e.arg(0).s());
        return e.arg(0);
    });
    const std::string last = call(t.env, m, {f});
    // The order of a map's entries is not fixed, so the records are sorted before comparing and
    // the final result may be either value.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"\"a\"=1", "\"b\"=2"}));
    EXPECT_TRUE(last == "1" || last == "2");
    // A function that adds entries meets as many entries as the map had, and the walk ends.
    int calls = 0;
    VVal adds = native([m, &calls](Env& e, size_t) -> VResult {
        ++calls;
        const VVal more[] = {VVal::new_pair(S(("n" + e.arg(1).s_raw()).c_str()), I(0))};
        m.add(more, CollectionAddSide::Back);
        return VVal();
    });
    EXPECT_EQ(call(t.env, m, {adds}), "$n");
    EXPECT_EQ(calls, 2);
}

// Any arguments other than a single function leave the call a plain step, as the two integers
// show. An item of a map iterator is a pair with the value first and the key second, the same
// order in which a map passes them to a function.
TEST(CallData, IteratorsGiveTheirNextItemOrApplyAFunction) {
    TestEnv t;
    VVal it = VVal::new_iter(VVal::vec2(I(1), I(2)).iter());
    EXPECT_EQ(call(t.env, it, {}), "$o(1)");
    EXPECT_EQ(call(t.env, it, {I(0), I(0)}), "$o(2)");
    EXPECT_EQ(call(t.env, it, {}), "$o()");
    VVal m = VVal::new_iter(VVal::map2("k", I(5), "k2", I(5)).iter());
    const std::string item = call(t.env, m, {});
    EXPECT_TRUE(item == "$o($p(5,\"k\"))" || item == "$o($p(5,\"k2\"))") << item;

    std::vector<std::string> seen;
    VVal f = native([&](Env& e, size_t) -> VResult {
        seen.push_back(e.arg(0).s());
        return e.arg(0);
    });
    VVal zip = VVal::new_iter(VVal::new_pair(VVal::new_iter(S("ab").iter()),
                                             VVal::new_iter(VVal::vec2(I(1), I(2)).iter()))
                                  .iter());
    EXPECT_EQ(call(t.env, zip, {f}), "$p('b',2)");
    EXPECT_EQ(seen, (std::vector<std::string>{"$p('a',1)", "$p('b',2)"}));
    // The function may advance the iterator itself: the borrow is not held while it runs.
    VVal it2 = VVal::new_iter(VVal::vec3(I(1), I(2), I(3)).iter());
    seen.clear();
    // Takes one item for itself on every call: it sees 1, swallows 2, sees 3 and finds nothing
    // more. Were the iterator still borrowed during the call, the inner step could not be made.
    VVal skips = native([&, it2](Env& e, size_t) -> VResult {
        seen.push_back(e.arg(0).s());
        iter_value_next(it2);
        return VVal();
    });
    call(t.env, it2, {skips});
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "3"}));
}

TEST(CallData, RangeExtractByKind) {
    VVal it = VVal::new_iter(VVal::vec4(I(0), I(1), I(2), I(3)).iter());
    struct Case {
        int64_t start, count;
        VVal v;
        const char* result;
    };
    // The value's kind decides what the two numbers mean: for a character they are the lowest and
    // highest code, for everything else a start and a count. Slices are cut at the end, so (3, 9)
    // on four floats gives the last one. The iterator row skips one item and takes two, and it may
    // stand here once only, because the table's copy and the outer variable share their position.
    const Case cases[] = {
        {97, 122, C('a'), "$true"},
        {97, 122, C('{'), "$false"},
        {1, 2, S("h\xc3\xa9llo"), "\"\xc3\xa9l\""},
        {3, 10, B("abcd"), "$b\"d\""},
        {-1, 1, VVal::vec2(I(1), I(2)), "$[]"},
        {0, -1, VVal::vec2(I(1), I(2)), "$[1,2]"},
        {1, 2, it, "$[1,2]"},
        {1, 2, VVal::new_ivec(IVecData::vec4(5, 6, 7, 8)), "$[6,7]"},
        {3, 9, VVal::new_fvec(FVecData::vec4(5, 6, 7, 8)), "$[8]"},
        {0, 0, VVal::ivec2(5, 6), "$[]"},
        {0, 2, VVal::map(), "$n"},
        {0, 2, I(5), "$n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(range_extract(c.start, c.count, c.v).s(), c.result) << c.v.s();
    // The iterator was run to its end.
    EXPECT_FALSE(iter_value_next(it));
    // A negative count takes every item from the start on.
    VVal all = VVal::new_iter(VVal::vec3(I(1), I(2), I(3)).iter());
    EXPECT_EQ(range_extract(1, -1, all).s(), "$[2,3]");
}

}  // namespace
}  // namespace qorla
