// SplitMix64, the one pseudo-random generator of the system (engine and script language alike),
// and the unit-interval conversion built on it.
#pragma once

#include <bit>
#include <chrono>
#include <cstdint>

namespace zv {

class SplitMix64 {
public:
    explicit constexpr SplitMix64(uint64_t seed) : state_(seed) {}

    // Seeded from the whole seconds since the Unix epoch (123456789 for a clock before it).
    static SplitMix64 new_time_seed() { return new_time_seed(std::chrono::system_clock::now()); }
    static SplitMix64 new_time_seed(std::chrono::system_clock::time_point now) {
        const auto secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch());
        return SplitMix64(secs.count() < 0 ? 123456789u : static_cast<uint64_t>(secs.count()));
    }

    constexpr uint64_t next_u64() {
        state_ += 0x9e3779b97f4a7c15u;
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        return z ^ (z >> 31);
    }

    constexpr uint64_t state() const { return state_; }

private:
    uint64_t state_;
};

// k * 2^-53 from the top 53 bits: 0 included, 1 excluded.
inline double u64_to_closed_open01(uint64_t u) { return static_cast<double>(u >> 11) * 0x1.0p-53; }

// (k + 1) * 2^-53 from the top 53 bits: 0 excluded, 1 included.
inline double u64_to_open_closed01(uint64_t u) {
    return static_cast<double>((u >> 11) + 1) * 0x1.0p-53;
}

// Strictly between 0 and 1.
inline double u64_to_open01(uint64_t u) {
    return std::bit_cast<double>(0x3ff0000000000000u | (u >> 12)) -
           std::bit_cast<double>(0x3fefffffffffffffu);
}

}  // namespace zv
