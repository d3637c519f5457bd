// The probe's counting: the test binary's own definitions of the blocking entry points count a
// call made on a thread with an armed RtProbe, then pass it on to the next definition (libc, the
// C++ runtime or a sanitizer's interceptor). Allocations are counted where they are made: in
// malloc and its family without sanitizers (operator new calls malloc, so it is not replaced and
// each allocation counts once), through the allocator's hooks under the sanitizers (which keep
// their own operator new and delete, with AddressSanitizer's mismatch check).
#include "testkit/rt_probe.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <linux/futex.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZELVORA_PROBE_HOOKS 1
// The sanitizer runtime's allocator hooks (its interface header does not come with g++).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             size_t),
                                                         void (*free_hook)(const volatile void*));
#else
#define ZELVORA_PROBE_HOOKS 0
#endif

namespace {

struct ProbeState {
    bool armed;
    testkit::RtCounts counts;
};

// Initial-exec TLS: reading it never allocates, so it is safe inside malloc itself.
__attribute__((tls_model("initial-exec"))) thread_local ProbeState g_probe = {};

inline void count(uint64_t testkit::RtCounts::* what) {
    if (g_probe.armed) ++(g_probe.counts.*what);
}

// The next definition of an entry point, looked up once. The lookups run at load time (see
// resolve_all below) so that a probe never sees the allocations or locks of dlsym itself; a call
// that comes before that looks its symbol up on the spot.
template <typename Fn>
class Next {
public:
    constexpr Next(const char* name, const char* version = nullptr)
        : name_(name), version_(version) {}
    Fn get() {
        Fn f = fn_.load(std::memory_order_relaxed);
        if (!f) {
            void* sym = nullptr;
#if !defined(__SANITIZE_THREAD__)
            // Under ThreadSanitizer the next definition is its unversioned interceptor, which
            // picks the right version itself: asking for a version would skip it and hide the
            // mutex release inside a condition wait from it.
            if (version_) sym = dlvsym(RTLD_NEXT, name_, version_);
#endif
            if (!sym) sym = dlsym(RTLD_NEXT, name_);
            f = reinterpret_cast<Fn>(sym);
            fn_.store(f, std::memory_order_relaxed);
        }
        return f;
    }

private:
    const char* name_;
    const char* version_;
    std::atomic<Fn> fn_{nullptr};
};

}  // namespace

namespace testkit {

std::string RtCounts::text() const {
    struct Row {
        uint64_t RtCounts::* field;
        const char* one;
        const char* many;
    };
    static constexpr Row kRows[] = {
        {&RtCounts::allocs, "alloc", "allocs"},
        {&RtCounts::frees, "free", "frees"},
        {&RtCounts::locks, "lock", "locks"},
        {&RtCounts::cond_waits, "condition wait", "condition waits"},
        {&RtCounts::cond_notifies, "condition notify", "condition notifies"},
        {&RtCounts::semaphores, "semaphore call", "semaphore calls"},
        {&RtCounts::futexes, "futex wait", "futex waits"},
        {&RtCounts::sleeps, "sleep", "sleeps"},
        {&RtCounts::writes, "write", "writes"},
        {&RtCounts::guards, "static initialisation", "static initialisations"},
    };
    std::string out;
    for (const Row& r : kRows) {
        const uint64_t n = this->*r.field;
        if (n == 0) continue;
        if (!out.empty()) out += ", ";
        out += std::to_string(n) + " " + (n == 1 ? r.one : r.many);
    }
    return out.empty() ? "clean" : out;
}

RtCounts& RtCounts::operator+=(const RtCounts& o) {
    allocs += o.allocs;
    frees += o.frees;
    locks += o.locks;
    cond_waits += o.cond_waits;
    cond_notifies += o.cond_notifies;
    semaphores += o.semaphores;
    futexes += o.futexes;
    sleeps += o.sleeps;
    writes += o.writes;
    guards += o.guards;
    return *this;
}

RtProbe::RtProbe() : saved_(g_probe.counts), was_armed_(g_probe.armed) {
    g_probe.counts = {};
    g_probe.armed = true;
}

RtProbe::~RtProbe() {
    g_probe.armed = was_armed_;
    // An enclosing probe sees what this one saw as well.
    g_probe.counts += saved_;
}

RtCounts RtProbe::counts() const { return g_probe.counts; }

}  // namespace testkit

using testkit::RtCounts;

// ---- allocation

#if ZELVORA_PROBE_HOOKS
namespace {
void on_malloc(const volatile void*, size_t) { count(&RtCounts::allocs); }
void on_free(const volatile void* p) {
    if (p) count(&RtCounts::frees);
}
// Before any test runs: the hooks are process-wide.
[[maybe_unused]] const int g_hooks =
    __sanitizer_install_malloc_and_free_hooks(&on_malloc, &on_free);
}  // namespace
#else
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);

