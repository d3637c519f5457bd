// TCP and UDP sockets through scripts, on loopback only, against a peer the test drives itself
// with plain system calls (the script's connect completes in the kernel before the peer
// accepts, so no thread is needed here; the listening loop is in std_net_mt_test.cpp).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qorla/stdlib/net_address.h"
#include "qorla/stdlib/os_handle.h"
#include "qorla/testing/compiler_testing.h"
#include "testkit/watchdog.h"

namespace qorla {
namespace {

using stdlib::UniqueFd;
using testing::expect_scripts;
using testing::ScriptContext;

// Port 0 is left in the address, so the kernel picks a free one and callers ask port_of for it.
// The socket is bound but not listening: stream tests that want connections must call listen
// themselves. A failed bind gives an empty handle, which the IPv6 test uses to skip itself.
UniqueFd bound_socket(int type, int family = AF_INET) {
    UniqueFd fd(::socket(family, type | SOCK_CLOEXEC, 0));
    if (family == AF_INET) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
    } else {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return {};
    }
    return fd;
}

// The storage type has room for either family, and the family the kernel fills in decides which
// view of it holds the port. The port arrives in network byte order, hence ntohs.
int port_of(const UniqueFd& fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&ss), &len);
    return ss.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port)
                                   : ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
}

// A loopback port where nothing listens (taken and given back at once).
int free_port() { return port_of(bound_socket(SOCK_STREAM)); }

// The same text serves as the script's argument and as part of the expected messages and printed
// sockets, so both sides agree on its form.
std::string loopback(int port) { return "127.0.0.1:" + std::to_string(port); }

