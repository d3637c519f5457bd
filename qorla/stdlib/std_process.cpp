// Child processes: run a program to its end with both outputs captured, or spawn it and poll,
// wait for or kill it through a handle. This code runs inside a plug-in host, which owns the
// process: children are started with posix_spawnp (no fork of a threaded process, no shell), and
// no SIGCHLD handler is installed; children whose handles are all dropped unwaited are reaped by
// a background thread instead.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "qorla/core/iter.h"
#include "qorla/core/user_data.h"
#include "qorla/stdlib/os_handle.h"
#include "qorla/stdlib/std_bodies.h"

extern char** environ;

namespace qorla::stdlib {

namespace {

// waitpid, repeated when a signal interrupts it; the pid, 0 (WNOHANG, still running) or -1.
pid_t wait_for(pid_t pid, int* status, int options) {
    pid_t r;
    do {
        r = ::waitpid(pid, status, options);
    } while (r < 0 && errno == EINTR);
    return r;
}

// Collects the children that ended after every handle on them was dropped. The thread runs only
// while there are such children, polling with WNOHANG at a growing interval; it is joined when the
// library is unloaded (children still running then stay with the host process).
class Reaper {
public:
    static Reaper& instance() {
        static Reaper r;
        return r;
    }
    // False once the reaper is gone at unload; handles dropped later leave their child alone.
    static bool alive() { return alive_.load(std::memory_order_acquire); }

    void adopt(pid_t pid) {
        if (ended(pid)) return;
        std::lock_guard lock(mutex_);
        if (stop_) return;
        pids_.push_back(pid);
        if (running_) return;
        if (thread_.joinable()) thread_.join();
        try {
            thread_ = std::thread([this] { run(); });
            running_ = true;
        } catch (const std::system_error&) {
            // No thread to be had now (this runs in a destructor): the next adoption tries again.
        }
    }

    ~Reaper() {
        alive_.store(false, std::memory_order_release);
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    Reaper() { alive_.store(true, std::memory_order_release); }

    // True once the child is collected, or when it is no child of ours any more (someone else
    // waited for it): either way there is nothing left to reap.
    static bool ended(pid_t pid) {
        int status = 0;
        return wait_for(pid, &status, WNOHANG) != 0;
    }

    void run() {
        std::unique_lock lock(mutex_);
        auto interval = std::chrono::milliseconds(10);
        while (!stop_) {
            std::erase_if(pids_, ended);
            if (pids_.empty()) break;
            wake_.wait_for(lock, interval, [this] { return stop_; });
            interval = std::min(interval * 2, std::chrono::milliseconds(500));
        }
        running_ = false;
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<pid_t> pids_;
    std::thread thread_;
    bool running_ = false;
    bool stop_ = false;
    static constinit inline std::atomic<bool> alive_{false};
};

// The child behind every copy of one handle; keeps the wait status once it is collected.
struct Child {
    explicit Child(pid_t p) : pid(p) {}
    ~Child() {
        if (!status && Reaper::alive()) Reaper::instance().adopt(pid);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid;
    std::optional<int> status;
};

class VChildProcess : public UserDataOf<VChildProcess> {
public:
    explicit VChildProcess(pid_t pid)
        : child_(std::make_shared<Child>(pid)), pid_(static_cast<uint32_t>(pid)) {}

    std::string s() const override { return "$<ChildProcess:pid=" + std::to_string(pid_) + ">"; }
    int64_t i() const override { return pid_; }

    Child& child() const { return *child_; }
    uint32_t pid() const { return pid_; }

private:
    std::shared_ptr<Child> child_;
    uint32_t pid_;
};

VVal status_map(int status) {
    const bool exited = WIFEXITED(status);
    const int code = exited ? WEXITSTATUS(status) : -1;
    return VVal::map2("status", VVal::new_int(code), "success", VVal::new_bol(exited && code == 0));
}

// The argument vector of a program: its name, then one text per value the args value yields.
struct Command {
    std::vector<std::string> texts;
    bool has_nul = false;

    void add(const VVal& v) {
        std::string t = v.deref().s_raw();
        if (stdlib::has_nul(t)) has_nul = true;
        texts.push_back(std::move(t));
    }
};

Command make_command(Env& env, size_t argc) {
    Command c;
    c.add(env.arg(0));
    if (argc >= 2) {
        env.arg(1).deref().with_iter([&](ValueIter& it) {
            while (auto item = it.next()) c.add(item->value);
        });
    }
    return c;
}

enum class StreamMode { Null, InheritOut, InheritAll, Capture };

// The streams of a child: /dev/null, the host's own, or (Capture: standard output and error)
// the write ends of two pipes.
struct Streams {
    StreamMode mode;
    int out_fd = -1;
    int err_fd = -1;
};

class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&actions_);
        ::posix_spawnattr_init(&attr_);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attr_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // 0 or an error number.
    int prepare(const Streams& s) {
        int err = 0;
        auto step = [&](int r) {
            if (err == 0) err = r;
        };
        if (s.mode != StreamMode::InheritAll) {
            step(::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0));
        }
        if (s.mode == StreamMode::Null) {
            step(::posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0));
            step(::posix_spawn_file_actions_addopen(&actions_, 2, "/dev/null", O_WRONLY, 0));
        } else if (s.mode == StreamMode::Capture) {
            step(::posix_spawn_file_actions_adddup2(&actions_, s.out_fd, 1));
            step(::posix_spawn_file_actions_adddup2(&actions_, s.err_fd, 2));
        }
        // The host's own descriptors (devices, sockets, files opened without close-on-exec) are
        // none of the program's business either.
        step(::posix_spawn_file_actions_addclosefrom_np(&actions_, 3));
        // The host's blocked and ignored signals (a host often ignores SIGPIPE) are not the
        // program's business: it starts with the default dispositions and an empty mask.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        step(::posix_spawnattr_setsigmask(&attr_, &none));
        step(::posix_spawnattr_setsigdefault(&attr_, &all));
        step(::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
        return err;
    }

