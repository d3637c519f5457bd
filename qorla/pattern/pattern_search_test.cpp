// The search wrapper skips positions (by a literal, by the bytes a match can begin with, by a
// literal in the case-mapped text); it must find exactly what trying every position finds.
#include <gtest/gtest.h>

#include <string>

#include "qorla/pattern/pattern_fun.h"
#include "qorla/pattern/pattern_parser.h"

namespace qorla::pattern {
namespace {

// The first match by trying the pattern at every character boundary from the left.
PatResult every_position(const Matcher& m, std::string_view text) {
    for (size_t p = 0; p <= text.size(); p += p < text.size() ? char_len(text, p) : 1) {
        SelectorState st;
        st.set_text(text);
        PatResult r = m.run(RxBuf::over(text).advance(p), st);
        if (r.matched) {
            r.offs = p;
            return r;
        }
    }
    return PatResult::fail();
}

TEST(PatternSearch, SkippingFindsWhatEveryPositionFinds) {
    const char* const patterns[] = {
        "ab",    "$+[0-9]", "[a-c]$+x", "$s$S",  "(^b|c)a", "$+(ab|ä)",
        "$&Lss", "$&Lß",    "$&Ux",     "$&USS", "$&Li",    "$&L\\u{307}",
        "$^a",   "$=b?",    "(^$+[ä])", "[^a]b", "$&Lab$$", "$+$s",
    };
    const char* const texts[] = {
        "",
        "xxab",
        "Zä9 123",
        "aac bx",
        "ßSSss",
        "İi̇I",
        "Ä äab AB",
        // Split so that \x80 is not read with the letters after it.
        ("\xFF\x80"
         "ab\xC3"),
        "ca ba",
        "Straße STRASSE",
        "x\tb y",
    };
    for (const char* p : patterns) {
        auto tree = parse_pattern_text(p);
        ASSERT_TRUE(tree) << p;
        const PatternMatcher plain = compile_pattern(*tree, end_continuation());
        auto wrapped = parse_and_compile_regex(p);
        ASSERT_TRUE(wrapped) << p;
        for (const char* t : texts) {
            const PatResult want = every_position(*plain, t);
            SelectorState st;
            st.set_text(t);
            const PatResult got = (*wrapped)->run(RxBuf::over(t), st);
            EXPECT_EQ(got.matched, want.matched) << p << " in " << t;
            if (!got.matched || !want.matched) continue;
            EXPECT_EQ(got.offs, want.offs) << p << " in " << t;
            EXPECT_EQ(got.len, want.len) << p << " in " << t;
        }
    }
}

TEST(PatternBudget, AMappingAfterAMappingIsMadeOncePerText) {
    // The inner "$&L" sees windows of the outer mapping's text, not of the searched one: each
    // window used to be mapped anew, quadratic in the text without a step taken.
    auto m = parse_and_compile_regex("$&U$&Lx");
    ASSERT_TRUE(m);
    const std::string text = std::string(50000, 'a') + "X";
    SelectorState st;
    st.set_text(text);
    st.budget_for(text.size());
    const PatResult r = (*m)->run(RxBuf::over(text), st);
    EXPECT_FALSE(st.too_complex);
    ASSERT_TRUE(r.matched);
    EXPECT_EQ(r.offs, 50000u);
    // Both mappings are kept; one attempt per position and the two mappings paid for by their
    // length.
    EXPECT_EQ(st.case_mappings.size(), 2u);
    EXPECT_LT(kPatternMaxSteps - st.steps_left, 2 * text.size());
}

TEST(PatternBudget, StopsGrowingWithTheText) {
    // Short texts keep their budget per byte; past 16 KiB every run gets the same number of
    // steps, so a search that fails late on a megabyte ends as soon as one over 16 KiB.
    EXPECT_EQ(pattern_budget(0), kPatternStepsPerByte);
    EXPECT_EQ(pattern_budget(100), kPatternStepsPerByte * 101);
    EXPECT_EQ(pattern_budget(16383), kPatternMaxSteps);
    EXPECT_EQ(pattern_budget(1'000'000), kPatternMaxSteps);
    EXPECT_EQ(pattern_budget(SIZE_MAX), kPatternMaxSteps);
    SelectorState st;
    st.budget_for(1'000'000);
    EXPECT_EQ(st.steps_left, kPatternMaxSteps);
}

}  // namespace
}  // namespace qorla::pattern
