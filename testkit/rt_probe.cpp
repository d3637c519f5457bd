// Replaces operator new/delete, the malloc family (without sanitizers) and the pthread lock calls
// of the test binary, counting calls made on a thread that has an armed RtProbe.
#include "testkit/rt_probe.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZELVORA_PROBE_MALLOC 0
#else
#define ZELVORA_PROBE_MALLOC 1
#endif

namespace {

struct ProbeState {
    bool armed;
    uint64_t allocs;
    uint64_t frees;
    uint64_t locks;
};

// Initial-exec TLS: reading it never allocates, so it is safe inside malloc itself.
__attribute__((tls_model("initial-exec"))) thread_local ProbeState g_probe = {false, 0, 0, 0};

inline void count_alloc() {
    if (g_probe.armed) ++g_probe.allocs;
}
inline void count_free(void* p) {
    if (p && g_probe.armed) ++g_probe.frees;
}
inline void count_lock() {
    if (g_probe.armed) ++g_probe.locks;
}

template <typename Fn>
Fn next_symbol(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

} // namespace

namespace testkit {

RtProbe::RtProbe() : saved_{g_probe.allocs, g_probe.frees, g_probe.locks}, was_armed_(g_probe.armed) {
    g_probe.allocs = g_probe.frees = g_probe.locks = 0;
    g_probe.armed = true;
}

RtProbe::~RtProbe() {
    g_probe.armed = was_armed_;
    g_probe.allocs += saved_.allocs;
    g_probe.frees += saved_.frees;
    g_probe.locks += saved_.locks;
}

RtCounts RtProbe::counts() const { return {g_probe.allocs, g_probe.frees, g_probe.locks}; }

bool rt_probe_sees_malloc() { return ZELVORA_PROBE_MALLOC != 0; }

} // namespace testkit

#if ZELVORA_PROBE_MALLOC
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
    count_alloc();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
    count_alloc();
    return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
    count_alloc();
    return __libc_realloc(p, n);
}
void free(void* p) {
    count_free(p);
    __libc_free(p);
}
void* memalign(size_t a, size_t n) {
    count_alloc();
    return __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n) {
    count_alloc();
    return __libc_memalign(a, n);
}
int posix_memalign(void** out, size_t a, size_t n) {
    count_alloc();
    void* p = __libc_memalign(a, n);
    if (!p) return 12; // ENOMEM
    *out = p;
    return 0;
}
}
#endif

// operator new/delete: counted in every build (the sanitizers' malloc sits below them).
namespace {
void* probe_new(std::size_t n) {
    count_alloc();
    if (n == 0) n = 1;
    void* p = std::malloc(n);
    if (!p) throw std::bad_alloc();
    return p;
}
void* probe_new_aligned(std::size_t n, std::align_val_t al) {
    count_alloc();
    std::size_t a = static_cast<std::size_t>(al);
    if (a < sizeof(void*)) a = sizeof(void*);
    if (n == 0) n = 1;
    void* p = nullptr;
    if (posix_memalign(&p, a, n) != 0) throw std::bad_alloc();
    return p;
}
void probe_delete(void* p) {
    count_free(p);
    std::free(p);
}
} // namespace

void* operator new(std::size_t n) { return probe_new(n); }
void* operator new[](std::size_t n) { return probe_new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return probe_new(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return probe_new(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t n, std::align_val_t a) { return probe_new_aligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return probe_new_aligned(n, a); }
void operator delete(void* p) noexcept { probe_delete(p); }
void operator delete[](void* p) noexcept { probe_delete(p); }
void operator delete(void* p, std::size_t) noexcept { probe_delete(p); }
void operator delete[](void* p, std::size_t) noexcept { probe_delete(p); }
void operator delete(void* p, std::align_val_t) noexcept { probe_delete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { probe_delete(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { probe_delete(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { probe_delete(p); }

// Lock entry points: counted, then passed on to the next definition (libc or a sanitizer). The
// next definition is looked up without a function-local static, whose guard could lock itself.
#define ZELVORA_PROBE_LOCK(ret, name, params, args)                                             \
    extern "C" ret name params {                                                                \
        using Fn = ret(*) params;                                                               \
        static std::atomic<Fn> next{nullptr};                                                   \
        Fn f = next.load(std::memory_order_relaxed);                                            \
        if (!f) {                                                                               \
            f = next_symbol<Fn>(#name);                                                         \
            next.store(f, std::memory_order_relaxed);                                           \
        }                                                                                       \
        count_lock();                                                                           \
        return f args;                                                                          \
    }

ZELVORA_PROBE_LOCK(int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
ZELVORA_PROBE_LOCK(int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))
ZELVORA_PROBE_LOCK(int, pthread_mutex_timedlock, (pthread_mutex_t * m, const struct timespec* t),
                   (m, t))
ZELVORA_PROBE_LOCK(int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
ZELVORA_PROBE_LOCK(int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
ZELVORA_PROBE_LOCK(int, pthread_rwlock_tryrdlock, (pthread_rwlock_t * l), (l))
ZELVORA_PROBE_LOCK(int, pthread_rwlock_trywrlock, (pthread_rwlock_t * l), (l))
ZELVORA_PROBE_LOCK(int, pthread_spin_lock, (pthread_spinlock_t * l), (l))
ZELVORA_PROBE_LOCK(int, sem_wait, (sem_t * s), (s))
