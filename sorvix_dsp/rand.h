// Random generators of the engine: SplitMix64 and the unit-interval conversion built on it.
#pragma once

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace sorvix {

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

// Strictly between 0 and 1.
inline double u64_to_open01(uint64_t u) {
    return std::bit_cast<double>(0x3ff0000000000000u | (u >> 12)) -
           std::bit_cast<double>(0x3fefffffffffffffu);
}

// A SplitMix64 state that gives f32 values in (0, 1).
class Rng {
public:
    Rng() = default;

    void seed(uint64_t s) { sm_ = SplitMix64(s); }
    // The double lies strictly inside (0, 1); its nearest f32 may round to 1.0 at the very top.
    float next() { return static_cast<float>(u64_to_open01(sm_.next_u64())); }

private:
    SplitMix64 sm_{0x193a67f4a8a6d769u};
};

namespace detail {
struct GlobalRngSlot {
    Rng rng;
    bool busy = false;
};
// One slot per thread for the whole program (a function template would get one per instance).
inline GlobalRngSlot& global_rng_slot() {
    thread_local GlobalRngSlot slot;
    return slot;
}
} // namespace detail

// Runs f with this thread's generator (GLOBAL_RNG), created on first use. A nested use on the same
// thread would hand out the generator twice, so it stops the program.
template <typename F>
decltype(auto) with_global_rng(F&& f) {
    auto& slot = detail::global_rng_slot();
    if (slot.busy) {
        std::fputs("GLOBAL_RNG already in use on this thread\n", stderr);
        std::abort();
    }
    struct Release {
        bool& busy;
        ~Release() { busy = false; }
    } release{slot.busy};
    slot.busy = true;
    return std::forward<F>(f)(slot.rng);
}

} // namespace sorvix
