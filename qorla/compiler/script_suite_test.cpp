// Small scripts for every compile form, evaluated end to end (parser, compiler, VM, core
// builtins) and compared with their results in literal syntax.
#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

// Each test builds a local table pairing a script with the text its run must give, and passes it
// to run_all, which compares the two row by row. Compile errors and panics come back from the run
// as text too, so the failure rows need no other path than the successful ones. A row therefore
// fixes the value, its printed form and, for failures, the message with its position.
struct Script {
    const char* code;
    // Compared as a whole. Strings keep their quotes, so \"123\" is a string where 6 is a number,
    // and none prints as $n. A float without a fraction prints like an integer: 1.5 + 2.5 gives 4.
    const char* result;
};

// n must be the table's element count. The callers take it with std::size, which compiles because
// each table is a real array and not a pointer.
void run_all(const Script* scripts, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // EXPECT_EQ does not stop the test, so one failing row still lets the later ones run; the
        // streamed script tells which row failed.
        EXPECT_EQ(testing::run(scripts[i].code), scripts[i].result) << scripts[i].code;
    }
}

// A block has its own scope, whether it is called or run inline by `?`: the inner x becomes 10 + 1
// = 11 and the outer one stays 1. A constant is not bound that way: L, defined inside f, is still
// readable after it. Constants destructure like variables, from a vector by position with extra
// elements ignored, from a map by name with none for a missing key.
TEST(ScriptSuite, Definitions) {
    const Script s[] = {
        {"!x = 1; !y = x + 1; $[x, y]", "$[1,2]"},
        {"!x = 1; !x = x + 1; x", "2"},
        {"!x = 5", "$n"},
        {"!x = 1; { !x = 2; x }[]; x", "1"},
        {"!x = 1; ? $t { !x = 10; .x = x + 1 }; x", "1"},
        {"!:global g = 4; !f = { g * 2 }; f[]", "8"},
        {"!:global (a, b) = $[1, 2]; a + b", "3"},
        {"!:const K = 3; !:const (P, Q) = $[\"x\", \"y\", \"z\"]; $[K, P, Q]", "$[3,\"x\",\"y\"]"},
        {"!:const M = ${a = 1, b = $[2]}; $[M.a, M.b.0]", "$[1,2]"},
        {"!:const V = $f(1, 2.5); V", "$f(1,2.5)"},
        {"!:const (A, B) = ${B = 2}; $[A, B]", "$[$n,2]"},
        {"!f = { !:const L = 9; L }; $[f[], L]", "$[9,9]"},
    };
    run_all(s, std::size(s));
}

// `!=` and `is_none` run without a call of their builtins and give what the builtins give:
// `!=` is `==` turned and takes errors.
TEST(ScriptSuite, InequalityAndTheNoneTestGiveWhatTheirBuiltinsGive) {
    // Numbers of different kinds are unequal, so `1 != 1.0` is true. Vectors compare by identity
    // (v equals itself but not a fresh $[1]), while strings and pairs compare by content. In the
    // loop i is raised before the test, so n gathers 1 + 3 + 5 = 9. An empty optional counts as
    // none; an optional or a reference holding none does not.
    const Script s[] = {
        {"$[1 != 2, 2 != 2, 1 != 1.0, 1.5 != 1.5, $n != $n, $t != $f, :a != :a]",
         "$[$true,$false,$true,$false,$false,$true,$false]"},
        {"!v = $[1]; $[\"ab\" != \"ab\", v != v, v != $[1], (1 => 2) != (1 => 2)]",
         "$[$false,$false,$true,$false]"},
        {"!x = 3; !f = { _ != x }; $[f 3, f 4, ($e 1) != 2]", "$[$false,$true,$true]"},
        {"!n = 0; !i = 0; while { i != 5 } { .i = i + 1; ? i % 2 != 0 { .n = n + i } }; n", "9"},
        {"!ne = `!=`; ne 1 2", "$true"},
        // `is_none` runs without the builtin's call and gives what the builtin gives.
        {"!x = $n; !f = { x }; $[is_none $n, is_none 0, is_none $f, is_none \"\", is_none f[]]",
         "$[$true,$false,$false,$false,$true]"},
        {"$[is_none $o(), is_none $o($n), is_none ($e 1), is_none $&& $n, is_none $[]]",
         "$[$true,$false,$false,$false,$false]"},
        {"!t = is_none; !n = 0; iter x $[1, $n, 2] { ? (is_none x) { .n = n + 1 } }; $[t $n, n]",
         "$[$true,1]"},
        // Tested where it lies: a pushed value is dropped (its drop function runs), an argument,
        // an element, a captured variable; the result over a string.
        {"!log = $[]; !r = is_none (std:to_drop { std:push log 1 }); $[r, log]", "$[$false,$[1]]"},
        {"$[{ is_none _ } $n, { is_none _ } 1, { is_none _.0 } $[$[1]], { is_none _.1 } $[$[1]]]",
         "$[$true,$false,$false,$true]"},
        {"!v = $[$n]; !x = \"s\"; .x = is_none v.0; x", "$true"},
        {"!v = $[1]; !f = { is_none v }; .v = $n; f[]", "$true"},
    };
    run_all(s, std::size(s));
}

