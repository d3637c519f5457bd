/*
 * Pins down how an Env's value stack, call frames and undo entries work together, by calling
 * native functions or by driving the Env's methods by hand. Entering a frame saves the caller's
 * state as an entry on the unwind stack, and leaving it or unwinding pops that entry and puts the
 * state back, so entries must be undone newest first. The checks lean on printed values, on slots
 * being none after use, and on reference counts, where a leaked or doubly released value shows up
 * as a wrong number. Misuse such as popping too far must end the process, so it is checked with
 * death tests.
 */
#include "qorla/runtime/env.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "qorla/core/io.h"
#include "qorla/runtime/print.h"
#include "qorla/testing/testing.h"

namespace qorla {
namespace {

// Shorthand for integer values, which print as plain digits and so are easy to tell apart in the
// expected texts.
VVal I(int64_t i) { return VVal::new_int(i); }

using testing::EnvSnapshot;
using testing::TestEnv;

// Runs body inside a native call with the given arguments.
template <class F>
VResult in_call(Env& env, std::initializer_list<VVal> args, F body, size_t locals = 0) {
    // The function holds body by reference, which works because f is called here and dropped
    // before body goes out of scope.
    VVal f =
        VValFun::new_fun([&](Env& e, size_t n) -> VResult { return body(e, n); }, {}, {}, true);
    // Must be set before the call: entering the frame reserves this many slots above the
    // arguments, and the body addresses them as locals 0 to locals - 1.
    f.fun().local_size = locals;
    return f.call(env, args);
}

// Reading past the last argument is no error: with two arguments, index 2 gives none by value and
// a null pointer by reference.
TEST(Env, ArgumentsOfTheRunningCall) {
    TestEnv t;
    in_call(t.env, {I(1), I(2)}, [](Env& e, size_t n) -> VResult {
        EXPECT_EQ(n, 2u);
        EXPECT_EQ(e.arg(0).s(), "1");
        EXPECT_EQ(e.arg(1).s(), "2");
        EXPECT_TRUE(e.arg(2).is_none());
        EXPECT_EQ(e.arg_ref(2), nullptr);
        EXPECT_EQ(e.argv().s(), "$[1,2]");
        return VVal();
    });
}

// 513 values go onto a stack of 512 slots. Growing must keep the values already there, fill the
// new room with none and leave the stack pointer right.
TEST(Env, PushingAtTheStacksEndDoublesIt) {
    TestEnv t;
    Env& e = t.env;
    // The loop below counts on this starting size to fill the stack exactly; with another size the
    // next push would not be the one at the end.
    ASSERT_EQ(e.stack.size(), 512u);
    for (int i = 0; i < 512; ++i) e.push(I(i));
    e.push(I(512));
    EXPECT_EQ(e.stack.size(), 1024u);
    EXPECT_TRUE(e.stack[600].is_none());
    // Copies the top two values in the order they were pushed and leaves them in place: the pop
    // that follows still finds 512.
    EXPECT_EQ(e.stk2vec(2).s(), "$[511,512]");
    EXPECT_EQ(e.pop().s(), "512");
    // 512 values are left after the pop, so taking 511 leaves one. The vacated slots must be none,
    // otherwise the stack would keep dead values alive.
    e.popn(511);
    EXPECT_EQ(e.sp, 1u);
    EXPECT_TRUE(e.stack[1].is_none());
    e.popn(0);
    EXPECT_EQ(e.sp, 1u);
}

// The message gives the stack pointer and then the number of values asked for: a pop from an empty
// stack reports 0 1, and popping three with one present reports 1 3.
TEST(EnvDeathTest, PoppingBelowTheStackStops) {
    EXPECT_DEATH(
        {
            TestEnv t;
            t.env.pop();
        },
        "Stack pointer underflow 0 1");
    EXPECT_DEATH(
        {
            TestEnv t;
            t.env.push(I(1));
            t.env.popn(3);
        },
        "Stack pointer underflow 1 3");
}

// Growing keeps every slot and adds none slots; shrinking drops exactly the slots past the new
// length, once; moving hands the slots over.
TEST(ValueStack, ResizingKeepsTheSlotsBelowTheNewLengthAndDropsTheRest) {
    int drops = 0;
    const VVal text = VVal::new_str("kept");
    // Counts are compared with this starting value, so that just the references held by the
    // stack's slots matter.
    const uint32_t text_count = text.head()->strong;
    {
        ValueStack s(3);
        s[0] = I(1);
        s[1] = text;
        // The slot is the sole holder of this drop function, so the counter goes up exactly when
        // slot 2 is released.
        s[2] = VVal::new_drop_fun(VValFun::new_fun(
            [&drops](Env&, size_t) -> VResult {
                ++drops;
                return VVal();
            },
            {}, {}, false));
        struct Step {
            size_t n;
            int drops;
        };
        // The sizes run 3, 5, 600, 3, 2, 2. Going from 600 back to 3 releases none slots alone, so
        // nothing drops; going to 2 releases slot 2 and drops once; repeating 2 must not drop
        // again.
        for (const Step& step : {Step{5, 0}, Step{600, 0}, Step{3, 0}, Step{2, 1}, Step{2, 1}}) {
            s.resize(step.n);
            ASSERT_EQ(s.size(), step.n);
            EXPECT_EQ(drops, step.drops) << step.n;
            EXPECT_EQ(s[0].s(), "1");
            EXPECT_TRUE(s[1].eqv(text));
            // Starts at 3 because slot 2 still holds the drop function until the size falls to 2.
            for (size_t i = 3; i < s.size(); ++i) EXPECT_TRUE(s[i].is_none()) << i;
            EXPECT_EQ(s.end() - s.begin(), static_cast<ptrdiff_t>(step.n));
        }
        ValueStack moved = std::move(s);
        EXPECT_EQ(s.size(), 0u);
        ASSERT_EQ(moved.size(), 2u);
        EXPECT_TRUE(moved[1].eqv(text));
        // One count above the start: the slot was handed over, not copied, so the emptied stack
        // holds no second reference to the text.
        EXPECT_EQ(text.head()->strong, text_count + 1);
    }
    // Both stacks are destroyed by now. The moved-from one had nothing to release, so the count is
    // back at its start and the drop function has still run once.
    EXPECT_EQ(text.head()->strong, text_count);
    EXPECT_EQ(drops, 1);
}

// Capturing a local turns its slot into a hidden reference to a shared cell. Later reads and
// writes of the local must go through that cell, or the closure and the function would see
// different values.
TEST(Env, LocalsWriteThroughHiddenReferences) {
    TestEnv t;
    in_call(
        t.env, {},
        [](Env& e, size_t) -> VResult {
            e.set_consume(0, I(10));
            EXPECT_EQ(e.get_local(0).s(), "10");
            // Moves the 10 into a new cell, leaves a hidden reference to it in the slot and
            // returns the same reference. Reading the local still gives 10, not the reference.
            VVal captured = e.get_local_up_promotion(0);
            EXPECT_EQ(captured.tag(), VTag::HRef);
            // Local 0 sits at the frame base itself, so this looks at the raw slot without the
            // dereferencing that get_local does.
            EXPECT_EQ(e.stack[e.bp].tag(), VTag::HRef);
            EXPECT_EQ(e.get_local(0).s(), "10");
            EXPECT_TRUE(e.get_local_up_promotion(0).eqv(captured));  // same cell again
            // Replaces the cell's content and not the slot, which is why captured sees 11 and the
            // slot keeps its hidden reference.
            e.set_consume(0, I(11));
            EXPECT_EQ(captured.s(), "$&11");
            EXPECT_EQ(e.stack[e.bp].tag(), VTag::HRef);
            // Gives the same cell as a strong reference, printed with $&& where the hidden one
            // prints with $&.
            EXPECT_EQ(e.get_local_captured_ref(0).s(), "$&&11");
            // A strong reference stored in a local is assigned through.
            VVal cell = VVal::new_ref(I(1));
            // Storing the reference into a plain slot keeps the reference itself; assign_ref_local
            // then writes 2 into the cell behind it, so the slot still holds a Ref afterwards.
            e.set_consume(1, cell);
            e.assign_ref_local(1, I(2));
            EXPECT_EQ(cell.s(), "$&&2");
            EXPECT_EQ(e.get_local(1).tag(), VTag::Ref);
            return VVal();
        },
        2);
}

// Covers four kinds of upvalue, by index: 0 a hidden reference, 1 a weak reference to a live cell,
// 2 a weak reference whose cell is gone, and 3 a plain value.
TEST(Env, UpvaluesReadAndWriteThroughLiveCells) {
    TestEnv t;
    VVal cell = VVal::new_href(I(1));
    VVal strong = VVal::new_ref(I(5));
    // Downgrades a copy, so strong keeps the cell alive and can be read afterwards to see what was
    // written through the weak reference.
    VVal weak = VVal(strong).downgrade();
    // The temporary was the sole owner of its cell, so this weak reference is dead from the start.
    // It reads as none, and the writes to it below must pass without effect or failure.
    VVal dead = VVal::new_ref(I(9)).downgrade();
    VVal f =
        VValFun::new_val(NativeFun::from([&](Env& e, size_t) -> VResult {
                             EXPECT_EQ(e.get_up(0).s(), "1");
                             EXPECT_EQ(e.get_up(1).s(), "5");
                             EXPECT_TRUE(e.get_up(2).is_none());
                             EXPECT_EQ(e.get_up(3).s(), "7");
                             e.set_up(0, I(2));
                             e.set_up(1, I(6));
                             e.set_up(2, I(3));
                             e.set_up(3, I(8));
                             EXPECT_EQ(e.get_up(3).s(), "7");  // a plain upvalue is not changed
                             e.assign_ref_up(2, I(4));
                             EXPECT_EQ(e.get_up_captured_ref(0).s(), "$&&2");
                             return VVal();
                         }),
                         {cell, weak, dead, I(7)}, 0, {}, {}, false, {}, Rc<UpvalueList>::make());
    ASSERT_TRUE(f.call(t.env, {}).has_value());
    // The writes made inside the call are seen from outside through the cells' other holders: 2
    // through the hidden reference, 6 through the weak one.
    EXPECT_EQ(cell.s(), "$&2");
    EXPECT_EQ(strong.s(), "$&&6");
}

// Two levels are followed here: the hidden cell holds a strong reference, and the write lands
// behind that. Had it stopped at the cell, target would still be 1 and the cell would have lost
// its reference.
TEST(Env, AssignRefUpAssignsThroughAReferenceInTheCell) {
    TestEnv t;
    VVal target = VVal::new_ref(I(1));
    VVal cell = VVal::new_href(target);
    VVal f = VValFun::new_val(NativeFun::from([](Env& e, size_t) -> VResult {
                                  e.assign_ref_up(0, I(2));
                                  return VVal();
                              }),
                              {cell}, 0, {}, {}, false, {}, Rc<UpvalueList>::make());
    ASSERT_TRUE(f.call(t.env, {}).has_value());
    EXPECT_EQ(target.s(), "$&&2");
    EXPECT_EQ(cell.s(), "$&$&&2");
}

// The dump lists the slots from the bottom to one past the stack pointer, which itself points at
// the next free slot: three pushes give slots 0 to 4, with the markers on 3.
TEST(Env, DumpStackMarksBaseAndStackPointer) {
    TestEnv t;
    t.env.push(I(1));
    t.env.push(I(2));
    t.env.push(VVal::new_str("x"));
    // No frame was entered, so the base is set by hand to fall on the same slot as the stack
    // pointer and show both markers on one line.
    t.env.bp = 3;
    const std::string text = t.env.dump_stack_text();
    EXPECT_EQ(text,
              "              [  0] = 1\n"
              "              [  1] = 2\n"
              "              [  2] = \"x\"\n"
              "     BP SP -> [  3] = $n\n"
              "              [  4] = $n\n");
    // No unwind entry records the hand-made base or the pushes, so both are taken back by hand.
    t.env.bp = 0;
    t.env.popn(3);
}

// The single argument fills slot 0, so base and stack pointer meet at 1. Upvalues are listed as
// held: the hidden reference prints as $&8 and not as the 8 behind it.
TEST(Env, DumpStackListsTheRunningFunctionsUpvalues) {
    TestEnv t;
    VVal f = VValFun::new_val(NativeFun::from([](Env& e, size_t) -> VResult {
                                  return VVal::new_str(e.dump_stack_text());
                              }),
                              {I(7), VVal::new_href(I(8))}, 0, {}, {}, false, {},
                              Rc<UpvalueList>::make());
    const std::string text = f.call(t.env, {I(1)})->str();
    EXPECT_NE(text.find("     BP SP -> [  1] = $n\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  UP[  0] = 7\n  UP[  1] = $&8\n"), std::string::npos) << text;
}

// A new accumulator saves the previous function and value in an unwind entry, so one unwind_one
// brings the outer one back and collecting goes on where it stopped.
TEST(Env, NestedAccumulatorsRestoreTheOuterCollection) {
    TestEnv t;
    Env& e = t.env;
    VVal outer = VVal::vec();
    e.setup_accumulator(outer);
    ASSERT_TRUE(e.accumulator_fn.call(e, {I(1)}).has_value());
    e.setup_accumulator(VVal::new_str("ab"));
    // The call returns the value it was given, not the collection, and a string accumulator
    // appends the value's text: "ab" and 5 make "ab5".
    EXPECT_EQ(e.accumulator_fn.call(e, {I(5)})->s(), "5");
    // The text is read from the Env, whereas the vector above is seen to grow through the caller's
    // own handle.
    EXPECT_EQ(e.accumulator_value.s(), "\"ab5\"");
    e.unwind_one();
    ASSERT_TRUE(e.accumulator_fn.call(e, {I(2)}).has_value());
    EXPECT_EQ(outer.s(), "$[1,2]");
    e.unwind_one();
    EXPECT_TRUE(e.accumulator_fn.is_none());
    EXPECT_TRUE(e.unwind_actions.empty());
}

// A map accumulator needs a key and a value and returns the value; with one argument it gives an
// error.
TEST(Env, MapAccumulatorTakesKeyAndValueAndReportsBorrowedMaps) {
    TestEnv t;
    Env& e = t.env;
    VVal m = VVal::map();
    e.setup_accumulator(m);
    EXPECT_EQ(e.accumulator_fn.call(e, {VVal::new_str("k"), I(3)})->s(), "3");
    EXPECT_EQ(m.s(), "${k=3}");
    auto one = e.accumulator_fn.call(e, {I(3)});
    ASSERT_FALSE(one.has_value());
    EXPECT_EQ(one.error().value().s(), "\"function expects at least 2 arguments, got 1\"");
    {
        // While this guard lives the map counts as borrowed, so adding to it must give an error
        // value. The message prints the map with k alone, which shows that j was not stored.
        auto g = BorrowGuard::try_exclusive(m.head());
        auto r = e.accumulator_fn.call(e, {VVal::new_str("j"), I(4)});
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().to_string(), "Panic: \"Can\\'t mutate borrowed value: ${k=3}\"");
    }
    e.unwind_one();
}

TEST(Env, LeavingACallClearsEverythingTheCalleeLeftAboveItsBase) {
    TestEnv t;
    VVal probe = VVal::vec();
    {
        EnvSnapshot before(t.env);
        in_call(
            t.env, {I(1)},
            [&](Env& e, size_t) -> VResult {
                e.set_consume(0, probe);
                e.set_consume(1, probe);
                return VVal();
            },
            2);
        EXPECT_TRUE(before.unchanged_in(t.env));
    }
    // Both locals held the vector, for a count of 3 during the call. Back at 1, neither slot kept
    // it, although nothing in the body cleared them.
    EXPECT_EQ(probe.head()->strong, 1u);
}

// Leaving a frame takes its local slots off the top and clears every slot it vacates, also when
// its body left the top above or below where the frame put it (the frame does not end where it
// began then).
TEST(Env, LeavingAFrameWhoseBodyMovedTheTopClearsWhatItVacates) {
    struct Case {
        size_t locals;
        int moved;  // values the body pushed (> 0) or popped (< 0)
        size_t sp_after;
    };
    // With 4 values pushed, the top goes to 4 + locals + moved in the body, and leaving takes off
    // locals. For {2, 1} that is 4, 6, 7, then 5; for {1, -3} it is 4, 5, 2, then 1, which eats
    // into the caller's values.
    const Case cases[] = {{0, 0, 4},  {2, 0, 4},  {0, 1, 5},  {2, 1, 5}, {2, 2, 6},
                          {0, -2, 2}, {2, -1, 3}, {2, -2, 2}, {1, -3, 1}};
    VVal f = VValFun::new_fun([](Env&, size_t) -> VResult { return VVal(); }, {}, {}, false);
    for (const Case& c : cases) {
        TestEnv t;
        Env& e = t.env;
        for (int i = 0; i < 4; ++i) e.push(I(i));
        // One function serves all cases; its size may be changed here because no frame of it is
        // live between cases.
        f.fun().local_size = c.locals;
        e.enter_function(f, 0);
        for (size_t i = 0; i < c.locals; ++i) e.set_consume(i, I(10));
        for (int i = 0; i < c.moved; ++i) e.push(I(20));
        if (c.moved < 0) e.popn(static_cast<size_t>(-c.moved));
        e.leave_function();
        const std::string what =
            "locals " + std::to_string(c.locals) + ", moved " + std::to_string(c.moved);
        EXPECT_EQ(e.sp, c.sp_after) << what;
        EXPECT_EQ(e.bp, 0u) << what;
        EXPECT_EQ(e.running_fun.get(), nullptr) << what;
        EXPECT_TRUE(e.unwind_actions.empty()) << what;
        // Eight slots cover the highest reach, 4 + 2 + 2 in the case {2, 2}.
        for (size_t i = 0; i < 8; ++i) {
            // Slots 0 to 3 keep their number while below the new top; the rest must be none. That
            // includes slots from 4 up that lie below it: for {0, 1} the top ends at 5, yet the 20
            // in slot 4 is cleared.
            const std::string want = i < std::min(c.sp_after, size_t{4}) ? std::to_string(i) : "";
            EXPECT_EQ(e.stack[i].is_none() ? "" : e.stack[i].s(), want) << what << ", slot " << i;
        }
    }
}

// One value and three locals put the top at 4, and popping three leaves 1. Taking the three locals
// off again would go below zero, so the process must stop with 1 3.
TEST(EnvDeathTest, LeavingAFrameWhoseBodyPoppedBelowItsLocalsStops) {
    EXPECT_DEATH(
        {
            TestEnv t;
            VVal f =
                VValFun::new_fun([](Env&, size_t) -> VResult { return VVal(); }, {}, {}, false);
            f.fun().local_size = 3;
            t.env.push(I(1));
            t.env.enter_function(f, 0);
            t.env.popn(3);
            t.env.leave_function();
        },
        "Stack pointer underflow 1 3");
}

// The callee's frame entry is read after its slots are cleared: a drop function run by that
// clearing (itself calling functions with locals) must not disturb the caller's frame.
TEST(Env, LeavingACallRestoresTheCallersFrameAfterItsLocalsRunDropCode) {
    TestEnv t;
    int drops = 0;
    EnvSnapshot before(t.env);
    VResult r = in_call(
        t.env, {I(7), I(8)},
        [&](Env& e, size_t) -> VResult {
            const EnvSnapshot outer(e);
            // Runs in the middle of another frame's clearing and makes a call with three locals of
            // its own, so a further frame is entered and left before the first has finished
            // leaving.
            VVal dropper = VValFun::new_fun(
                [&](Env& de, size_t) -> VResult {
                    ++drops;
                    return in_call(de, {I(1)}, [](Env&, size_t) { return VResult(VVal()); }, 3);
                },
                {}, {}, true);
            in_call(
                e, {I(9)},
                [&](Env& ie, size_t) -> VResult {
                    // The local is the last holder of the drop function, so clearing the slot on
                    // the way out is what runs it.
                    ie.set_consume(0, VVal::new_drop_fun(dropper));
                    ie.set_consume(1, I(5));
                    return VVal();
                },
                2);
            // Checked straight after the inner call: the drop code ran while that call was leaving
            // and not at some later point.
            EXPECT_EQ(drops, 1);
            EXPECT_TRUE(outer.unchanged_in(e));
            // Read after the inner call on purpose: with a wrong base these would no longer be the
            // 7 and 8 of this frame.
            return VVal::vec2(e.arg(0), e.arg(1));
        },
        1);
    EXPECT_EQ(r->s(), "$[7,8]");
    EXPECT_TRUE(before.unchanged_in(t.env));
}

TEST(Env, UnwindEntriesKeepTheirValuesWhileTheStackGrows) {
    // Enough entries of every kind that hold values to move them all at least once.
    TestEnv t;
    Env& e = t.env;
    const VVal payload = VVal::vec();
    for (int i = 0; i < 100; ++i) {
        e.push_unwind(UnwindAction::SelfRestore{payload});
        e.push_unwind(UnwindAction::IterLoopRestore{{}, {}, payload, 0, 0});
        e.setup_accumulator(payload);
    }
    // One count for payload itself and 100 for each of the three kinds. The accumulator's share is
    // 99 saved values plus the current one, since its first entry saved none.
    EXPECT_EQ(payload.head()->strong, 301u);
    e.unwind_to(0);
    // Self and iterator are the first saved ones; the accumulator is the one before them all.
    EXPECT_TRUE(e.self_value.eqv(payload));
    EXPECT_TRUE(e.cur_iter.eqv(payload));
    EXPECT_TRUE(e.accumulator_fn.is_none());
    // The holders left are payload, the Env's self value and its current iterator; the entries
    // have released all of theirs.
    EXPECT_EQ(payload.head()->strong, 3u);
    e.self_value = VVal();
    e.cur_iter = VVal();
}

TEST(UnwindStack, AnEntryCopiedFromTheTopWhileTheBufferGrowsKeepsItsValue) {
    // Every push copies the top entry's value, so each growth builds the new entry from the
    // buffer it is about to leave.
    const VVal payload = VVal::vec();
    UnwindStack s;
    s.emplace_back(UnwindAction::SelfRestore{payload});
    while (s.size() < 70) s.emplace_back(UnwindAction::SelfRestore{s.back().self_restore()->self});
    // One count for payload and one for each of the 70 entries: a growth that copied without
    // releasing would give more, one that moved without keeping would give less.
    EXPECT_EQ(payload.head()->strong, 71u);
    while (!s.empty()) {
        ASSERT_TRUE(s.back().self_restore()->self.eqv(payload));
        s.pop_back();
    }
    EXPECT_EQ(payload.head()->strong, 1u);
}

TEST(UnwindStack, MovingHandsOverTheEntriesAndDropsTheReplacedOnes) {
    const VVal kept = VVal::vec();
    const VVal replaced = VVal::vec();
    UnwindStack a;
    a.emplace_back(UnwindAction::IterLoopRestore{{}, {}, kept, 0, 0});
    a.emplace_back(UnwindAction::ClearLocals{1, 2});
    UnwindStack b;
    // Holds replaced twice, for a count of 3, so the later check sees both references released.
    b.emplace_back(UnwindAction::AccumRestore{replaced, replaced});
    // The target's own entry must be dropped by the assignment, not swapped into the source: a is
    // empty and replaced is back at one count.
    b = std::move(a);
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(replaced.head()->strong, 1u);
    UnwindStack c(std::move(b));
    EXPECT_TRUE(b.empty());
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c.back().kind(), UnwindAction::Kind::ClearLocals);
    c.pop_back();
    EXPECT_TRUE(c.back().iter_loop_restore().iter.eqv(kept));
    // The moved-from stacks are usable again.
    a.emplace_back(UnwindAction::SelfRestore{kept});
    // The holders are kept itself, the iterator entry now in c, and the new entry in a.
    EXPECT_EQ(kept.head()->strong, 3u);
}

