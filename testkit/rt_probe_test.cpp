/*
 * Checks the probe against real calls: short snippets run on a thread with an armed RtProbe, and
 * their counts must equal an expected RtCounts exactly. One table-driven test covers the counted
 * classes, using process-wide objects that the snippets share and that the fixture opens once per
 * suite. Separate tests cover thread isolation, nested probes and the text form. Table order
 * matters, since some rows rely on the state that earlier ones leave behind.
 */
#include "testkit/rt_probe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/futex.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace testkit {
namespace {

// Where the rows put what they make, so that the compiler keeps every call.
void* volatile g_sink = nullptr;
volatile int g_value = 7;
int g_devnull = -1;
FILE* g_devnull_file = nullptr;

std::mutex g_mutex;
std::shared_mutex g_shared;
std::condition_variable g_cv;
pthread_mutex_t g_pmutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_pcond = PTHREAD_COND_INITIALIZER;
// Zero between rows: the post and wait row goes 0, 1, 0, so the trywait and timedwait row finds
// nothing to take.
sem_t g_sem;

int first_use() {
    // The volatile read rules out constant initialisation, so the compiler must guard this static.
    // The row expecting one guard has to make the first call in the process; later calls skip the
    // guard's acquire function.
    static const int value = g_value + 1;  // initialised on the first call only
    return value;
}

// `run` is a plain function pointer, so the lambdas can't capture and work on globals instead.
// Fields left out of `expected` are zero, so a row also fails on a call of any other class.
struct Row {
    const char* what;
    void (*run)();
    RtCounts expected;
};

const Row kRows[] = {
    {"an atomic store and load",
     [] {
         // Constant-initialised, so this static needs no guard and the row stays at zero.
         static std::atomic<int> a{0};
         a.store(g_value);
         g_value = a.load();
     },
     {}},
    {"new and delete",
     [] {
         g_sink = new int(g_value);
         delete static_cast<int*>(g_sink);
     },
     {.allocs = 1, .frees = 1}},
    {"new[] and delete[]",
     [] {
         g_sink = new char[100];
         delete[] static_cast<char*>(g_sink);
     },
     {.allocs = 1, .frees = 1}},
    {"aligned new and delete",
     [] {
         // 64 exceeds the default alignment of new, so this takes the aligned operator new rather
         // than the plain one.
         struct alignas(64) Wide {
             char bytes[64];
         };
         g_sink = new Wide;
         delete static_cast<Wide*>(g_sink);
     },
     {.allocs = 1, .frees = 1}},
    {"malloc and free",
     [] {
         g_sink = std::malloc(24);
         std::free(g_sink);
     },
     {.allocs = 1, .frees = 1}},
    {"calloc and free",
     [] {
         g_sink = std::calloc(4, 8);
         std::free(g_sink);
     },
     {.allocs = 1, .frees = 1}},
    {"realloc of nothing",
     [] {
         g_sink = std::realloc(nullptr, 16);
         std::free(g_sink);
     },
     {.allocs = 1, .frees = 1}},
    {"a vector that grows",
     [] {
         // The vector is destroyed when the lambda returns, before the counts are read, so its
         // free is included.
         std::vector<int> v;
         v.push_back(int{g_value});
         g_sink = v.data();
     },
     {.allocs = 1, .frees = 1}},
    {"a string past its inline room",
     [] {
         std::string s(64, 'x');
         g_sink = s.data();
     },
     {.allocs = 1, .frees = 1}},
    {"free of null",
     [] {
         g_sink = nullptr;
         std::free(g_sink);
     },
     {}},
    {"std::mutex lock",
     [] {
         g_mutex.lock();
         g_mutex.unlock();
     },
     {.locks = 1}},
    {"std::mutex try_lock",
     [] {
         // An attempt counts whether or not it gets the mutex; unlocking is not counted.
         if (g_mutex.try_lock()) g_mutex.unlock();
     },
     {.locks = 1}},
    {"std::shared_mutex, both ways",
     [] {
         g_shared.lock();
         g_shared.unlock();
         g_shared.lock_shared();
         g_shared.unlock_shared();
     },
     {.locks = 2}},
    {"condition variable notify_one and notify_all",
     [] {
         g_cv.notify_one();
         g_cv.notify_all();
     },
     {.cond_notifies = 2}},
    {"condition variable wait_for",
     [] {
         std::unique_lock lock(g_mutex);
         // The mutex is taken again inside the wait, without passing through the counted lock
         // calls, so locks stays at 1.
         g_cv.wait_for(lock, std::chrono::microseconds(1));
     },
     {.locks = 1, .cond_waits = 1}},
    {"pthread_cond_timedwait",
     [] {
         pthread_mutex_lock(&g_pmutex);
         // An absolute time in 1970, so the wait times out at once.
         const timespec past{0, 0};
         pthread_cond_timedwait(&g_pcond, &g_pmutex, &past);
         pthread_mutex_unlock(&g_pmutex);
     },
     {.locks = 1, .cond_waits = 1}},
    {"semaphore post and wait",
     [] {
         sem_post(&g_sem);
         sem_wait(&g_sem);
     },
     {.semaphores = 2}},
    {"semaphore trywait and timedwait",
     [] {
         sem_trywait(&g_sem);
         const timespec past{0, 0};
         sem_timedwait(&g_sem, &past);
     },
     {.semaphores = 2}},
    {"a futex wait",
     [] {
         int word = 0;
         // The word is not 1, so the call returns at once.
         syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, 1, nullptr, nullptr, 0);
     },
     {.futexes = 1}},
    {"another system call", [] { g_value = static_cast<int>(syscall(SYS_getpid)); }, {}},
    {"std::this_thread::sleep_for",
     [] { std::this_thread::sleep_for(std::chrono::nanoseconds(1)); },
     {.sleeps = 1}},
    {"nanosleep and clock_nanosleep",
     [] {
         const timespec t{0, 1};
         nanosleep(&t, nullptr);
         clock_nanosleep(CLOCK_MONOTONIC, 0, &t, nullptr);
     },
     {.sleeps = 2}},
    {"usleep and sleep",
     [] {
         usleep(1);
         sleep(0);
     },
     {.sleeps = 2}},
    {"write to a file descriptor",
     [] {
         if (::write(g_devnull, "x", 1) < 0) g_value = 0;
     },
     {.writes = 1}},
    {"fwrite, fputs and fputc",
     [] {
         // Three calls make three counts, whatever the bytes: the writes stdio does internally
         // don't reach the counted write().
         std::fwrite("ab", 1, 2, g_devnull_file);
         std::fputs("cd", g_devnull_file);
         std::fputc('e', g_devnull_file);
     },
     {.writes = 3}},
    {"fprintf and fflush",
     [] {
         // Counts once, because the probe's fprintf hands over to the next vfprintf directly, not
         // to its own counting one.
         std::fprintf(g_devnull_file, "%d", g_value);
         std::fflush(g_devnull_file);
     },
     {.writes = 2}},
    {"the first use of a function-local static", [] { g_value = first_use(); }, {.guards = 1}},
    {"a later use of it", [] { g_value = first_use(); }, {}},
};

class RtProbeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        g_devnull = ::open("/dev/null", O_WRONLY);
        g_devnull_file = std::fopen("/dev/null", "w");
        // Unbuffered: the first write would allocate its buffer.
        if (g_devnull_file) std::setvbuf(g_devnull_file, nullptr, _IONBF, 0);
        sem_init(&g_sem, 0, 0);
    }
    static void TearDownTestSuite() {
        sem_destroy(&g_sem);
        std::fclose(g_devnull_file);
        ::close(g_devnull);
    }
};

TEST_F(RtProbeTest, CountsEveryBlockingCallByItsClass) {
    ASSERT_GE(g_devnull, 0);
    ASSERT_NE(g_devnull_file, nullptr);
    for (const Row& row : kRows) {
        RtCounts got;
        {
            // The probe's scope ends before the check below, whose message text allocates.
            RtProbe probe;
            row.run();
            got = probe.counts();
        }
        EXPECT_TRUE(got == row.expected)
            << row.what << ": counted " << got.text() << ", expected " << row.expected.text();
    }
}

TEST(RtProbe, CountsOnlyItsOwnThread) {
    std::atomic<int> step{0};
    // Started before the probe is armed and joined after it is gone, since creating a thread
    // allocates. The two sides take turns by spinning on `step` (0, 1, 2), because a mutex or
    // condition variable would itself be counted.
    std::thread other([&] {
        while (step.load() != 1) {
        }
        // The volatile pointer keeps the compiler from removing the new and delete pair.
        int* volatile p = new int(1);
        delete p;
        step.store(2);
    });
    RtCounts got;
    {
        RtProbe probe;
        step.store(1);
        while (step.load() != 2) {
        }
        got = probe.counts();
    }
    other.join();
    EXPECT_TRUE(got.clean()) << got.text();
}

TEST(RtProbe, AnEnclosingProbeAlsoSeesWhatAnInnerOneSaw) {
    RtCounts inner_counts;
    RtCounts outer_counts;
    {
        RtProbe outer;
        g_sink = new int(1);
        {
            // Arming saves the outer {allocs 1} and starts from zero, so the inner probe sees only
            // the free. Its destructor adds the saved counts back, giving the outer one {allocs 1,
            // frees 1}.
            RtProbe inner;
            delete static_cast<int*>(g_sink);
            inner_counts = inner.counts();
        }
        outer_counts = outer.counts();
    }
    EXPECT_TRUE(inner_counts == RtCounts{.frees = 1}) << inner_counts.text();
    EXPECT_TRUE(outer_counts == (RtCounts{.allocs = 1, .frees = 1})) << outer_counts.text();
}

TEST(RtCounts, TextNamesWhatWasCounted) {
    EXPECT_EQ(RtCounts{}.text(), "clean");
    EXPECT_EQ((RtCounts{.allocs = 2, .locks = 1, .guards = 1}).text(),
              "2 allocs, 1 lock, 1 static initialisation");
}

#if defined(__SANITIZE_ADDRESS__)
// The probe leaves operator new and delete to AddressSanitizer, which still catches a mismatch.
TEST(RtProbeDeathTest, AddressSanitizerStillChecksNewAgainstDelete) {
    // The mismatched delete is deliberate and runs in a child process, whose error output must
    // contain the given text.
    EXPECT_DEATH(
        {
            g_sink = new int[4];
            delete static_cast<int*>(g_sink);
        },
        "alloc-dealloc-mismatch");
}
#endif

}  // namespace
}  // namespace testkit