// The kind of the value decides how the names are filled: vectors by position, maps by name, and a
// plain value such as 7 goes to both names. The right side is complete before a target is written,
// which is why `.(a, b) = $[b, a]` swaps.
TEST(ScriptSuite, AssignmentAndDestructuring) {
    // Names beyond the end differ by source: assigning $[c, a] to three variables sets the third
    // to none, but assigning $p(9, 8) leaves c at 3. In a definition the third name is none for
    // both. `.*x` on a variable that holds no reference assigns the variable itself.
    const Script s[] = {
        {"!a = 1; .a = a + 1; a", "2"},
        {"!a = 1; !b = 2; .(a, b) = $[b, a]; $[a, b]", "$[2,1]"},
        {"!(a, b, c) = $p(1, 2); $[a, b, c]", "$[1,2,$n]"},
        {"!(a, b, c) = $[1, 2]; $[a, b, c]", "$[1,2,$n]"},
        {"!(a, b) = ${a = 1, c = 3}; $[a, b]", "$[1,$n]"},
        {"!(x, y) = $f(1.5, 2.5, 3.5); $[x, y]", "$[1.5,2.5]"},
        {"!(x, y, z) = $i(1, 2); $[x, y, z]", "$[1,2,$n]"},
        {"!(a, b) = 7; $[a, b]", "$[7,7]"},
        {"!a = 1; !b = 2; !c = 3; .(a, b, c) = $[c, a]; $[a, b, c]", "$[3,1,$n]"},
        {"!a = 1; !b = 2; !c = 3; .(a, b, c) = $p(9, 8); $[a, b, c]", "$[9,8,3]"},
        {"!r = $&& 1; .*r = 7; $*r", "7"},
        {"!r1 = $&& 1; !r2 = $&& 2; .*(r1, r2) = $[10, 20]; $[$*r1, $*r2]", "$[10,20]"},
        {"!x = 1; .*x = 2; x", "2"},
        {"!:global (g1, g2) = ${g1 = :one, g2 = :two}; $[g1, g2]", "$[:one,:two]"},
        {"!f = { !(x, y) = @; x - y }; f 10 3", "7"},
        // The arguments taken apart where they lie: fewer than the names read none, each call's
        // names are its own (the closures keep them), and a change to one leaves `@` alone.
        {"!f = {|| !(x, y) = @; $[x, y] }; $[f[], f 1, f 1 2 3]", "$[$[$n,$n],$[1,$n],$[1,2]]"},
        {"!f = { !(x) = @; { x } }; !g = f 1; !h = f 2; $[g[], h[]]", "$[1,2]"},
        {"!f = {|| !(x, y) = @; .x = 5; $[x, @] }; f 1 2", "$[5,$[1,2]]"},
        {"!fs = $[]; !f = {|| iter i 0 => 2 { !(x) = @; fs +> { x } } }; f :a; map { _[] } fs",
         "$[:a,:a]"},
        {"!v = $[1, 2]; !(a, b) = v; .a = 9; v", "$[1,2]"},
        {"!o = ${}; o.a = 1; o.(\"b\") = 2; o.a + o.b", "3"},
    };
    run_all(s, std::size(s));
}