// The top entry is the last one pushed and not popped, through every growth of the buffer, a
// move into another stack (empty or not) and the reuse of the stack moved from.
TEST(UnwindStack, TheTopIsTheLastEntryThroughGrowthMovesAndPops) {
    // The first field carries the entry's index, so a wrong top shows which entry was found
    // instead. A failed emptiness check returns from this lambda before the top is read.
    auto expect_top = [](UnwindStack& s, size_t first, const char* where) {
        ASSERT_FALSE(s.empty()) << where;
        // The top reached through back() and the one reached by index must be the same object, not
        // just equal entries.
        EXPECT_EQ(&s.back(), &s[s.size() - 1]) << where;
        EXPECT_EQ(s.back().clear_locals().first, first) << where;
    };
    UnwindStack a;
    for (size_t i = 0; i < 40; ++i) {
        a.emplace_back(UnwindAction::ClearLocals{i, i});
        expect_top(a, i, "push");
    }
    UnwindStack b;
    b.emplace_back(UnwindAction::ClearLocals{99, 99});
    b = std::move(a);
    expect_top(b, 39, "moved into");
    // Pops 19 of the 40 entries, so the last one looked at is index 20 and 21 entries stay for the
    // next move.
    for (size_t i = 39; i > 20; --i) {
        b.pop_back();
        expect_top(b, i - 1, "pop");
    }
    UnwindStack c(std::move(b));
    expect_top(c, 20, "moved");
    b.emplace_back(UnwindAction::ClearLocals{7, 7});
    expect_top(b, 7, "moved from");
    // Pushes after pops reuse the room above the top, and growth keeps them in place.
    for (size_t i = 21; i < 80; ++i) {
        c.emplace_back(UnwindAction::ClearLocals{i, i});
        expect_top(c, i, "push after pops");
    }
    ASSERT_EQ(c.size(), 80u);
    // Stops at one entry because the check needs a top. With n entries left, the top must be
    // number n - 1.
    while (c.size() > 1) {
        c.pop_back();
        expect_top(c, c.size() - 1, "pop to the first");
    }
}

