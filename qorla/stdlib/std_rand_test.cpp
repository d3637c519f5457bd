// The std random number and hashing builtins run through scripts.
#include <gtest/gtest.h>

#include <thread>

#include "qorla/runtime/util.h"
#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

using testing::expect_scripts;

// Runs in a new thread because rand_state() belongs to the thread: an earlier test's std:srand on
// the runner's thread would otherwise change the first draw.
TEST(StdRand, AFreshThreadStartsFromTheFixedSeed) {
    std::string first;
    std::thread([&] {
        testing::ScriptContext sc;
        first = sc.run("std:rand[]");
    }).join();
    EXPECT_EQ(first, "0.2789502572408813");
}

// Seeding with 42 makes the raw draw repeatable, so "i64" can be checked as an exact number, while
// bounded draws are checked by type and range. A reference bound is dereferenced first: $&& 1
// becomes the integer 1, and z % 1 is 0.
TEST(StdRand, SeededDrawsAndRanges) {
    expect_scripts({
        {"std:srand 42; std:rand \"i64\"", "-4767286540954276203"},
        {"std:srand 42; std:rand :i64", "-4767286540954276203"},
        {"std:srand 42; !a = std:rand[]; std:srand 42; a == std:rand[]", "$true"},
        {"std:srand 42; !r = std:rand 10; $[is_int r, r >= 0, r < 10]", "$[$true,$true,$true]"},
        {"std:srand 42; !r = std:rand 2.5; $[is_float r, r >= 0.0, r < 2.5]",
         "$[$true,$true,$true]"},
        // A bound of 0 has no remainder: 0, and no division.
        {"std:srand 42; $[std:rand 0, std:rand $n, std:rand \"x\"]", "$[0,0,0]"},
        {"std:srand 42; std:rand $&& 1", "0"},
        {"std:srand 42; std:rand 7.0 - 7.0", "0"},
    });
}

// A draw adds a fixed step to the state: 0 becomes -7046029254386353131 and 42 becomes
// -7046029254386353089, exactly 42 more. Counts of 0 and -2 draw nothing and leave the state
// alone. The plain 5 reads as state 0 and has no element to write back to, so both draws agree.
TEST(StdRand, SplitMixStatesLiveInVectors) {
    expect_scripts({
        {"!s = std:rand:split_mix64_new_from 42; $[std:rand:split_mix64_next s, s]",
         "$[-4767286540954276203,$[-7046029254386353089]]"},
        {"!s = std:rand:split_mix64_new_from 42; std:rand:split_mix64_next s 3",
         "$[-4767286540954276203,2949826092126892291,5139283748462763858]"},
        {"!s = std:rand:split_mix64_new_from 42; $[std:rand:split_mix64_next s 0, s]",
         "$[$[],$[42]]"},
        {"!s = std:rand:split_mix64_new_from 42; std:rand:split_mix64_next s -2", "$[]"},
        {"$[std:rand:split_mix64_next 5, std:rand:split_mix64_next 5]",
         "$[-2152535657050944081,-2152535657050944081]"},
        {"!s = $[]; std:rand:split_mix64_next s; s", "$[-7046029254386353131]"},
        {"!s = std:rand:split_mix64_new_from 0; std:rand:split_mix64_next_closed_open01 s",
         "0.8833108082136426"},
        {"!s = std:rand:split_mix64_new_from 0; !v = std:rand:split_mix64_next_open01 s 2; "
         "$[len v, v.0 > 0.0, v.0 < 1.0]",
         "$[2,$true,$true]"},
        {"!s = std:rand:split_mix64_new_from 0; std:rand:split_mix64_next_open_closed01 s",
         "0.8833108082136427"},
        {"!s = std:rand:split_mix64_new[]; $[is_int s.0, s.0 > 1700000000]", "$[$true,$true]"},
        {"!a = std:rand:split_mix64_new_from 9; !b = std:copy a; std:rand:split_mix64_next a; "
         "std:rand:split_mix64_next b; a == b",
         "$false"},
    });
}

// With a function giving 0, $[1,2,3,4] swaps position 0 with 3, 2 and 1 in turn: 4231, 3241, 2341.
// A result of -1 counts by its magnitude, and a panic counts as 0. One element needs no swap, so
// the function isn't called.
TEST(StdRand, ShuffleDrawsFromTheScriptFunction) {
    expect_scripts({
        {"std:shuffle { 0 } $[1, 2, 3, 4]", "$[2,3,4,1]"},
        {"!n = 0; std:shuffle { .n = n + 1; 0 } $[1]; n", "0"},
        {"std:shuffle { 0 } 5", "5"},
        {"!v = $[1, 2, 3]; std:shuffle { -1 } v; v", "$[1,3,2]"},
        {"std:shuffle { panic \"x\" } $[1, 2, 3]", "$[2,3,1]"},
        // Positions the function removed are skipped.
        {"!v = $[1, 2, 3, 4]; std:shuffle { std:pop v; 0 } v", "$[1]"},
    });
}

// Arguments feed one running hash with no separator, so "a" "b" equals "ab", and $n adds no bytes.
// Integers and floats go in as eight bytes, which is why 1 and 1.0 differ, but a reference to 5
// goes in as the text "5".
TEST(StdRand, Fnv1aHashesOneByteStream) {
    expect_scripts({
        {"std:hash:fnv1a \"\"", "-3750763034362895579"},
        {"std:hash:fnv1a $n", "-3750763034362895579"},
        {"std:hash:fnv1a \"a\"", "-5808556873153909620"},
        {"std:hash:fnv1a \"a\" \"b\"", "620445648566982762"},
        {"std:hash:fnv1a \"ab\"", "620445648566982762"},
        {"std:hash:fnv1a :a 'b'", "620445648566982762"},
        {"std:hash:fnv1a 1", "-6284782960179005422"},
        {"(std:hash:fnv1a $&& 5) == (std:hash:fnv1a \"5\")", "$true"},
        {"(std:hash:fnv1a $b\"\\xE9\") == (std:hash:fnv1a 'é')", "$true"},
        {"(std:hash:fnv1a 1.0) == (std:hash:fnv1a 1)", "$false"},
    });
}

}  // namespace
}  // namespace qorla
