/*
 * Checks the operations that treat a value as a collection: editing vectors in place, indexing,
 * adding, accumulating, running list operations and reversing. Most tests build small values,
 * apply one operation and compare the printed form, so the expected strings double as a record of
 * how values print. A recurring question is how far an operation looks through optionals and
 * references, which differs between operations; views_of and dead_weak supply the wrapped values
 * for it. Where sharing matters, payload pointers or a second handle show whether the original was
 * changed or a new value made.
 */
#include "qorla/core/collection.h"

#include <cmath>

#include <gtest/gtest.h>

#include "qorla/core/user_data.h"
#include "qorla/runtime/env.h"
#include "qorla/testing/testing.h"

namespace qorla {
namespace {

VVal I(int64_t i) { return VVal::new_int(i); }
VVal S(const char* s) { return VVal::new_str(s); }

// Keeps an element that is missing apart from one that is the none value, which prints as $n.
std::string text_of(const std::optional<VVal>& v) { return v ? v->s() : "absent"; }

// The ways a script can hold a value: itself, in an optional, behind a strong, hidden or live weak
// reference. `keep` holds the weak reference's cell alive.
struct View {
    // Shown when an expectation fails, to tell which way of holding the value broke.
    const char* name;
    VVal v;
};
// Each view leads to the same underlying value, so an edit through one is seen through v itself.
std::vector<View> views_of(const VVal& v, VVal& keep) {
    // Kept by the caller, because the weak view would be dead on return if its cell had no other
    // holder. The downgrade below works on a copy, which leaves keep strong.
    keep = VVal::new_ref(v);
    return {{"itself", v},
            {"optional", VVal::new_opt(v)},
            {"strong ref", VVal::new_ref(v)},
            {"hidden ref", VVal::new_href(v)},
            {"weak ref", VVal(keep).downgrade()},
            {"optional of ref", VVal::new_opt(VVal::new_ref(v))}};
}

// The only strong reference is the local one, so the cell is gone once this returns and the weak
// reference leads nowhere.
VVal dead_weak() {
    VVal strong = VVal::new_ref(I(1));
    return VVal(strong).downgrade();
}

TEST(Collection, VectorEditsLookThroughOptionalsAndReferences) {
    VVal vec = VVal::vec1(I(1));
    VVal keep;
    for (const View& w : views_of(vec, keep)) {
        // The views share one vector, so it is put back to a single element before each round.
        vec.lst_box().v = {I(1)};
        w.v.push(I(2));
        w.v.unshift(I(0));
        w.v.insert_at(1, I(9));
        // Starting from [1], push gives [1,2], unshift [0,1,2], and inserting 9 at index 1 gives
        // [0,9,1,2].
        EXPECT_EQ(vec.s(), "$[0,9,1,2]") << w.name;
        EXPECT_EQ(w.v.pop().s(), "2") << w.name;
        EXPECT_EQ(vec.s(), "$[0,9,1]") << w.name;
    }
}

TEST(Collection, VectorEditsIgnoreEverythingElse) {
    const VVal others[] = {I(3),        S("ab"),     VVal::opt_none(),
                           dead_weak(), VVal::map(), VVal::new_pair(I(1), I(2))};
    for (const VVal& o : others) {
        const std::string before = o.s();
        // push gives back the very value it was called on, even when it had nothing to do.
        EXPECT_EQ(&o.push(I(1)), &o);
        o.unshift(I(1));
        o.insert_at(0, I(1));
        EXPECT_EQ(o.pop().tag(), VTag::None) << before;
        EXPECT_EQ(o.s(), before);
    }
    // An empty vector is a vector, but pop has nothing to take and gives none as well.
    EXPECT_EQ(VVal::vec().pop().tag(), VTag::None);
}

TEST(Collection, SetGrowsTheVectorItselfButNotOneBehindAReference) {
    VVal vec = VVal::vec1(I(1));
    vec.set(3, I(4));
    // Setting index 3 of a one-element vector fills the gap at 1 and 2 with none.
    EXPECT_EQ(vec.s(), "$[1,$n,$n,4]");
    vec.set(0, I(7));
    vec.set_at(1, I(8));
    EXPECT_EQ(vec.s(), "$[7,8,$n,4]");
    // Unlike push and its companions above, set and set_at do not look through a reference or an
    // optional; both calls leave the vector as it was.
    VVal::new_ref(vec).set(0, I(0));
    VVal::new_opt(vec).set_at(0, I(0));
    EXPECT_EQ(vec.s(), "$[7,8,$n,4]");
    // An index no vector can reach changes nothing rather than ask for the memory.
    vec.set(SIZE_MAX, I(1));
    EXPECT_EQ(vec.lst_box().v.size(), 4u);
}

TEST(Collection, AtByKind) {
    // Also used after the table has run: the copy in the table advances this same iterator.
    VVal it = VVal::new_iter(VVal::vec3(I(5), I(6), I(7)).iter());
    struct Case {
        VVal v;
        size_t idx;
        const char* result;
    };
    // String indexes count characters, so the two-byte one takes a single place and 5 is past the
    // end. A pair goes by parity: 3 gives the second part, SIZE_MAX - 1 the first. Numeric vectors
    // give none past their end where other kinds give nothing, and a map looks the index up as a
    // text key.
    const Case cases[] = {
        {S("h\xc3\xa9llo"), 1, "'\xc3\xa9'"},
        {S("h\xc3\xa9llo"), 4, "'o'"},
        {S("h\xc3\xa9llo"), 5, "absent"},
        {VVal::new_byt({7, 200}), 1, "$b'\\xC8'"},
        {VVal::new_byt({7, 200}), 2, "absent"},
        {VVal::new_pair(S("a"), S("b")), 0, "\"a\""},
        {VVal::new_pair(S("a"), S("b")), 3, "\"b\""},
        {VVal::new_pair(S("a"), S("b")), SIZE_MAX - 1, "\"a\""},
        {VVal::vec1(I(1)), 0, "1"},
        {VVal::vec1(I(1)), 1, "absent"},
        {VVal::new_fvec(FVecData::vec3(0.5, 1, 2)), 2, "2"},
        {VVal::new_fvec(FVecData::vec3(0.5, 1, 2)), 3, "$n"},
        {VVal::ivec2(1, 2), 1, "2"},
        {VVal::ivec2(1, 2), 2, "$n"},
        {VVal::map2("3", S("three"), "x", I(0)), 3, "\"three\""},
        {VVal::map2("3", S("three"), "x", I(0)), 4, "absent"},
        {it, 1, "6"},
        {VVal::new_opt(VVal::vec1(I(1))), 0, "1"},
        {VVal::new_ref(S("xy")), 1, "'y'"},
        {VVal::opt_none(), 0, "absent"},
        {dead_weak(), 0, "absent"},
        {I(5), 0, "absent"},
        {VVal::new_sym("abc"), 0, "absent"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text_of(c.v.at(c.idx)), c.result) << c.v.s() << " " << c.idx;
    // The iterator was advanced by two items.
    auto next = iter_value_next(it);
    // An assertion rather than an expectation, since the next line reads the item.
    ASSERT_TRUE(next);
    EXPECT_EQ(next->value.s(), "7");
}

TEST(Collection, AtOnAnIteratorCallsItIndexTimesEvenPastItsEnd) {
    int calls = 0;
    VVal it = VVal::new_iter(ValueIter::from_fn([&]() -> std::optional<IterItem> {
        ++calls;
        // The source gives two items and then nothing, however often it is asked.
        if (calls > 2) return std::nullopt;
        return IterItem{I(calls), std::nullopt};
    }));
    EXPECT_EQ(text_of(it.at(1)), "2");
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(text_of(it.at(3)), "absent");
    // Index 3 asks four times, although the first of these calls already reports the end: 2 + 4 =
    // 6.
    EXPECT_EQ(calls, 6);
}

TEST(Collection, AddToAVectorAtTheBackOrFront) {
    const VVal three[] = {I(1), I(2), I(3)};
    EXPECT_EQ(VVal::vec().add(three, CollectionAddSide::Back).s(), "$[1,2,3]");
    // Each item goes to the front in turn, giving [1], [2,1] and then [3,2,1], so the items end up
    // reversed.
    EXPECT_EQ(VVal::vec().add(three, CollectionAddSide::Front).s(), "$[3,2,1]");
    // A side that is neither named value acts like Front.
    EXPECT_EQ(VVal::vec().add(three, static_cast<CollectionAddSide>(7)).s(), "$[3,2,1]");

    // A vector is one item; an iterator gives its items.
    VVal base = VVal::vec1(I(0));
    const VVal nested[] = {VVal::vec2(I(1), I(2))};
    EXPECT_EQ(base.add(nested, CollectionAddSide::Back).s(), "$[0,$[1,2]]");
    VVal other = VVal::vec1(I(0));
    const VVal iter[] = {VVal::new_iter(VVal::vec2(I(1), I(2)).iter())};
    VVal same = other.add(iter, CollectionAddSide::Back);
    EXPECT_EQ(other.s(), "$[0,1,2]");
    // The result is the vector that was added to, not a copy of it.
    EXPECT_EQ(same.payload_ptr(), other.payload_ptr());
}

TEST(Collection, AddLooksThroughOneReferenceButNotAnOptional) {
    VVal vec = VVal::vec();
    const VVal one[] = {I(1)};
    VVal r = VVal::new_ref(vec);
    VVal result = r.add(one, CollectionAddSide::Back);
    // The reference is taken off in the result as well: add gives the vector behind it.
    EXPECT_EQ(result.tag(), VTag::Lst);
    EXPECT_EQ(vec.s(), "$[1]");
    VVal keep = VVal::new_ref(vec);
    VVal(keep).downgrade().add(one, CollectionAddSide::Back);
    EXPECT_EQ(vec.s(), "$[1,1]");

    struct Case {
        VVal v;
        const char* text;
    };
    const Case cases[] = {
        {I(3), "Can't add to non collection, got '3' (type integer)"},
        {VVal::new_opt(vec), "Can't add to non collection, got '$o($[1,1])' (type optional)"},
        {dead_weak(), "Can't add to non collection, got '$n' (type none)"},
        {VVal::new_pair(I(1), I(2)), "Can't add to non collection, got '$p(1,2)' (type pair)"},
    };
    for (const Case& c : cases) {
        // A refused add gives an error value and does not panic, so its text is read from inside
        // the error.
        VVal e = c.v.add(one, CollectionAddSide::Back);
        ASSERT_TRUE(e.is_err()) << c.text;
        EXPECT_EQ(e.err_box().v.s_raw(), c.text);
    }
    // The optional in the table holds this vector, so this shows that the refused add did not
    // reach it.
    EXPECT_EQ(vec.s(), "$[1,1]");
}

TEST(Collection, AddToAMapByTheKeyRules) {
    VVal m = VVal::map();
    VVal other = VVal::map2("z", I(26), "b", I(0));
    // A pair or a vector gives key and value, in that order; a string or an integer is stored
    // under its own text; a map and an iterator over one bring in their entries. The empty vector
    // and the none value leave at most one entry between them, the one with the empty key.
    const VVal items[] = {VVal::new_pair(S("a"), I(1)),
                          VVal::vec2(S("b"), I(2)),
                          S("c"),
                          I(5),
                          VVal::vec(),
                          VVal(),
                          other,
                          VVal::new_iter(VVal::map2("k", I(1), "j", I(2)).iter())};
    VVal result = m.add(items, CollectionAddSide::Front);
    EXPECT_EQ(result.payload_ptr(), m.payload_ptr());
    // The map's "b" came in after the vector under "b" and replaced it.
    EXPECT_EQ(m.s(), "${=$n,5=5,a=1,b=0,c=\"c\",j=2,k=1,z=26}");
}

TEST(Collection, AddToAStringOrByteStringMakesANewOne) {
    VVal ab = S("ab");
    const VVal vals[] = {I(1),
                         VVal(),
                         VVal::new_char('c'),
                         VVal::new_byte(0xE9),
                         VVal::new_byt({'x'}),
                         VVal::new_iter(S("yz").iter())};
    VVal s = ab.add(vals, CollectionAddSide::Back);
    // None adds no text, and the byte 0xE9 is added as the character with that code, which takes
    // two bytes in the string.
    EXPECT_EQ(s.s_raw(), "ab1c\xc3\xa9xyz");
    EXPECT_EQ(ab.s_raw(), "ab");
    VVal same = ab.add({}, CollectionAddSide::Back);
    EXPECT_EQ(same.s_raw(), "ab");
    // Even adding nothing gives a new string, so a caller never gets the original back under
    // another name.
    EXPECT_NE(same.payload_ptr(), ab.payload_ptr());

    VVal b = VVal::new_byt({0x41});
    const VVal more[] = {VVal::new_char(8364), VVal::new_char(0xE9), S("\xc3\xa9"), I(7)};
    // A character above 255 becomes a question mark and 0xE9 a single byte, while the string keeps
    // its two bytes and 7 is added as its digit. Front makes no difference: the bytes still go to
    // the end, in order.
    EXPECT_EQ(b.add(more, CollectionAddSide::Front).s(), "$b\"A?\\xE9\\xC3\\xA97\"");
    EXPECT_EQ(b.s(), "$b\"A\"");
}

TEST(Collection, AddingAnIteratorOverTheSameVectorEnds) {
    VVal vec = VVal::vec2(I(1), I(2));
    const VVal self_iter[] = {VVal::new_iter(vec.iter())};
    vec.add(self_iter, CollectionAddSide::Back);
    // Only the two elements present at the start are added, although the vector grows while its
    // own iterator is being read.
    EXPECT_EQ(vec.s(), "$[1,2,1,2]");
}

TEST(Collection, AccumByKind) {
    VVal bytes = VVal::new_byt({});
    const VVal to_bytes[] = {VVal::new_flt(300.5), VVal::new_flt(-2.0), VVal::new_flt(65.9),
                             VVal::new_flt(NAN),   VVal::new_bol(true), I(256 + 66),
                             VVal::new_char(8364), VVal::new_byte(200), S("\xc3\xa9")};
    for (const VVal& v : to_bytes) bytes.accum(v);
    // Floats are cut to a whole number and held within 0 to 255, so 300.5 gives 255 and -2.0 gives
    // 0, and NaN gives 0. Integers keep their low eight bits instead: 322 gives 66. The character
    // 8364 does not fit and becomes 63, the question mark.
    EXPECT_EQ(bytes.byt(), (Bytes{255, 0, 65, 0, 1, 66, 63, 200, 0xC3, 0xA9}));

    VVal i = I(1);
    i.accum(VVal::new_flt(1.5));
    // An integer stays an integer: the fraction of 1.5 is lost and the sum is 2.
    EXPECT_EQ(i.s(), "2");
    VVal max = I(INT64_MAX);
    max.accum(I(1));
    // Integer sums wrap around at the upper end.
    EXPECT_EQ(max.int_val(), INT64_MIN);
    VVal f = VVal::new_flt(1.0);
    f.accum(VVal::new_flt(1.5));
    EXPECT_EQ(f.flt(), 2.5);

    // A shared string is copied before it grows; an unshared one grows in place.
    VVal s = S("a");
    VVal shared = s;
    s.accum(VVal::new_byt({0xE9}));
    EXPECT_EQ(s.s_raw(), "a\xc3\xa9");
    EXPECT_EQ(shared.s_raw(), "a");
    // Taken after the copy above, when s is no longer shared, so an unchanged pointer proves
    // growth in place.
    const void* buffer = s.payload_ptr();
    s.accum(I(5));
    EXPECT_EQ(s.payload_ptr(), buffer);
    EXPECT_EQ(s.s_raw(),
              "a\xc3\xa9"
              "5");

    VVal vec = VVal::vec();
    vec.accum(S("x"));
    EXPECT_EQ(vec.s(), "$[\"x\"]");
    VVal opt = VVal::new_opt(vec);
    opt.accum(I(1));
    VVal::new_ref(vec).accum(I(1));
    // Neither the optional nor the reference passed the value on: accum works on the value itself
    // alone.
    EXPECT_EQ(vec.s(), "$[\"x\"]");
}

TEST(Collection, ListOperationsOfTheListBuiltins) {
    // drop and take build callbacks that return a new list. The count is limited to the size, so
    // that dropping 5 of 3 elements gives an empty list and not an iterator past the end.
    auto drop = [](size_t n) {
        return [n](std::vector<VVal>& e) {
            return VVal::new_lst(std::vector<VVal>(e.begin() + std::min(n, e.size()), e.end()));
        };
    };
    auto take = [](size_t n) {
        return [n](std::vector<VVal>& e) {
            return VVal::new_lst(std::vector<VVal>(e.begin(), e.begin() + std::min(n, e.size())));
        };
    };
    VVal vec = VVal::vec3(I(1), I(2), I(3));
    EXPECT_EQ(vec.list_operation(drop(1))->s(), "$[2,3]");
    EXPECT_EQ(vec.list_operation(drop(5))->s(), "$[]");
    EXPECT_EQ(VVal::new_ref(vec).list_operation(take(5))->s(), "$[1,2,3]");
    EXPECT_EQ(VVal::new_opt(vec).list_operation(take(0))->s(), "$[]");
    // A callback that returns nothing edits the elements in place, and the operation then just
    // reports success.
    auto prepend = vec.list_operation([](std::vector<VVal>& e) { e.insert(e.begin(), I(0)); });
    EXPECT_TRUE(prepend.has_value());
    EXPECT_EQ(vec.s(), "$[0,1,2,3]");

    struct Case {
        VVal v;
        const char* panic;
    };
    // The panic text ends with the value's own text: an empty optional shows as $n, a dead weak
    // reference as nothing.
    const Case cases[] = {
        {I(7), "Can't do list operation with non list value: 7"},
        {VVal::opt_none(), "Can't do list operation with non list value: $n"},
        {dead_weak(), "Can't do list operation with non list value: "},
        {VVal::map(), "Can't do list operation with non list value: ${}"},
    };
    for (const Case& c : cases) {
        auto r = c.v.list_operation(take(1));
        ASSERT_FALSE(r.has_value()) << c.panic;
        EXPECT_EQ(r.error().value().s_raw(), c.panic);
        // The panic starts without backtrace entries; list_operation adds none of its own.
        EXPECT_TRUE(r.error().backtrace().empty());
    }

    // A vector borrowed while script code runs (a loop over it, say) refuses even a read-only
    // list operation, as the builtins take the exclusive borrow.
    auto g = BorrowGuard::try_shared(vec.head());
    auto refused = vec.list_operation(take(1));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().value().s_raw(), "Can't mutate borrowed value: $[0,1,2,3]");
}

TEST(Collection, ReverseByKind) {
    // Reversing an iterator has to take all its items first, which uses it up; the check after the
    // loop depends on that.
    VVal it = VVal::new_iter(VVal::vec3(I(1), I(2), I(3)).iter());
    struct Case {
        VVal v;
        const char* reversed;
    };
    // Text is reversed by character, so the two bytes of the accented letter keep their order.
    // Byte strings reverse by byte, vectors by element or component, and an iterator gives a list.
    // A value that is no collection gives none.
    const Case cases[] = {
        {S("abc"), "\"cba\""},
        {S("a\xc3\xa9z"),
         "\"z\xc3\xa9"
         "a\""},
        {VVal::new_byt({1, 2, 3}), "$b\"\\x03\\x02\\x01\""},
        {it, "$[3,2,1]"},
        {VVal::vec2(I(1), S("x")), "$[\"x\",1]"},
        {VVal::new_ivec(IVecData::vec3(1, 2, 3)), "$i(3,2,1)"},
        {VVal::new_fvec(FVecData::vec4(1, 2, 3, 4)), "$f(4,3,2,1)"},
        {VVal::ivec2(1, 2), "$i(2,1)"},
        {VVal::new_opt(VVal::vec2(I(1), I(2))), "$[2,1]"},
        {VVal::new_ref(S("ab")), "\"ba\""},
        // One level only: an optional of a reference is the reference, which is no collection.
        {VVal::new_opt(VVal::new_ref(S("ab"))), "$n"},
        {I(5), "$n"},
        {dead_weak(), "$n"},
        {VVal::new_pair(I(1), I(2)), "$n"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.v.reverse().s(), c.reversed) << c.v.s();
    // The table's copy shares this iterator and has drained it, so nothing is left to reverse.
    EXPECT_EQ(it.reverse().s(), "$[]");
    // A byte that is no character stays a byte.
    EXPECT_EQ(S("a\xff"
                "b")
                  .reverse()
                  .str(),
              "b\xff"
              "a");
}

}  // namespace
}  // namespace qorla