// The ways an unwind stack comes to hold no entry.
enum class EmptyUnwind { NoBuffer, Emptied, MovedFrom };
constexpr EmptyUnwind kEmptyUnwinds[] = {EmptyUnwind::NoBuffer, EmptyUnwind::Emptied,
                                         EmptyUnwind::MovedFrom};

// Runs undo on an Env whose unwind stack was left without entries each way: it must stop.
void expect_undo_without_entries_stops(void (*undo)(Env&)) {
    for (EmptyUnwind how : kEmptyUnwinds) {
        // The death test runs its statement in a child process, so the Env is built inside it and
        // no state carries over from one way to the next.
        EXPECT_DEATH(
            {
                TestEnv t;
                Env& e = t.env;
                UnwindStack elsewhere;
                switch (how) {
                    case EmptyUnwind::NoBuffer: e.unwind_actions = UnwindStack(); break;
                    case EmptyUnwind::Emptied:
                        // The slot range is empty, so undoing this entry changes nothing but the
                        // unwind stack, which has now held an entry and lost it.
                        e.push_unwind(UnwindAction::ClearLocals{0, 0});
                        e.unwind_one();
                        break;
                    // The target is declared outside the switch, so what was moved stays alive
                    // until undo has run.
                    case EmptyUnwind::MovedFrom: elsewhere = std::move(e.unwind_actions); break;
                }
                undo(e);
            },
            "Unwind stack underflow")
            << static_cast<int>(how);
    }
}

