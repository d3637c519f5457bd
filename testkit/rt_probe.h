// Real-time probe for tests of audio-thread code: while an RtProbe is alive, every call on its
// thread that may block or take unbounded time is counted by class: heap allocation and free,
// locks, condition-variable waits and notifies, semaphores, futex waits, sleeps, writes to files
// and standard streams, and first-time static initialisation.
#pragma once

#include <cstdint>
#include <string>

namespace testkit {

struct RtCounts {
    uint64_t allocs = 0;  // malloc family and operator new, once per call
    uint64_t frees = 0;   // free and operator delete of a non-null pointer
    uint64_t locks = 0;   // mutex, read-write lock and spin lock acquisitions
    uint64_t cond_waits = 0;
    uint64_t cond_notifies = 0;
    uint64_t semaphores = 0;  // sem_wait, sem_timedwait, sem_trywait, sem_post
    uint64_t futexes = 0;     // the futex system call (atomic waits and notifies)
    uint64_t sleeps = 0;      // nanosleep, clock_nanosleep, usleep, sleep
    uint64_t writes = 0;      // write family and the stdio output calls
    uint64_t guards = 0;      // a function-local static initialised (or being initialised)

    bool clean() const { return *this == RtCounts{}; }
    bool operator==(const RtCounts&) const = default;
    RtCounts& operator+=(const RtCounts& o);
    // "2 allocs, 1 lock" style, for failure messages; "clean" when nothing was counted.
    std::string text() const;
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

}  // namespace testkit
