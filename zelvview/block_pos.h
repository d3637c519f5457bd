// Cells of a block area: signed (x, y), x the column growing to the right, y the row growing
// downwards. Positions come from users and patch files, so stepping from one wraps instead of
// overflowing.
#pragma once

#include <compare>
#include <cstdint>

namespace zelv {

struct BlockPos {
    int64_t x = 0;
    int64_t y = 0;

    // Ordered by x, then y.
    auto operator<=>(const BlockPos&) const = default;
};

// a + b and a - b with two's complement wrap-around.
constexpr int64_t wrap_add(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
constexpr int64_t wrap_sub(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
// Row r of a block whose origin row is y.
constexpr int64_t row_at(int64_t y, uint64_t r) {
    return static_cast<int64_t>(static_cast<uint64_t>(y) + r);
}

}  // namespace zelv
