// The deepest trees the compiler accepts fit the stack of a thread: long operator chains up to
// the nesting limit, and the deepest nesting the parser accepts, compiled and run.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"
#include "testkit/small_stack.h"

namespace qorla {
namespace {

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(CompileDepth, TheDeepestAcceptedTreesFitAThreadStack) {
    testkit::run_on_stack(testkit::kSmallStack, [] {
        const size_t n = kMaxCompileDepth - 2;
        EXPECT_EQ(testing::run("1" + repeat(" + 1", n)), std::to_string(n + 1));
        const std::string refused = testing::run("1" + repeat(" + 1", n + 10));
        EXPECT_NE(refused.find("Nested too deeply"), std::string::npos) << refused;
        // The parser's own limit: 256 levels of brackets.
        EXPECT_EQ(testing::run(repeat("$[", 250) + repeat("]", 250) + "; 1"), "1");
        EXPECT_EQ(testing::run("!f = { _ }; " + repeat("f (", 120) + "5" + repeat(")", 120)), "5");
        EXPECT_EQ(testing::run(repeat("{ ", 120) + "7" + repeat(" }[]", 120)), "7");
        EXPECT_EQ(testing::run(repeat("? 1 { ", 120) + "8" + repeat(" }", 120)), "8");
    });
}

}  // namespace
}  // namespace qorla
