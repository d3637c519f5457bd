/*
 * Checks the random integers, the colour reader and the edit distance against fixed results. The
 * random tests depend on state kept per thread, so the one with exact numbers runs in a thread of
 * its own, while the others compare the state before and after a draw.
 */
#include "qorla/runtime/util.h"

#include <thread>

#include <gtest/gtest.h>

namespace qorla {
namespace {

TEST(RandI, FirstDrawsOfAThreadComeFromTheFixedSeed) {
    // A new thread still has the seed, whatever the test thread has drawn before. The two draws
    // must stay in this order, since the second number follows from the state the first one
    // leaves.
    std::thread([] {
        EXPECT_EQ(rand_i(100), 5145724004617983535u % 100);
        EXPECT_EQ(rand_i(UINT64_MAX), 9593626794318664331u);
    }).join();
}

TEST(RandI, ABoundOfOneGivesZeroAndStillAdvances) {
    const uint64_t before = rand_state();
    EXPECT_EQ(rand_i(1), 0u);
    // With a bound of 1 the result is 0 for any draw, so only the changed state shows that a draw
    // took place.
    EXPECT_NE(rand_state(), before);
}

TEST(RandI, ABoundOfZeroGivesZeroInsteadOfDividingByZero) {
    const uint64_t before = rand_state();
    EXPECT_EQ(rand_i(0), 0u);
    EXPECT_NE(rand_state(), before);
}

TEST(Hex2Rgba, ReadsEveryFormByLength) {
    struct Case {
        const char* text;
        std::array<uint8_t, 4> rgba;
    };
    // "+fff" has four characters, so its "+" is a group without digits and red becomes 0. The
    // two-letter UTF-8 text also counts as four, being four bytes, and falls back group by group
    // to opaque black. Lengths without a form, such as 5 or 7, give magenta.
    const Case cases[] = {
        {"fff", {255, 255, 255, 255}},    {"f0c", {255, 0, 204, 255}},
        {"80", {136, 136, 136, 255}},     {"8z", {136, 136, 136, 255}},
        {"ff000080", {255, 0, 0, 128}},   {"12345", {255, 0, 255, 255}},
        {"", {255, 0, 255, 255}},         {"#ff00ff", {255, 0, 255, 255}},
        {"zz0000", {0, 0, 0, 255}},       {"000000zz", {0, 0, 0, 255}},
        {"f0c8", {255, 0, 204, 136}},     {"f0cz", {255, 0, 204, 255}},
        {"+f+f+f", {15, 15, 15, 255}},    {"+fff", {0, 255, 255, 255}},
        {"AbCdEf", {171, 205, 239, 255}}, {"\xc3\xa4\xc3\xa4", {0, 0, 0, 255}},
    };
    for (const Case& c : cases) EXPECT_EQ(hex2rgba(c.text), c.rgba) << '"' << c.text << '"';
}

TEST(EditDistance, CountsCharactersNotBytes) {
    struct Case {
        const char* a;
        const char* b;
        size_t d;
    };
    const Case cases[] = {
        {"book", "back", 2},    {"back", "book", 2},      {"", "abc", 3},      {"abc", "", 3},
        {"\xc3\xa4x", "ax", 1}, {"kitten", "sitting", 3}, {"same", "same", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(edit_distance(c.a, c.b), std::optional<size_t>(c.d)) << c.a << " / " << c.b;
    }
}

TEST(EditDistance, RefusesTextsWhoseLengthsMultiplyPastTheBound) {
    const std::string a(10000, 'a');
    EXPECT_EQ(edit_distance(a, std::string(10001, 'b')), std::nullopt);
    // The product is exactly kMaxEditCells, which is still allowed; all 10000 characters differ,
    // so each costs one substitution.
    EXPECT_EQ(edit_distance(a, std::string(10000, 'b')), std::optional<size_t>(10000));
}

}  // namespace
}  // namespace qorla
