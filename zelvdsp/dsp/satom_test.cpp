/*
 * Pins down the conversions between atom variants, the type names, the default values and the
 * sharing of sample data. The atoms are built by the factories and compared by value, with no
 * fixture or state shared between the tests.
 */
#include "zelvdsp/dsp/satom.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using zelv::SAtom;

TEST(SAtom, Conversions) {
    EXPECT_EQ(SAtom(2.9f).i(), 2);
    // Truncation goes toward zero: rounding down would give -3 here.
    EXPECT_EQ(SAtom(-2.9f).i(), -2);
    EXPECT_EQ(SAtom(std::numeric_limits<float>::quiet_NaN()).i(), 0);
    // 1e30 lies far above the int64_t range, where a plain cast is undefined, so the conversion
    // saturates.
    EXPECT_EQ(SAtom(1e30f).i(), INT64_MAX);
    EXPECT_EQ(SAtom::setting(3).f(), 3.0f);
    EXPECT_EQ(SAtom::setting(3).s(), "");
    EXPECT_EQ(SAtom::str("x").s(), "x");
    EXPECT_EQ(SAtom::audio_unloaded("a.wav").s(), "");
    // Text is not parsed, not even when it spells a number.
    EXPECT_EQ(SAtom::str("7").i(), 0);
    EXPECT_EQ(SAtom::micro(std::vector<float>{1.0f}).f(), 0.0f);
    EXPECT_TRUE(SAtom(0.5f).is_continous());
    EXPECT_FALSE(SAtom::setting(1).is_continous());
}

TEST(SAtom, TypeNamesAndDefaults) {
    auto data = std::make_shared<const std::vector<float>>(std::vector<float>{44100.0f, 0.5f});
    const SAtom atoms[] = {SAtom::str("abc"), SAtom::micro(std::vector<float>{1.0f, 2.0f}),
                           SAtom::audio("x.wav", data), SAtom::setting(5), SAtom(0.25f)};
    const char* names[] = {"str", "micro_sample", "audio_sample", "setting", "param"};
    const SAtom defaults[] = {SAtom::str(""), SAtom::micro({}), SAtom::audio_unloaded(""),
                              SAtom::setting(0), SAtom(0.0f)};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(atoms[k].type_str(), names[k]);
        EXPECT_EQ(SAtom::default_of(atoms[k]), defaults[k]) << names[k];
    }
}

TEST(SAtom, CopySharesSampleData) {
    auto data = std::make_shared<const std::vector<float>>(std::vector<float>{44100.0f});
    SAtom a = SAtom::audio("x.wav", data);
    SAtom b = a;
    // Three holders: data, a and b.
    EXPECT_EQ(data.use_count(), 3);
    EXPECT_EQ(b.audio_value()->data.get(), data.get());
}

}  // namespace
