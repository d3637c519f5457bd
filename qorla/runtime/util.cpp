// Random integers, colour text and edit distance.
#include "qorla/runtime/util.h"

#include <algorithm>
#include <vector>

#include "common/splitmix64.h"
#include "common/utf8.h"

namespace qorla {

// Each thread starts from the same seed, so two new threads draw the same sequence. The reference
// lets a caller set the state as well as read it.
uint64_t& rand_state() {
    thread_local uint64_t state = 1234567890u;
    return state;
}

uint64_t rand_i(uint64_t bound) {
    zv::SplitMix64 gen(rand_state());
    const uint64_t z = gen.next_u64();
    // The state is stored before the bound is looked at, so a draw with bound 0 or 1 moves the
    // sequence on like the others.
    rand_state() = gen.state();
    // A bound of 0 would divide by zero; there is no number below it, so 0 stands in.
    return bound == 0 ? 0 : z % bound;
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One group of one or two characters as an unsigned hex number with an optional "+"; -1 when
// it is unreadable.
int read_group(std::string_view g) {
    // The sign uses up one of the group's characters: "+f" reads as 15, while a lone "+" has no
    // digit left and is unreadable.
    if (!g.empty() && g[0] == '+') g.remove_prefix(1);
    if (g.empty()) return -1;
    int v = 0;
    for (char c : g) {
        const int d = hex_digit(c);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

uint8_t color(std::string_view g, uint8_t unreadable) {
    const int v = read_group(g);
    return v < 0 ? unreadable : static_cast<uint8_t>(v);
}

uint8_t doubled(std::string_view g, uint8_t unreadable) {
    const int v = read_group(g);
    // Multiplying by 17 repeats the digit in both halves of the byte: c is 12 and gives 204, and f
    // gives 255, the largest possible result.
    return v < 0 ? unreadable : static_cast<uint8_t>(v * 17);
}

}  // namespace

std::array<uint8_t, 4> hex2rgba(std::string_view t) {
    // The length counts bytes, signs included. An unreadable colour group becomes 0, but an
    // unreadable alpha becomes 255, so bad text does not turn the colour transparent.
    switch (t.size()) {
        case 2: {
            // Only the first digit sets the grey level; "80" and "8z" both give 136.
            const uint8_t v = doubled(t.substr(0, 1), 0);
            return {v, v, v, 255};
        }
        case 3:
            return {doubled(t.substr(0, 1), 0), doubled(t.substr(1, 1), 0),
                    doubled(t.substr(2, 1), 0), 255};
        case 4:
            return {doubled(t.substr(0, 1), 0), doubled(t.substr(1, 1), 0),
                    doubled(t.substr(2, 1), 0), doubled(t.substr(3, 1), 255)};
        case 6:
            return {color(t.substr(0, 2), 0), color(t.substr(2, 2), 0), color(t.substr(4, 2), 0),
                    255};
        case 8:
            return {color(t.substr(0, 2), 0), color(t.substr(2, 2), 0), color(t.substr(4, 2), 0),
                    color(t.substr(6, 2), 255)};
        default: return {255, 0, 255, 255};
    }
}

namespace {

std::vector<char32_t> chars_of(std::string_view s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        const auto d = zv::utf8::decode(s, i);
        out.push_back(d.cp);
        i += d.len;
    }
    return out;
}

}  // namespace

std::optional<size_t> edit_distance(std::string_view a, std::string_view b) {
    const size_t ca = zv::utf8::count(a), cb = zv::utf8::count(b);
    // Dividing the bound avoids an overflow in ca * cb. With ca = 10000 the quotient is 10000, so
    // a cb of 10000 passes and 10001 is refused, before either text is decoded into a vector.
    if (ca != 0 && cb > kMaxEditCells / ca) return std::nullopt;
    auto long_s = chars_of(a);
    auto short_s = chars_of(b);
    // The distance is the same in both directions, so the single row can run along the shorter
    // text to save memory.
    if (long_s.size() < short_s.size()) std::swap(long_s, short_s);
    const size_t m = long_s.size(), n = short_s.size();
    if (m == 0 || n == 0) return m + n;
    std::vector<size_t> row(n + 1);
    // Row 0 compares an empty prefix with k characters, which takes k insertions.
    for (size_t k = 0; k <= n; ++k) row[k] = k;
    for (size_t i = 1; i <= m; ++i) {
        // diag keeps the previous row's value at k - 1, which row no longer holds once it is
        // overwritten. For "ab" and "b" the row goes from 0 1 to 1 1 to 2 1, so the distance is 1.
        size_t diag = row[0];
        row[0] = i;
        for (size_t k = 1; k <= n; ++k) {
            const size_t up = row[k];
            row[k] = std::min(
                {diag + (long_s[i - 1] != short_s[k - 1] ? 1u : 0u), row[k - 1] + 1, up + 1});
            diag = up;
        }
    }
    return row[n];
}

}  // namespace qorla
