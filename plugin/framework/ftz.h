// Flush-to-zero for the span of a process call: denormal results become zero instead of taking
// the processor's slow path. The previous mode is restored on exit.
#pragma once

#if defined(__SSE__)
#include <xmmintrin.h>

#include <cstdint>
#endif

namespace zelvora::plug {

class ScopedFtz {
public:
#if defined(__SSE__)
    // Writing the control register is the slow part, so it is written only when the mode changes
    // (hosts often run their audio thread with flush-to-zero on already).
    ScopedFtz() : saved_(_mm_getcsr()) {
        if (!(saved_ & kFtzBit)) _mm_setcsr(saved_ | kFtzBit);
    }
    ~ScopedFtz() {
        // The same test as in the constructor, written so that the compiler keeps no second
        // register for it across the call in between: the bit is the sign of the low half.
        static_assert(kFtzBit == 1u << 15);
        if (static_cast<int16_t>(saved_) >= 0) _mm_setcsr(saved_);
    }
#else
    ScopedFtz() {}
#endif
    ScopedFtz(const ScopedFtz&) = delete;
    ScopedFtz& operator=(const ScopedFtz&) = delete;

#if defined(__SSE__)
    static constexpr unsigned kFtzBit = 0x8000;

private:
    unsigned saved_;
#endif
};

}  // namespace zelvora::plug
