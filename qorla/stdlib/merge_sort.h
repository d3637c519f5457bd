// A stable merge sort that asks one question of a pair and never trusts the answers to be
// consistent: whatever `before` says, every index stays in range and every element is kept.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace qorla::stdlib {

// Sorts `a`. `before(p, q)`, asked of an element q that stands after p: may q be placed before p?
// "No" keeps p first, so equal elements keep their order.
template <class T, class Before>
void merge_sort(std::vector<T>& a, Before&& before) {
    const size_t n = a.size();
    if (n < 2) return;
    // Short stretches by binary insertion; an element already in place costs one question.
    constexpr size_t kRun = 16;
    for (size_t lo = 0; lo < n; lo += kRun) {
        const size_t hi = std::min(lo + kRun, n);
        for (size_t i = lo + 1; i < hi; ++i) {
            if (!before(a[i - 1], a[i])) continue;
            // The first position in [lo, i - 1) that a[i] may come before; i - 1 when none.
            size_t l = lo;
            size_t r = i - 1;
            while (l < r) {
                const size_t m = l + (r - l) / 2;
                if (before(a[m], a[i])) {
                    r = m;
                } else {
                    l = m + 1;
                }
            }
            T x = std::move(a[i]);
            std::move_backward(a.begin() + static_cast<std::ptrdiff_t>(l),
                               a.begin() + static_cast<std::ptrdiff_t>(i),
                               a.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            a[l] = std::move(x);
        }
    }
    if (n <= kRun) return;
    std::vector<T> other(n);
    std::vector<T>* src = &a;
    std::vector<T>* dst = &other;
    for (size_t width = kRun; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = std::min(lo + width, n);
            const size_t hi = std::min(lo + 2 * width, n);
            auto& s = *src;
            auto& d = *dst;
            size_t i = lo;
            size_t j = mid;
            size_t k = lo;
            // Two stretches already in order need no merge.
            if (mid < hi && before(s[mid - 1], s[mid])) {
                while (i < mid && j < hi) {
                    if (before(s[i], s[j])) {
                        d[k++] = std::move(s[j++]);
                    } else {
                        d[k++] = std::move(s[i++]);
                    }
                }
            }
            while (i < mid) d[k++] = std::move(s[i++]);
            while (j < hi) d[k++] = std::move(s[j++]);
        }
        std::swap(src, dst);
    }
    if (src != &a) a.swap(other);
}

}  // namespace qorla::stdlib
