// The std vector and map helpers run through scripts in a default environment.
#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

using testing::expect_scripts;
using testing::ScriptContext;

// The in-place changes reach the vector behind a reference, and push hands back its first argument
// as it was given, so $o(v) comes back still wrapped. On a value that is no vector, push returns
// that value unchanged and pop gives $n instead of a panic.
TEST(StdList, PushUnshiftAndPopChangeTheVectorInPlace) {
    expect_scripts({
        {"!v = $[1]; !w = v; std:push v 2; w", "$[1,2]"},
        {"std:push 5 2", "5"},
        {"!v = $[1]; !o = $o(v); std:push o 2; v", "$[1,2]"},
        {"!v = $[1]; std:push $o(v) 2", "$o($[1,2])"},
        {"!v = $[1]; !r = $&& v; std:push r 2; v", "$[1,2]"},
        {"std:unshift $[1, 2] 0", "$[0,1,2]"},
        {"std:pop $[]", "$n"},
        {"!v = $[1, 2]; $[std:pop v, v]", "$[2,$[1]]"},
        {"std:pop \"ab\"", "$n"},
    });
}

// Delete returns the removed element, or $n when nothing matched. An index past the end or below
// zero leaves the vector as it was, and a map takes the integer 1 as the text key "1".
TEST(StdList, DeleteRemovesByIndexOrKey) {
    expect_scripts({
        {"!v = $[10, 20, 30]; $[std:delete v 1, v]", "$[20,$[10,30]]"},
        {"!v = $[10, 20, 30]; $[std:delete v 3, std:delete v -1, v]", "$[$n,$n,$[10,20,30]]"},
        {"!m = ${(\"1\") = :a, b = 2}; $[std:delete m 1, m]", "$[:a,${b=2}]"},
        {"!m = ${b = 2}; std:delete m :c", "$n"},
        {"std:delete 5 0", "$n"},
    });
}

// Prepend inserts element by element at the front, so added items end up reversed: $[1, 2] with
// $[3, 4] becomes 3,1,2 and then 4,3,1,2. The $<1=>...> marks show that the result is the caller's
// own vector. Appending an empty vector to itself passes because no element is ever added.
TEST(StdList, AppendAndPrependFlattenOneLevel) {
    expect_scripts({
        {"std:append 1 2 3", "$[1,2,3]"},
        {"std:append $n", "$[$n]"},
        {"!v = $[1]; !r = std:append v $[2, 3] 4; $[r, v]", "$[$<1=>$[1,2,3,4],$<1>]"},
        {"std:append $[1] $[$[2]]", "$[1,$[2]]"},
        {"std:prepend $[1] 2 3", "$[3,2,1]"},
        {"std:prepend $[1, 2] $[3, 4]", "$[4,3,1,2]"},
        {"std:append $[1, 2] $[3, 4]", "$[1,2,3,4]"},
        {"!v = $[]; std:append v v", "$[]"},
    });
    // With one element, append reads v under a shared borrow while the add asks for an exclusive
    // one, so it panics instead of growing the vector it is walking over. The $[1] in the message
    // shows that nothing was added.
    ScriptContext sc;
    const std::string got = sc.run("!v = $[1]; std:append v v");
    EXPECT_NE(got.find("Panic: \"Can\\'t mutate borrowed value: $[1]"), std::string::npos) << got;
}

// A count of -1 becomes 18446744073709551615 and is cut to the vector's size, so take returns
// everything and drop nothing. The push onto d must not show in v, which proves that even drop 0
// makes a new vector.
TEST(StdList, TakeAndDropCopyWithUnsignedCounts) {
    expect_scripts({
        {"std:take 2 $[1, 2, 3]", "$[1,2]"},
        {"std:take 5 $[1, 2]", "$[1,2]"},
        {"std:take -1 $[1, 2]", "$[1,2]"},
        {"std:take 0 $[1, 2]", "$[]"},
        {"std:drop 1 $[1, 2, 3]", "$[2,3]"},
        {"std:drop 3 $[1, 2, 3]", "$[]"},
        {"std:drop -1 $[1, 2]", "$[]"},
        {"!v = $[1, 2]; !d = std:drop 0 v; std:push d 3; $[v, d]", "$[$[1,2],$[1,2,3]]"},
        {"std:take 1 $&& $[7, 8]", "$[7]"},
    });
    // Unlike keys or reverse, which give $n for a kind they don't handle, these two pass on the
    // panic of the list operation.
    ScriptContext sc;
    const std::string got = sc.run("std:drop 1 \"abc\"");
    EXPECT_NE(got.find("Panic: \"Can\\'t do list operation with non list value: \\\"abc\\\""),
              std::string::npos)
        << got;
}

// The source vector keeps its order, since reverse builds a new value. An iterator comes back as a
// vector, and the keys of a vector are its positions counted from 0.
TEST(StdList, ReverseKeysAndValues) {
    expect_scripts({
        {"std:reverse \"abc\"", "\"cba\""},
        {"std:reverse :abc", "$n"},
        {"std:reverse $iter $[1, 2, 3]", "$[3,2,1]"},
        {"std:reverse $i(1, 2, 3)", "$i(3,2,1)"},
        {"!v = $[1, 2]; $[std:reverse v, v]", "$[$[2,1],$[1,2]]"},
        {"std:keys $[7, 8]", "$[0,1]"},
        {"std:keys $f(1, 2, 3)", "$[0,1,2]"},
        {"std:values $f(1, 2, 3)", "$[1,2,3]"},
        {"std:keys 5", "$n"},
        {"std:keys ${a = 1}", "$[\"a\"]"},
        {"std:values ${a = 1}", "$[1]"},
    });
}

// The first argument's kind decides how the others are converted. For bytes, the integer 300 keeps
// its low byte, 300 - 256 = 44, which is a comma, while the float 300.7 stops at 255. A vector
// accumulator changes for the caller too, but the string s stays "a".
TEST(StdList, AccumAddsByTheAccumulatorsKind) {
    expect_scripts({
        {"!s = \"a\"; $[std:accum s \"b\" 1, s]", "$[\"ab1\",\"a\"]"},
        {"std:accum 1 2 \"3\"", "6"},
        {"std:accum 1.5 1", "2.5"},
        {"std:accum $b\"\" 300 300.7", "$b\",\\xFF\""},
        {"!v = $[1]; !w = std:accum v 2; $[w, v]", "$[$<1=>$[1,2],$<1>]"},
        {"std:accum $n 1", "$n"},
    });
}

}  // namespace
}  // namespace qorla
