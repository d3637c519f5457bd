// TCP and UDP sockets for scripts: a listening loop that hands each connection to a script
// function, client connections with an optional time-out, datagrams, and byte-level reading and
// writing. The host process owns its signals: every descriptor is close-on-exec (child
// processes must not keep connections open) and every send passes MSG_NOSIGNAL (a peer that has
// gone would otherwise raise SIGPIPE and end the host).
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "qorla/core/user_data.h"
#include "qorla/stdlib/net_address.h"
#include "qorla/stdlib/os_handle.h"
#include "qorla/stdlib/std_bodies.h"

namespace qorla::stdlib {

namespace {

std::string local_text(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "?";
    return socket_addr_text(reinterpret_cast<sockaddr*>(&ss), len);
}

std::string peer_text(int fd) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "?";
    return socket_addr_text(reinterpret_cast<sockaddr*>(&ss), len);
}

struct TcpKind {
    static constexpr const char* kName = "TcpStream";
    static constexpr const char* kCloneError = "Can't clone TcpStream: ";
};
struct UdpKind {
    static constexpr const char* kName = "UdpSocket";
    static constexpr const char* kCloneError = "Can't clone VUdpSocket: ";
};

template <class Kind>
class VSocket;

// A socket on its way to another script thread: a descriptor of its own, from which every
// conversion back makes one more. Duplicating only reads the descriptor, so several threads may
// convert the same object at once.
template <class Kind>
class VSocketThreadSafe : public ThreadSafeUsr {
public:
    explicit VSocketThreadSafe(UniqueFd fd) : fd_(std::move(fd)) {}
    VVal to_vval() const override;

private:
    UniqueFd fd_;
};

// A socket value; copies share the descriptor, closed with the last of them.
template <class Kind>
class VSocket : public UserDataOf<VSocket<Kind>> {
public:
    explicit VSocket(UniqueFd fd) : fd_(std::make_shared<UniqueFd>(std::move(fd))) {}

    std::string s() const override {
        return std::string("$<") + Kind::kName + ":local=" + local_text(fd()) +
               "/remote=" + peer_text(fd()) + ">";
    }
    std::unique_ptr<ThreadSafeUsr> as_thread_safe_usr() override {
        const int dup = ::fcntl(fd(), F_DUPFD_CLOEXEC, 0);
        if (dup < 0) return nullptr;
        return std::make_unique<VSocketThreadSafe<Kind>>(UniqueFd(dup));
    }