// Makes a single blocking recv of up to 256 bytes. End of stream, an error and an empty datagram
// all come back as an empty string. With nothing sent it would wait on, so the tests that call it
// hold a Watchdog.
std::string recv_text(const UniqueFd& fd) {
    char buf[256];
    const ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// The messages quote the address as a script literal, and the result is printed as a literal
// again, which is why the inner quotes appear escaped. 65536 is one above the largest port. In the
// last row "0" is the position of the expected text, so only the start of the message is fixed.
TEST(StdNet, AddressesThatDoNotResolve) {
    expect_scripts({
        {R"(unwrap_err ~ std:net:tcp:connect "localhost")",
         R"("Couldn\'t resolve \'\"localhost\"\': invalid socket address")"},
        {R"(unwrap_err ~ std:net:tcp:connect "127.0.0.1:65536")",
         R"("Couldn\'t resolve \'\"127.0.0.1:65536\"\': invalid port value")"},
        {R"(unwrap_err ~ std:net:udp:new "127.0.0.1:x")",
         R"("Couldn\'t resolve \'\"127.0.0.1:x\"\': invalid port value")"},
        // Only IPv6 addresses asked for, an IPv4 one named: nothing is tried.
        {R"(unwrap_err ~ std:net:tcp:connect $p(:v6, "127.0.0.1:80"))", R"("")"},
        {R"(std:str:find "Couldn't resolve '$n': " ~ unwrap_err ~ std:net:udp:new "127.0.0.1:0" $n)",
         "0"},
    });
}

// The port was released before the connect, so the kernel refuses at once and no time-out is
// needed. For the pair with the oversized port, 40000 would become 105536, whose low 16 bits are
// 40000 again, so the message names the same address.
TEST(StdNet, ConnectNamesTheAddressTriedLast) {
    const int port = free_port();
    const std::string addr = loopback(port);
    ScriptContext sc;
    EXPECT_EQ(sc.run("unwrap_err ~ std:net:tcp:connect \"" + addr + "\""),
              "\"Couldn\\'t connect to " + addr + ": Connection refused\"");
    EXPECT_EQ(sc.run("unwrap_err ~ std:net:tcp:connect $p(:v4, $p(\"127.0.0.1\", " +
                     std::to_string(port) + "))"),
              "\"Couldn\\'t connect to " + addr + ": Connection refused\"");
    // The port of a pair is cut to its low 16 bits.
    EXPECT_EQ(sc.run("unwrap_err ~ std:net:tcp:connect $p(\"127.0.0.1\", " +
                     std::to_string(port + 65536) + ")"),
              "\"Couldn\\'t connect to " + addr + ": Connection refused\"");
    // A time-out that is no duration is the result as soon as an address is tried.
    EXPECT_EQ(sc.run("unwrap_err ~ std:net:tcp:connect \"" + addr + "\" $n"),
              "\"Bad duration: $n\"");
}

// A listener with a backlog of 0 that never accepts: once its queue is full the kernel drops
// further connection requests, and a connect waits until its time-out.
TEST(StdNet, ConnectTimesOutAgainstAFullListenQueue) {
    testkit::Watchdog w(30);
    UniqueFd listener = bound_socket(SOCK_STREAM);
    // A backlog of 0 still lets the kernel queue a connection, so the queue has to be filled
    // before the script's connect can be made to wait.
    ASSERT_EQ(::listen(listener.get(), 0), 0);
    const std::string addr = loopback(port_of(listener));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port_of(listener)));
    // The descriptors must stay open until both scripts have run, because they are what keeps the
    // queue full.
    std::vector<UniqueFd> fillers;
    for (int i = 0; i < 4; ++i) {
        // Non-blocking, since a filler whose request is dropped would otherwise hang the test
        // here. Its connect is expected to report that it is still in progress, so the result is
        // ignored.
        fillers.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        (void)::connect(fillers.back().get(), reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    ScriptContext sc;
    const std::string want = "\"Couldn\\'t connect to " + addr + ": Connection timed out\"";
    // The time-out is given once as a bare number and once as a pair with its unit, and both forms
    // must end in the same message.
    EXPECT_EQ(sc.run("unwrap_err ~ std:net:tcp:connect \"" + addr + "\" 200"), want);
    EXPECT_EQ(sc.run("unwrap_err ~ std:net:tcp:connect \"" + addr + "\" $p(\"ms\", 100)"), want);
}

TEST(StdNet, TcpStreamsWriteReadAndReportTheirEnd) {
    testkit::Watchdog w(30);
    UniqueFd listener = bound_socket(SOCK_STREAM);
    ASSERT_EQ(::listen(listener.get(), 8), 0);
    const std::string addr = loopback(port_of(listener));
    ScriptContext sc;
    // The stream is kept in a global because the later run calls on this context go on using it as
    // t.
    EXPECT_EQ(sc.run("!:global t = std:net:tcp:connect \"" + addr + "\"; is_err t"), "$false");
    // The connection is already waiting in the listener's queue, so this returns without blocking.
    UniqueFd peer(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(peer);

    EXPECT_EQ(sc.run("std:str:find \"$<TcpStream:local=127.0.0.1:\" (std:str:cat t)"), "0");
    EXPECT_EQ(sc.run("(std:str:find \"/remote=" + addr + ">\" (std:str:cat t)) > 0"), "$true");
    // write counts from the start of the data, offset included: from offset 2 it sends the three
    // bytes "llo" and returns 5. write_some below returns only what it sent, so the same offset
    // into "abcde" gives 3, wrapped in an optional.
    EXPECT_EQ(sc.run("std:io:write t \"hello\" 2"), "5");
    EXPECT_EQ(recv_text(peer), "llo");
    EXPECT_EQ(sc.run("std:io:write_some t $b\"abcde\" 2"), "$o(3)");
    EXPECT_EQ(recv_text(peer), "cde");
    // A character goes out as one byte holding its code, E9 here, and not as its two-byte UTF-8
    // form.
    EXPECT_EQ(sc.run("std:io:write t 'é'"), "1");
    EXPECT_EQ(recv_text(peer), "\xE9");
    EXPECT_EQ(sc.run("std:io:flush t"), "$true");
    ASSERT_EQ(::send(peer.get(), "pong", 4, 0), 4);
    EXPECT_EQ(sc.run("std:io:read_some t"), "$o($b\"pong\")");
    // The peer has read everything sent to it, so closing ends the stream in order instead of
    // resetting it. The script then sees an empty optional, not an error.
    peer.reset();
    EXPECT_EQ(sc.run("std:io:read_some t"), "$o()");
    // Writing on after the peer has gone fails as a value; no SIGPIPE ends the process.
    EXPECT_EQ(sc.run("!r = range 1 50 1 {|| !w = std:io:write t \"data\"; (is_err w) { break "
                     "(unwrap_err w) } }; std:str:find \"std:io:write: \" r"),
              "0");
    // The loop leaves room for writes the kernel still accepts before it reports the broken
    // connection. The first error leaves the loop through break and becomes r, and position 0
    // shows that the message starts with the function's name.
    EXPECT_EQ(sc.run("!r = range 1 50 1 {|| !w = std:io:write_some t \"data\"; (is_err w) { "
                     "break (unwrap_err w) } }; std:str:find \"std:io:write_some: \" r"),
              "0");
}

// An offset must be at least 0 and below the length of the data. Empty data therefore has no valid
// offset, not even the default, and for "abc" 3 is already too far.
TEST(StdNet, WritesCheckTheirOffset) {
    testkit::Watchdog w(30);
    UniqueFd listener = bound_socket(SOCK_STREAM);
    ASSERT_EQ(::listen(listener.get(), 8), 0);
    ScriptContext sc;
    // Nothing accepts this connection. It completes in the listener's queue, and the few bytes
    // written at the end fit in the kernel's buffers.
    sc.run("!:global t = std:net:tcp:connect \"" + loopback(port_of(listener)) + "\"");
    EXPECT_EQ(sc.run("unwrap_err ~ std:io:write t \"\""), "\"std:io:write: bad buffer offset\"");
    EXPECT_EQ(sc.run("unwrap_err ~ std:io:write t \"abc\" 3"),
              "\"std:io:write: bad buffer offset\"");
    EXPECT_EQ(sc.run("unwrap_err ~ std:io:write t \"abc\" -1"),
              "\"std:io:write: bad buffer offset\"");
    EXPECT_EQ(sc.run("unwrap_err ~ std:io:write_some t $b\"\""),
              "\"std:io:write_some: bad buffer offset\"");
    // The integer is written as its five digits, and $n as the offset means the start.
    EXPECT_EQ(sc.run("std:io:write t 12345 $n"), "5");
}

// The refused value is printed at the end of each message. The UDP row searches for a part of the
// text because the socket's port differs from run to run; the position is above 0 since the
// function's name comes first.
TEST(StdNet, OnlySocketsAreAccepted) {
    expect_scripts({
        {"unwrap_err ~ std:io:flush 1", R"("std:io:flush: First argument not an IO handle! 1")"},
        {"unwrap_err ~ std:io:write \"x\" \"y\"",
         R"("std:io:write: First argument not an IO handle! \"x\"")"},
        {"unwrap_err ~ std:io:write_some $n \"y\"",
         R"("std:io:write_some: First argument not an IO handle! $n")"},
        {"unwrap_err ~ std:io:read_some :s",
         R"("std:io:read_some: First argument not an IO handle! :s")"},
        {"unwrap_err ~ std:net:udp:send 1 \"x\"",
         R"("std:net:udp:send: First argument not a socket! 1")"},
        {"unwrap_err ~ std:net:udp:recv $[]",
         R"("std:net:udp:recv: First argument not a socket! $[]")"},
        // A UDP socket is no TCP stream.
        {R"((std:str:find "First argument not an IO handle! $<UdpSocket:local=127.0.0.1:"
                (unwrap_err ~ std:io:read_some ~ std:net:udp:new "127.0.0.1:0")) > 0)",
         "$true"},
    });
}

TEST(StdNet, UdpDatagramsBothWays) {
    testkit::Watchdog w(30);
    UniqueFd peer = bound_socket(SOCK_DGRAM);
    const std::string addr = loopback(port_of(peer));
    ScriptContext sc;
    // The second address becomes the default destination, so the send needs none of its own.
    EXPECT_EQ(sc.run("!:global s = std:net:udp:new \"127.0.0.1:0\" \"" + addr +
                     "\"; std:net:udp:send s \"0123456789\""),
              "10");
    // recvfrom stores the script socket's address here. Its port was chosen by the kernel, so this
    // is how the test learns where to send the answer. from_len must hold the size of the storage
    // before the call.
    sockaddr_storage from{};
    socklen_t from_len = sizeof from;
    char buf[64];
    ssize_t n =
        ::recvfrom(peer.get(), buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
    // A failed receive returns -1, which would turn into a huge length if it were cast without the
    // check.
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "0123456789");
    ASSERT_EQ(
        ::sendto(peer.get(), "abcdefghij", 10, 0, reinterpret_cast<sockaddr*>(&from), from_len),
        10);
    // The datagram is cut to the buffer.
    EXPECT_EQ(sc.run("std:net:udp:recv s 4"), "$p($b\"abcd\",\"" + addr + "\")");
    EXPECT_EQ(sc.run("!t = std:str:cat s; $[std:str:find \"$<UdpSocket:local=127.0.0.1:\" t, "
                     "(std:str:find \"/remote=" +
                     addr + ">\" t) > 0]"),
              "$[0,$true]");

    // One byte for a character: its code below 256, else '?'.
    EXPECT_EQ(sc.run("std:net:udp:send s 'é'"), "1");
    n = ::recv(peer.get(), buf, sizeof buf, 0);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "\xE9");
    // This character's code is far above 255, so a single '?' is sent and the count is still 1.
    EXPECT_EQ(sc.run("std:net:udp:send s '\\u{1F600}'"), "1");
    n = ::recv(peer.get(), buf, sizeof buf, 0);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "?");
}

TEST(StdNet, UdpSocketsWithoutAPeer) {
    testkit::Watchdog w(30);
    // Stays open to the end of the test: the last check needs its port to be taken.
    UniqueFd peer = bound_socket(SOCK_DGRAM);
    const std::string addr = loopback(port_of(peer));
    ScriptContext sc;
    sc.run("!:global u = std:net:udp:new \"127.0.0.1:0\"");
    EXPECT_EQ(sc.run("(std:str:find \"/remote=?>\" (std:str:cat u)) > 0"), "$true");
    // With neither a default peer nor an address argument there is no destination, and the
    // system's error comes back as a value. The next send names the address for that one datagram
    // and succeeds.
    EXPECT_EQ(sc.run("std:str:find \"std:net:udp:send: \" ~ unwrap_err ~ std:net:udp:send u \"x\""),
              "0");
    EXPECT_EQ(sc.run("std:net:udp:send u $b\"xyz\" \"" + addr + "\""), "3");
    EXPECT_EQ(recv_text(peer), "xyz");
    EXPECT_EQ(sc.run("unwrap_err ~ std:net:udp:send u \"x\" \"nowhere\""),
              "\"Couldn\\'t resolve \\'\\\"nowhere\\\"\\': invalid socket address\"");
    EXPECT_EQ(sc.run("unwrap_err ~ std:net:udp:recv u -1"),
              "\"std:net:udp:recv: bad buffer size -1\"");
    // A port in use cannot be bound a second time.
    EXPECT_EQ(sc.run("std:str:find \"Couldn't bind socket to address '" + addr +
                     "': \" ~ unwrap_err ~ std:net:udp:new \"" + addr + "\""),
              "0");
}

TEST(StdNet, Ipv6AddressesPrintInBrackets) {
    testkit::Watchdog w(30);
    UniqueFd probe = bound_socket(SOCK_DGRAM, AF_INET6);
    // An empty handle means that ::1 could not be bound, as on a host without IPv6, and says
    // nothing about the code under test.
    if (!probe) GTEST_SKIP() << "no IPv6 loopback here";
    const std::string addr = "[::1]:" + std::to_string(port_of(probe));
    ScriptContext sc;
    EXPECT_EQ(sc.run("!u = std:net:udp:new \"[::1]:0\" \"" + addr +
                     "\"; !t = std:str:cat u; $[std:str:find \"$<UdpSocket:local=[::1]:\" t, "
                     "(std:str:find \"/remote=" +
                     addr + ">\" t) > 0]"),
              "$[0,$true]");
    // In a pair the IPv6 host stands without brackets, since the port is a separate value and no
    // colon has to be told apart.
    EXPECT_EQ(sc.run("std:net:udp:send (std:net:udp:new \"[::1]:0\") \"x\" $p(\"::1\", " +
                     std::to_string(port_of(probe)) + ")"),
              "1");
}

TEST(StdNetAddress, TextsReadWithoutALookup) {
    struct Case {
        const char* text;
        const char* want;  // the address's text, "host=<h> port=<p>" or "error <message>"
    };
    // A numeric address comes back as a socket address, and another host is split from its port
    // for a later lookup. The last colon divides them, so "::1:80" without brackets gives host
    // "::1" and port 80. An empty host passes, but a port must be plain digits up to 65535,
    // without a sign.
    const Case cases[] = {
        {"127.0.0.1:80", "127.0.0.1:80"},
        {"[::1]:8080", "[::1]:8080"},
        {"[fe80::1%2]:1", "[fe80::1%2]:1"},
        {"[::ffff:1.2.3.4]:0", "[::ffff:1.2.3.4]:0"},
        {"localhost:65535", "host=localhost port=65535"},
        {"::1:80", "host=::1 port=80"},
        {":80", "host= port=80"},
        {"localhost", "error invalid socket address"},
        {"localhost:", "error invalid port value"},
        {"a:+80", "error invalid port value"},
        {"1.2.3.4:65536", "error invalid port value"},
    };
    for (const Case& c : cases) {
        // The result is an error or one of two alternatives. Each is turned into text, so that one
        // string comparison checks both the kind of outcome and its content.
        auto r = stdlib::parse_addr_text(c.text);
        std::string got;
        if (!r) {
            got = "error " + r.error();
        } else if (auto* a = std::get_if<stdlib::SocketAddr>(&*r)) {
            got = a->text();
        } else {
            const auto& hp = std::get<stdlib::HostPort>(*r);
            got = "host=" + hp.host + " port=" + std::to_string(hp.port);
        }
        EXPECT_EQ(got, c.want) << c.text;
    }
}

}  // namespace
}  // namespace qorla
