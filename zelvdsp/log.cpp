// The logger registry, the process-wide logger thread and the log file writing.
#include "zelvdsp/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "common/utf8.h"

namespace zelv {

namespace {

struct Entry {
    const char* name;
    std::shared_ptr<zv::ByteRing> ring;
    // The thread's writer lives here rather than in the thread: a thread-local object with a
    // destructor would keep a plug-in module that registered a host thread from ever unloading.
    std::unique_ptr<Log> log;
};

struct Runner {
    std::mutex mutex;
    std::condition_variable cv;
    bool stop = false;
    std::thread thread;
};

struct Registry {
    std::mutex mutex;  // entries and path; held for a whole drain
    std::vector<Entry> entries;
    std::string path = kDefaultLogPath;

    std::mutex runner_mutex;  // the logger thread's lifecycle
    size_t refs = 0;
    std::shared_ptr<Runner> runner;
};

Registry* g_registry = nullptr;

Registry& registry() {
    static Registry* r = g_registry = new Registry();
    return *r;
}

// Frees the registry when the program or the module that holds it goes, but only when no engine
// is left: an engine still alive at exit may have threads logging, so the registry then stays.
// Without an engine nothing logs, and a module that is unloaded must not leave it behind.
struct RegistryReaper {
    ~RegistryReaper() {
        if (g_registry && g_registry->refs == 0 && !g_registry->runner) delete g_registry;
    }
} g_reaper;

// Constant-initialised and trivially destructible, so reading it on the audio thread runs no
// initialisation code and a thread's end runs none of the module's code. The writer it points to
// belongs to the registry.
thread_local Log* t_log = nullptr;

void append_line(const std::string& path, const char* name, std::string_view text) {
    std::string line = name;
    line += '/';
    // A record cut inside a multi-byte character is written with replacement characters.
    for (size_t i = 0; i < text.size();) {
        const auto d = zv::utf8::decode(text, i);
        if (d.valid) {
            line.append(text.substr(i, d.len));
        } else {
            zv::utf8::append(line, d.cp);
        }
        i += d.len;
    }
    line += '\n';
    // Not following a symbolic link keeps another user's link in /tmp from redirecting the log.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
}

void drain_entry(const std::string& path, const Entry& e) {
    std::array<char, kLogRecordMax> rec;
    for (;;) {
        size_t n = 0;
        for (;;) {
            const auto b = e.ring->pop();
            // A record without its end (cut by a full ring) is dropped.
            if (!b) return;
            if (*b == kLogRecordEnd || n == kLogRecordMax) break;
            rec[n++] = static_cast<char>(*b);
        }
        append_line(path, e.name, std::string_view(rec.data(), n));
    }
}

void logger_main(std::shared_ptr<Runner> runner) {
    for (;;) {
        {
            std::unique_lock lock(runner->mutex);
            if (runner->cv.wait_for(lock, std::chrono::milliseconds(100),
                                    [&] { return runner->stop; })) {
                break;
            }
        }
        drain_logs();
    }
    drain_logs();
}

}  // namespace

bool init_thread_logger(const char* name) {
    if (t_log) return false;
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    auto ring = std::make_shared<zv::ByteRing>(kLogRingSize);
    auto log = std::make_unique<Log>(ring);
    Log* const mine = log.get();
    r.entries.push_back({name, std::move(ring), std::move(log)});
    t_log = mine;
    return true;
}

Log* thread_log() { return t_log; }

LoggerThreadRef::LoggerThreadRef() {
    Registry& r = registry();
    std::lock_guard lock(r.runner_mutex);
    if (r.refs++ == 0) {
        r.runner = std::make_shared<Runner>();
        r.runner->thread = std::thread(logger_main, r.runner);
    }
}

LoggerThreadRef::~LoggerThreadRef() {
    if (!live_) return;
    Registry& r = registry();
    std::shared_ptr<Runner> done;
    {
        std::lock_guard lock(r.runner_mutex);
        if (--r.refs == 0) done = std::move(r.runner);
    }
    if (!done) return;
    {
        std::lock_guard lock(done->mutex);
        done->stop = true;
    }
    done->cv.notify_all();
    done->thread.join();
}

void set_log_path(std::string path) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.path = std::move(path);
}

std::string log_path() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.path;
}

void drain_logs() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const Entry& e : r.entries) drain_entry(r.path, e);
}

size_t registered_logger_count() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.entries.size();
}

bool logger_thread_running() {
    Registry& r = registry();
    std::lock_guard lock(r.runner_mutex);
    return r.runner != nullptr;
}

}  // namespace zelv
