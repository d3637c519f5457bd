// FNV-1a, the one hash of bytes the value core uses (symbol texts, symbol and id addresses), and
// the slot a hash starts at in the value core's open-addressing tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qorla {

inline constexpr uint64_t kFnv1aBasis = 0xcbf29ce484222325u;
inline constexpr uint64_t kFnv1aPrime = 0x100000001b3u;

// Continues a hash h over more bytes (a stream hashed in parts equals the whole).
inline uint64_t fnv1a_more(uint64_t h, std::string_view bytes) {
    for (const char c : bytes) {
        h ^= static_cast<uint8_t>(c);
        h *= kFnv1aPrime;
    }
    return h;
}

inline uint64_t fnv1a(std::string_view bytes) { return fnv1a_more(kFnv1aBasis, bytes); }

// Over the eight bytes of v, lowest byte first.
inline uint64_t fnv1a_u64(uint64_t v) {
    uint64_t h = kFnv1aBasis;
    // Unrolled: maps recompute symbol hashes from addresses when they move entries.
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        h ^= (v >> (8 * i)) & 0xFF;
        h *= kFnv1aPrime;
    }
    return h;
}

// The first slot of a hash in a power-of-two open-addressing table (mask = size - 1): the multiply
// spreads the hash's bits, so neighbouring hashes do not crowd neighbouring slots.
inline size_t table_slot(uint64_t hash, size_t mask) {
    return static_cast<size_t>((hash * 0x9E3779B97F4A7C15u) >> 32) & mask;
}

}  // namespace qorla
