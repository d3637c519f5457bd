// Sorting and the ready-made comparators run through scripts.
#include <string>

#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

using testing::expect_scripts;
using testing::ScriptContext;

TEST(StdSort, DefaultOrderIsStableAndChosenByTheLaterElement) {
    expect_scripts({
        {"std:sort $[3, 1, 2, 1, 0]", "$[0,1,1,2,3]"},
        {"std:sort $[]", "$[]"},
        {"std:sort $[\"b\", \"B\", \"ab\", \"a\"]", "$[\"B\",\"a\",\"ab\",\"b\"]"},
        {"std:sort $[2.5, 1.5, -1.0, 0.5]", "$[-1,0.5,1.5,2.5]"},
        // Equal under float comparison: 1 and 1.0 keep their order.
        {"map type ~ std:sort $[1, 1.0, 0.5]", "$[\"float\",\"integer\",\"float\"]"},
        {"map type ~ std:sort $[1.0, 1, 0.5]", "$[\"float\",\"float\",\"integer\"]"},
        {"std:sort $[-5, 10, 7, -5, 0, 100, 3, 2, 1, 9, 8, 6, 5, 4, 11, 12, 15, 14, 13, 20, 19]",
         "$[-5,-5,0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,19,20,100]"},
        // A NaN is never moved ahead, nor is anything moved ahead of it by float comparison.
        {"!n = 0.0 / 0.0; std:str:join \",\" ~ std:sort $[2.0, n, 1.0]", "\"2,NaN,1\""},
        {"std:sort 5", "5"},
        {"std:sort \"cba\"", "\"cba\""},
        {"std:sort ${a = 1}", "${a=1}"},
    });
}

TEST(StdSort, TheResultIsTheSameVector) {
    expect_scripts({
        {"!v = $[3, 1, 2]; !r = std:sort v; std:push r 9; v", "$[1,2,3,9]"},
        {"!v = $[3, 1, 2]; std:sort v; v", "$[1,2,3]"},
        {"!v = $[3, 1, 2]; (std:ref_id (std:sort std:cmp:num:asc v)) == (std:ref_id v)", "$true"},
    });
}

TEST(StdSort, TheComparatorAnswersWhetherTheLaterComesFirst) {
    expect_scripts({
        {"std:sort std:cmp:num:asc $[3, 1, 2]", "$[1,2,3]"},
        {"std:sort std:cmp:num:desc $[3, 1, 2]", "$[3,2,1]"},
        {"std:sort std:cmp:str:asc $[\"b\", \"c\", \"a\"]", "$[\"a\",\"b\",\"c\"]"},
        {"std:sort std:cmp:str:desc $[\"b\", \"c\", \"a\"]", "$[\"c\",\"b\",\"a\"]"},
        {"std:sort {|2| !(a, b) = @; b - a} $[3, 1, 2]", "$[1,2,3]"},
        {"std:sort {|2| !(a, b) = @; a - b} $[3, 1, 2]", "$[3,2,1]"},
        // -0.5 counts as 0: the pair keeps its order.
        {"std:sort {|2| -0.5 } $[3, 1, 2]", "$[3,1,2]"},
        {"std:sort {|2| $n } $[3, 1, 2]", "$[3,1,2]"},
        // Stability: pairs by their first element only.
        {"std:sort {|2| !(a, b) = @; std:cmp:num:asc a.0 b.0} $[$[2, :a], $[1, :b], $[2, :c], $[1, "
         ":d]]",
         "$[$[1,:b],$[1,:d],$[2,:a],$[2,:c]]"},
        // The earlier element comes first in every call.
        {"!l = $[]; std:sort {|2| !(a, b) = @; std:push l $[a, b]; 0} $[1, 2]; l", "$[$[1,2]]"},
        {"!n = 0; std:sort {|2| .n = n + 1; 0 } $[1]; n", "0"},
        {"!n = 0; std:sort {|2| .n = n + 1; 0 } 5; n", "0"},
        // Only the second of two arguments is sorted.
        {"!v = $[2, 1]; !c = std:cmp:num:asc; $[(std:ref_id (std:sort v c)) == (std:ref_id c), v]",
         "$[$true,$[2,1]]"},
    });
}