// Every destructuring form with an empty target list: the value is computed (its side effects
// happen), nothing is assigned, and the form's own value is none.
TEST(ScriptSuite, DestructuringWithNoTargets) {
    // The rows with `v +> n` would give $[] if the right side were skipped because nothing
    // receives it. The rows with ${x = 2} and $[5] check the opposite, that a variable or a
    // reference's content outside the list is untouched. A panic on the right side still gets out,
    // and column 13 is where the call's argument starts.
    const Script s[] = {
        {"!() = $[1, 2]", "$n"},
        {"!v = $[]; !() = v +> 1; v", "$[1]"},
        {"!x = 1; !() = ${x = 2}; x", "1"},
        {"!a = 1; .() = $[5]; a", "1"},
        {"!v = $[]; .( ) = v +> 2; v", "$[2]"},
        {"!r = $&& 1; .*() = $[5]; $*r", "1"},
        {"!v = $[]; .*() = v +> 3; v", "$[3]"},
        {"!v = $[]; !:global () = v +> 4; v", "$[4]"},
        {"!:global() = 1; 2", "2"},
        {"!:const () = $[1, 2]; 5", "5"},
        {"!() = panic :stop", "Runtime error: Panic: :stop\n     $n\n    t.qo:1:13 Call [:stop]\n"},
    };
    run_all(s, std::size(s));
}

// A match without any pattern arm needs no pattern compiler: the value is computed, then the
// default branch runs (a block inline, any other expression as its value, not called).
TEST(ScriptSuite, MatchWithOnlyADefault) {
    // $[1,2] shows the order: the matched value's append comes before the default's. The two rows
    // with f separate a block from a name: f as the default is handed back uncalled and so equals
    // itself, while `{ f[] }` is run and gives :called.
    const Script s[] = {
        {"match 1 :d", ":d"},
        {"match 1 { :d }", ":d"},
        {"!x = match 3 { 4 }; x", "4"},
        {"!v = $[]; match (v +> 1) { v +> 2 }; v", "$[1,2]"},
        {"!r = $[]; match 1 { r +> 1 }; r", "$[1]"},
        {"!f = { :called }; (match 1 f) == f", "$true"},
        {"!f = { :called }; match 1 { f[] }", ":called"},
        // An arm with a pattern beside the default.
        {"match 1 x => 2 3", "2"},
    };
    run_all(s, std::size(s));
}

// A closure shares the variable it captures and does not copy its value, so `.c = 2` after f is
// made is seen by f. A recursive function is therefore defined as none first and assigned
// afterwards: its block needs an existing variable to capture.
TEST(ScriptSuite, ClosuresAndUpvalueChains) {
    // In the row giving $[$[3,4,4],1], g raises the x of f from 2 to 3 and then 4, the third
    // element reads that same variable, and the outer x stays 1. `$:x` depends on earlier
    // captures: taken from a plain local it keeps 10, but once a closure has captured x it follows
    // the later assignment and gives 11.
    const Script s[] = {
        {"!a = 0; !inc = { .a = a + _ }; inc 5; inc 6; a", "11"},
        {"!mk = { !n = _; { .n = n + 1; n } }; !c = mk 10; c[]; c[]; c[]", "13"},
        {"!mk = { !n = 0; $[{ .n = n + 1 }, { n }] }; !p = mk[]; p.0[]; p.0[]; p.1[]", "2"},
        {"!a = 1; !f = { !g = { { a + 100 } }; g[] }; (f[])[]", "101"},
        {"!x = 1; !f = { !x = 2; !g = { .x = x + 1; x }; $[g[], g[], x] }; $[f[], x]",
         "$[$[3,4,4],1]"},
        {"!c = 1; !f = { c }; .c = 2; f[]", "2"},
        {"!fib = $n; .fib = { ? _ < 2 { _ } { (fib _ - 1) + (fib _ - 2) } }; fib 20", "6765"},
        {"!:global fac = $n; .fac = { ? _ == 0 1 { _ * (fac _ - 1) } }; fac 10", "3628800"},
        {"!f = { !a = _; { !b = _; { a + b + _ } } }; ((f 1) 2) 3", "6"},
        {"!x = 10; !r = $:x; .x = 11; $*r", "10"},
        {"!x = 10; !f = { x }; !r = $:x; .x = 11; $*r", "11"},
        {"!w = $n; { !t = $&& 5; .w = $w& t; $*w }[]", "5"},
        // Fields of captured values: a map read in place (also through the cell of a variable
        // the closure assigns), others through the general path.
        {"!o = ${a = 1, b = $[2]}; !g = { $[o.a, o.b, o.c] }; g[]", "$[1,$[2],$n]"},
        {"!o = ${a = 1}; !g = { .o = ${a = 2}; o.a }; g[]", "2"},
        {"!o = ${a = ${b = 3}}; !g = { o.a.b }; g[]", "3"},
        {"!v = $[1, 2]; !n = 5; !g = { $[v.a, n.a] }; g[]", "$[$n,$n]"},
    };
    run_all(s, std::size(s));
}

