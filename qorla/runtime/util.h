// Small stand-alone helpers of the script runtime used by the standard library: a per-thread
// random integer, hexadecimal colour text and the edit distance of two texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qorla {

// A number in 0 .. bound-1 from the thread's SplitMix64 state (seeded 1234567890 in every
// thread). A bound of 0 gives 0; the state still advances.
uint64_t rand_i(uint64_t bound);
// The thread's generator state, shared with the standard library's random builtins.
uint64_t& rand_state();

// Bare hexadecimal colour digits (2, 3, 4, 6 or 8 of them) to red, green, blue, alpha.
std::array<uint8_t, 4> hex2rgba(std::string_view text);

// Inputs whose lengths (in characters) multiply to more than this take too long to compare.
inline constexpr uint64_t kMaxEditCells = 100'000'000;

// Levenshtein distance over Unicode scalar values; nothing when the inputs pass kMaxEditCells.
std::optional<size_t> edit_distance(std::string_view a, std::string_view b);

}  // namespace qorla