    int fd() const { return fd_->get(); }

private:
    std::shared_ptr<UniqueFd> fd_;
};

template <class Kind>
VVal VSocketThreadSafe<Kind>::to_vval() const {
    const int dup = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return VVal::err_msg(Kind::kCloneError + os_error_text(errno));
    return VVal::new_usr(VSocket<Kind>(UniqueFd(dup)));
}

using VTcpStream = VSocket<TcpKind>;
using VUdpSocket = VSocket<UdpKind>;

template <class T>
T* usr_of(const VVal& v) {
    return with_usr_ref<T>(v, [](T& t) { return &t; }).value_or(nullptr);
}

// The addresses an address value names: a (host, port) pair, or a text "host:port".
std::expected<std::vector<SocketAddr>, std::string> vv2socketaddr(const VVal& v) {
    auto resolved = [&]() -> std::expected<std::vector<SocketAddr>, std::string> {
        if (v.is_pair()) {
            const auto port = static_cast<uint16_t>(static_cast<uint64_t>(v.v_(1).i()));
            return lookup_host(v.v_(0).s_raw(), port);
        }
        auto parsed = parse_addr_text(v.s_raw());
        if (!parsed) return std::unexpected(parsed.error());
        if (auto* a = std::get_if<SocketAddr>(&*parsed)) return std::vector<SocketAddr>{*a};
        const HostPort& hp = std::get<HostPort>(*parsed);
        return lookup_host(hp.host, hp.port);
    }();
    if (!resolved) return std::unexpected("Couldn't resolve '" + v.s() + "': " + resolved.error());
    return resolved;
}

// The first address an address value names, or the error value of the builtin.
std::expected<SocketAddr, VVal> first_addr(Env& env, const VVal& v) {
    auto all = vv2socketaddr(v);
    if (!all) return std::unexpected(env.new_err(all.error()));
    if (all->empty()) {
        return std::unexpected(env.new_err("Couldn't get socket address from '" + v.s_raw() + "'"));
    }
    return all->front();
}

UniqueFd new_socket(int family, int type) {
    return UniqueFd(::socket(family, type | SOCK_CLOEXEC, 0));
}

// The bytes a data argument sends: a string or byte string from its own storage, any other
// value converted (a character gives one byte).
class DataBytes {
public:
    explicit DataBytes(VVal v) : value_(std::move(v)) {
        if (!value_.is_str() && !value_.is_byt()) owned_ = value_.as_bytes();
    }
    std::span<const uint8_t> bytes() const {
        if (value_.is_str()) {
            const std::string& s = value_.str();
            return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
        }
        if (value_.is_byt()) return value_.byt();
        return owned_;
    }

private:
    VVal value_;
    Bytes owned_;
};

// Milliseconds for poll, rounded up, at most INT_MAX.
int poll_ms(std::chrono::nanoseconds left) {
    if (left <= std::chrono::nanoseconds::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

std::chrono::nanoseconds to_nanos(const Duration& d) {
    using namespace std::chrono;
    // Beyond some centuries a time-out is as good as none.
    constexpr uint64_t kMaxSecs = 1ull << 32;
    const uint64_t secs = d.secs > kMaxSecs ? kMaxSecs : d.secs;
    return seconds(static_cast<int64_t>(secs)) + nanoseconds(d.nanos);
}

// Connects a new socket to addr, waiting at most `timeout` (none: as long as the system tries).
// The connect runs non-blocking under poll, so that a time-out and a signal during the wait need
// no special case; the socket is blocking again afterwards. The socket, or an error number.
std::expected<UniqueFd, int> connect_to(const SocketAddr& addr,
                                        std::optional<std::chrono::nanoseconds> timeout) {
    UniqueFd fd = new_socket(addr.family(), SOCK_STREAM | SOCK_NONBLOCK);
    if (!fd) return std::unexpected(errno);
    if (::connect(fd.get(), addr.get(), addr.len) != 0) {
        if (errno != EINPROGRESS && errno != EINTR) return std::unexpected(errno);
        const auto deadline =
            std::chrono::steady_clock::now() + timeout.value_or(std::chrono::nanoseconds::zero());
        for (;;) {
            pollfd p{fd.get(), POLLOUT, 0};
            const int ms = timeout ? poll_ms(deadline - std::chrono::steady_clock::now()) : -1;
            const int r = ::poll(&p, 1, ms);
            if (r > 0) break;
            if (r == 0) return std::unexpected(ETIMEDOUT);
            if (errno != EINTR) return std::unexpected(errno);
        }
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err != 0) return std::unexpected(err);
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return std::unexpected(errno);
    }
    return fd;
}

// Whether a failed single read or write only means "nothing happened this time".
bool is_transient(int err) {
    return err == EAGAIN || err == EWOULDBLOCK || err == ETIMEDOUT || err == EINTR;
}

VVal not_io_handle(Env& env, std::string_view name, const VVal& v) {
    return env.new_err("std:io:" + std::string(name) + ": First argument not an IO handle! " +
                       v.s());
}

VVal not_socket(Env& env, std::string_view name, const VVal& v) {
    return env.new_err("std:net:udp:" + std::string(name) + ": First argument not a socket! " +
                       v.s());
}

// The data bytes from the offset on, or the "bad buffer offset" error of the builtin.
struct WriteArgs {
    VVal handle;  // owns the object `stream` points to
    VTcpStream* stream = nullptr;
    std::optional<DataBytes> data;
    uint64_t offset = 0;
};

std::expected<WriteArgs, VVal> write_args(Env& env, std::string_view name) {
    WriteArgs w;
    w.offset = static_cast<uint64_t>(env.arg(2).i());
    w.handle = env.arg(0);
    w.stream = usr_of<VTcpStream>(w.handle);
    if (!w.stream) return std::unexpected(not_io_handle(env, name, w.handle));
    w.data.emplace(env.arg(1));
    if (w.offset >= w.data->bytes().size()) {
        return std::unexpected(env.new_err("std:io:" + std::string(name) + ": bad buffer offset"));
    }
    return w;
}

}  // namespace

VResult net_tcp_listen(Env& env, size_t) {
    const VVal addr_v = env.arg(0);
    const VVal fn = env.arg(1);
    auto addr = first_addr(env, addr_v);
    if (!addr) return addr.error();
    auto fail = [&](int err) {
        return env.new_err("Couldn't create listener for '" + addr_v.s_raw() +
                           "': " + os_error_text(err));
    };
    UniqueFd listener = new_socket(addr->family(), SOCK_STREAM);
    if (!listener) return fail(errno);
    // Only effective before bind: a port whose last connections still linger can be taken at
    // once. Port sharing with other listeners stays off.
    const int on = 1;
    (void)::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listener.get(), addr->get(), addr->len) != 0) return fail(errno);
    if (::listen(listener.get(), 128) != 0) return fail(errno);
    for (;;) {
        const int client = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR) continue;
            return env.new_err("Couldn't get client: " + os_error_text(errno));
        }
        env.push(VVal::new_usr(VTcpStream(UniqueFd(client))));
        VResult r = fn.call_internal(env, 1);
        env.popn(1);
        if (!r) return r;
    }
}

