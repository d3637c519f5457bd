// Flush-to-zero for the span of a process call: denormal results become zero instead of taking
// the processor's slow path. The previous mode is restored on exit.
#pragma once

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace zelvora::plug {

class ScopedFtz {
public:
#if defined(__SSE__)
    // Hosts often run their audio thread with flush-to-zero on already; the mode is then left
    // as it is.
    ScopedFtz() : saved_(_mm_getcsr()) {
        if (!(saved_ & kFtzBit)) _mm_setcsr(saved_ | kFtzBit);
    }
    ~ScopedFtz() {
        if (!(saved_ & kFtzBit)) _mm_setcsr(saved_);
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