// Leaving a frame where no entry is left takes the general path, which stops: also for each way
// a stack comes to be empty (never given a buffer, emptied, moved from).
TEST(EnvDeathTest, LeavingAFrameWithoutEntriesStops) {
    expect_undo_without_entries_stops([](Env& e) { e.leave_function(); });
}

// The method's $self restored with no entry: the test of the top's kind reads the floor entry,
// and the general path stops as it would for any undo of an empty stack.
TEST(EnvDeathTest, RestoringSelfWithoutEntriesStops) {
    expect_undo_without_entries_stops([](Env& e) { e.restore_self(); });
}

TEST(Env, AMethodSelfIsRestoredAndItsEntryPopped) {
    TestEnv t;
    Env& e = t.env;
    const VVal caller = VVal::vec();
    const VVal method = VVal::vec();
    e.self_value = caller;
    const size_t depth = e.unwind_actions.size();
    VVal obj = method;
    // Takes the value out of obj, which is left none, and saves the caller's self in one new
    // entry.
    e.enter_self(obj);
    EXPECT_TRUE(obj.is_none());
    EXPECT_TRUE(e.self_value.eqv(method));
    EXPECT_EQ(e.unwind_actions.size(), depth + 1);
    e.restore_self();
    EXPECT_TRUE(e.self_value.eqv(caller));
    EXPECT_EQ(e.unwind_actions.size(), depth);
    // Nothing keeps a count on either value once the entry is gone.
    EXPECT_EQ(method.head()->strong, 1u);
    // Held by the variable and by the Env's self value, which got it back from the entry.
    EXPECT_EQ(caller.head()->strong, 2u);
    // Unwound instead, the entry gives the same.
    e.enter_self(obj = method);
    e.unwind_to(depth);
    EXPECT_TRUE(e.self_value.eqv(caller));
    EXPECT_EQ(method.head()->strong, 1u);
    e.self_value = VVal();
}