VResult net_tcp_connect(Env& env, size_t argc) {
    VVal addr_v = env.arg(0);
    int family = AF_UNSPEC;
    if (addr_v.is_pair() && addr_v.v_(0).is_sym()) {
        const std::string& f = addr_v.v_(0).sym_text();
        if (f == "v4" || f == "v6") {
            family = f == "v4" ? AF_INET : AF_INET6;
            addr_v = addr_v.v_(1);
        }
    }
    auto addrs = vv2socketaddr(addr_v);
    if (!addrs) return env.new_err(addrs.error());
    std::string last_error;
    for (const SocketAddr& a : *addrs) {
        if (family != AF_UNSPEC && a.family() != family) continue;
        std::optional<std::chrono::nanoseconds> timeout;
        if (argc >= 2) {
            auto d = env.arg(1).to_duration();
            if (!d) return d.error();
            timeout = to_nanos(*d);
        }
        auto fd = connect_to(a, timeout);
        if (fd) return VVal::new_usr(VTcpStream(std::move(*fd)));
        last_error = "Couldn't connect to " + a.text() + ": " + os_error_text(fd.error());
    }
    return env.new_err(last_error);
}

VResult net_udp_new(Env& env, size_t argc) {
    const VVal local_v = env.arg(0);
    auto local = first_addr(env, local_v);
    if (!local) return local.error();
    UniqueFd fd = new_socket(local->family(), SOCK_DGRAM);
    if (!fd || ::bind(fd.get(), local->get(), local->len) != 0) {
        return env.new_err("Couldn't bind socket to address '" + local_v.s_raw() +
                           "': " + os_error_text(errno));
    }
    if (argc >= 2) {
        const VVal remote_v = env.arg(1);
        auto remote = first_addr(env, remote_v);
        if (!remote) return remote.error();
        if (::connect(fd.get(), remote->get(), remote->len) != 0) {
            return env.new_err("Couldn't connect socket to address '" + remote_v.s_raw() +
                               "': " + os_error_text(errno));
        }
    }
    return VVal::new_usr(VUdpSocket(std::move(fd)));
}