void* malloc(size_t n) {
    count(&RtCounts::allocs);
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t m) {
    count(&RtCounts::allocs);
    return __libc_calloc(n, m);
}
void* realloc(void* p, size_t n) {
    count(&RtCounts::allocs);
    return __libc_realloc(p, n);
}
void free(void* p) {
    if (p) count(&RtCounts::frees);
    __libc_free(p);
}
void* memalign(size_t a, size_t n) {
    count(&RtCounts::allocs);
    return __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n) {
    count(&RtCounts::allocs);
    return __libc_memalign(a, n);
}
int posix_memalign(void** out, size_t a, size_t n) {
    count(&RtCounts::allocs);
    void* p = __libc_memalign(a, n);
    if (!p) return 12;  // ENOMEM
    *out = p;
    return 0;
}
}
#endif

// ---- everything else: counted, then passed on

#define ZELVORA_PROBE_CALL(field, ret, name, params, args, ...)        \
    namespace {                                                        \
    Next<ret(*) params> next_##name{#name __VA_OPT__(, ) __VA_ARGS__}; \
    }                                                                  \
    extern "C" ret name params {                                       \
        count(&RtCounts::field);                                       \
        return next_##name.get() args;                                 \
    }

ZELVORA_PROBE_CALL(locks, int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
ZELVORA_PROBE_CALL(locks, int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))
ZELVORA_PROBE_CALL(locks, int, pthread_mutex_timedlock,
                   (pthread_mutex_t * m, const struct timespec* t), (m, t))
ZELVORA_PROBE_CALL(locks, int, pthread_mutex_clocklock,
                   (pthread_mutex_t * m, clockid_t c, const struct timespec* t), (m, c, t))