// A `while` gives none even when left by `break 1`. The iterable is computed before the loop's
// name exists, so `iter x $[x, 2]` starts with the outer x, which is back after the loop. Walking
// a map gives pairs with the value first and the key second.
TEST(ScriptSuite, ConditionalsLoopsAndJumps) {
    // `jump` takes the integer part of its index, so 1.9 picks :b, and any index outside the list,
    // 7 as well as -1, picks the last branch.
    const Script s[] = {
        {"? 1 :yes :no", ":yes"},
        {"? 0 :yes :no", ":no"},
        {"? $f :yes", "$n"},
        {"if $t { !x = 5; x * 2 } { 0 }", "10"},
        {"!i = 0; !s = 0; while { i < 10 } { .s = s + i; .i = i + 1 }; s", "45"},
        {"!i = 0; while $f { .i = 1 }; i", "0"},
        {"while $t { break 1 }", "$n"},
        {"!i = 0; while $t { .i = i + 1; ? i > 5 { break[] } }; i", "6"},
        {"!i = 0; !n = 0; while { i < 10 } { .i = i + 1; ? (i % 2) == 0 { next[] }; .n = n + 1 }; "
         "n",
         "5"},
        {"!s = 0; iter i $i(0, 5) { .s = s + i }; s", "10"},
        {"!v = $[]; iter x $[1,2,3,4,5] { ? x == 2 { next[] }; ? x == 4 { break[] }; v +> x }; v",
         "$[1,3]"},
        {"!v = $[]; iter kv ${a = 1} { v +> kv }; v", "$[$p(1,\"a\")]"},
        {"!x = :outer; !v = $[]; iter x $[x, 2] { v +> x }; $[v, x]", "$[$[:outer,2],:outer]"},
        {"!n = 0; iter i $[1,2] { iter j $[1,2,3] { ? j == 2 { break[] }; .n = n + 1 } }; n", "2"},
        {"jump 0 :a :b :c", ":a"},
        {"jump 2 :a :b :c", ":c"},
        {"jump 7 :a :b :c", ":c"},
        {"jump -1 :a :b :c", ":c"},
        {"jump 1.9 :a :b :c", ":b"},
        {"jump 3 :only", ":only"},
        {"!r = $[]; jump 1 { r +> 1 } { r +> 2 } { r +> 3 }; r", "$[2]"},
    };
    run_all(s, std::size(s));
}

