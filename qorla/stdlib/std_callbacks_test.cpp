// Builtins that call a script function and get an error value back: the error value is their
// result, as the loop statements would refuse to drop it; it never turns into text, a sort
// answer or part of a vector.
#include <gtest/gtest.h>

#include <string>

#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

TEST(StdCallbacks, AnErrorValueOfTheCallbackIsTheResult) {
    // Each call counts itself in n and returns an error value; the result is reported as
    // $[is an error, its text, calls made].
    const char* const calls[] = {
        "$rg/a/ \"aaa\" f",
        "$rs/a/ \"aaa\" f",
        "std:re:map \"a\" f \"aaa\"",
        "std:re:replace_all \"a\" f \"aaa\"",
        "std:sort f $[2, 1]",
        "std:measure_time :ms f",
        "std:xml:read_sax \"<a/>\" f",
    };
    for (const char* call : calls) {
        const std::string code = std::string("!n = $&0; !f = {|| .n = n + 1; $e \"cb\"}; !r = ") +
                                 call + "; $[is_err r, unwrap_err r, $*n]";
        EXPECT_EQ(testing::run(code), "$[$true,\"cb\",1]") << call;
    }
}

TEST(StdCallbacks, AnErrorValueAfterGoodResultsStillEndsTheWalk) {
    const char* const calls[] = {
        "$rg/a/ \"aaaa\" f",
        "$rs/a/ \"aaaa\" f",
        "std:re:map \"a\" f \"aaaa\"",
        "std:re:replace_all \"a\" f \"aaaa\"",
        "std:xml:read_sax \"<a><b/><c/></a>\" f",
        "$[1, 2, 3, 4] f",
        "${a=1, b=2, c=3} f",
        "\"aaaa\" f",
        "$b\"aaaa\" f",
        "($iter $[1, 2, 3, 4]) f",
        "f +> 1 +> 2 +> 3",
        "f +> ($iter $[1, 2, 3, 4])",
    };
    for (const char* call : calls) {
        const std::string code =
            std::string("!n = $&0; !f = {|| .n = n + 1; ? $*n == 2 { $e \"cb\" } \"x\"}; !r = ") +
            call + "; $[is_err r, unwrap_err r, $*n]";
        EXPECT_EQ(testing::run(code), "$[$true,\"cb\",2]") << call;
    }
}

}  // namespace
}  // namespace qorla