ZELVORA_PROBE_CALL(locks, int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
ZELVORA_PROBE_CALL(locks, int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
ZELVORA_PROBE_CALL(locks, int, pthread_rwlock_tryrdlock, (pthread_rwlock_t * l), (l))
ZELVORA_PROBE_CALL(locks, int, pthread_rwlock_trywrlock, (pthread_rwlock_t * l), (l))
ZELVORA_PROBE_CALL(locks, int, pthread_spin_lock, (pthread_spinlock_t * l), (l))
ZELVORA_PROBE_CALL(locks, int, pthread_spin_trylock, (pthread_spinlock_t * l), (l))

// The condition-variable calls exist in two versions; the C++ runtime uses the current one.
ZELVORA_PROBE_CALL(cond_waits, int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m),
                   (c, m), "GLIBC_2.3.2")
ZELVORA_PROBE_CALL(cond_waits, int, pthread_cond_timedwait,
                   (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t), (c, m, t),
                   "GLIBC_2.3.2")
ZELVORA_PROBE_CALL(cond_waits, int, pthread_cond_clockwait,
                   (pthread_cond_t * c, pthread_mutex_t* m, clockid_t k, const struct timespec* t),
                   (c, m, k, t))
ZELVORA_PROBE_CALL(cond_notifies, int, pthread_cond_signal, (pthread_cond_t * c), (c),
                   "GLIBC_2.3.2")
ZELVORA_PROBE_CALL(cond_notifies, int, pthread_cond_broadcast, (pthread_cond_t * c), (c),
                   "GLIBC_2.3.2")

ZELVORA_PROBE_CALL(semaphores, int, sem_wait, (sem_t * s), (s))
ZELVORA_PROBE_CALL(semaphores, int, sem_trywait, (sem_t * s), (s))
ZELVORA_PROBE_CALL(semaphores, int, sem_timedwait, (sem_t * s, const struct timespec* t), (s, t))
ZELVORA_PROBE_CALL(semaphores, int, sem_clockwait,
                   (sem_t * s, clockid_t c, const struct timespec* t), (s, c, t))
ZELVORA_PROBE_CALL(semaphores, int, sem_post, (sem_t * s), (s))

ZELVORA_PROBE_CALL(sleeps, int, nanosleep, (const struct timespec* t, struct timespec* rem),
                   (t, rem))
ZELVORA_PROBE_CALL(sleeps, int, clock_nanosleep,
                   (clockid_t c, int flags, const struct timespec* t, struct timespec* rem),
                   (c, flags, t, rem))
ZELVORA_PROBE_CALL(sleeps, int, usleep, (useconds_t us), (us))
ZELVORA_PROBE_CALL(sleeps, unsigned, sleep, (unsigned s), (s))

ZELVORA_PROBE_CALL(writes, ssize_t, write, (int fd, const void* b, size_t n), (fd, b, n))
ZELVORA_PROBE_CALL(writes, ssize_t, pwrite, (int fd, const void* b, size_t n, off_t o),
                   (fd, b, n, o))
ZELVORA_PROBE_CALL(writes, ssize_t, writev, (int fd, const struct iovec* v, int n), (fd, v, n))
ZELVORA_PROBE_CALL(writes, size_t, fwrite, (const void* b, size_t size, size_t n, FILE* f),
                   (b, size, n, f))
ZELVORA_PROBE_CALL(writes, int, fputs, (const char* s, FILE* f), (s, f))
ZELVORA_PROBE_CALL(writes, int, puts, (const char* s), (s))
ZELVORA_PROBE_CALL(writes, int, fputc, (int c, FILE* f), (c, f))
ZELVORA_PROBE_CALL(writes, int, putc, (int c, FILE* f), (c, f))
#if !(defined(__clang__) && defined(__USE_EXTERN_INLINES))
// With glibc's inline versions, clang refuses a second definition; callers then reach putc and
// vfprintf, which are counted.
ZELVORA_PROBE_CALL(writes, int, putchar, (int c), (c))
#endif
ZELVORA_PROBE_CALL(writes, int, fflush, (FILE * f), (f))
ZELVORA_PROBE_CALL(writes, int, vfprintf, (FILE * f, const char* fmt, va_list ap), (f, fmt, ap))
#if !(defined(__clang__) && defined(__USE_EXTERN_INLINES))
ZELVORA_PROBE_CALL(writes, int, vprintf, (const char* fmt, va_list ap), (fmt, ap))
#endif

// The variadic forms pass on to the va_list ones.
extern "C" int fprintf(FILE* f, const char* fmt, ...) {
    count(&RtCounts::writes);
    va_list ap;
    va_start(ap, fmt);
    const int n = next_vfprintf.get()(f, fmt, ap);
    va_end(ap);
    return n;
}
extern "C" int printf(const char* fmt, ...) {
    count(&RtCounts::writes);
    va_list ap;
    va_start(ap, fmt);
    const int n = next_vfprintf.get()(stdout, fmt, ap);
    va_end(ap);
    return n;
}

// A function-local static: its first use (or a use while another thread initialises it) calls
// the runtime's guard, which may lock and allocate.
namespace {
Next<int (*)(__cxxabiv1::__guard*)> next_guard_acquire{"__cxa_guard_acquire"};
}
namespace __cxxabiv1 {
extern "C" int __cxa_guard_acquire(__guard* g) {
    count(&RtCounts::guards);
    return next_guard_acquire.get()(g);
}
}  // namespace __cxxabiv1

// The C library's syscall(), which the C++ runtime's atomic waits use for futexes. A futex wait
// counts; the other system calls pass uncounted. Six arguments are passed on, as many as any
// system call takes (the C library's own syscall() reads them the same way).
namespace {
Next<long (*)(long, ...)> next_syscall{"syscall"};

bool futex_waits(long op) {
    switch (op & FUTEX_CMD_MASK) {
        case FUTEX_WAIT:
        case FUTEX_WAIT_BITSET:
        case FUTEX_WAIT_REQUEUE_PI:
        case FUTEX_LOCK_PI: return true;
        default: return false;
    }
}
}  // namespace

extern "C" long syscall(long number, ...) {
    va_list ap;
    va_start(ap, number);
    long a[6];
    for (long& x : a) x = va_arg(ap, long);
    va_end(ap);
    if (number == SYS_futex && futex_waits(a[1])) count(&RtCounts::futexes);
    return next_syscall.get()(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

namespace {
// Every lookup done before main, while no probe can be armed.
[[gnu::constructor]] void resolve_all() {
    (void)next_pthread_mutex_lock.get();
    (void)next_pthread_mutex_trylock.get();
    (void)next_pthread_mutex_timedlock.get();
    (void)next_pthread_mutex_clocklock.get();
    (void)next_pthread_rwlock_rdlock.get();
    (void)next_pthread_rwlock_wrlock.get();
    (void)next_pthread_rwlock_tryrdlock.get();
    (void)next_pthread_rwlock_trywrlock.get();
    (void)next_pthread_spin_lock.get();
    (void)next_pthread_spin_trylock.get();
    (void)next_pthread_cond_wait.get();
    (void)next_pthread_cond_timedwait.get();
    (void)next_pthread_cond_clockwait.get();
    (void)next_pthread_cond_signal.get();
    (void)next_pthread_cond_broadcast.get();
    (void)next_sem_wait.get();
    (void)next_sem_trywait.get();
    (void)next_sem_timedwait.get();
    (void)next_sem_clockwait.get();
    (void)next_sem_post.get();
    (void)next_nanosleep.get();
    (void)next_clock_nanosleep.get();
    (void)next_usleep.get();
    (void)next_sleep.get();
    (void)next_write.get();
    (void)next_pwrite.get();
    (void)next_writev.get();
    (void)next_fwrite.get();
    (void)next_fputs.get();
    (void)next_puts.get();
    (void)next_fputc.get();
    (void)next_putc.get();
    (void)next_fflush.get();
    (void)next_vfprintf.get();
#if !(defined(__clang__) && defined(__USE_EXTERN_INLINES))
    (void)next_putchar.get();
    (void)next_vprintf.get();
#endif
    (void)next_guard_acquire.get();
    (void)next_syscall.get();
}
}  // namespace
