// The largest value a script may build, and the refusal of growth past it. A script that asks
// for more, or for memory the system does not give, ends in a panic that names it: the run
// that catches std::bad_alloc (EvalContext) turns it into one.
#pragma once

#include <cstddef>
#include <new>

namespace qorla {

// Bytes one string, byte string, vector or map's entries may hold (the payloads they point to
// not counted).
inline constexpr size_t kMaxValueBytes = size_t{1} << 28;

// Growth past kMaxValueBytes, thrown where a value grows and caught with std::bad_alloc.
class ValueTooLarge : public std::bad_alloc {
public:
    const char* what() const noexcept override { return "value would grow past 268435456 bytes"; }
};
static_assert(kMaxValueBytes == 268435456);

// Refuses a value of `bytes` bytes when it is past the limit.
inline void check_value_size(size_t bytes) {
    if (bytes > kMaxValueBytes) throw ValueTooLarge();
}

}  // namespace qorla
