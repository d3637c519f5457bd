// The deepest trees the compiler accepts fit the stack of a thread: long operator chains up to
// the nesting limit, and the deepest nesting the parser accepts, compiled and run.
#include <pthread.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "qorla/testing/compiler_testing.h"

namespace qorla {
namespace {

void on_stack_of(size_t bytes, std::function<void()> fn) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t t;
    auto run = [](void* p) -> void* {
        (*static_cast<std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &attr, run, &fn), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
}

std::string repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(CompileDepth, TheDeepestAcceptedTreesFitAThreadStack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers' frames are several times larger: the default stack of a thread.
    constexpr size_t kStack = 8 * 1024 * 1024;
#else
    constexpr size_t kStack = 1024 * 1024;
#endif
    on_stack_of(kStack, [] {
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
