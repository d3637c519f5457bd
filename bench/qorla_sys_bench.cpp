// Cost of the process and socket builtins called from a script, beside the bare system calls
// they wrap: running `true` with both outputs captured, and a 64-byte round trip over loopback
// TCP and UDP against a peer in the same thread. (qorla_lang_bench.py --set sys compares the
// script side with Python 3.)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <benchmark/benchmark.h>

#include "qorla/compiler/eval_context.h"
#include "qorla/core/global_env.h"

// Each builtin is timed through a script function and then, for processes and TCP, through the
// plain system calls doing similar work. The round trips need no second thread: a 64-byte message
// waits in the kernel's socket buffer until the same thread turns to the other end and reads it.
// Script functions are compiled before the loop and reach their socket through a global variable.
// Failed script calls abort the run, so they don't pass as quick iterations.
extern char** environ;

namespace {

using namespace qorla;

constexpr size_t kMsg = 64;

struct Script {
    Script() : ctx(EvalContext::create(GlobalEnv::new_default())) {}
    // Evaluates the code at once and returns its value, which may be a function to call later or
    // an object such as an open connection.
    VVal fun(const std::string& code) {
        auto r = ctx.eval_string(code, "bench.qo");
        if (!r) std::abort();
        return *r;
    }
    void set(std::string_view name, const VVal& v) { ctx.global()->set_var(name, v); }
    // Two kinds of failure are caught here: a call that yields no value at all, and one that
    // returns an error value.
    VVal call(const VVal& f) {
        VResult r = f.call(ctx.env(), std::span<const VVal>());
        if (!r || r->is_err()) std::abort();
        return *r;
    }
    EvalContext ctx;
};

int loopback_socket(int type, int& port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, which tells the kernel to pick a free one.
    // getsockname then reads the choice back, so runs don't collide on a fixed port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

void recv_exact(int fd, char* buf, size_t n) {
    // A stream may deliver a message in pieces, for example 40 bytes and then 24, so reading goes
    // on until n bytes are in. A result of 0 means the other end has closed, and waiting on would
    // never finish.
    for (size_t got = 0; got < n;) {
        const ssize_t r = ::recv(fd, buf + got, n - got, 0);
        if (r <= 0) std::abort();
        got += static_cast<size_t>(r);
    }
}

void BM_ProcessRunTrue(benchmark::State& state) {
    Script s;
    const VVal f = s.fun("{|| std:process:run \"true\" }");
    for (auto _ : state) benchmark::DoNotOptimize(s.call(f));
}
BENCHMARK(BM_ProcessRunTrue)->Unit(benchmark::kMicrosecond);

void BM_ProcessRunTrueRawSpawn(benchmark::State& state) {
    // posix_spawnp takes its arguments as non-const char pointers, which a string literal can't
    // supply, hence the array.
    char prog[] = "true";
    char* argv[] = {prog, nullptr};
    for (auto _ : state) {
        pid_t pid = 0;
        // The null file actions let the child inherit this process's outputs, so no pipes are
        // involved on this side. The waitpid that follows also reaps the child; without it every
        // iteration would leave a zombie behind.
        if (::posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ) != 0) std::abort();
        int status = 0;
        ::waitpid(pid, &status, 0);
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BM_ProcessRunTrueRawSpawn)->Unit(benchmark::kMicrosecond);

void BM_TcpRoundTrip(benchmark::State& state) {
    int port = 0;
    const int listener = loopback_socket(SOCK_STREAM, port);
    ::listen(listener, 1);
    Script s;
    // Connecting works before accept is called because the kernel completes the handshake for a
    // listening socket and queues the connection. The variable is set before the functions below
    // are compiled, as they refer to it by name.
    s.set("t", s.fun("std:net:tcp:connect \"127.0.0.1:" + std::to_string(port) + "\""));
    const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    const VVal write = s.fun("{|| std:io:write t \"" + std::string(kMsg, 'x') + "\" }");
    const VVal read = s.fun("{|| std:io:read_some t }");
    char buf[kMsg];
    for (auto _ : state) {
        s.call(write);
        recv_exact(peer, buf, kMsg);
        ::send(peer, buf, kMsg, MSG_NOSIGNAL);
        benchmark::DoNotOptimize(s.call(read));
    }
    // Overwrites the global so that it no longer holds the connection, while the script context
    // itself lives on to the end of the function.
    s.set("t", VVal());
    ::close(peer);
    ::close(listener);
}
BENCHMARK(BM_TcpRoundTrip);

void BM_TcpRoundTripRaw(benchmark::State& state) {
    int port = 0;
    const int listener = loopback_socket(SOCK_STREAM, port);
    ::listen(listener, 1);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // loopback_socket returns the port in host byte order, so it is converted back for the
    // address.
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    char msg[kMsg] = {};
    char buf[kMsg];
    for (auto _ : state) {
        ::send(client, msg, kMsg, MSG_NOSIGNAL);
        recv_exact(peer, buf, kMsg);
        ::send(peer, buf, kMsg, MSG_NOSIGNAL);
        // A single recv takes whatever has arrived, without the loop that recv_exact runs.
        char back[4096];
        benchmark::DoNotOptimize(::recv(client, back, sizeof back, 0));
    }
    ::close(client);
    ::close(peer);
    ::close(listener);
}
BENCHMARK(BM_TcpRoundTripRaw);

void BM_UdpRoundTrip(benchmark::State& state) {
    int port = 0;
    const int peer = loopback_socket(SOCK_DGRAM, port);
    Script s;
    // The script's socket binds to port 0 and gets any free port, so the peer can't know it
    // beforehand and answers to the sender address that recvfrom reports.
    s.set("u", s.fun("std:net:udp:new \"127.0.0.1:0\" \"127.0.0.1:" + std::to_string(port) + "\""));
    const VVal send = s.fun("{|| std:net:udp:send u \"" + std::string(kMsg, 'x') + "\" }");
    const VVal recv = s.fun("{|| std:net:udp:recv u }");
    char buf[kMsg];
    for (auto _ : state) {
        s.call(send);
        sockaddr_storage from{};
        // recvfrom overwrites the length with the size of the address it stored, so it must be
        // reset to the full buffer size before each call. One recvfrom is enough here, since a
        // datagram arrives whole.
        socklen_t len = sizeof from;
        ::recvfrom(peer, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        ::sendto(peer, buf, kMsg, 0, reinterpret_cast<sockaddr*>(&from), len);
        benchmark::DoNotOptimize(s.call(recv));
    }
    s.set("u", VVal());
    ::close(peer);
}
BENCHMARK(BM_UdpRoundTrip);

}  // namespace

BENCHMARK_MAIN();
