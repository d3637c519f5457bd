// The TCP listening loop against a client thread, and socket values crossing to another thread
// in their thread-safe form; loopback only, every wait bounded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "qorla/core/user_data.h"
#include "qorla/stdlib/os_handle.h"
#include "qorla/testing/compiler_testing.h"
#include "testkit/watchdog.h"

namespace qorla {
namespace {

using stdlib::UniqueFd;
using testing::ScriptContext;

sockaddr_in loopback_addr(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

int port_of(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

int free_port() {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a = loopback_addr(0);
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    return port_of(fd.get());
}

// Everything the peer sends until it closes (or, with a limit, that many bytes), waiting at
// most 5 s for each piece.
std::string read_to_end(int fd, size_t limit = SIZE_MAX) {
    std::string out;
    char buf[256];
    while (out.size() < limit) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return out + "<timeout>";
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return out;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// A client that connects as soon as the port listens (trying for up to 5 s), sends `msg` and
// keeps what comes back until the server closes.
class Client {
public:
    Client(int port, std::string msg)
        : thread_([this, port, msg = std::move(msg)] { run(port, msg); }) {}
    ~Client() {
        if (thread_.joinable()) thread_.join();
    }
    std::string reply() {
        thread_.join();
        return reply_;
    }

private:
    void run(int port, const std::string& msg) {
        const sockaddr_in a = loopback_addr(port);
        for (int i = 0; i < 500; ++i) {
            UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
                (void)::send(fd.get(), msg.data(), msg.size(), MSG_NOSIGNAL);
                reply_ = read_to_end(fd.get());
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        reply_ = "<never connected>";
    }

    std::string reply_;
    std::thread thread_;
};

TEST(StdNetListen, EachConnectionGoesToTheFunctionUntilANonLocalExit) {
    // A client that never gets through would leave the listener waiting for ever.
    testkit::Watchdog w(30);
    const int port = free_port();
    const std::string listen = "std:net:tcp:listen \"127.0.0.1:" + std::to_string(port) +
                               "\" {|| !c = _; std:io:write c (unwrap ~ std:io:read_some c); "
                               "break :done }";
    // The server closes each connection first, so its side lingers in TIME_WAIT: listening on
    // the same port again at once needs address reuse before bind.
    for (int round = 0; round < 2; ++round) {
        Client client(port, "ping " + std::to_string(round));
        ScriptContext sc;
        EXPECT_EQ(sc.run("range 1 1 1 {|| " + listen + " }"), ":done") << round;
        EXPECT_EQ(client.reply(), "ping " + std::to_string(round));
    }
}

TEST(StdNetListen, ListenerErrors) {
    UniqueFd taken(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a = loopback_addr(0);
    ASSERT_EQ(::bind(taken.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(taken.get(), 1), 0);
    const std::string addr = "127.0.0.1:" + std::to_string(port_of(taken.get()));
    ScriptContext sc;
    EXPECT_EQ(sc.run("unwrap_err ~ std:net:tcp:listen \"" + addr + "\" {||}"),
              "\"Couldn\\'t create listener for \\'" + addr + "\\': Address already in use\"");
    EXPECT_EQ(sc.run("unwrap_err ~ std:net:tcp:listen \"nowhere\" {||}"),
              "\"Couldn\\'t resolve \\'\\\"nowhere\\\"\\': invalid socket address\"");
}

TEST(StdNetThreads, AStreamCrossesToAnotherThreadAsItsOwnHandle) {
    testkit::Watchdog w(30);
    UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a = loopback_addr(0);
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener.get(), 4), 0);
    const int port = port_of(listener.get());

    ScriptContext sc;
    auto stream = sc.ctx.eval_string(
        "std:net:tcp:connect \"127.0.0.1:" + std::to_string(port) + "\"", "t.qo");
    ASSERT_TRUE(stream && stream->is_usr());
    UniqueFd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(peer);
    std::unique_ptr<ThreadSafeUsr> moving = stream->usr().as_thread_safe_usr();
    ASSERT_TRUE(moving);

    std::string printed;
    std::string written;
    std::thread other([&] {
        ScriptContext tc;
        tc.ctx.global()->set_var("t", moving->to_vval());
        printed = tc.run("std:str:cat t");
        written = tc.run("std:io:write t \"from the thread\"");
        // The thread's handle closes here; the first thread's stays open.
    });
    other.join();
    moving.reset();
    EXPECT_EQ(printed.rfind("\"$<TcpStream:local=127.0.0.1:", 0), 0u) << printed;
    EXPECT_EQ(written, "15");
    sc.ctx.global()->set_var("t", *stream);
    EXPECT_EQ(sc.run("std:io:write t \" and back\""), "9");
    EXPECT_EQ(read_to_end(peer.get(), 24), "from the thread and back");
}

// A script context whose global `s` is a TCP stream to a loopback listener, and the test's
// end of that connection.
struct ConnectedScript {
    ConnectedScript() {
        UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in a = loopback_addr(0);
        ::bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener.get(), 1);
        connected = sc.run("!:global s = std:net:tcp:connect \"127.0.0.1:" +
                           std::to_string(port_of(listener.get())) + "\"; $t") == "$true";
        if (connected) peer = UniqueFd(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    }

    ScriptContext sc;
    bool connected = false;
    UniqueFd peer;
};

TEST(StdNetThreads, AStreamReachesAScriptThreadThroughItsGlobalsAndAChannel) {
    testkit::Watchdog w(30);
    ConnectedScript c;
    ASSERT_TRUE(c.connected && c.peer);
    ASSERT_EQ(::send(c.peer.get(), "hi", 2, MSG_NOSIGNAL), 2);
    // The thread reads what the peer sent and answers on its own handle; a second thread gets
    // the stream through a channel. The first thread's handle stays open throughout.
    EXPECT_EQ(c.sc.run("!h = std:thread:spawn \"!t = THREAD_ARG0; !got = unwrap ~ std:io:read_some "
                       "t; std:io:write t (std:str:cat got \\\" back\\\"); std:str:cat t\" $[s]; "
                       "!r = unwrap h.join[]; std:str:find \"$<TcpStream:local=127.0.0.1:\" r"),
              "0");
    EXPECT_EQ(read_to_end(c.peer.get(), 7), "hi back");
    EXPECT_EQ(c.sc.run("!c = std:sync:mpsc:new[]; !h = std:thread:spawn \"std:io:write "
                       "THREAD_ARG0.recv[] \\\", through a channel\\\"\" $[c]; c.send s; "
                       "h.join[]"),
              "19");
    EXPECT_EQ(c.sc.run("std:io:write s \" and back\""), "9");
    EXPECT_EQ(read_to_end(c.peer.get(), 28), ", through a channel and back");
}

TEST(StdNetThreads, AUdpSocketSendsFromAScriptThreadAsTheSameSocket) {
    testkit::Watchdog w(30);
    UniqueFd rx(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in a = loopback_addr(0);
    ASSERT_EQ(::bind(rx.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const std::string rx_addr = "127.0.0.1:" + std::to_string(port_of(rx.get()));
    ScriptContext sc;
    EXPECT_EQ(sc.run("!u = std:net:udp:new \"127.0.0.1:0\" \"" + rx_addr +
                     "\"; !h = std:thread:spawn \"std:net:udp:send THREAD_ARG0 \\\"thread\\\"\" "
                     "$[u]; !n = h.join[]; $[n, std:net:udp:send u \"first\"]"),
              "$[6,5]");
    // Both datagrams come from one address: the thread's handle was the same socket.
    std::string from[2];
    std::string got[2];
    for (int i = 0; i < 2; ++i) {
        pollfd p{rx.get(), POLLIN, 0};
        ASSERT_GT(::poll(&p, 1, 5000), 0);
        char buf[64];
        sockaddr_in src{};
        socklen_t len = sizeof src;
        const ssize_t n =
            ::recvfrom(rx.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&src), &len);
        ASSERT_GT(n, 0);
        got[i].assign(buf, static_cast<size_t>(n));
        from[i] = std::to_string(ntohs(src.sin_port));
    }
    EXPECT_EQ(got[0], "thread");
    EXPECT_EQ(got[1], "first");
    EXPECT_EQ(from[0], from[1]);
}

TEST(StdNetThreads, ThreadsReadingOneSharedCellEachGetAHandle) {
    testkit::Watchdog w(30);
    ConnectedScript c;
    ASSERT_TRUE(c.connected && c.peer);
    // The cell's one thread-safe form is converted by every reader, several at a time.
    EXPECT_EQ(
        c.sc.run("!a = std:sync:atom:new s; !hs = $[]; range 1 4 1 {|| std:push hs ~ "
                 "std:thread:spawn \"!n = 0; range 1 25 1 {|| .n = n + (std:io:write "
                 "THREAD_ARG0.read[] \\\"x\\\") }; n\" $[a] }; std:fold 0 {|2| _1 + _.join[] } "
                 "hs"),
        "100");
    EXPECT_EQ(read_to_end(c.peer.get(), 100), std::string(100, 'x'));
}

}  // namespace
}  // namespace qorla
