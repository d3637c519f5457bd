// Socket addresses of the network builtins: reading an address text ("127.0.0.1:80",
// "[::1]:80", "host:port"), looking a host up, and the text form of an address.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qorla::stdlib {

// An IPv4 or IPv6 address with its port.
struct SocketAddr {
    sockaddr_storage storage{};
    socklen_t len = 0;

    int family() const { return storage.ss_family; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&storage); }
    // "1.2.3.4:80", "[::1]:80" (with "%scope" when the address has one).
    std::string text() const;
};

// The text form of an address the system reports; "?" for one that is no IPv4 or IPv6 address.
std::string socket_addr_text(const sockaddr* sa, socklen_t len);

// A host name and a port still to be looked up.
struct HostPort {
    std::string host;
    uint16_t port = 0;
};

// How an address text reads without any lookup: a numeric address with its port, or a host and
// a port; "invalid socket address" without a colon, "invalid port value" for a port that is no
// number from 0 to 65535.
std::expected<std::variant<SocketAddr, HostPort>, std::string> parse_addr_text(
    std::string_view text);

// The addresses of a host in the resolver's order, each with the port; or the resolver's reason,
// after "failed to lookup address information: ".
std::expected<std::vector<SocketAddr>, std::string> lookup_host(const std::string& host,
                                                                uint16_t port);

}  // namespace qorla::stdlib
