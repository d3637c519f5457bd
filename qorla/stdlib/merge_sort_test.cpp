// The merge sort itself, over plain numbers: order, stability across every merge width, and
// safety under answers that are no order at all.
#include "qorla/stdlib/merge_sort.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/splitmix64.h"

namespace qorla::stdlib {
namespace {

using Item = std::pair<int, int>;  // key, original position

std::vector<Item> random_items(size_t n, int keys, uint64_t seed) {
    zv::SplitMix64 gen(seed);
    std::vector<Item> v;
    for (size_t i = 0; i < n; ++i) {
        v.emplace_back(static_cast<int>(gen.next_u64() % static_cast<uint64_t>(keys)),
                       static_cast<int>(i));
    }
    return v;
}

TEST(MergeSort, SortsStablyAtEveryLength) {
    for (size_t n : {0u, 1u, 2u, 15u, 16u, 17u, 31u, 33u, 100u, 1000u, 4097u}) {
        std::vector<Item> v = random_items(n, 7, n + 1);
        std::vector<Item> want = v;
        // By key, then by original position: the stable order.
        std::sort(want.begin(), want.end());
        merge_sort(v, [](const Item& p, const Item& q) { return q.first < p.first; });
        EXPECT_EQ(v, want) << n;
    }
}

TEST(MergeSort, SortedAndReversedInput) {
    std::vector<int> up(1000);
    for (int i = 0; i < 1000; ++i) up[static_cast<size_t>(i)] = i;
    std::vector<int> down(up.rbegin(), up.rend());
    size_t questions = 0;
    std::vector<int> v = up;
    merge_sort(v, [&](int p, int q) {
        ++questions;
        return q < p;
    });
    EXPECT_EQ(v, up);
    // Sorted input costs one question per neighbouring pair and one per merge.
    EXPECT_LT(questions, 1100u);
    merge_sort(down, [](int p, int q) { return q < p; });
    EXPECT_EQ(down, up);
}

TEST(MergeSort, AnswersThatAreNoOrderKeepEveryElement) {
    zv::SplitMix64 gen(99);
    for (size_t n : {5u, 16u, 40u, 1000u}) {
        std::vector<Item> v = random_items(n, 1000, n);
        merge_sort(v, [&](const Item&, const Item&) { return gen.next_u64() % 2 == 0; });
        std::vector<int> positions;
        for (const Item& it : v) positions.push_back(it.second);
        std::sort(positions.begin(), positions.end());
        for (size_t i = 0; i < n; ++i) EXPECT_EQ(positions[i], static_cast<int>(i)) << n;
    }
}

}  // namespace
}  // namespace qorla::stdlib
