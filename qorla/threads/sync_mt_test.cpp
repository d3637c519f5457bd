// Shared value cells, channels and slots through scripts, within one thread and between script
// threads: values crossing, order, waiting, time-outs and the methods' refusals.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"
#include "qorla/threads/sync.h"

namespace qorla {
namespace {

using testing::expect_scripts;
using testing::run;

// A script whose outcome holds the text (a panic's message, an error's).
struct Holds {
    const char* code;
    const char* text;
};

// Looks for the text anywhere in the outcome, so a case may give just the telling part of a longer
// message. The search is case-sensitive and runs over the printed outcome, where a quote inside a
// string appears as a backslash and a quote. A failing case prints its script with what it gave.
void expect_holding(std::initializer_list<Holds> cases) {
    for (const Holds& c : cases) {
        const std::string got = run(c.code);
        EXPECT_NE(got.find(c.text), std::string::npos) << c.code << " gave " << got;
    }
}

// Sender and receiver are the same thread here, so the cases show what the conversion does to a
// value and nothing about timing. Characters, bytes, iterators, functions and references have no
// crossing form: six of them go in and six $n come out, keeping the vector's length. A sent error
// arrives as an error whose value has two elements, the original value and a string.
TEST(SyncValues, ValuesCrossAsCopies) {
    expect_scripts({
        {"!c = std:sync:mpsc:new[]; c.send $[1, \"x\", $o(2), $f(1.5, 2)]; c.recv[]",
         "$[1,\"x\",$o(2),$f(1.5,2)]"},
        {"!c = std:sync:mpsc:new[]; c.send ${a=1, b=$[:s]}; !m = c.recv[]; $[m.a, m.b]",
         "$[1,$[:s]]"},
        {"!c = std:sync:mpsc:new[]; c.send $['x', $b'y', $iter $[1,2], { 1 }, $&& 1, "
         "$&& $[2]]; c.recv[]",
         "$[$n,$n,$n,$n,$n,$n]"},
        // A part held twice arrives as one part held twice; the sent value is left alone.
        {"!c = std:sync:mpsc:new[]; !m = ${a=1}; c.send $[m, m]; !r = c.recv[]; r.0.a = 2; "
         "$[r.1.a, m.a]",
         "$[2,1]"},
        {"!c = std:sync:mpsc:new[]; c.send $[$o(), $o($n)]; c.recv[]", "$[$o(),$o($n)]"},
        {"!c = std:sync:mpsc:new[]; c.send $p(1, $i(1,2,3)); c.recv[]", "$p(1,$i(1,2,3))"},
        {"!c = std:sync:mpsc:new[]; c.send ($e \"boom\"); !e = unwrap_err c.recv[]; "
         "$[e.0, is_str e.1, len e]",
         "$[\"boom\",$true,2]"},
    });
}

// Each script acts through the received handle and looks through the original one, so the result
// can only come from a shared object. Writing 5 through b and reading 5 through a is such a case.
// The handles are also sent inside a vector and stored inside another cell, since nesting must not
// turn them into copies.
TEST(SyncValues, HandlesArriveOnTheSameObject) {
    expect_scripts({
        {"!c = std:sync:mpsc:new[]; !a = std:sync:atom:new 1; c.send a; !b = c.recv[]; "
         "b.write 5; a.read[]",
         "5"},
        {"!c = std:sync:mpsc:new[]; !d = std:sync:mpsc:new[]; c.send d; (c.recv[]).send 3; "
         "d.recv[]",
         "3"},
        {"!c = std:sync:mpsc:new[]; !s = std:sync:slot:new[]; c.send $[s]; (c.recv[]).0.send 4; "
         "s.try_recv[]",
         "$o(4)"},
        {"!a = std:sync:atom:new 0; !b = std:sync:atom:new a; (b.read[]).write 8; a.read[]", "8"},
    });
}

// Pushing v into itself makes a cycle of counted references, so these scripts pop it again once
// the refusal is in r; otherwise the vector would keep itself alive. The nesting case has no
// cycle: it wraps 1 in 1500 vectors, which is deeper than the conversion goes.
TEST(SyncValues, ValuesThatContainThemselvesAreRefused) {
    expect_holding({
        {"!c = std:sync:mpsc:new[]; !v = $[1]; std:push v v; !r = c.send v; std:pop v; r",
         "Value cannot cross threads: value contains itself"},
        {"!v = $[]; std:push v v; !r = std:sync:atom:new v; std:pop v; r", "value contains itself"},
        {"!s = std:sync:slot:new[]; !v = 1; range 1 1500 1 { .v = $[v]; _ }; s.send v",
         "value nested too deeply"},
        {"!a = std:sync:atom:new 1; !v = $[]; std:push v v; !r = a.swap v; std:pop v; "
         "$[r, a.read[]]",
         "value contains itself"},
    });
    // A refused swap must leave the cell as it was: the new value is converted before the old one
    // is given up, so the read still finds 1.
    expect_scripts({
        {"!a = std:sync:atom:new 1; !v = $[]; std:push v v; !r = a.swap v; std:pop v; a.read[]",
         "1"},
    });
}

// The first script records each step's result: read gives 1, swap 2 gives the old value 1, read
// gives 2, write 3 gives the written value 3, and the last read gives 3. The second pushes onto a
// value it has read and finds the cell still holding $[1], so a read hands out a copy.
TEST(SyncAtom, ReadWriteSwap) {
    expect_scripts({
        {"!a = std:sync:atom:new 1; !r = $[a.read[]]; std:push r (a.swap 2); std:push r a.read[]; "
         "std:push r (a.write 3); std:push r a.read[]; r",
         "$[1,1,2,3,3]"},
        {"!a = std:sync:atom:new $[1]; !v = a.read[]; std:push v 2; a.read[]", "$[1]"},
    });
    expect_holding({
        {"(std:sync:atom:new 1).bump[]", "Unknown method called: bump"},
        {"(std:sync:atom:new 1).write[]", "write method expects 1 argument"},
    });
}

// recv gives the bare value, while try_recv and recv_timeout wrap it in an optional and give $o()
// when nothing came. A negative time counts as already over. The largest count of seconds must not
// overflow into a time in the past, and a message that is already there is delivered whatever the
// time-out.
TEST(SyncChannel, FirstInFirstOutWithTimeOuts) {
    expect_scripts({
        {"!c = std:sync:mpsc:new[]; c.send 1; c.send 2; c.send 3; "
         "$[c.recv[], c.recv[], c.recv[], c.try_recv[]]",
         "$[1,2,3,$o()]"},
        {"!c = std:sync:mpsc:new[]; c.send 1; $[c.try_recv[], c.try_recv[]]", "$[$o(1),$o()]"},
        {"!c = std:sync:mpsc:new[]; c.recv_timeout 10", "$o()"},
        {"!c = std:sync:mpsc:new[]; c.recv_timeout -1000000", "$o()"},
        {"!c = std:sync:mpsc:new[]; c.send 1; c.recv_timeout $p(:s, 9223372036854775807)", "$o(1)"},
        {"!c = std:sync:mpsc:new[]; c.send 1; c.recv_timeout $p(:ns, 1)", "$o(1)"},
    });
    expect_holding({
        {"(std:sync:mpsc:new[]).send[]", "send method expects 1 argument"},
        {"(std:sync:mpsc:new[]).send 1 2", "send method expects 1 argument"},
        {"(std:sync:mpsc:new[]).recv_timeout[]", "recv_timeout method expects 1 argument"},
        {"(std:sync:mpsc:new[]).recv_timeout \"x\"", "Bad duration: \\\"x\\\""},
        {"(std:sync:mpsc:new[]).peek[]", "unknown method called: peek"},
    });
}

// Just the lower bound is checked, because a busy machine may wake the thread much later. The
// clock is read before the script starts, so the measured span covers the whole wait.
TEST(SyncChannel, WaitsAboutTheDuration) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(run("(std:sync:mpsc:new[]).recv_timeout $p(\"ms\", 30)"), "$o()");
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(30));
}