// Entering $self builds its entry once there is room: nested past the unwind stack's room, the
// growths keep every saved $self, and each restore gives back the one before.
TEST(Env, NestedMethodSelvesSurviveTheUnwindStacksGrowth) {
    TestEnv t;
    Env& e = t.env;
    const VVal shared = VVal::vec();
    e.self_value = VVal::new_int(-1);
    const size_t depth = e.unwind_actions.size();
    // Deep enough to make the unwind stack grow while saved selves lie in it.
    constexpr int kLevels = 2500;
    for (int i = 0; i < kLevels; ++i) {
        // Alternates the two ways in: enter_self takes the value from its variable,
        // enter_self_copy is handed a temporary. Both add one entry, so the restores need not tell
        // them apart.
        if (i % 2 == 0) {
            VVal obj = VVal::vec2(VVal::new_int(i), shared);
            e.enter_self(obj);
            ASSERT_TRUE(obj.is_none());
        } else {
            e.enter_self_copy(VVal::vec2(VVal::new_int(i), shared));
        }
    }
    EXPECT_EQ(e.unwind_actions.size(), depth + kLevels);
    // One count per level, held by the small vector of that level, which is either the current
    // self or saved in an entry.
    EXPECT_EQ(shared.head()->strong, 1u + kLevels);
    for (int i = kLevels - 1; i >= 0; --i) {
        ASSERT_EQ(e.self_value.s(), "$[" + std::to_string(i) + ",$[]]");
        // Gives back the self of level i - 1; at level 0 that is the -1 set before the loop.
        e.restore_self();
    }
    EXPECT_EQ(e.self_value.s(), "-1");
    EXPECT_EQ(e.unwind_actions.size(), depth);
    EXPECT_EQ(shared.head()->strong, 1u);
}