// A break or next with no loop of its own in the function leaves the call and acts on the caller's
// loop. `return` leaves the innermost called block, and a loop's inline body is not one, so it
// ends f there; `{ return 5 }[]` ends just that block and f goes on to 6 unless a label names the
// outer function.
TEST(ScriptSuite, BreakAndNextCarryValuesAndCrossCalls) {
    // Order inside the body matters: with `r +> x; f[]` the break comes after the first push and
    // leaves $[1], while with `f[]; r +> x` the next skips every push. In the last row g's break
    // ends the loop in f at its first step, so n is 1 both times and the outer loop completes.
    const Script s[] = {
        {"!f = { break 7 }; !r = $[]; iter x $[1,2] { r +> x; f[] }; r", "$[1]"},
        {"!f = { next[] }; !r = $[]; iter x $[1,2,3] { f[]; r +> x }; r", "$[]"},
        {"!i = 0; !f = { ? i > 2 { break 9 } }; while $t { .i = i + 1; f[] }; i", "3"},
        {"for $[1,2,3] { ? _ == 2 { break :stop }; _ }", ":stop"},
        {"!f = { iter x $[1,2,3] { ? x == 2 { return x * 100 } }; :none }; f[]", "200"},
        {"!f = \\:out { iter x $[1,2,3] { ? x == 2 { return :out x * 100 } }; :none }; f[]", "200"},
        {"!f = \\:out { { return :out 5 }[]; 6 }; f[]", "5"},
        {"!f = { { return 5 }[]; 6 }; f[]", "6"},
        // A callee's own loop is the one its break and next end, also inside a caller's loop;
        // once it has ended, they leave the callee again.
        {"!f = { !n = 0; while $t { .n = n + 1; ? n > 2 { break[] } }; n }; !r = $[]; "
         "iter x $[1,2] { r +> f[] }; r",
         "$[3,3]"},
        {"!f = { !n = 0; while { n < 3 } { .n = n + 1; ? n == 2 { next[] } }; n }; !r = $[]; "
         "iter x $[1,2] { r +> f[] }; r",
         "$[3,3]"},
        {"!f = { iter y $[1] { 0 }; break 4 }; !r = $[]; iter x $[1,2] { r +> x; f[] }; r", "$[1]"},
        {"!f = { while $f { 0 }; next[] }; !r = $[]; iter x $[1,2,3] { f[]; r +> x }; r", "$[]"},
        {"!g = { break 1 }; !f = { !n = 0; iter y $[1,2,3] { .n = n + 1; g[] }; n }; "
         "!r = $[]; iter x $[1,2] { r +> f[] }; r",
         "$[1,1]"},
    };
    run_all(s, std::size(s));
}

// `$+` adds to the innermost open accumulator, also from a function called while it is open, as f
// shows. Once the nested one closes, its result $[2] is added as an item and `$+ 3` reaches the
// outer vector again. `$@@` reads what has been gathered so far, hence a length of 2.
TEST(ScriptSuite, Accumulators) {
    const Script s[] = {
        {"$@vec iter x $[1,2,3] { $+ x * x }", "$[1,4,9]"},
        {"$@int iter x $[1,2,3] { $+ x }", "6"},
        {"$@float iter x $[1,2] { $+ (0.5 + x) }", "4"},
        {"$@string iter x $[1,2,3] { $+ x }", "\"123\""},
        {"$@bytes iter x $[1,2] { $+ x }", "$b\"\\x01\\x02\""},
        {"$@map iter x $[1,2] { $+ (str x) x * 10 }", "${1=10,2=20}"},
        {"$@vec { $+ 1; $+ ($@vec $+ 2); $+ 3 }[]", "$[1,$[2],3]"},
        {"$@vec { $+ 1; $+ 2; $+ (len $@@) }[]", "$[1,2,2]"},
        {"!f = { $+ _ }; $@vec { f 1; f 2 }[]", "$[1,2]"},
        {"$@vec { $+ (is_fun $+) }[]", "$[$true]"},
    };
    run_all(s, std::size(s));
}

