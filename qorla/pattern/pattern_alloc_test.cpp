// Searching needs no memory of its own unless the pattern captures or maps case: the window is a
// view, results without captures are plain values, and repetitions loop.
#include <gtest/gtest.h>

#include <string>

#include "qorla/pattern/pattern_fun.h"
#include "testkit/rt_probe.h"

namespace qorla::pattern {
namespace {

TEST(PatternAlloc, SearchWithoutCapturesAllocatesNothing) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "größe Klang filter ";
    text += "oscillator 4711";
    for (const char* p : {"oscillator", "$+[0-9]", "[a-z]\\ $+[0-9]", "?4711", "$*(a|b)c",
                          "ö$?ß$<*?e\\ $=K", "$!x$+$S$s$+[0-9]"}) {
        auto m = parse_and_compile_regex(p);
        ASSERT_TRUE(m) << p;
        SelectorState st;
        st.set_text(text);
        st.capture_stack.reserve(4);
        PatResult r;
        testkit::RtCounts counts;
        {
            testkit::RtProbe probe;
            r = (*m)->run(RxBuf::over(text), st);
            counts = probe.counts();
        }
        EXPECT_TRUE(r.matched) << p;
        EXPECT_TRUE(counts.clean()) << p << ": " << counts.allocs << " allocations";
    }
}

}  // namespace
}  // namespace qorla::pattern
