// Allocation and lock probe for tests of audio-thread code: while an RtProbe is alive, every heap
// allocation, free and lock call made on its thread is counted.
#pragma once

#include <cstdint>

namespace testkit {

struct RtCounts {
    uint64_t allocs = 0;
    uint64_t frees = 0;
    uint64_t locks = 0;

    bool clean() const { return allocs == 0 && frees == 0 && locks == 0; }
};

class RtProbe {
public:
    RtProbe();
    ~RtProbe();
    RtProbe(const RtProbe&) = delete;
    RtProbe& operator=(const RtProbe&) = delete;

    // What was counted on this probe's thread since it was armed.
    RtCounts counts() const;

private:
    RtCounts saved_;
    bool was_armed_;
};

// Under AddressSanitizer and ThreadSanitizer the sanitizer owns malloc, so only operator new/delete
// and the lock calls are seen; otherwise malloc, calloc, realloc and friends are counted too.
bool rt_probe_sees_malloc();

} // namespace testkit