TEST(Env, UnwindEntriesUndoInReverse) {
    TestEnv t;
    Env& e = t.env;
    // From here on each entry saves a piece of state just before it is overwritten, so every undo
    // has a value to bring back that differs from the current one.
    e.self_value = I(1);
    e.push_unwind({UnwindAction::SelfRestore{e.self_value}});
    e.self_value = I(2);
    e.push_unwind({UnwindAction::LoopInfoRestore{e.cur_loop}});
    e.cur_loop = LoopInfo{5, 6, 7, 8};
    e.push_unwind({UnwindAction::IterLoopRestore{e.cur_loop, e.cur_range, e.cur_iter, 2, 3}});
    e.cur_iter = VVal::new_iter(ValueIter());
    e.cur_loop = LoopInfo{9, 10, 11, 12};
    e.cur_range = IntRange{1, 5, 2};
    // Set by hand so that slots 2 and 3 count as in use; no frame or push put them there.
    e.sp = 4;
    e.stack[2] = I(9);
    e.stack[3] = I(10);
    e.push_unwind({UnwindAction::ClearLocals{3, 4}});
    // Four entries exist, so this undoes the newest alone: its range covers slot 3, and slot 2
    // must survive until the loop's own entry goes.
    e.unwind_to(3);
    EXPECT_TRUE(e.stack[3].is_none());
    EXPECT_EQ(e.stack[2].s(), "9");
    // The loop's entry puts back the record and the range it replaced, and clears its locals.
    e.unwind_to(2);
    EXPECT_TRUE(e.stack[2].is_none());
    EXPECT_TRUE(e.cur_iter.is_none());
    // 5 is the record saved by the loop's entry, in place of the later 9. The older entry, still
    // on the stack, holds the one with pc 0.
    EXPECT_EQ(e.cur_loop.pc, 5u);
    EXPECT_EQ(e.cur_range.step, 0);
    e.unwind_to(0);
    EXPECT_TRUE(e.cur_iter.is_none());
    EXPECT_EQ(e.cur_loop.pc, 0u);
    EXPECT_EQ(e.self_value.s(), "1");
    // The entries do not put back the stack pointer that was set by hand.
    e.sp = 0;
}

