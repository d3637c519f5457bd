// What the benchmarks of windows share: the calling thread's CPU clock, and a Silence that sends
// standard output and error to /dev/null while it lives (the toolkit and the scripts print lines
// that would drown the report).
#pragma once

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace zelvora::bench {

inline double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

class Silence {
public:
    Silence() {
        std::fflush(stdout);
        std::fflush(stderr);
        out_ = dup(1), err_ = dup(2);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1), dup2(null, 2);
        close(null);
    }
    ~Silence() {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(out_, 1), dup2(err_, 2);
        close(out_), close(err_);
    }
    Silence(const Silence&) = delete;
    Silence& operator=(const Silence&) = delete;

private:
    int out_, err_;
};

}  // namespace zelvora::bench