// The first receiver compares each message with a counter running from 1 to 200, so a swapped or
// repeated message clears ok. With two senders the messages carry the sender's name, and last
// keeps the latest number per name; 2 times 100 messages are taken, and how the two streams
// interleave is left open.
TEST(SyncChannel, MessagesBetweenThreadsKeepTheirOrder) {
    expect_scripts({
        {"!c = std:sync:mpsc:new[]; "
         "!h = std:thread:spawn \"range 1 200 1 { THREAD_ARG0.send _ }; :done\" $[c]; "
         "!ok = $t; !n = 1; while { n <= 200 } { ? (c.recv[]) != n { .ok = $f }; .n = n + 1 }; "
         "$[ok, h.join[]]",
         "$[$true,:done]"},
        // Two senders: each one's messages arrive in its own order.
        {"!c = std:sync:mpsc:new[]; !code = \"range 1 100 1 { THREAD_ARG0.send $[THREAD_ARG1, "
         "_] }\"; "
         "!a = std:thread:spawn code $[c, :a]; !b = std:thread:spawn code $[c, :b]; "
         "!last = ${a=0, b=0}; !ok = $t; range 1 200 1 { _; !m = c.recv[]; "
         "? m.1 != (last.(m.0) + 1) { .ok = $f }; last.(m.0) = m.1 }; a.join[]; b.join[]; "
         "$[ok, last.a, last.b]",
         "$[$true,100,100]"},
        {"!c = std:sync:mpsc:new[]; "
         "std:thread:spawn \"std:thread:sleep 20; THREAD_ARG0.send 5\" $[c]; c.recv[]",
         "5"},
    });
}