VResult net_udp_send(Env& env, size_t argc) {
    const VVal sock_v = env.arg(0);
    VUdpSocket* sock = usr_of<VUdpSocket>(sock_v);
    if (!sock) return not_socket(env, "send", sock_v);
    const DataBytes data(env.arg(1));
    const auto b = data.bytes();
    ssize_t n;
    if (argc >= 3) {
        auto to = first_addr(env, env.arg(2));
        if (!to) return to.error();
        do {
            n = ::sendto(sock->fd(), b.data(), b.size(), MSG_NOSIGNAL, to->get(), to->len);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return env.new_err("std:net:udp:send_to: " + os_error_text(errno));
    } else {
        do {
            n = ::send(sock->fd(), b.data(), b.size(), MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return env.new_err("std:net:udp:send: " + os_error_text(errno));
    }
    return VVal::new_int(n);
}

VResult net_udp_recv(Env& env, size_t argc) {
    int64_t size = 512;
    if (argc >= 2 && !env.arg(1).is_none()) size = env.arg(1).i();
    const VVal sock_v = env.arg(0);
    VUdpSocket* sock = usr_of<VUdpSocket>(sock_v);
    if (!sock) return not_socket(env, "recv", sock_v);
    if (size < 0) return env.new_err("std:net:udp:recv: bad buffer size " + std::to_string(size));
    // No datagram is longer than 64 KiB: a larger buffer would receive the same bytes.
    constexpr int64_t kMaxDatagram = 65536;
    Bytes buf(static_cast<size_t>(size < kMaxDatagram ? size : kMaxDatagram), 0);
    sockaddr_storage from{};
    socklen_t from_len;
    ssize_t n;
    do {
        from_len = sizeof from;
        n = ::recvfrom(sock->fd(), buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from),
                       &from_len);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return env.new_err("std:net:udp:recv: " + os_error_text(errno));
    buf.resize(static_cast<size_t>(n) < buf.size() ? static_cast<size_t>(n) : buf.size());
    return VVal::new_pair(
        VVal::new_byt(std::move(buf)),
        VVal::new_str(socket_addr_text(reinterpret_cast<sockaddr*>(&from), from_len)));
}

VResult io_flush(Env& env, size_t) {
    const VVal handle = env.arg(0);
    // A TCP stream keeps nothing buffered on our side.
    if (!usr_of<VTcpStream>(handle)) return not_io_handle(env, "flush", handle);
    return VVal::new_bol(true);
}

VResult io_write(Env& env, size_t) {
    auto w = write_args(env, "write");
    if (!w) return w.error();
    const auto b = w->data->bytes();
    size_t done = static_cast<size_t>(w->offset);
    while (done < b.size()) {
        const ssize_t n = ::send(w->stream->fd(), b.data() + done, b.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return env.new_err("std:io:write: " + os_error_text(errno));
        if (n == 0) return env.new_err("std:io:write: failed to write whole buffer");
        done += static_cast<size_t>(n);
    }
    return VVal::new_int(static_cast<int64_t>(done));
}

VResult io_write_some(Env& env, size_t) {
    auto w = write_args(env, "write_some");
    if (!w) return w.error();
    const auto b = w->data->bytes().subspan(static_cast<size_t>(w->offset));
    const ssize_t n = ::send(w->stream->fd(), b.data(), b.size(), MSG_NOSIGNAL);
    if (n > 0) return VVal::new_opt(VVal::new_int(n));
    if (n == 0) return VVal::opt_none();
    if (is_transient(errno)) return VVal();
    return env.new_err("std:io:write_some: " + os_error_text(errno));
}

VResult io_read_some(Env& env, size_t) {
    const VVal handle = env.arg(0);
    VTcpStream* stream = usr_of<VTcpStream>(handle);
    if (!stream) return not_io_handle(env, "read_some", handle);
    Bytes buf(4096, 0);
    const ssize_t n = ::recv(stream->fd(), buf.data(), buf.size(), 0);
    if (n > 0) {
        buf.resize(static_cast<size_t>(n));
        return VVal::new_opt(VVal::new_byt(std::move(buf)));
    }
    if (n == 0) return VVal::opt_none();
    if (is_transient(errno)) return VVal();
    return env.new_err("std:io:read_some: " + os_error_text(errno));
}

}  // namespace qorla::stdlib
