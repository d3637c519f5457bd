// FNV-1a, the one hash of bytes the value core uses (symbol texts, symbol and id addresses).
#pragma once

#include <cstdint>
#include <string_view>

namespace qorla {

inline constexpr uint64_t kFnv1aBasis = 0xcbf29ce484222325u;
inline constexpr uint64_t kFnv1aPrime = 0x100000001b3u;

inline uint64_t fnv1a(std::string_view bytes) {
    uint64_t h = kFnv1aBasis;
    for (const char c : bytes) {
        h ^= static_cast<uint8_t>(c);
        h *= kFnv1aPrime;
    }
    return h;
}

// Over the eight bytes of v, lowest byte first.
inline uint64_t fnv1a_u64(uint64_t v) {
    uint64_t h = kFnv1aBasis;
    for (int i = 0; i < 8; ++i) {
        h ^= (v >> (8 * i)) & 0xFF;
        h *= kFnv1aPrime;
    }
    return h;
}

}  // namespace qorla