TEST(StdSort, Comparators) {
    expect_scripts({
        {"$[std:cmp:num:asc 1 2, std:cmp:num:asc 2 1, std:cmp:num:asc 2 2]", "$[1,-1,0]"},
        {"$[std:cmp:num:desc 1 2, std:cmp:num:desc 2 1, std:cmp:num:desc 2 2]", "$[-1,1,0]"},
        {"$[std:cmp:num:asc 1.5 2, std:cmp:num:asc 2 2.5]", "$[1,0]"},
        {"$[std:cmp:num:asc \"10\" \"9\", std:cmp:str:asc \"10\" \"9\"]", "$[-1,1]"},
        {"!n = 0.0 / 0.0; $[std:cmp:num:asc n 1, std:cmp:num:desc n 1]", "$[-1,1]"},
        {"$[std:cmp:str:asc \"a\" \"b\", std:cmp:str:desc \"a\" \"b\", std:cmp:str:asc :a \"a\"]",
         "$[1,-1,0]"},
    });
    ScriptContext sc;
    EXPECT_NE(sc.run("std:cmp:num:asc 1").find("function expects at least 2 arguments, got 1"),
              std::string::npos);
    EXPECT_NE(sc.run("std:sort[]").find("function expects at least 1 arguments, got 0"),
              std::string::npos);
    EXPECT_NE(sc.run("std:sort 1 2 3").find("function expects at most 2 arguments, got 3"),
              std::string::npos);
}

TEST(StdSort, AComparatorThatPanicsEndsTheSortWithTheLastPanic) {
    ScriptContext sc;
    sc.run("!v = $[3, 2, 1]; !n = 0");
    EXPECT_NE(sc.run("std:sort {|2| !(a, b) = @; .n = n + 1; panic a} v").find("Panic: 2\n"),
              std::string::npos);
    // Every question is still asked (3 before 2, 2 before 1), the last panic is the one returned,
    // and the vector holds what the sort reached.
    EXPECT_EQ(sc.run("$[n, v]"), "$[2,$[3,2,1]]");
    EXPECT_EQ(sc.run("std:sort {|2| panic \"p\"} $[1]"), "$[1]");
}

TEST(StdSort, AComparatorsErrorValueIsTheResult) {
    ScriptContext sc;
    sc.run("!v = $[3, 2, 1]");
    const std::string got = sc.run("std:sort {|2| ? _ == 2 { $e _ } { _1 - _ } } v");
    EXPECT_EQ(got.substr(0, 6), "$e 2 [") << got;
}

TEST(StdSort, AComparatorThatIsNoStrictOrderCannotCorruptTheVector) {
    ScriptContext sc;
    const std::string setup =
        "std:srand 7; !v = $[]; range 1 1000 1 {|| std:push v _ }; "
        "std:shuffle { std:rand 1000 } v; ";
    for (const char* cmp : {"{|2| (std:rand 3) - 1 }", "{|2| -1 }", "{|2| 1 }", "{|2| _ - _1 }",
                            "{|2| (std:rand 2) * 2 - 1 }"}) {
        const std::string code = setup + "std:sort " + cmp +
                                 " v; $[len v, std:fold 0 {|2| _ + _1} v, "
                                 "std:fold 0 {|2| _ * _ + _1} v, (std:sort v).0, v.999]";
        EXPECT_EQ(sc.run(code), "$[1000,500500,333833500,1,1000]") << cmp;
    }
}

TEST(StdSort, AComparatorThatReachesTheVectorCannotCorruptIt) {
    ScriptContext sc;
    // Sorting or writing the vector while it is held is refused, or, by writers that do not
    // check the hold, reported when the sort is done; either way the sort ends with that panic
    // and leaves the vector whole.
    const struct {
        const char* body;
        const char* after;
    } cases[] = {
        // The refused write panics in the comparator: every answer is "no".
        {"std:sort v", "$[3,2,1]"},
        {"v.0 = 99", "$[3,2,1]"},
        {"std:push v 4", "$[3,2,1]"},
        {"std:pop v", "$[3,2,1]"},
        {"std:unshift v 0", "$[3,2,1]"},
        {"std:accum v 0", "$[3,2,1]"},
        // The collection-add operator does not check the hold: the sort finds the change.
        {"v +> 4", "$[1,2,3]"},
    };
    for (const auto& c : cases) {
        sc.run("!v = $[3, 2, 1]");
        const std::string got = sc.run(std::string("std:sort {|2| ") + c.body + "; _1 - _} v");
        EXPECT_NE(got.find("mutate borrowed value"), std::string::npos) << c.body << ": " << got;
        EXPECT_EQ(sc.run("v"), c.after) << c.body;
    }
    // Reading it sees the arrangement from before the sort.
    EXPECT_EQ(sc.run("!v = $[3, 2, 1]; !l = $[]; std:sort {|2| std:push l (std:str:join \"\" v); "
                     "_1 - _} v; $[v, l.0]"),
              "$[$[1,2,3],\"321\"]");
    // An element that refers back to the vector is read, not followed into a loop.
    EXPECT_EQ(sc.run("!v = $[1]; !r = $&& v; std:push v r; std:push v \"a\"; !n = len ~ std:sort "
                     "v; .*r = $n; n"),
              "3");
}

}  // namespace
}  // namespace qorla
