// The deepest trees the compiler accepts fit the stack of a thread: long operator chains up to
// the nesting limit, and the deepest nesting the parser accepts, compiled and run. Values that
// scripts nest a million levels deep print, compare and go away on such a stack too.
#include <functional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qorla/runtime/env.h"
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

// A script that wraps a seed value (by default the symbol :seed) in `n` levels: the loop body
// turns v into the next level. The count is padded, so that positions in the printed values do
// not depend on it.
std::string nested(const std::string& body, size_t n, const std::string& seed = ":seed") {
    return fmt::format("!v = {}; !i = 0; while {{ i < {:>7} }} {{ {}; .i = i + 1 }}", seed, n,
                       body);
}

constexpr size_t kDeep = 1000000;

// One kind of nesting: the loop body that turns v into the next level.
struct Nesting {
    const char* name;
    const char* body;
};

class DeepValues : public ::testing::TestWithParam<Nesting> {};

TEST_P(DeepValues, PrintAsTheResult) {
    const std::string body = GetParam().body;
    testkit::run_on_stack(testkit::kSmallStack, [&] {
        // One level shows what each level adds around the seed.
        const std::string one = testing::run(nested(body, 1) + "; v");
        const size_t seed = one.find(":seed");
        ASSERT_NE(seed, std::string::npos) << one;
        const std::string expected =
            repeat(one.substr(0, seed), kDeep) + ":seed" + repeat(one.substr(seed + 5), kDeep);
        const std::string deep = testing::run(nested(body, kDeep) + "; v");
        EXPECT_EQ(deep.size(), expected.size());
        EXPECT_TRUE(deep == expected) << deep.substr(0, 200);
    });
}

const Nesting kNestings[] = {
    {"Vector", ".v = $[v]"},
    {"VectorSecondElement", ".v = $[0, v]"},
    {"Map", ".v = ${a = v, b = 1}"},
    {"PairFirstPart", ".v = $p(v, 0)"},
    {"PairSecondPart", ".v = $p(0, v)"},
    {"Optional", ".v = $o(v)"},
    {"Error", ".v = $e v"},
    {"ReferenceCell", "!c = $&& 0; .*c = v; .v = c"},
    // Each closure holds the one before as its only upvalue.
    {"Closure", "!mk = { !g = _; { g } }; .v = mk v"},
};

INSTANTIATE_TEST_SUITE_P(EveryKind, DeepValues, ::testing::ValuesIn(kNestings),
                         [](const auto& info) { return std::string(info.param.name); });

// A vector nested a million levels deep: the script that makes it, and its text.
const std::string kBuild = nested(".v = $[v]", kDeep);
std::string deep_text() { return repeat("$[", kDeep) + ":seed" + repeat("]", kDeep); }

TEST(DeepValueScripts, DebugPrintAndAccumulationWriteTheWholeText) {
    testkit::run_on_stack(testkit::kSmallStack, [] {
        testing::ScriptContext s;
        auto out = Rc<StringWriter>::make();
        s.ctx.env().stdio.write = Rc<StdWriter>(Rc<StringWriter>(out));
        const std::string text = deep_text();
        EXPECT_EQ(s.run(kBuild + "; $DEBUG v; len $@string $+ v"), std::to_string(text.size()));
        // The debug print names the position two columns into `$DEBUG`, just after the build.
        const std::string prefix = fmt::format("(t.qo:[1:{}]) DEBUG: ", kBuild.size() + 5);
        EXPECT_TRUE(out->text == prefix + text + "(vector)\n") << out->text.substr(0, 60);
    });
}

TEST(DeepValueScripts, APanicAndItsBacktraceShowTheValue) {
    testkit::run_on_stack(testkit::kSmallStack, [] {
        const std::string panic = testing::run(kBuild + "; !f = { panic _ }; f v");
        // The panic's text shows the value's bounded prefix.
        const std::string shown = deep_text().substr(0, VVal::kShownValueBytes) + "...";
        EXPECT_EQ(panic.rfind("Runtime error: Panic: " + shown + "\n", 0), 0u)
            << panic.substr(0, 100);
        EXPECT_NE(panic.find("Call [$[$[$["), std::string::npos);
    });
}

TEST(DeepValueScripts, CallsConversionsAndIterationLookThroughLongChains) {
    testkit::run_on_stack(testkit::kSmallStack, [] {
        const std::string cell = "!c = $&& 0; .*c = v; .v = c";
        EXPECT_EQ(testing::run(nested(".v = $o(v)", kDeep, "{ _ + 1 }") + "; v 41"), "42");
        EXPECT_EQ(testing::run(nested(cell, kDeep, "{ _ * 2 }") + "; v 21"), "42");
        EXPECT_EQ(testing::run(nested(cell, kDeep, "$[1, 2, 3]") +
                               "; !n = 0; iter x v { .n = n + x }; n"),
                  "6");
        // Iterators each giving the next: a conversion takes the first item of the last one.
        EXPECT_EQ(testing::run(nested(".v = $iter v", kDeep, "$[5, 6]") + "; ivec v"), "$i(5,0)");
    });
}

const std::string kCount = "; !n = 0; iter x v { .n = n + 1 }; n";

TEST(DeepValueScripts, AChainOfPairingsIsIteratedWhole) {
    testkit::run_on_stack(testkit::kSmallStack, [] {
        // One generator for the chain: every level gives its items.
        EXPECT_EQ(testing::run(nested(".v = $p($iter $[1, 2], v)", kDeep, "0 => 2") + kCount), "2");
    });
}

TEST(DeepValueScripts, ZipsNestedPastTheLimitEndInsteadOfCrashing) {
    testkit::run_on_stack(testkit::kSmallStack, [] {
        // A zip advances the iterator inside it from its own step: nested past the limit, the
        // chain ends there.
        const std::string zip = ".v = $iter $p($iter $[1], v)";
        EXPECT_EQ(testing::run(nested(zip, 100, "$iter $[1]") + kCount), "1");
        EXPECT_EQ(testing::run(nested(zip, kDeep, "$iter $[1]") + kCount), "0");
    });
}

TEST(DeepValueScripts, EqualityComparesPairsNestedInFirstParts) {
    testkit::run_on_stack(testkit::kSmallStack, [] {
        const std::string pairs = nested(".v = $p(v, 1)", kDeep);
        testing::ScriptContext s;
        EXPECT_EQ(s.run(pairs + "; !w = v; " + pairs + "; $[v == w, v == $p(v.0, 2)]"),
                  "$[$true,$false]");
    });
}

}  // namespace
}  // namespace qorla
