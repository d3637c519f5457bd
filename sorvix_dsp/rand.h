// Random generators of the engine, built on the shared SplitMix64.
#pragma once

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "common/splitmix64.h"

namespace sorvix {

using zv::SplitMix64;
using zv::u64_to_open01;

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
}  // namespace detail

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

}  // namespace sorvix
