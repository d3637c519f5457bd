// A bound on the wall-clock time of a test that waits for the operating system (a child process,
// a socket peer): when the test hangs, the test binary ends with a message instead of blocking
// the run. One watchdog at a time; it uses the process's SIGALRM.
#pragma once

#include <signal.h>
#include <unistd.h>

namespace testkit {

class Watchdog {
public:
    explicit Watchdog(unsigned seconds) {
        struct sigaction sa = {};
        sa.sa_handler = [](int) {
            static const char msg[] = "watchdog: the test hung and was ended\n";
            (void)!::write(2, msg, sizeof msg - 1);
            ::_exit(3);
        };
        ::sigaction(SIGALRM, &sa, nullptr);
        ::alarm(seconds);
    }
    ~Watchdog() { ::alarm(0); }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
};

}  // namespace testkit