TEST(Env, ErrorsAndPanicsTakeTheInnermostFunctionPosition) {
    TestEnv t;
    EXPECT_EQ(t.env.new_err("x").s(), "$e \"x\"");
    EXPECT_EQ(t.env.new_panic(I(1)).to_string(), "Panic: 1\n     $n\n");
    SynPos pos(Syntax::Func, 3, 4, FileRef("m.qo"));
    VVal outer = testing::test_prog_fun(
        [](Env& e) -> VResult {
            // Has no position of its own, so the error raised in it must take the position of the
            // function that called it.
            VVal inner = VValFun::new_fun(
                [](Env& e2, size_t) -> VResult { return e2.new_err("bad"); }, {}, {}, false);
            return inner.call(e, {});
        },
        {}, {}, pos);
    EXPECT_EQ(outer.call(t.env, {})->s(), "$e \"bad\" [@ m.qo:3:4 Func]");
}

// The running functions are found outward through the frame entries, past entries of other
// kinds between them, up to the innermost one with a position.
TEST(Env, ErrorPositionsAreFoundOutwardPastFunctionsWithoutOne) {
    struct Case {
        std::vector<std::optional<uint32_t>> lines;  // outermost first; none: no position
        const char* err;
        const char* panic;
    };
    const Case cases[] = {
        {{3}, "$e \"e\" [@ m.qo:3:1 Func]", "Panic: 1\n    m.qo:3:1 Func $n\n"},
        {{3, std::nullopt}, "$e \"e\" [@ m.qo:3:1 Func]", "Panic: 1\n    m.qo:3:1 Func $n\n"},
        {{3, std::nullopt, std::nullopt},
         "$e \"e\" [@ m.qo:3:1 Func]",
         "Panic: 1\n    m.qo:3:1 Func $n\n"},
        {{3, 5}, "$e \"e\" [@ m.qo:5:1 Func]", "Panic: 1\n    m.qo:5:1 Func $n\n"},
        {{std::nullopt, 5, std::nullopt},
         "$e \"e\" [@ m.qo:5:1 Func]",
         "Panic: 1\n    m.qo:5:1 Func $n\n"},
        {{std::nullopt, std::nullopt}, "$e \"e\"", "Panic: 1\n     $n\n"},
    };
    for (const Case& c : cases) {
        TestEnv t;
        std::string err, panic;
        // Calls itself once per listed function, so the frames nest in the order of lines; one
        // level past the last it makes the error and the panic while all of them are running.
        std::function<VResult(Env&, size_t)> level = [&](Env& e, size_t k) -> VResult {
            if (k == c.lines.size()) {
                err = e.new_err("e").s();
                panic = e.new_panic(I(1)).to_string();
                return VVal();
            }
            std::optional<SynPos> pos;
            if (c.lines[k]) pos = SynPos(Syntax::Func, *c.lines[k], 1, FileRef("m.qo"));
            VVal f = testing::test_prog_fun(
                [&level, k](Env& e2) -> VResult {
                    // An entry of another kind above the caller's frame entry.
                    e2.push_unwind(UnwindAction::LoopInfoRestore{e2.cur_loop});
                    return level(e2, k + 1);
                },
                {}, {}, pos);
            return f.call(e, {});
        };
        EnvSnapshot before(t.env);
        ASSERT_TRUE(level(t.env, 0).has_value());
        EXPECT_TRUE(before.unchanged_in(t.env));
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(panic, c.panic);
    }
}