TEST(ScriptSuite, CollectionAddOperators) {
    // With a function on the left, each item is a call and the last call's result is the value: 20
    // for `{ _ * 10 }`, none when the last operand is an empty iterator. A break ends the walk of
    // one operand: 2 stops the first iterator before 3, and 4 is still passed. `<+` groups from
    // the right, which keeps 1 before 2.
    const Script s[] = {
        {"$[0] +> 1 +> 2", "$[0,1,2]"},
        {"1 <+ 2 <+ $[0]", "$[1,2,0]"},
        {"${a = 1} +> (:b => 2)", "${a=1,b=2}"},
        {"\"ab\" +> \"c\" +> 1", "\"abc1\""},
        {"!s = 0; { .s = s + _ } +> 1 +> 2; s", "3"},
        {"!s = 0; { .s = s + _ } +> $iter $[1,2,3]; s", "6"},
        {"{ _ * 10 } +> 1 +> 2", "20"},
        {"{ _ } +> 1 +> $iter $[]", "$n"},
        {"!r = $[]; { ? _ == 2 { break[] }; r +> _ } +> ($iter $[1,2,3]) +> ($iter $[4]); r",
         "$[1,4]"},
        {"!v = $[]; !f = { v +> _ }; $[1, 2] +> 3; f 4; v", "$[4]"},
    };
    run_all(s, std::size(s));
}

// A map object finds its methods directly or through _proto and has its data under _data; a vector
// object holds them as elements 0 and 1. Returning $s makes calls chain: 1 + 10 + 5 = 16.
TEST(ScriptSuite, MethodCalls) {
    // The object must outlive its variable during a call: after `.o = 0` the method still reads 3
    // from $s.x. In the last row deep calls itself 200 levels down, and if the caller kept stale
    // positions when the stack grows, its arguments 7 and 8 and its local 14 would come back
    // wrong.
    const Script s[] = {
        {"!C = ${ get = { $data.v }, add = { $data.v = $data.v + _; $s } };"
         "!o = ${ _proto = C, _data = ${ v = 1 } }; (o.add 10).add 5; o.get[]",
         "16"},
        {"!v = $[${ get = { $data } }, 42]; v.get[]", "42"},
        {"!o = ${ f = { $s.x }, x = 3 }; o.f[]", "3"},
        {"!o = ${ f = { _ + _1 } }; o.(\"f\") 1 2", "3"},
        {"!o = ${ a = ${ m = { :inner } } }; o.a.m[]", ":inner"},
        {"!o = ${ n = 0, inc = { $s.n = $s.n + 1 } }; o.inc[]; o.inc[]; o.n", "2"},
        // Methods of captured objects: found, along a vector object, replacing the captured
        // variable while the call runs, and a missing one.
        {"!C = ${ get = { $data.v }, add = { $data.v = $data.v + _; $s } };"
         "!o = ${ _proto = C, _data = ${ v = 1 } }; !g = { (o.add 10).add 5; o.get[] }; g[]",
         "16"},
        {"!v = $[${ get = { $data } }, 42]; !g = { v.get[] }; g[]", "42"},
        {"!o = ${ x = 3 }; o.f = { .o = 0; $s.x }; !g = { $[o.f[], o] }; g[]", "$[3,0]"},
        {"!o = ${ m = 7 }; !g = { o.m[] }; g[]", "7"},
        // A method that grows the value stack (locals at every level): the caller's arguments
        // and locals read after it.
        {"!C = ${ deep = { !a = _; !b = a; !c = b; !d = c; !g = d; !h = g; !k = h;"
         "                 ? k > 0 { $s.deep k - 1 } { $data.n } } };"
         "!f = { !o = ${ _proto = C, _data = ${ n = 5 } }; !a = _ * 2;"
         "       !b = o.deep 200; !c = o.deep 10; $[_, _1, a, b, c] };"
         "f 7 8",
         "$[7,8,14,5,5]"},
    };
    run_all(s, std::size(s));
}

