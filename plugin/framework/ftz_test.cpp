#include "plugin/framework/ftz.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace zelvora::plug {
namespace {

#if defined(__SSE__)
// Computed at run time, under the current mode.
float halve(float v) {
    volatile float x = v;
    return x * 0.5f;
}

TEST(ScopedFtz, FlushesDenormalResultsAndRestoresTheMode) {
    const unsigned before = _mm_getcsr();
    _mm_setcsr(before & ~ScopedFtz::kFtzBit);
    EXPECT_GT(halve(FLT_MIN), 0.0f);
    {
        ScopedFtz ftz;
        EXPECT_EQ(halve(FLT_MIN), 0.0f);
        {
            ScopedFtz nested;
            EXPECT_EQ(halve(FLT_MIN), 0.0f);
        }
        EXPECT_EQ(halve(FLT_MIN), 0.0f);  // the outer scope's mode stays
    }
    EXPECT_GT(halve(FLT_MIN), 0.0f);
    _mm_setcsr(before);
}
#endif

}  // namespace
}  // namespace zelvora::plug
