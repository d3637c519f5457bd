/*
 * Checks the VM ops that fill vectors and maps, by running small assembled programs and comparing
 * the printed value or panic. These ops take the item or source first, then the container, then
 * the place for the result, through which the container is passed on. Stack operands are popped in
 * that order, so programs push the container before what goes into it. The tables show which
 * inputs panic, which are stored and which leave the target unchanged. The final tests cover
 * failures partway through a splice and an iterator that is used again while it is advancing.
 */
#include <gtest/gtest.h>

#include "qorla/core/iter.h"
#include "qorla/runtime/iter.h"
#include "qorla/testing/vm_testing.h"

namespace qorla {
namespace {

using namespace testing;

// The result keeps its own progress, so a test can look afterwards at how far an op has consumed
// it.
VVal iter_of(const VVal& v) { return VVal::new_iter(v.iter()); }

VVal map_of(std::initializer_list<std::pair<const char*, VVal>> entries) {
    VVal m = VVal::map();
    // A failed insert is recorded as a test failure, but the map is still returned without that
    // entry.
    for (const auto& [k, v] : entries) EXPECT_TRUE(m.set_key_str(k, v));
    return m;
}

TEST(VmCollections, AVectorLiteralWithASpliceBuildsOnTheStack) {
    TestEnv t;
    Asm a;
    a.op(Op::new_list(S));
    // The push pops 1, then the list beneath it, and puts the list back, so the next item finds it
    // on top again. The stack holds $[1], then $[1,2], and the splice adds 3 and 4 singly.
    a.op(Op::mov(a.data(I(1)), S)).op(Op::list_push(S, S, S));
    a.op(Op::mov(a.data(I(2)), S)).op(Op::list_push(S, S, S));
    a.op(Op::mov(a.data(VVal::vec2(I(3), I(4))), S)).op(Op::list_splice(S, S, S));
    a.op(Op::mov(S, RET));
    EXPECT_EQ(text(run_fn(t.env, a.done())), "$[1,2,3,4]");
}

TEST(VmCollections, ListPushRefusesAnErrorAndLooksThroughOptionals) {
    TestEnv t;
    // Two cases share this vector, so the check after the loop sees both: the refused error left
    // nothing behind, and the push through the optional reached the vector itself. Pushing to 5 or
    // to a map is no error and returns the target as it was.
    const VVal vec = VVal::vec();
    struct Case {
        VVal item, target;
        const char* want;
    };
    const Case cases[] = {
        {VVal::err_msg("x"), vec,
         "Panic: \"Error value in list element: \\\"x\\\"\"\n     \"x\"\n"
         "        []\n"},
        {I(1), I(5), "5"},
        {I(2), VVal::new_opt(vec), "$o($[2])"},
        {I(3), VVal::map(), "${}"},
    };
    for (const Case& c : cases) {
        Asm a;
        a.op(Op::list_push(a.data(c.item), a.data(c.target), RET));
        EXPECT_EQ(text(run_fn(t.env, a.done())), c.want);
    }
    EXPECT_EQ(vec.s(), "$[2]");
}

TEST(VmCollections, ListSpliceExhaustsAnIteratorAndTakesMapValues) {
    TestEnv t;
    const VVal it = iter_of(VVal::vec2(I(1), I(2)));
    Asm a;
    // The iterator's items land in local 0, which the second splice extends with the map's value 9
    // and not its key.
    a.op(Op::list_splice(a.data(it), a.data(VVal::vec()), L(0)));
    a.op(Op::list_splice(a.data(map_of({{"k", I(9)}})), L(0), RET));
    EXPECT_EQ(text(run_fn(t.env, a.done(), 1)), "$[1,2,9]");
    // The splice advanced this very iterator, so nothing is left in it.
    EXPECT_FALSE(iter_value_next(it));
}

TEST(VmCollections, MapSetKeyRefusesErrorsValueFirstAndPassesStoreFailures) {
    TestEnv t;
    struct Case {
        VVal v, key, map;
        const char* want;
    };
    // In the first case value and key are both errors, and the message names the value, which
    // fixes the order of the checks. A pair refuses the store with a panic, while the integer 3
    // comes back unchanged.
    const Case cases[] = {
        {VVal::err_msg("v"), VVal::err_msg("k"), VVal::map(),
         "Panic: \"Error value in map value: \\\"v\\\"\"\n     \"v\"\n        []\n"},
        {I(1), VVal::err_msg("k"), VVal::map(),
         "Panic: \"Error value in map key: \\\"k\\\"\"\n     \"k\"\n        []\n"},
        {I(1), Str("a"), VVal::new_pair(I(1), I(2)),
         "Panic: \"Can\\'t mutate pair\"\n        []\n"},
        {I(1), Str("a"), I(3), "3"},
        {I(1), Str("a"), VVal::map(), "${a=1}"},
        {I(1), VVal::new_sym("b"), VVal::new_opt(map_of({{"a", I(0)}})), "$o(${a=0,b=1})"},
    };
    for (const Case& c : cases) {
        Asm a;
        // Map, key and value are pushed in this order because the op pops the value first and the
        // map last.
        a.op(Op::mov(a.data(c.map), S)).op(Op::mov(a.data(c.key), S));
        a.op(Op::mov(a.data(c.v), S)).op(Op::map_set_key(S, S, S, RET));
        EXPECT_EQ(text(run_fn(t.env, a.done())), c.want);
    }
}

TEST(VmCollections, MapSpliceCopiesKeyedItems) {
    TestEnv t;
    struct Case {
        VVal src, map;
        const char* want;
    };
    // In the first case b goes from 0 to 2 and c survives, so the source wins on shared keys. Both
    // items of the plain vector go under the empty key, where 2 replaces 1.
    const Case cases[] = {
        {map_of({{"a", I(1)}, {"b", I(2)}}), map_of({{"b", I(0)}, {"c", I(3)}}), "${a=1,b=2,c=3}"},
        // items without keys: stored under none (the empty text), or skipped from an iterator
        {VVal::vec2(I(1), I(2)), VVal::map(), "${=2}"},
        {iter_of(VVal::vec2(I(1), I(2))), VVal::map(), "${}"},
        {I(5), VVal::map(), "${=5}"},
        {iter_of(map_of({{"k", I(7)}})), VVal::map(), "${k=7}"},
    };
    for (const Case& c : cases) {
        Asm a;
        a.op(Op::map_splice(a.data(c.src), a.data(c.map), RET));
        EXPECT_EQ(text(run_fn(t.env, a.done())), c.want) << c.src.s();
    }
}

TEST(VmCollections, MapSpliceTriesEveryItemAndReportsTheLastFailure) {
    TestEnv t;
    const VVal pair = VVal::new_pair(I(1), I(2));
    for (bool through_iter : {true, false}) {
        const VVal src = map_of({{"a", I(1)}, {"b", I(2)}});
        Asm a;
        // The position applies to ops added after it, so it has to be set before the splice for
        // the backtrace check below.
        a.at(4, 2, Syntax::MapSplice);
        a.op(Op::map_splice(a.data(through_iter ? iter_of(src) : src), a.data(pair), RET));
        VResult r = run_fn(t.env, a.done());
        EXPECT_EQ(panic_msg(r), "map set key error: Panic: \"Can\\'t mutate pair\"");
        ASSERT_FALSE(r);
        const BacktraceEntry& e = r.error().backtrace().at(0);
        EXPECT_EQ(e.pos->to_string(), "t.qo:4:2 MapSplice");
        // The last item's key: the map's second entry in its own order.
        std::string last_key;
        // The map's order is not assumed: walking the same src finds the key that the splice tried
        // last. That key is reported when the source is an iterator; with the map itself the entry
        // carries none.
        ValueIter it = src.iter();
        while (auto item = it.next()) last_key = item->key->s();
        EXPECT_EQ(e.args.s(), through_iter ? last_key : "$n");
    }
}

// it = $iter f, where f splices or iterates `it` itself while it is being advanced.
TEST(VmCollections, ASpliceReenteringItsOwnIteratorIsAPanic) {
    TestEnv t;
    const VVal cell = VVal::new_ref(VVal());
    Asm body;
    // Advancing the iterator calls f, whose splice then asks the same iterator for an item while
    // it is still borrowed.
    body.op(Op::list_splice(body.global(cell), body.data(VVal::vec()), RET));
    const VVal f = prog_fun(body.done());
    const VVal it = VVal::new_iter(iter_env(f, t.env));
    VVal old = cell.set_ref(it);
    Asm a;
    a.op(Op::list_splice(a.data(it), a.data(VVal::vec()), RET));
    // The panic is printed and ends the source, so the outer splice succeeds with nothing added.
    EXPECT_EQ(text(run_fn(t.env, a.done())), "$[]");
    EXPECT_EQ(t.out->text,
              "Error in iter function: Panic: \"Can\\'t mutate borrowed value: $iter(&)\"\n"
              "        $n\n        []\n");
    // The cell, the iterator and f refer to each other in a ring; emptying the cell lets them be
    // released.
    old = cell.set_ref(VVal());
}

}  // namespace
}  // namespace qorla