    // The pid, or an error number.
    std::expected<pid_t, int> spawn(const Command& c) {
        std::vector<char*> argv;
        argv.reserve(c.texts.size() + 1);
        for (const std::string& t : c.texts) argv.push_back(const_cast<char*>(t.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int err = ::posix_spawnp(&pid, argv[0], &actions_, &attr_, argv.data(), environ);
        if (err != 0) return std::unexpected(err);
        return pid;
    }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attr_;
};

std::expected<pid_t, std::string> start(const Command& c, const Streams& s) {
    if (c.has_nul) return std::unexpected("program name or argument contains a NUL byte");
    SpawnSetup setup;
    if (const int err = setup.prepare(s); err != 0) return std::unexpected(os_error_text(err));
    auto pid = setup.spawn(c);
    if (!pid) return std::unexpected(os_error_text(pid.error()));
    return *pid;
}

VVal exec_error(Env& env, const std::string& why) {
    return env.new_err("Error executing '" + env.arg(0).deref().s() + "': " + why);
}

// Reads both pipes to their ends at the same time, so that a child filling one pipe while we
// wait on the other cannot block both. 0 or an error number.
int read_both(UniqueFd (&fds)[2], Bytes (&out)[2]) {
    char buf[65536];
    while (fds[0] || fds[1]) {
        pollfd p[2];
        int slot[2];
        nfds_t n = 0;
        for (int k = 0; k < 2; ++k) {
            if (!fds[k]) continue;
            p[n] = {fds[k].get(), POLLIN, 0};
            slot[n++] = k;
        }
        if (::poll(p, n, -1) < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        for (nfds_t j = 0; j < n; ++j) {
            if (p[j].revents == 0) continue;
            const int k = slot[j];
            const ssize_t got = ::read(fds[k].get(), buf, sizeof buf);
            if (got > 0) {
                out[k].insert(out[k].end(), buf, buf + got);
            } else if (got == 0) {
                fds[k].reset();
            } else if (errno != EINTR && errno != EAGAIN) {
                return errno;
            }
        }
    }
    return 0;
}

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

// Close-on-exec on both ends, so that programs started meanwhile by other threads do not keep
// a write end open (the pipe would then never end).
std::optional<Pipe> make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

VChildProcess* process_arg(const VVal& v) {
    return with_usr_ref<VChildProcess>(v, [](VChildProcess& p) { return &p; }).value_or(nullptr);
}

VVal not_a_process(Env& env, std::string_view builtin, const VVal& v) {
    return env.new_err("std:process:" + std::string(builtin) +
                       ": First argument not an IO handle! " + v.s());
}

std::string pid_text(const VChildProcess& p) { return "pid=" + std::to_string(p.pid()); }

// Blocks until the child ends; its status, or an error number.
std::expected<int, int> wait_child(Child& c) {
    if (c.status) return *c.status;
    int status = 0;
    if (wait_for(c.pid, &status, 0) < 0) return std::unexpected(errno);
    c.status = status;
    return status;
}

}  // namespace

VResult process_run(Env& env, size_t argc) {
    const Command cmd = make_command(env, argc);
    auto out_pipe = make_pipe();
    auto err_pipe = out_pipe ? make_pipe() : std::nullopt;
    if (!err_pipe) return exec_error(env, os_error_text(errno));
    Streams s{StreamMode::Capture, out_pipe->write.get(), err_pipe->write.get()};
    auto pid = start(cmd, s);
    // The write ends are the child's now; holding them here would keep the pipes from ending.
    out_pipe->write.reset();
    err_pipe->write.reset();
    if (!pid) return exec_error(env, pid.error());
    UniqueFd fds[2] = {std::move(out_pipe->read), std::move(err_pipe->read)};
    Bytes out[2];
    const int read_err = read_both(fds, out);
    // On a read failure the pipes close here, and the child is still waited for.
    fds[0].reset();
    fds[1].reset();
    int status = 0;
    const bool waited = wait_for(*pid, &status, 0) >= 0;
    if (read_err != 0) return exec_error(env, os_error_text(read_err));
    if (!waited) return exec_error(env, os_error_text(errno));
    // A fresh map: adding its entries cannot fail.
    VVal m = status_map(status);
    (void)m.set_key_str("stdout", VVal::new_byt(std::move(out[0])));
    (void)m.set_key_str("stderr", VVal::new_byt(std::move(out[1])));
    return m;
}

VResult process_spawn(Env& env, size_t argc) {
    const Command cmd = make_command(env, argc);
    StreamMode mode = StreamMode::Null;
    if (argc >= 3) {
        const std::string m = env.arg(2).s_raw();
        if (m == "inherit_out") mode = StreamMode::InheritOut;
        if (m == "inherit_all") mode = StreamMode::InheritAll;
    }
    // Made with the first child, never while a handle drops during the host's exit.
    Reaper::instance();
    auto pid = start(cmd, Streams{mode});
    if (!pid) return exec_error(env, pid.error());
    return VVal::new_usr(VChildProcess(*pid));
}

VResult process_try_wait(Env& env, size_t) {
    const VVal arg = env.arg(0);
    VChildProcess* p = process_arg(arg);
    if (!p) return not_a_process(env, "try_wait", arg);
    Child& c = p->child();
    if (!c.status) {
        int status = 0;
        const pid_t r = wait_for(c.pid, &status, WNOHANG);
        if (r < 0)
            return env.new_err("Error try_wait " + pid_text(*p) + ": " + os_error_text(errno));
        if (r == 0) return VVal();
        c.status = status;
    }
    return status_map(*c.status);
}

VResult process_wait(Env& env, size_t) {
    const VVal arg = env.arg(0);
    VChildProcess* p = process_arg(arg);
    if (!p) return not_a_process(env, "wait", arg);
    auto status = wait_child(p->child());
    if (!status)
        return env.new_err("Error wait " + pid_text(*p) + ": " + os_error_text(status.error()));
    return status_map(*status);
}

VResult process_kill_wait(Env& env, size_t) {
    const VVal arg = env.arg(0);
    VChildProcess* p = process_arg(arg);
    if (!p) return not_a_process(env, "kill_wait", arg);
    Child& c = p->child();
    // Once collected, the pid is free for the system to give to another process: no signal.
    if (c.status) return env.new_err("Error killing " + pid_text(*p) + ": " + os_error_text(ESRCH));
    if (::kill(c.pid, SIGKILL) != 0) {
        return env.new_err("Error killing " + pid_text(*p) + ": " + os_error_text(errno));
    }
    auto status = wait_child(c);
    if (!status) {
        return env.new_err("Error killing & wait " + pid_text(*p) + ": " +
                           os_error_text(status.error()));
    }
    return status_map(*status);
}

}  // namespace qorla::stdlib
