/*
 * Checks the Base64 encoder and decoder against fixed texts, then against each other. One helper
 * views a literal as bytes, the other folds a decoding result into one string, so decoded bytes
 * and error texts are compared alike. The last test feeds the encoder's output straight back to
 * the decoder.
 */
#include "common/base64.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace zv {
namespace {

std::span<const uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::string decoded(std::string_view s, Base64Variant v = {}) {
    auto r = base64_decode(bytes(s), v);
    if (!r) return "ERR " + r.error();
    return std::string(r->begin(), r->end());
}

TEST(Base64, EncodesEveryVariant) {
    // The bits 11111011 11111111 split into the symbols 62, 63 and 60, so this input reaches both
    // characters in which the alphabets differ.
    const uint8_t ff[] = {251, 255};
    EXPECT_EQ(base64_encode(ff, {}), "+/8=");
    EXPECT_EQ(base64_encode(ff, {.url_safe = true, .pad = true}), "-_8=");
    EXPECT_EQ(base64_encode(ff, {.url_safe = true, .pad = false}), "-_8");
    EXPECT_EQ(base64_encode(ff, {.url_safe = false, .pad = false}), "+/8");
    EXPECT_EQ(base64_encode(bytes("abc"), {}), "YWJj");
    EXPECT_EQ(base64_encode(bytes("a"), {}), "YQ==");
    EXPECT_EQ(base64_encode(bytes(""), {}), "");
}

TEST(Base64, DecodesWithAndWithoutPadding) {
    EXPECT_EQ(decoded("YWJj"), "abc");
    EXPECT_EQ(decoded("YQ=="), "a");
    EXPECT_EQ(decoded("YQ"), "a");
    EXPECT_EQ(decoded("YWI="), "ab");
    EXPECT_EQ(decoded("-_8", {.url_safe = true, .pad = false}), "\xfb\xff");
    EXPECT_EQ(decoded(""), "");
}

TEST(Base64, NamesTheFault) {
    EXPECT_EQ(decoded("YW*j"), "ERR Invalid byte 42, offset 2.");
    EXPECT_EQ(decoded("-_8="), "ERR Invalid byte 45, offset 0.");
    EXPECT_EQ(decoded("YWJjY"), "ERR Encoded text cannot have a 6-bit remainder.");
    // R is symbol 17, binary 010001: the single byte takes only its top two bits, and the low four
    // are not zero.
    EXPECT_EQ(decoded("YR=="), "ERR Invalid last symbol 82, offset 1.");
    EXPECT_EQ(decoded("YWJ="), "ERR Invalid last symbol 74, offset 2.");
    // '=' that does not complete the last group is no padding.
    EXPECT_EQ(decoded("YQ="), "ERR Invalid byte 61, offset 2.");
    EXPECT_EQ(decoded("Y=Qj"), "ERR Invalid byte 61, offset 1.");
    EXPECT_EQ(decoded("YQ==="), "ERR Invalid byte 61, offset 2.");
}

TEST(Base64, EveryByteLengthRoundTrips) {
    std::vector<uint8_t> data;
    for (int n = 0; n < 70; ++n) {
        for (const Base64Variant v : {Base64Variant{false, true}, Base64Variant{true, false}}) {
            auto back = base64_decode(bytes(base64_encode(data, v)), v);
            ASSERT_TRUE(back) << n;
            EXPECT_EQ(*back, data) << n;
        }
        // Growing after the checks makes n the tested length, from 0 to 69, so all three
        // remainders modulo 3 occur.
        data.push_back(static_cast<uint8_t>(n * 37 + 11));
    }
}

}  // namespace
}  // namespace zv