// Each running function keeps one count while its frame lives, however the frames end: left one
// by one, unwound together, or dropped with the Env (also after the Env moved).
TEST(Env, EveryWayFramesEndReleasesTheirFunctionsOnce) {
    VVal f = VValFun::new_fun([](Env&, size_t) -> VResult { return VVal(); }, {}, {}, false);
    VVal g = VValFun::new_fun([](Env&, size_t) -> VResult { return VVal(); }, {}, {}, false);
    // The counts are taken before any frame exists, so later checks see what the frames add.
    const uint32_t f0 = f.fun().strong, g0 = g.fun().strong;
    enum class End { Leave, UnwindTo, DropEnv, DropMovedEnv };
    for (End how : {End::Leave, End::UnwindTo, End::DropEnv, End::DropMovedEnv}) {
        {
            // Held by pointer so that two of the ways can destroy the Env while its frames are
            // still live.
            auto t = std::make_unique<TestEnv>();
            Env& e = t->env;
            e.enter_function(f, 0);
            e.push_unwind(UnwindAction::LoopInfoRestore{e.cur_loop});
            e.enter_function(g, 0);
            e.enter_function(f, 0);
            EXPECT_EQ(e.running_fun.get(), &f.fun());
            // Counts go by frame and not by function: f runs twice and g once.
            EXPECT_EQ(f.fun().strong, f0 + 2);
            EXPECT_EQ(g.fun().strong, g0 + 1);
            switch (how) {
                case End::Leave:
                    e.leave_function();
                    EXPECT_EQ(e.running_fun.get(), &g.fun());
                    EXPECT_EQ(f.fun().strong, f0 + 1);
                    e.leave_function();
                    EXPECT_EQ(e.running_fun.get(), &f.fun());
                    // The loop entry lies between the frames of f and g, so it must be undone
                    // before the first frame's own entry is on top again.
                    e.unwind_one();
                    e.leave_function();
                    EXPECT_EQ(e.running_fun.get(), nullptr);
                    break;
                case End::UnwindTo:
                    e.unwind_to(0);
                    EXPECT_EQ(e.running_fun.get(), nullptr);
                    break;
                case End::DropEnv: t.reset(); break;
                case End::DropMovedEnv: {
                    // The frames' counts go along with the move: destroying the Env moved from
                    // must release nothing, and the release comes when moved goes out of scope at
                    // the end of this case.
                    Env moved = std::move(e);
                    t.reset();
                    EXPECT_EQ(f.fun().strong, f0 + 2);
                    break;
                }
            }
        }
        // Checked outside the block, once the Env of every case is gone; a lower count than at the
        // start would mean a function was released twice.
        EXPECT_EQ(f.fun().strong, f0) << static_cast<int>(how);
        EXPECT_EQ(g.fun().strong, g0) << static_cast<int>(how);
    }
}

TEST(Env, DerivedEnvironmentsShareOutputAndUserData) {
    TestEnv t;
    // The derived Env writes to the same output and holds the same user data object, but has a
    // value stack of its own at the starting size.
    Env d = t.env.derive();
    VVal f = VValFun::new_fun([](Env& e, size_t n) -> VResult { return print_value(e, n, true); },
                              {}, {}, false);
    ASSERT_TRUE(f.call(d, {VVal::new_str("from derived")}).has_value());
    EXPECT_EQ(t.out->text, "from derived\n");
    EXPECT_EQ(d.user_data.get(), t.env.user_data.get());
    // The typed access gives the object for the type it was stored as and null for another type,
    // so a wrong cast shows as null.
    EXPECT_NE(t.env.user_data_as<VVal>(), nullptr);
    EXPECT_EQ(t.env.user_data_as<int>(), nullptr);
    EXPECT_EQ(d.stack.size(), 512u);
}

}  // namespace
}  // namespace qorla