// `_?` unwraps a good value, so 7 + 1 gives 8, and returns an error from the enclosing function;
// with a label it leaves the function so named, which is why g never reaches 3. The error keeps
// the place where it was made. Storing an error in a variable is allowed, unlike dropping it as a
// statement.
TEST(ScriptSuite, ErrorValuesAndTheErrorReturn) {
    const Script s[] = {
        {"!f = { _? $e :bad; :unreached }; f[]", "$e :bad [@ t.qo:1:14 Err]"},
        {"!f = { !r = _? $o(7); r + 1 }; f[]", "8"},
        {"!f = { _? :lbl $e 1; 2 }; !g = \\:lbl { f[]; 3 }; g[]", "$e 1 [@ t.qo:1:19 Err]"},
        {"!r = $e 1; ? (is_err r) { unwrap_err r } { 0 }", "1"},
        {"!x = $o(); x // 5", "5"},
        {"!x = $n; x /$n 5", "5"},
        {"!e = $e 3; e /$e 4", "4"},
        {"!x = 1; .x = $e 2; is_err x", "$true"},
    };
    run_all(s, std::size(s));
}

// A single bad target is refused by the compiler, but the same name in a destructuring list
// compiles and panics when it runs: compare `.nope = 1` with `.(nope) = 1`.
TEST(ScriptSuite, FailuresReportWhereTheyHappened) {
    // The messages hold columns, so changing a script's spacing changes its expected text. For a
    // form with wrong arguments the column is that of its first argument, even when the text
    // blames another: `match 1 2 3` reports 1:7, where the 1 stands. A lone variable name is
    // reported just past its end, so the eleven characters of undefined_x give 1:12.
    const Script s[] = {
        {"undefined_x",
         "Compile error: t.qo:1:12 Compilation Error: Variable 'undefined_x' undefined"},
        {".nope = 1",
         "Compile error: t.qo:1:2 Compilation Error: Can't assign to undefined local "
         "variable 'nope'"},
        {"!:const C = 1; .C = 2",
         "Compile error: t.qo:1:17 Compilation Error: Can't assign to "
         "constant 'C'"},
        {".(nope) = 1",
         "Runtime error: Panic: \"Fatal error in Qorla, can\\'t destructure to NoPos\"\n"
         "    t.qo:1:2 Assign $n\n"},
        {"!:const C = 1; .(C) = 1",
         "Runtime error: Panic: \"Fatal error in Qorla, can\\'t destructure to Const(Int(1))\"\n"
         "    t.qo:1:17 Assign $n\n"},
        {"!r = 0; .*(r) = 2; r", "2"},
        {"$e 2; 3", "Runtime error: Panic: \"Dropped error value: 2\"\n    t.qo:1:4 Err 2\n"},
        {"!x = 1; !:const X = x",
         "Compile error: t.qo:1:22 Compilation Error: Invalid literal in constant definition: "
         "$[$%:Var,:x]"},
        {"$i(1, 2)", "$i(1,2)"},
        {"? 1",
         "Compile error: t.qo:1:3 Compilation Error: ?/if takes 1 or 2 arguments "
         "(condition and expression)"},
        {"while 1",
         "Compile error: t.qo:1:7 Compilation Error: while takes exactly 2 arguments "
         "(condition and expression)"},
        {"iter 1 2 3",
         "Compile error: t.qo:1:6 Compilation Error: iter takes an identifier as "
         "first argument"},
        {"next 1", "Compile error: t.qo:1:6 Compilation Error: next takes no arguments"},
        {"break 1 2", "Compile error: t.qo:1:7 Compilation Error: break takes 0 or 1 arguments"},
        {"jump 1", "Compile error: t.qo:1:6 Compilation Error: jump takes at least 2 arguments"},
        {"match 1", "Compile error: t.qo:1:7 Compilation Error: match takes at least 2 arguments"},
        {"match 1 2 3",
         "Compile error: t.qo:1:7 Compilation Error: match argument 2 is not a "
         "pair: 2"},
        {"? 1 \\:l { 2 }",
         "Compile error: t.qo:1:7 Compilation Error: direct blocks don't "
         "support labels: $[$%:Func,:l,$n,2]"},
        {"? 1 {|1| 2 }",
         "Compile error: t.qo:1:5 Compilation Error: direct blocks don't support "
         "arity: $[$%:Func,$n,$[1,1],2]"},
    };
    run_all(s, std::size(s));
}

}  // namespace
}  // namespace qorla