// A slot holds one value: after sending 1 and then 2, recv gives 2 and nothing is left. The timed
// wait for emptiness gives $true when the slot is empty and $false when the time ran out first, so
// -5 on a full slot gives $false at once.
TEST(SyncSlot, OneValueThatSendsReplace) {
    expect_scripts({
        {"!s = std:sync:slot:new[]; !r = $[s.check_empty[]]; s.send 5; "
         "std:push r s.check_empty[]; std:push r s.try_recv[]; std:push r s.check_empty[]; r",
         "$[$true,$false,$o(5),$true]"},
        {"!s = std:sync:slot:new[]; s.send 1; s.send 2; $[s.recv[], s.try_recv[]]", "$[2,$o()]"},
        {"!s = std:sync:slot:new[]; s.recv_timeout $p(\"ms\", 20)", "$o()"},
        {"!s = std:sync:slot:new[]; s.send 3; s.recv_timeout 20", "$o(3)"},
        {"!s = std:sync:slot:new[]; s.send 1; s.wait_empty_timeout 20", "$false"},
        {"!s = std:sync:slot:new[]; $[s.wait_empty_timeout 20, s.wait_empty[]]", "$[$true,$true]"},
        {"!s = std:sync:slot:new[]; s.wait_empty_timeout $p(:s, 9223372036854775807)", "$true"},
        {"!s = std:sync:slot:new[]; s.send 1; s.wait_empty_timeout -5", "$false"},
    });
    expect_holding({
        {"(std:sync:slot:new[]).send 1 2", "send method expects 1 argument"},
        {"(std:sync:slot:new[]).recv_timeout[]", "recv_timeout method expects 1 argument"},
        {"(std:sync:slot:new[]).wait_empty_timeout 1 2",
         "wait_empty_timeout method expects 1 argument"},
        {"(std:sync:slot:new[]).wait_empty_timeout $p(:min, 1)", "Bad duration: $p(:min,1)"},
        {"(std:sync:slot:new[]).take[]", "unknown method called: take"},
    });
}

TEST(SyncSlot, WaitsForAnotherThread) {
    expect_scripts({
        // recv waits until the thread sends.
        {"!s = std:sync:slot:new[]; std:thread:spawn \"std:thread:sleep 20; THREAD_ARG0.send 9\" "
         "$[s]; s.recv[]",
         "9"},
        // wait_empty waits until the thread takes the value.
        {"!s = std:sync:slot:new[]; s.send 1; "
         "!h = std:thread:spawn \"std:thread:sleep 20; THREAD_ARG0.recv[]\" $[s]; "
         "$[s.wait_empty[], s.check_empty[], h.join[]]",
         "$[$true,$true,1]"},
        // A hand-over in lock step: every value reaches the receiver, none is overwritten.
        {"!s = std:sync:slot:new[]; "
         "!h = std:thread:spawn \"range 1 100 1 { THREAD_ARG0.wait_empty[]; THREAD_ARG0.send _ "
         "}\" $[s]; "
         "!sum = 0; range 1 100 1 { .sum = sum + s.recv[]; _ }; h.join[]; sum",
         "5050"},
    });
}

// An empty result stands for no deadline. 2^62 seconds is about 4.6e18, while a signed 64-bit
// count of nanoseconds ends near 9.2e9 seconds, so adding such a duration to the clock unchecked
// would wrap to a moment in the past.
TEST(SyncDeadline, ATimeTooLargeForTheClockWaitsWithoutEnd) {
    EXPECT_FALSE(deadline_after(Duration{UINT64_MAX, 999999999}).has_value());
    EXPECT_FALSE(deadline_after(Duration{uint64_t{1} << 62, 0}).has_value());
    // Read before the deadline is made, so the difference is at least the full duration. The upper
    // bound of 2 seconds leaves almost a second for a delay between the two readings.
    const auto now = std::chrono::steady_clock::now();
    const auto soon = deadline_after(Duration{1, 500});
    ASSERT_TRUE(soon.has_value());
    EXPECT_GE(*soon - now, std::chrono::seconds(1));
    EXPECT_LT(*soon - now, std::chrono::seconds(2));
}

}  // namespace
}  // namespace qorla
