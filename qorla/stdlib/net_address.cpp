// Address texts and host lookups for the socket builtins.
#include "qorla/stdlib/net_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "qorla/stdlib/os_handle.h"

namespace qorla::stdlib {

namespace {

// Converts between address texts, resolver results and the system's socket address structures.
// parse_addr_text first tries a purely numeric reading and otherwise returns a host and port,
// which a caller can hand to lookup_host. Both routes build their addresses with from_v4 and
// from_v6, which set the family, the port in network byte order and the length that matches the
// family. socket_addr_text goes the other way and writes IPv6 in the bracketed form that the
// numeric reader accepts.
SocketAddr from_v4(const in_addr& a, uint16_t port) {
    SocketAddr s;
    auto* sin = reinterpret_cast<sockaddr_in*>(&s.storage);
    sin->sin_family = AF_INET;
    sin->sin_port = htons(port);
    sin->sin_addr = a;
    s.len = sizeof(sockaddr_in);
    return s;
}

// The port is swapped to network order but the scope is stored as given. Fields not set here stay
// zero from the storage's initializer.
SocketAddr from_v6(const in6_addr& a, uint16_t port, uint32_t scope) {
    SocketAddr s;
    auto* sin6 = reinterpret_cast<sockaddr_in6*>(&s.storage);
    sin6->sin6_family = AF_INET6;
    sin6->sin6_port = htons(port);
    sin6->sin6_addr = a;
    sin6->sin6_scope_id = scope;
    s.len = sizeof(sockaddr_in6);
    return s;
}

// Decimal digits only, 0 to 65535.
std::optional<uint16_t> parse_port(std::string_view t) {
    // Five characters at most keep v below 100000, so the sum cannot overflow. Leading zeros count
    // towards the limit: "00080" is 80, "000080" is refused.
    if (t.empty() || t.size() > 5) return std::nullopt;
    unsigned v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    if (v > 65535) return std::nullopt;
    return static_cast<uint16_t>(v);
}

// "a.b.c.d:port" or "[v6]:port" (a decimal scope "%n" allowed), read without a lookup.
std::optional<SocketAddr> parse_numeric(std::string_view text, size_t colon) {
    auto port = parse_port(text.substr(colon + 1));
    if (!port) return std::nullopt;
    const std::string_view host = text.substr(0, colon);
    // The length test keeps front() off an empty host, as in ":80". IPv6 is read only in brackets:
    // "::1:80" fails here and ends up as host "::1" with port 80.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        std::string inner(host.substr(1, host.size() - 2));
        uint32_t scope = 0;
        if (const size_t pct = inner.find('%'); pct != std::string::npos) {
            const std::string_view s = std::string_view(inner).substr(pct + 1);
            auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), scope);
            // The scope must be digits to its end and fit 32 bits, so "%2x", "%eth0" and a bare
            // "%" are all refused.
            if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
            // inet_pton must see the address without its scope.
            inner.resize(pct);
        }
        in6_addr a6;
        if (::inet_pton(AF_INET6, inner.c_str(), &a6) != 1) return std::nullopt;
        return from_v6(a6, *port, scope);
    }
    const std::string h(host);
    in_addr a4;
    if (::inet_pton(AF_INET, h.c_str(), &a4) != 1) return std::nullopt;
    return from_v4(a4, *port);
}

}  // namespace

std::string socket_addr_text(const sockaddr* sa, socklen_t len) {
    char buf[INET6_ADDRSTRLEN];
    // The length is checked before the fields of the larger structure are read; a known family
    // with too short a length falls through to "?".
    if (sa->sa_family == AF_INET && len >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
        const auto* sin = reinterpret_cast<const sockaddr_in*>(sa);
        ::inet_ntop(AF_INET, &sin->sin_addr, buf, sizeof buf);
        return std::string(buf) + ":" + std::to_string(ntohs(sin->sin_port));
    }
    if (sa->sa_family == AF_INET6 && len >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
        const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(sa);
        ::inet_ntop(AF_INET6, &sin6->sin6_addr, buf, sizeof buf);
        std::string out = "[" + std::string(buf);
        // A scope of 0 means none and is left out. Address fe80::1 with scope 2 and port 80 prints
        // as "[fe80::1%2]:80".
        if (sin6->sin6_scope_id != 0) out += "%" + std::to_string(sin6->sin6_scope_id);
        return out + "]:" + std::to_string(ntohs(sin6->sin6_port));
    }
    return "?";
}

// A default-constructed address has length 0 and so prints as "?".
std::string SocketAddr::text() const { return socket_addr_text(get(), len); }

std::expected<std::variant<SocketAddr, HostPort>, std::string> parse_addr_text(
    std::string_view text) {
    // The last colon separates the port, since an IPv6 address has colons of its own.
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::unexpected("invalid socket address");
    if (auto numeric = parse_numeric(text, colon)) return *numeric;
    auto port = parse_port(text.substr(colon + 1));
    if (!port) return std::unexpected("invalid port value");
    return HostPort{std::string(text.substr(0, colon)), *port};
}

std::expected<std::vector<SocketAddr>, std::string> lookup_host(const std::string& host,
                                                                uint16_t port) {
    // The resolver reads a C string: a NUL inside would look up another name.
    if (host.find('\0') != std::string::npos)
        return std::unexpected("host name contains a NUL byte");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // One entry per address instead of one per socket type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // No service name is passed; the port is put into each address below.
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0) {
        // EAI_SYSTEM means that the real reason is in errno, which is read before another call can
        // change it.
        const std::string why = rc == EAI_SYSTEM ? os_error_text(errno) : ::gai_strerror(rc);
        return std::unexpected("failed to lookup address information: " + why);
    }
    std::vector<SocketAddr> out;
    // Addresses are copied out, so the list can be freed afterwards. Other families are skipped,
    // which can leave the result empty.
    for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET) {
            out.push_back(
                from_v4(reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr, port));
        } else if (ai->ai_family == AF_INET6) {
            const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(ai->ai_addr);
            out.push_back(from_v6(sin6->sin6_addr, port, sin6->sin6_scope_id));
        }
    }
    ::freeaddrinfo(found);
    return out;
}

}  // namespace qorla::stdlib
